#include "script/startup_classes.h"

#include "engine/script/lua_engine_classes.h"
#include "script/anim_classes.h"
#include "script/effect_sprite_classes.h"
#include "script/particle_classes.h"
#include "script/resource_classes.h"
#include "script/scene_classes.h"
#include "script/sheet_classes.h"
#include "script/skeleton_classes.h"
#include "script/terrain_classes.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

// Scripts see the classes in this order; each parent is registered before its children.
void registerGameSceneGroup(lua_State* L) {
    registerArtFontBatchNodeClass(L);
    registerParticleClasses(L);     // gx.MyParticleSystem
    registerTerrainClasses(L);      // gx.Terrain, gx.MapInstance
    registerSceneCameraClass(L);
    registerResServiceClass(L);
    registerResSpriteAnimateClass(L);
    registerSheetClasses(L);        // gx.SpriteUI
    registerLabelArtFontClass(L);   // a second time, with the game-scene group
    registerGameSceneClasses(L);    // gx.GameScene, gx.RenderGroup
    registerPolySpriteUIClass(L);
    registerEffectSpriteClasses(L); // gx.SpriteLUT
    registerSkeletonClasses(L);     // gx.SkeletonAnimation
}

}  // namespace

void installStartupClasses() {
    addScriptRegistrar(ScriptStage::EngineClasses, &registerLabelArtFontClass);
    addScriptRegistrar(ScriptStage::GameSceneClasses, &registerGameSceneGroup);
    addScriptRegistrar(ScriptStage::UiClasses, &registerUIClasses);
}

}  // namespace gx
