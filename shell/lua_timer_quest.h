// The script class TimerQuest (a global table): the scripts' timers.
#pragma once

struct lua_State;

namespace gx {

// Registers the class TimerQuest and its hand-written Add methods into `L`; part of the
// system module that the application shell registers after launch.
void registerTimerQuest(lua_State* L);

}  // namespace gx
