// The names the content goes by on the device, shared by the update flow and the shell: the main
// pack (the assets pack in the app and the patch pack in the writable directory that patches are
// merged into), the version file beside each, and the directory downloads go to.
#pragma once

namespace gx {

constexpr const char* kMainPackName = "game.data";
constexpr const char* kVersionFileName = "Version.xml";
constexpr const char* kJobDirectory = "patchs";

}  // namespace gx
