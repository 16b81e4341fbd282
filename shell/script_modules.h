// Where the shell wires the system's subsystems in: the services created with the director, the
// script modules registered at launch, the content opened at launch and the singletons released
// at shutdown. Each subsystem adds its line here when it exists.
#pragma once

struct lua_State;

namespace gx {

// Before the director exists: the services it creates at its initialisation.
void installShellServices();

// Launch step 4, in this order. Each module sets its classes' hand-written additions itself, so
// the system module's additions are in place when registerSystemModule returns.
void registerNetworkModule(lua_State* state);
void registerSystemModule(lua_State* state);
void registerAudioModule(lua_State* state);

// Launch steps 5 to 7: the assets pack, the local version files, the patch pack.
void openContent(const char* packName);

// Shutdown: the version manager and the UI managers, in their order.
void releaseShellSingletons();

}  // namespace gx
