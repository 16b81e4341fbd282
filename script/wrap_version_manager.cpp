// Script methods of VersionManager (a global class derived from gx.Ref). Script objects hold a
// reference: an object the scripts still hold outlives releaseInstance.
//
// Tables handed to the scripts:
//   getDiffArray()     one table per job: type, version, subDir, md5, size, cfgVersion,
//                      mapVersion, level, name, url
//   GetLevelDiffPack() the local level, then one table per level pack above it: version, subDir,
//                      md5, size, cfgVersion, mapVersion, level
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"
#include "script/update_classes.h"
#include "update/version_manager.h"

namespace gx {
namespace {

// One constant serves the registration, the self checks and the object pushes, so the three cannot
// drift apart on the class name.
constexpr const char* kVersionManagerClass = "VersionManager";
using lua::Call;

// Expects the target table on top of the stack. The pushed value moves that table to -2, and
// lua_setfield pops the value, so the table is on top again afterwards and calls can follow one
// another.
void setField(lua_State* L, const char* key, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// Lua makes its own copy of the text up to the first zero byte, so the source buffer need not
// outlive the call. A null pointer is pushed as nil, which leaves the key out of a new table.
void setField(lua_State* L, const char* key, const char* value) {
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

// Writes the six fields that both table builders share into the table on top of the stack.
// GetLevelDiffPack passes its level pack directly, getDiffArray passes the pack member of a job;
// each adds its remaining keys itself. A key added here shows up in both results.
void pushPackFields(lua_State* L, const PackInfo& pack) {
    setField(L, "version", pack.version);
    setField(L, "subDir", pack.subDir);
    setField(L, "md5", pack.md5);
    setField(L, "size", pack.size);
    setField(L, "cfgVersion", pack.cfgVersion);
    setField(L, "mapVersion", pack.mapVersion);
}

// The string-keyed pairs of the table at `index`; values may be strings or numbers (as text).
std::map<std::string, std::string> readStringFields(lua_State* L, int index) {
    // The index has to be a positive one: the key and value that the loop pushes shift negative
    // indexes, so -1 would no longer name the table once the first nil is pushed.
    std::map<std::string, std::string> fields;
    // A nil key asks lua_next for the first pair. Each call pops the old key and pushes the next
    // key and value; at the end it pushes nothing, so the stack is back at its starting height.
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int valueType = lua_type(L, -1);
        // The key is tested by its exact type because lua_isstring would also accept numbers, and
        // lua_tostring would then turn a numeric key into a string in place and derail lua_next.
        // Pairs with other key or value types, such as booleans and nested tables, are skipped
        // without an error.
        if (lua_type(L, -2) == LUA_TSTRING && (valueType == LUA_TSTRING || valueType == LUA_TNUMBER)) {
            lua_pushvalue(L, -1);   // converting a copy keeps lua_next's key untouched
            // With the copy on top, the original value is at -2 and the key at -3. For {level =
            // 12} this stores "12" under "level". Both texts end at their first zero byte, since
            // they pass through plain C strings.
            fields[lua_tostring(L, -3)] = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        // Drops the value but leaves the key, which the next lua_next call needs to find its
        // place.
        lua_pop(L, 1);
    }
    return fields;
}

// ---- generated-style methods ----

// Accepts VersionManager:new() and VersionManager.new().
int w_VersionManager_new(lua_State* L) {
    // The class stands in for a missing self; it leaves the stack with the call.
    const bool classPushed = lua_gettop(L) == 0;
    // The push happens before the checks, so both call forms reach them with the class at stack
    // index 1. The test looks only at whether the stack is empty: in VersionManager.new(5) the 5
    // takes the place of self and no class is pushed.
    if (classPushed) lua::pushClass(L, kVersionManagerClass);
    Call call(L, "lua_system_VersionManager_new");
    if (!call.staticSelf(kVersionManagerClass) || !call.count(0)) return call.fail();
    auto* manager = new VersionManager();
    // The push has to come before the release. The script object takes its reference here;
    // released first, the manager could be destroyed before anything else held it.
    lua::pushObject(L, manager, kVersionManagerClass);
    manager->release();   // the script object holds it now
    if (classPushed) lua_remove(L, 1);
    return 1;
}

int w_VersionManager_getInstance(lua_State* L) {
    // The class stands in for a missing self; it leaves the stack with the call.
    const bool classPushed = lua_gettop(L) == 0;
    if (classPushed) lua::pushClass(L, kVersionManagerClass);
    Call call(L, "lua_system_VersionManager_getInstance");
    if (!call.staticSelf(kVersionManagerClass) || !call.count(0)) return call.fail();
    // Unlike new, this method creates no object and so has no reference of its own to give up;
    // that is why no release follows the push.
    lua::pushObject(L, VersionManager::getInstance(), kVersionManagerClass);
    if (classPushed) lua_remove(L, 1);
    return 1;
}

int w_VersionManager_releaseInstance(lua_State* L) {
    Call call(L, "lua_system_VersionManager_releaseInstance");
    VersionManager* self = nullptr;
    // The conditions run from left to right and stop at the first failure: self is filled in
    // before anything uses it, and a wrong argument count ends the call before a conversion is
    // tried. The methods below follow the same pattern, and what fail returns becomes their own
    // return value.
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    // The call is static, so self is only checked and not used. Called on a manager made by new,
    // it still acts on the shared instance and not on that object.
    VersionManager::releaseInstance();
    return 0;
}

int w_VersionManager_InitLocalFiles(lua_State* L) {
    Call call(L, "lua_system_VersionManager_InitLocalFiles");
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->InitLocalFiles());
    return 1;
}

int w_VersionManager_InitDB(lua_State* L) {
    Call call(L, "lua_system_VersionManager_InitDB");
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    self->InitDB();
    // Returning 0 means the script gets no value at all, not even a false, so it cannot tell from
    // this call how the native step went.
    return 0;
}

int w_VersionManager_LoadNextDiffPatch(lua_State* L) {
    Call call(L, "lua_system_VersionManager_LoadNextDiffPatch");
    VersionManager* self = nullptr;
    int n = 0;
    if (!call.self(kVersionManagerClass, self) || !call.count(1) || !call.get(1, n)) return call.fail();
    lua_pushboolean(L, self->LoadNextDiffPatch(n));
    return 1;
}

int w_VersionManager_LoadLevelPack(lua_State* L) {
    Call call(L, "lua_system_VersionManager_LoadLevelPack");
    VersionManager* self = nullptr;
    int level = 0;
    unsigned size = 0;
    std::string subDir, md5;
    // Arguments are numbered after self: argument 1 is at stack index 2, and count(4) leaves self
    // out. The order level, size, subDir, md5 matches the native call, unlike LoadConfigPack,
    // where two of them change places.
    if (!call.self(kVersionManagerClass, self) || !call.count(4) || !call.get(1, level) || !call.get(2, size) ||
        !call.get(3, subDir) || !call.get(4, md5)) {
        return call.fail();
    }
    lua_pushboolean(L, self->LoadLevelPack(level, size, subDir, md5));
    return 1;
}

int w_VersionManager_LoadExtraPack(lua_State* L) {
    Call call(L, "lua_system_VersionManager_LoadExtraPack");
    VersionManager* self = nullptr;
    unsigned size = 0;
    std::string subDir, md5;
    if (!call.self(kVersionManagerClass, self) || !call.count(3) || !call.get(1, size) || !call.get(2, subDir) ||
        !call.get(3, md5)) {
        return call.fail();
    }
    lua_pushboolean(L, self->LoadExtraPack(size, subDir, md5));
    return 1;
}

// The scripts pass URL, name, size, subDir, md5; the native order is URL, name, subDir, size, md5.
int w_VersionManager_LoadConfigPack(lua_State* L) {
    Call call(L, "lua_system_VersionManager_LoadConfigPack");
    VersionManager* self = nullptr;
    std::string url, name, subDir, md5;
    unsigned size = 0;
    if (!call.self(kVersionManagerClass, self) || !call.count(5) || !call.get(1, url) || !call.get(2, name) ||
        !call.get(3, size) || !call.get(4, subDir) || !call.get(5, md5)) {
        return call.fail();
    }
    lua_pushboolean(L, self->LoadConfigPack(url, name, subDir, size, md5));
    return 1;
}

int w_VersionManager_GetMaxPackVersion(lua_State* L) {
    Call call(L, "lua_system_VersionManager_GetMaxPackVersion");
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->GetMaxPackVersion());
    return 1;
}

int w_VersionManager_GetLocalMaxCfgVersion(lua_State* L) {
    Call call(L, "lua_system_VersionManager_GetLocalMaxCfgVersion");
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->GetLocalMaxCfgVersion());
    return 1;
}

int w_VersionManager_PatchDBFile(lua_State* L) {
    Call call(L, "lua_system_VersionManager_PatchDBFile");
    VersionManager* self = nullptr;
    int index = 0;
    std::string path;
    if (!call.self(kVersionManagerClass, self) || !call.count(2) || !call.get(1, index) || !call.get(2, path)) {
        return call.fail();
    }
    // The pointer is valid only while the local path exists, that is until this method returns.
    lua_pushboolean(L, self->PatchDBFile(index, path.c_str()));
    return 1;
}

// The job type is not a script argument: 0.
int w_VersionManager_PatchDBFinished(lua_State* L) {
    Call call(L, "lua_system_VersionManager_PatchDBFinished");
    VersionManager* self = nullptr;
    bool ok = false;
    if (!call.self(kVersionManagerClass, self) || !call.count(1) || !call.get(1, ok)) return call.fail();
    self->PatchDBFinished(ok, 0);
    return 0;
}

// (index, path, data, size, ok); the cancel flag is not a script argument: false.
int w_VersionManager_LoadPatchDBFinished(lua_State* L) {
    Call call(L, "lua_system_VersionManager_LoadPatchDBFinished");
    VersionManager* self = nullptr;
    int index = 0, size = 0;
    std::string path, data;
    bool ok = false;
    if (!call.self(kVersionManagerClass, self) || !call.count(5) || !call.get(1, index) || !call.get(2, path) ||
        !call.get(3, data) || !call.get(4, size) || !call.get(5, ok)) {
        return call.fail();
    }
    self->LoadPatchDBFinished(index, path, data.c_str(), size, ok, false);
    return 0;
}

// ---- hand-written methods ----

int w_VersionManager_GetVersionInfo(lua_State* L) {
    Call call(L, "lua_system_VersionManager_GetVersionInfo", Call::kHandWritten);
    VersionManager* self = nullptr;
    int handler = 0;
    std::string url;
    if (!call.self(kVersionManagerClass, self) || !call.count(2) || !call.getHandler(1, handler) || !call.get(2, url)) {
        return call.fail();
    }
    // The handler number is wrapped into a native callback before the call, and a number of zero
    // or less becomes an empty callback. The url pointer is valid only until this method returns.
    self->GetVersionInfo(scriptVersionCall(LuaStack::fromState(L), handler), url.c_str());
    return 0;
}

int w_VersionManager_SetUpdateCallBack(lua_State* L) {
    Call call(L, "lua_system_VersionManager_SetUpdateCallBack", Call::kHandWritten);
    VersionManager* self = nullptr;
    int handler = 0;
    if (!call.self(kVersionManagerClass, self) || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // Takes the same route as GetVersionInfo, but with the wrapper for update reports, whose
    // script function receives seven arguments instead of twelve.
    self->SetUpdateCallBack(scriptUpdateCall(LuaStack::fromState(L), handler));
    return 0;
}

int w_VersionManager_resetHandles(lua_State* L) {
    Call call(L, "lua_system_VersionManager_resetHandles", Call::kHandWritten);
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    self->resetCallbacks();
    return 0;
}

int w_VersionManager_setIsCallbackProgress(lua_State* L) {
    Call call(L, "lua_system_VersionManager_setIsCallbackProgress", Call::kHandWritten);
    VersionManager* self = nullptr;
    bool report = false;
    if (!call.self(kVersionManagerClass, self) || !call.count(1) || !call.get(1, report)) return call.fail();
    self->setIsCallbackProgress(report);
    return 0;
}

int w_VersionManager_setLevelPackSpeed(lua_State* L) {
    Call call(L, "lua_system_VersionManager_setLevelPackSpeed", Call::kHandWritten);
    VersionManager* self = nullptr;
    int kib = 0;
    if (!call.self(kVersionManagerClass, self) || !call.count(1) || !call.get(1, kib)) return call.fail();
    self->setLevelPackSpeed(kib);
    return 0;
}

// SetUpdatePublicKey(hex) -> bool: with a key, version descriptions must be signed by it.
int w_VersionManager_SetUpdatePublicKey(lua_State* L) {
    Call call(L, "lua_system_VersionManager_SetUpdatePublicKey", Call::kHandWritten);
    VersionManager* self = nullptr;
    std::string key;
    if (!call.self(kVersionManagerClass, self) || !call.count(1) || !call.get(1, key)) return call.fail();
    lua_pushboolean(L, self->SetUpdatePublicKey(key));
    return 1;
}

int w_VersionManager_GetLevelDiffPack(lua_State* L) {
    Call call(L, "lua_system_VersionManager_GetLevelDiffPack", Call::kHandWritten);
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    int level = 0;
    std::vector<LevelPackInfo> packs;
    // Both arguments are outputs: the call fills in the level and the list, which start as 0 and
    // empty.
    self->GetLevelDiffPack(level, packs);
    // Results reach the script in push order, so it reads them as "local level, packs =
    // manager:GetLevelDiffPack()". The packs form one array, which is an empty table and not nil
    // when there are none.
    lua_pushnumber(L, level);
    lua_createtable(L, static_cast<int>(packs.size()), 0);
    for (size_t i = 0; i < packs.size(); ++i) {
        // Seven is the six shared pack fields plus level. It only reserves room, so a wrong number
        // costs speed and not correctness, but it should follow the fields.
        lua_createtable(L, 0, 7);
        pushPackFields(L, packs[i]);
        setField(L, "level", packs[i].level);
        // Stores the finished record in the array below it and pops it, so the array is on top for
        // the next round. Lua arrays start at 1, hence packs[0] goes to slot 1.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 2;
}

int w_VersionManager_getDiffArray(lua_State* L) {
    Call call(L, "lua_system_VersionManager_getDiffArray", Call::kHandWritten);
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    // The loop copies each value into Lua, so the script gets a snapshot: later changes to the job
    // list do not show in a table already handed out, and edits to that table do not reach the
    // manager.
    const std::vector<DiffPackInfo>& jobs = self->getDiffArray();
    lua_createtable(L, static_cast<int>(jobs.size()), 0);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const DiffPackInfo& job = jobs[i];
        // Ten is type, the six shared pack fields, then level, name and url.
        lua_createtable(L, 0, 10);
        setField(L, "type", job.type);
        pushPackFields(L, job.pack);
        setField(L, "level", job.level);
        setField(L, "name", job.name);
        setField(L, "url", job.url);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int w_VersionManager_SubmitLog(lua_State* L) {
    Call call(L, "lua_system_VersionManager_SubmitLog", Call::kHandWritten);
    VersionManager* self = nullptr;
    std::string url;
    // The table is the second argument, but lua_istable takes a raw stack index: self is at 1, url
    // at 2 and the table at 3. The check must pass before readStringFields runs, because lua_next
    // works only on a table.
    if (!call.self(kVersionManagerClass, self) || !call.count(2) || !call.get(1, url) || !call.check(lua_istable(L, 3))) {
        return call.fail();
    }
    std::map<std::string, std::string> fields = readStringFields(L, 3);
    self->SubmitLog(url.c_str(), fields);
    return 0;
}

// CancelJob and ClearLocalVersionXml take whatever they are given.
int w_VersionManager_CancelJob(lua_State* L) {
    Call call(L, "lua_system_VersionManager_CancelJob", Call::kHandWritten);
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self)) return call.fail();
    self->CancelJob();
    return 0;
}

int w_VersionManager_ClearLocalVersionXml(lua_State* L) {
    Call call(L, "lua_system_VersionManager_ClearLocalVersionXml", Call::kHandWritten);
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self)) return call.fail();
    self->ClearLocalVersionXml();
    return 0;
}

