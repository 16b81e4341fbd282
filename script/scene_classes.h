// Script classes of the game scene: gx.GameScene (its render groups, conversions and picking),
// gx.RenderGroup and gx.SceneCamera.
#pragma once

struct lua_State;

namespace gx {

void registerSceneClasses(lua_State* L);

}  // namespace gx
