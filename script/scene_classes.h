// Script classes of the game scene: gx.GameScene (its render groups, conversions and picking),
// gx.RenderGroup and gx.SceneCamera.
#pragma once

struct lua_State;

namespace gx {

void registerGameSceneClasses(lua_State* L);   // gx.GameScene, gx.RenderGroup
void registerSceneCameraClass(lua_State* L);   // wrap_scene_camera.cpp

}  // namespace gx
