#include "shell/script_modules.h"

#include "csprite/res_csprite.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_engine_classes.h"
#include "mesh/ent3d.h"
#include "mesh/mesh_install.h"
#include "engine/script/lua_stack.h"
#include "resource/res_service.h"
#include "resource/resource_install.h"
#include "script/net_classes.h"
#include "script/particle_classes.h"
#include "script/resource_classes.h"
#include "script/startup_classes.h"
#include "script/timer_classes.h"
#include "script/update_classes.h"
#include "ui/ui_init.h"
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
    // The game's classes register right after the engine's, in the start-up's order.
    gx::installStartupClasses();
}

void registerNetworkModule(lua_State* state) { gx::registerNetModule(state); }

void registerSystemModule(lua_State* state) {
    gx::registerTimerQuest(state);
    gx::registerUpdateModule(state);
}

void registerAudioModule(lua_State* state) { gx::registerAudioEngineClass(state); }

void openContent(const char* packName) {
    gx::ResService* service = gx::ResService::getInstance();
    service->OpenAssetsPak(packName);
    gx::VersionManager::getInstance()->InitLocalFiles();
    service->OpenPatchPak(packName, false);
    // The content's style files (ui/styles.lst) start loading now, before "main" runs; they
    // arrive over the first frames, and then the script function "OnStylesLoaded" runs (when the
    // scripts define one), so a game can build its first styled screen from there.
    gx::startUILayer([] {
        gx::LuaStack* stack = gx::LuaEngine::getInstance()->getLuaStack();
        lua_State* L = stack->getLuaState();
        lua_getglobal(L, "OnStylesLoaded");
        const bool defined = lua_isfunction(L, -1);
        lua_pop(L, 1);
        if (defined) stack->executeGlobalFunction("OnStylesLoaded", 0);
        stack->clean();
    });
}

void releaseShellSingletons() {
    gx::VersionManager::releaseInstance();
    // The download manager holds jobs like the version manager; it goes with it.
    gx::DownloadManager::releaseInstance();
    gx::releaseModelResources();
    gx::releaseUILayer();
}

}  // namespace gx
