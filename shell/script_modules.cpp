#include "shell/script_modules.h"

#include "csprite/res_csprite.h"
#include "engine/script/lua_engine_classes.h"
#include "net/lua_net_module.h"
#include "resource/res_service.h"
#include "resource/resource_install.h"
#include "script/sheet_classes.h"
#include "script/skeleton_classes.h"
#include "shell/lua_timer_quest.h"
#include "update/download_manager.h"
#include "update/lua_update_module.h"
#include "update/pack_file_hooks.h"
#include "update/version_manager.h"

void installShellServices() {
    // The service owns the packs; the file utility reads through them from here on.
    gx::installResourceService();
    gx::installSpriteSheets();   // the director's sprite-sheet manager slot
    gx::installContentPacks();
}

void registerNetworkModule(lua_State* state) { gx::registerNetModule(state); }

void registerSystemModule(lua_State* state) {
    gx::registerTimerQuest(state);
    gx::registerUpdateModule(state);
    gx::registerSheetClasses(state);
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
}
