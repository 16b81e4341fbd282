// The script classes of the update flow: VersionManager and DownloadManager (global classes
// derived from gx.Ref). Part of the system module that the application shell registers after
// launch, after TimerQuest.
#pragma once

struct lua_State;

namespace gx {

void registerVersionManager(lua_State* L);
void registerDownloadManager(lua_State* L);

// VersionManager, then DownloadManager.
inline void registerUpdateModule(lua_State* L) {
    registerVersionManager(L);
    registerDownloadManager(L);
}

}  // namespace gx
