// Script methods of DownloadManager (a global class derived from gx.Ref). Script objects hold a
// reference: an object the scripts still hold outlives releaseInstance.
#include <string>

#include <lua.hpp>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "update/download_manager.h"
#include "script/update_classes.h"

namespace gx {
namespace {

// Lets scripts obtain a download manager, start pack downloads on it and hear about their
// progress. A manager comes either from new, which makes a separate one, or from getInstance,
// which gives the shared one; the other methods need such an object as self. The methods sit in
// two tables, and registerDownloadManager first creates the class from one and then adds the
// other.
constexpr const char* kDownloadManagerClass = "DownloadManager";
using lua::Call;

// Accepts DownloadManager:new() and DownloadManager.new().
int w_DownloadManager_new(lua_State* L) {
    // The class stands in for a missing self; it leaves the stack with the call.
    const bool classPushed = lua_gettop(L) == 0;
    // Done before Call is built, so that the checks find the class in slot 1 just as they do after
    // a colon call. Only an empty stack triggers this: in DownloadManager.new(5) the 5 sits in the
    // place of self and is checked as the class.
    if (classPushed) lua::pushClass(L, kDownloadManagerClass);
    Call call(L, "lua_system_DownloadManager_new");
    if (!call.staticSelf(kDownloadManagerClass) || !call.count(0)) return call.fail();
    auto* manager = new DownloadManager();
    // The push must come before the release: the script object has to take its reference while the
    // one from new still keeps the manager alive.
    lua::pushObject(L, manager, kDownloadManagerClass);
    manager->release();   // the script object holds it now
    // The stack goes from class, object to object alone.
    if (classPushed) lua_remove(L, 1);
    return 1;
}

int w_DownloadManager_getInstance(lua_State* L) {
    // The class stands in for a missing self; it leaves the stack with the call.
    const bool classPushed = lua_gettop(L) == 0;
    if (classPushed) lua::pushClass(L, kDownloadManagerClass);
    Call call(L, "lua_system_DownloadManager_getInstance");
    if (!call.staticSelf(kDownloadManagerClass) || !call.count(0)) return call.fail();
    // Unlike new, nothing is released after the push, because this function created no reference
    // of its own.
    lua::pushObject(L, DownloadManager::getInstance(), kDownloadManagerClass);
    if (classPushed) lua_remove(L, 1);
    return 1;
}

// Self is checked but not otherwise used. The static call releases the shared instance, even when
// the script calls this on a manager it made with new.
int w_DownloadManager_releaseInstance(lua_State* L) {
    Call call(L, "lua_system_DownloadManager_releaseInstance");
    DownloadManager* self = nullptr;
    if (!call.self(kDownloadManagerClass, self) || !call.count(0)) return call.fail();
    DownloadManager::releaseInstance();
    return 0;
}

// LoadRoleLevelPack and LoadMapPack: (level or map id, size, subDir, md5).
template <bool (DownloadManager::*Load)(int, unsigned int, const std::string&, const std::string&)>
int loadPack(lua_State* L, const char* bindingName) {
    // The binding name comes from the wrapper, so an error is reported under the method the script
    // called and not under this shared helper.
    Call call(L, bindingName);
    DownloadManager* self = nullptr;
    int id = 0;
    unsigned size = 0;
    std::string subDir, md5;
    if (!call.self(kDownloadManagerClass, self) || !call.count(4) || !call.get(1, id) || !call.get(2, size) ||
        !call.get(3, subDir) || !call.get(4, md5)) {
        return call.fail();
    }
    // The script gets the manager's own bool. A call with bad arguments ends earlier, through
    // call.fail(), and does not produce this false.
    lua_pushboolean(L, (self->*Load)(id, size, subDir, md5));
    return 1;
}

int w_DownloadManager_LoadRoleLevelPack(lua_State* L) {
    return loadPack<&DownloadManager::LoadRoleLevelPack>(L, "lua_system_DownloadManager_LoadRoleLevelPack");
}

int w_DownloadManager_LoadMapPack(lua_State* L) {
    return loadPack<&DownloadManager::LoadMapPack>(L, "lua_system_DownloadManager_LoadMapPack");
}

// ---- hand-written methods ----

int w_DownloadManager_SetUpdateCallBack(lua_State* L) {
    Call call(L, "lua_system_DownloadManager_SetUpdateCallBack", Call::kHandWritten);
    DownloadManager* self = nullptr;
    int handler = 0;
    if (!call.self(kDownloadManagerClass, self) || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // The handler id means something only together with its Lua stack, so both go into the
    // callback.
    self->SetUpdateCallBack(scriptUpdateCall(LuaStack::fromState(L), handler));
    return 0;
}

int w_DownloadManager_setIsCallbackProgress(lua_State* L) {
    Call call(L, "lua_system_DownloadManager_setIsCallbackProgress", Call::kHandWritten);
    DownloadManager* self = nullptr;
    bool report = false;
    if (!call.self(kDownloadManagerClass, self) || !call.count(1) || !call.get(1, report)) return call.fail();
    self->setIsCallbackProgress(report);
    return 0;
}

// The script name differs from the C++ one: this calls resetCallbacks.
int w_DownloadManager_resetHandles(lua_State* L) {
    Call call(L, "lua_system_DownloadManager_resetHandles", Call::kHandWritten);
    DownloadManager* self = nullptr;
    if (!call.self(kDownloadManagerClass, self) || !call.count(0)) return call.fail();
    self->resetCallbacks();
    return 0;
}

int w_DownloadManager_CancelJob(lua_State* L) {
    Call call(L, "lua_system_DownloadManager_CancelJob", Call::kHandWritten);
    DownloadManager* self = nullptr;
    if (!call.self(kDownloadManagerClass, self) || !call.count(0)) return call.fail();
    self->CancelJob();
    return 0;
}

const luaL_Reg kDownloadManagerMethods[] = {
    {"new", w_DownloadManager_new},
    {"getInstance", w_DownloadManager_getInstance},
    {"releaseInstance", w_DownloadManager_releaseInstance},
    {"LoadRoleLevelPack", w_DownloadManager_LoadRoleLevelPack},
    {"LoadMapPack", w_DownloadManager_LoadMapPack},
    {nullptr, nullptr},
};

// Kept apart from the first table, with no name in both. These are the methods whose Call is
// marked kHandWritten.
const luaL_Reg kDownloadManagerAdditions[] = {
    {"SetUpdateCallBack", w_DownloadManager_SetUpdateCallBack},
    {"setIsCallbackProgress", w_DownloadManager_setIsCallbackProgress},
    {"resetHandles", w_DownloadManager_resetHandles},
    {"CancelJob", w_DownloadManager_CancelJob},
    {nullptr, nullptr},
};

}  // namespace

// The class must exist before setMethods can add to it by name, so the order of the two calls
// matters.
void registerDownloadManager(lua_State* L) {
    lua::registerClass(L, lua::ClassDef{kDownloadManagerClass, "gx.Ref", kDownloadManagerMethods, &typeid(DownloadManager)});
    lua::setMethods(L, kDownloadManagerClass, kDownloadManagerAdditions);
}

}  // namespace gx
