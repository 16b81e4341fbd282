// The script classes of the particle effects (gx.MyParticleSystem) and their place in the
// start-up: the class with the game-scene classes, its hand-written additions with theirs.
#pragma once

struct lua_State;

namespace gx {

void registerParticleClasses(lua_State* L);     // gx.MyParticleSystem
void registerParticleAdditions(lua_State* L);   // "SetPlayEndListener", "SetTimeOut"

// Before the script engine starts: adds the additions to the start-up registration (the class is
// in the game-scene group), and purges the particle data manager (its templates) when the director ends.
void installParticleClasses();

}  // namespace gx
