#include "shell/script_modules.h"

#include "shell/lua_timer_quest.h"

void installShellServices() {}

void registerNetworkModule(lua_State*) {}

void registerSystemModule(lua_State* state) { gx::registerTimerQuest(state); }

void registerSystemAdditions(lua_State*) {}

void registerAudioModule(lua_State*) {}

void openContent(const char*) {}

void releaseShellSingletons() {}
