#include "shell/script_modules.h"

#include "csprite/res_csprite.h"
#include "engine/script/lua_engine_classes.h"
#include "mesh/ent3d.h"
#include "mesh/mesh_install.h"
#include "resource/res_service.h"
#include "resource/resource_install.h"
#include "script/effect_sprite_classes.h"
#include "script/net_classes.h"
#include "script/particle_classes.h"
#include "script/resource_classes.h"
#include "script/scene_classes.h"
#include "script/anim_classes.h"
#include "script/sheet_classes.h"
#include "script/terrain_classes.h"
#include "script/timer_classes.h"
#include "script/update_classes.h"
#include "script/skeleton_classes.h"
#include "update/download_manager.h"
#include "update/pack_file_hooks.h"
#include "update/version_manager.h"

namespace gx {

void installShellServices() {
    // The service owns the packs; the file utility reads through them from here on.
    gx::installResourceService();
    gx::installSpriteSheets();   // the director's sprite-sheet manager slot
    gx::installContentPacks();
    gx::installModelResources();
    // A model's texture is the first page of the sheet it names.
    gx::Ent3D::setSheetTextureGetter([](gx::ResObj* sheet) {
        return static_cast<gx::ResCsprite*>(sheet)->GetFirstTexture2D();
    });
    gx::installResourceScriptClasses();
    // gx.MyParticleSystem joins the game-scene classes of the script start-up.
    gx::installParticleClasses();
}

void registerNetworkModule(lua_State* state) { gx::registerNetModule(state); }

void registerSystemModule(lua_State* state) {
    gx::registerTimerQuest(state);
    gx::registerUpdateModule(state);
    gx::registerSheetClasses(state);
    gx::registerTerrainClasses(state);
    gx::registerSceneClasses(state);
    gx::registerEffectSpriteClasses(state);
    gx::registerAnimClasses(state);
    gx::registerSkeletonClasses(state);
}

void registerAudioModule(lua_State* state) { gx::registerAudioEngineClass(state); }

void openContent(const char* packName) {
    gx::ResService* service = gx::ResService::getInstance();
    service->OpenAssetsPak(packName);
    gx::VersionManager::getInstance()->InitLocalFiles();
    service->OpenPatchPak(packName, false);
}

void releaseShellSingletons() {
    gx::VersionManager::releaseInstance();
    // The download manager holds jobs like the version manager; it goes with it.
    gx::DownloadManager::releaseInstance();
    gx::releaseModelResources();
}

}  // namespace gx