int w_VersionManager_isFullNewApk(lua_State* L) {
    Call call(L, "lua_system_VersionManager_isFullNewApk", Call::kHandWritten);
    VersionManager* self = nullptr;
    if (!call.self(kVersionManagerClass, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isFullNewApk());
    return 1;
}

// The left-hand string is the name scripts call; the longer name inside each method is a separate
// text and has to be kept in step by hand. The null pair ends the list, so new entries go above
// it.
const luaL_Reg kVersionManagerMethods[] = {
    {"new", w_VersionManager_new},
    {"getInstance", w_VersionManager_getInstance},
    {"releaseInstance", w_VersionManager_releaseInstance},
    {"InitLocalFiles", w_VersionManager_InitLocalFiles},
    {"InitDB", w_VersionManager_InitDB},
    {"LoadNextDiffPatch", w_VersionManager_LoadNextDiffPatch},
    {"LoadLevelPack", w_VersionManager_LoadLevelPack},
    {"LoadExtraPack", w_VersionManager_LoadExtraPack},
    {"LoadConfigPack", w_VersionManager_LoadConfigPack},
    {"GetMaxPackVersion", w_VersionManager_GetMaxPackVersion},
    {"GetLocalMaxCfgVersion", w_VersionManager_GetLocalMaxCfgVersion},
    {"PatchDBFile", w_VersionManager_PatchDBFile},
    {"PatchDBFinished", w_VersionManager_PatchDBFinished},
    {"LoadPatchDBFinished", w_VersionManager_LoadPatchDBFinished},
    {nullptr, nullptr},
};

// The methods listed here are the ones that build their Call with kHandWritten; those in the table
// above build it without. No name appears in both tables, so neither set replaces an entry of the
// other.
const luaL_Reg kVersionManagerAdditions[] = {
    {"GetVersionInfo", w_VersionManager_GetVersionInfo},
    {"SetUpdateCallBack", w_VersionManager_SetUpdateCallBack},
    {"resetHandles", w_VersionManager_resetHandles},
    {"setIsCallbackProgress", w_VersionManager_setIsCallbackProgress},
    {"setLevelPackSpeed", w_VersionManager_setLevelPackSpeed},
    {"SetUpdatePublicKey", w_VersionManager_SetUpdatePublicKey},
    {"GetLevelDiffPack", w_VersionManager_GetLevelDiffPack},
    {"getDiffArray", w_VersionManager_getDiffArray},
    {"SubmitLog", w_VersionManager_SubmitLog},
    {"CancelJob", w_VersionManager_CancelJob},
    {"ClearLocalVersionXml", w_VersionManager_ClearLocalVersionXml},
    {"isFullNewApk", w_VersionManager_isFullNewApk},
    {nullptr, nullptr},
};

}  // namespace

