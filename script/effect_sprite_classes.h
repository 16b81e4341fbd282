// Script classes of the colour-effect sprites: gx.SpriteLUT (a sprite drawn through a lookup table).
#pragma once

struct lua_State;

namespace gx {

void registerEffectSpriteClasses(lua_State* L);

}  // namespace gx
