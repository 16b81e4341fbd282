// Start-up and shutdown of the UI layer, for the shell: the content's style list starts loading
// at start-up; the managers go at shutdown.
#pragma once

#include <functional>

namespace gx {

// Loads the styles listed in "ui/styles.lst", if the content has one; `finished` runs when every
// listed file is done. Also lets controls hear when the UI sprites they show have arrived.
bool startUILayer(std::function<void()> finished = nullptr);
void releaseUILayer();

}  // namespace gx
