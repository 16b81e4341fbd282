// The script classes of the update flow: VersionManager and DownloadManager (global classes
// derived from gx.Ref). Part of the system module that the application shell registers after
// launch, after TimerQuest.
#pragma once

#include "update/update_report.h"

struct lua_State;

namespace gx {

class LuaStack;

void registerVersionManager(lua_State* L);
void registerDownloadManager(lua_State* L);

// A handler id of `stack` (0 or less: none, an empty callback) as the receiver of a manager's
// reports: the handler is called with event, ok, finished, fraction, speed, job type,
// cancelled; the version check's with its twelve values in the order of VersionResult. The
// handler id is released with the callback.
UpdateCallback scriptUpdateCall(LuaStack* stack, int handler);
VersionCallback scriptVersionCall(LuaStack* stack, int handler);

// VersionManager, then DownloadManager.
inline void registerUpdateModule(lua_State* L) {
    registerVersionManager(L);
    registerDownloadManager(L);
}

}  // namespace gx
