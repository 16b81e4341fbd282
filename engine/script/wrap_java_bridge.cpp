// gx.JavaBridge: what the Java shell reported about the app, read-only for the scripts.
// Static functions: gx.JavaBridge:getAppVersionCode().
#include "engine/platform/java_bridge.h"

#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"

namespace gx {
namespace {

// Offers three read-only values from JavaBridge as functions on the gx.JavaBridge class. There are
// no instances: staticSelf accepts the class itself, no arguments are allowed, and the value is
// asked for anew at every call, with nothing cached here.
constexpr const char* kJavaBridge = "gx.JavaBridge";

int w_JavaBridge_getExternalAssetPath(lua_State* L) {
    lua::Call call(L, "lua_engine_JavaBridge_getExternalAssetPath");
    if (!call.staticSelf(kJavaBridge) || !call.count(0)) return call.fail();
    std::string path = JavaBridge::getExternalAssetPath();
    // Lua copies the bytes, so the local string may go when the function returns.
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int w_JavaBridge_getAppVersionCode(lua_State* L) {
    lua::Call call(L, "lua_engine_JavaBridge_getAppVersionCode");
    if (!call.staticSelf(kJavaBridge) || !call.count(0)) return call.fail();
    // The version code reaches the script as a Lua number, unlike the version name, which is a
    // string.
    lua_pushnumber(L, JavaBridge::getAppVersionCode());
    return 1;
}

int w_JavaBridge_getAppVersionName(lua_State* L) {
    lua::Call call(L, "lua_engine_JavaBridge_getAppVersionName");
    if (!call.staticSelf(kJavaBridge) || !call.count(0)) return call.fail();
    std::string name = JavaBridge::getAppVersionName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

const luaL_Reg kJavaBridgeMethods[] = {
    {"getExternalAssetPath", w_JavaBridge_getExternalAssetPath},
    {"getAppVersionCode", w_JavaBridge_getAppVersionCode},
    {"getAppVersionName", w_JavaBridge_getAppVersionName},
    {nullptr, nullptr},
};

}  // namespace

// No base class and no type information are given, since scripts get no JavaBridge objects.
void registerJavaBridgeClass(lua_State* L) { lua::registerClass(L, {kJavaBridge, nullptr, kJavaBridgeMethods}); }

}  // namespace gx
