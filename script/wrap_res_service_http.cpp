// gx.ResService's form posts. Both methods post through ResService::postHttpTask; the function
// they are given is called on the main thread when the post has finished, with (ok, body).
#include <map>
#include <memory>
#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"
#include "resource/res_service.h"
#include "script/resource_classes.h"

namespace gx {
namespace {

using Fields = std::map<std::string, std::string>;

constexpr int kDefaultConnectTimeoutMs = 3000;
constexpr int kDefaultTimeoutMs = 10000;

// The pairs of the table at `index` in table order. With stopAtOther, the first pair whose key or
// value is not a string ends the reading; otherwise such pairs are passed over. Later keys
// overwrite earlier ones.
void readFields(lua_State* L, int index, bool stopAtOther, Fields& fields) {
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Type tests only: lua_tostring on a key would change it under lua_next.
        bool strings = lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING;
        if (strings) {
            size_t keyLength = 0, valueLength = 0;
            const char* key = lua_tolstring(L, -2, &keyLength);
            const char* value = lua_tolstring(L, -1, &valueLength);
            fields[std::string(key, keyLength)] = std::string(value, valueLength);
        }
        lua_pop(L, 1);
        if (!strings && stopAtOther) {
            lua_pop(L, 1);
            return;
        }
    }
}

bool isTable(lua_State* L, int argument) { return lua_istable(L, argument + 1); }

ResService::PostFinishFunc handlerCall(lua_State* L, int handler) {
    return scriptPostAnswer(LuaStack::fromState(L), handler);
}

// (string url, table fields [, function [, integer connect time-out [, integer time-out]]])
int w_ResService_postHttpTask(lua_State* L) {
    lua::Call call(L, "lua_engine_ResService_postHttpTask", lua::Call::kHandWritten);
    ResService* self = nullptr;
    if (!call.self(kResServiceClass, self)) return call.fail();
    if (!call.count(2, 5)) {
        if (call.argc() < 2) return 0;   // logged; a call that short does nothing
        return call.fail();
    }
    if (!call.has(1)) return 0;   // no URL: nothing to post
    std::string url;
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int timeoutMs = kDefaultTimeoutMs;
    if (!call.get(1, url) || !call.check(isTable(L, 2))) return call.fail();
    if (call.has(4) && !call.get(4, connectTimeoutMs)) return call.fail();
    if (call.has(5) && !call.get(5, timeoutMs)) return call.fail();
    int handler = 0;
    if (call.has(3) && !call.getHandler(3, handler)) return call.fail();
    Fields fields;
    readFields(L, 3, true, fields);
    self->postHttpTask(url.c_str(), fields, handlerCall(L, handler), connectTimeoutMs, timeoutMs);
    return 0;
}

// (string url, boolean, table, table, function, number, integer time-out); the second and sixth
// arguments are not used (nil is accepted for them).
int w_ResService_asyncHttpRequest(lua_State* L) {
    lua::Call call(L, "lua_engine_ResService_asyncHttpRequest", lua::Call::kHandWritten);
    ResService* self = nullptr;
    if (!call.self(kResServiceClass, self) || !call.count(7)) return call.fail();
    std::string url;
    bool unusedFlag = false;
    double unusedNumber = 0;
    int timeoutMs = 0;
    if (!call.get(1, url) || (call.has(2) && !call.get(2, unusedFlag)) || !call.check(isTable(L, 3)) ||
        !call.check(isTable(L, 4)) || (call.has(6) && !call.get(6, unusedNumber)) || !call.get(7, timeoutMs)) {
        return call.fail();
    }
    if (url.empty() || !call.has(5)) return 0;
    int handler = 0;
    if (!call.getHandler(5, handler)) return call.fail();
    Fields fields;
    readFields(L, 4, false, fields);
    readFields(L, 5, false, fields);
    self->postHttpTask(url.c_str(), fields, handlerCall(L, handler), kDefaultConnectTimeoutMs, timeoutMs);
    return 0;
}

const luaL_Reg kResServiceHttpMethods[] = {
    {"postHttpTask", w_ResService_postHttpTask},
    {"asyncHttpRequest", w_ResService_asyncHttpRequest},
    {nullptr, nullptr},
};

}  // namespace

std::function<void(bool, const char*, size_t)> scriptPostAnswer(LuaStack* stack, int handler) {
    if (handler == 0) return nullptr;
    auto held = std::make_shared<ScriptHandler>(stack, handler);
    return [held](bool ok, const char* body, size_t length) {
        LuaStack* owner = held->stack();
        if (!owner) return;
        owner->pushBoolean(ok);
        owner->pushString(body, length);
        held->call(2);
    };
}

bool registerResServiceHttpMethods(lua_State* L) { return lua::setMethods(L, kResServiceClass, kResServiceHttpMethods); }

}  // namespace gx
