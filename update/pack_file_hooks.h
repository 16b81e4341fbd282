// How the content packs join the engine. After installContentPacks():
//   - every whole-file read of a relative name through the file utility asks the resource
//     service's patch pack, then its assets pack, and only then the file system;
//   - existence checks answer true for names in either pack;
//   - files read from the file system are restored when they are protected (protected_file.h).
// (gx.ResService's script method "readFromPatchWriteToDisk" lives with the other bindings in
// script/.)
// The packs themselves are opened at launch (ResService::OpenAssetsPak, OpenPatchPak).
#pragma once

namespace gx {

// Once, by the application shell, before the script engine starts.
void installContentPacks();

// The two file hooks alone, for tests. Removing waits for reads inside the hooks to return.
void installPackFileHooks();
void removePackFileHooks();

}  // namespace gx
