// The script class TimerQuest (a global table): the scripts' timers, whose callbacks are script
// functions held by handler id.
#pragma once

#include <memory>

#include "shell/timer_quest.h"

struct lua_State;

namespace gx {

class LuaStack;

// Registers the class TimerQuest and its hand-written Add methods into `L`; part of the
// system module that the application shell registers after launch.
void registerTimerQuest(lua_State* L);

// Quest callbacks as handler ids of `stack` (null: the script engine's stack). The stack is
// remembered by its serial: when a scheduler is collected while its state closes, the stack is no
// longer live and there is nothing left to release.
std::unique_ptr<TimerCallbacks> scriptTimerCallbacks(LuaStack* stack = nullptr);

}  // namespace gx
