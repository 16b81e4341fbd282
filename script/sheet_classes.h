// Script classes of the sprite sheets: gx.SpriteUI (a sprite showing a sheet's frame).
#pragma once

struct lua_State;

namespace gx {

void registerSheetClasses(lua_State* L);

}  // namespace gx