UpdateCallback scriptUpdateCall(LuaStack* stack, int handler) {
    if (handler <= 0) return nullptr;
    // The callback may be copied, and its copies share this one handler, which is destroyed
    // together with the last of them.
    auto held = std::make_shared<ScriptHandler>(stack, handler);
    return [held](const UpdateReport& r) {
        LuaStack* owner = held->stack();
        // Without a stack there is nowhere to push, so the report is dropped before anything has
        // been pushed.
        if (!owner) return;
        owner->pushInt(r.event);
        owner->pushBoolean(r.ok);
        owner->pushBoolean(r.finished);
        owner->pushFloat(r.fraction);
        owner->pushFloat(r.speed);
        owner->pushInt(r.type);
        owner->pushBoolean(r.cancelled);
        // Seven is the number of values pushed above, and their order is the parameter order of
        // the script function. Adding, removing or moving a push means changing this count and the
        // scripts with it.
        held->call(7);
    };
}

VersionCallback scriptVersionCall(LuaStack* stack, int handler) {
    if (handler <= 0) return nullptr;
    auto held = std::make_shared<ScriptHandler>(stack, handler);
    return [held](const VersionResult& r) {
        LuaStack* owner = held->stack();
        if (!owner) return;
        owner->pushInt(r.status);
        owner->pushInt(r.jobCount);
        // Goes over as a number, not a boolean. Lua treats 0 as true, so a script has to compare
        // the value instead of testing it directly.
        owner->pushInt(r.reachedMaxVersion);
        owner->pushInt(r.remoteMaxVersion);
        owner->pushInt(r.localAppVersionCode);
        owner->pushInt(r.remoteAppVersionCode);
        owner->pushInt(r.remoteAppSize);
        owner->pushString(r.remoteAppUrl.c_str());
        owner->pushInt(r.totalJobSize);
        owner->pushBoolean(r.remoteLocalFlag);
        owner->pushInt(r.remoteCfgVersion);
        owner->pushInt(r.remoteMapVersion);
        // Twelve values, in the parameter order of the script function: the address is the eighth
        // and the only string, and remoteLocalFlag, the tenth, is the only boolean.
        held->call(12);
    };
}

void registerVersionManager(lua_State* L) {
    lua::registerClass(L, lua::ClassDef{kVersionManagerClass, "gx.Ref", kVersionManagerMethods, &typeid(VersionManager)});
    // Adds to the class by name, so it has to follow the registration on the line before.
    lua::setMethods(L, kVersionManagerClass, kVersionManagerAdditions);
}

}  // namespace gx
