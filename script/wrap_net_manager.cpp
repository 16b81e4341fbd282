// Script methods of NetManager (a global class derived from gx.Ref), and the network module.
#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "net/net_manager.h"
#include "script/net_classes.h"
#include "script/net_script_callback.h"

namespace gx {

namespace {

constexpr const char* kNetManagerType = "NetManager";

// NetManager.getInstance([type]): the manager, created with the connection variant of `type`
// (1 when absent) on the first call.
int w_NetManager_getInstance(lua_State* L) {
    lua::Call call(L, "lua_net_NetManager_getInstance");
    int type = 1;
    if (!call.staticSelf(kNetManagerType) || !call.count(0, 1)) return call.fail();
    if (call.argc() == 1 && !call.get(1, type)) return call.fail();
    lua::pushObject(L, NetManager::getInstance(type), kNetManagerType);
    return 1;
}

int w_NetManager_connect(lua_State* L) {
    lua::Call call(L, "lua_net_NetManager_connect");
    NetManager* self = nullptr;
    const char* host = nullptr;
    int port = 0;
    unsigned timeoutMs = 0;
    if (!call.self(kNetManagerType, self) || !call.count(3) || !call.get(1, host) ||
        !call.get(2, port) || !call.check(port >= 0 && port <= 0xFFFF) || !call.get(3, timeoutMs)) {
        return call.fail();
    }
    lua_pushboolean(L, self->connect(host, static_cast<uint16_t>(port), timeoutMs));
    return 1;
}

int w_NetManager_update(lua_State* L) {
    lua::Call call(L, "lua_net_NetManager_update");
    NetManager* self = nullptr;
    if (!call.self(kNetManagerType, self) || !call.count(0)) return call.fail();
    self->update();
    return 0;
}

int w_NetManager_disconnect(lua_State* L) {
    lua::Call call(L, "lua_net_NetManager_disconnect");
    NetManager* self = nullptr;
    if (!call.self(kNetManagerType, self) || !call.count(0)) return call.fail();
    self->disconnect();
    return 0;
}

const luaL_Reg kNetManagerMethods[] = {
    {"getInstance", w_NetManager_getInstance},
    {"connect", w_NetManager_connect},
    {"update", w_NetManager_update},
    {"disconnect", w_NetManager_disconnect},
    {nullptr, nullptr},
};

// The manager's connection reports to the scripts; a manager going away lets go of its script
// objects first, so that the connection really closes then and their methods fail with
// "invalid 'cobj'" instead of reaching a stale manager.
INetCallback* makeScriptNetCallback() { return new ILuaNetCallback(); }

void detachFromScripts(NetManager* manager) {
    for (LuaStack* stack : LuaStack::liveStacks()) lua::detachObject(stack->getLuaState(), manager);
}

}  // namespace

void registerNetManagerClass(lua_State* L) {
    NetManager::setCallbackFactory(&makeScriptNetCallback);
    NetManager::setReleaseListener(&detachFromScripts);
    lua::registerClass(L, {kNetManagerType, "gx.Ref", kNetManagerMethods, &typeid(NetManager)});
}

void registerNetModule(lua_State* L) {
    registerNetManagerClass(L);
    registerUserMsgAdapterClass(L);
    registerBytesClass(L);
}

}  // namespace gx
