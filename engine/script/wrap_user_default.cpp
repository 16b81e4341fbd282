// gx.UserDefault: the settings store's integer keys.
#include "engine/platform/user_default.h"

#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"

namespace gx {
namespace {

constexpr const char* kUserDefault = "gx.UserDefault";

int w_UserDefault_getInstance(lua_State* L) {
    lua::Call call(L, "lua_engine_UserDefault_getInstance");
    if (!call.staticSelf(kUserDefault) || !call.count(0)) return call.fail();
    // Pushed as a borrowed object, not with the pushObject call the texture wrapper uses: the
    // store is a shared instance that the script does not own.
    lua::pushBorrowedObject(L, UserDefault::getInstance(), kUserDefault);
    return 1;
}

// getIntegerForKey(key [, default = 0]) -> integer
int w_UserDefault_getIntegerForKey(lua_State* L) {
    lua::Call call(L, "lua_engine_UserDefault_getIntegerForKey");
    UserDefault* self = nullptr;
    std::string key;
    int fallback = 0;
    // The second argument is read only when argc() is 2, so a one-argument call keeps the fallback
    // of 0. For example, ("coins") asks with 0 and ("coins", 5) asks with 5, while a second
    // argument that does not convert fails the call.
    if (!call.self(kUserDefault, self) || !call.count(1, 2) || !call.get(1, key) ||
        (call.argc() == 2 && !call.get(2, fallback))) {
        return call.fail();
    }
    lua_pushnumber(L, self->getIntegerForKey(key, fallback));
    return 1;
}

int w_UserDefault_setIntegerForKey(lua_State* L) {
    lua::Call call(L, "lua_engine_UserDefault_setIntegerForKey");
    UserDefault* self = nullptr;
    std::string key;
    int value = 0;
    // Both arguments must convert before the store is touched, so a bad value leaves the key as it
    // was.
    if (!call.self(kUserDefault, self) || !call.count(2) || !call.get(1, key) || !call.get(2, value)) {
        return call.fail();
    }
    self->setIntegerForKey(key, value);
    return 0;
}

int w_UserDefault_flush(lua_State* L) {
    lua::Call call(L, "lua_engine_UserDefault_flush");
    UserDefault* self = nullptr;
    if (!call.self(kUserDefault, self) || !call.count(0)) return call.fail();
    // The setter above does not call this, so a script asks for the flush itself.
    self->flush();
    return 0;
}

const luaL_Reg kUserDefaultMethods[] = {
    {"getInstance", w_UserDefault_getInstance},
    {"getIntegerForKey", w_UserDefault_getIntegerForKey},
    {"setIntegerForKey", w_UserDefault_setIntegerForKey},
    {"flush", w_UserDefault_flush},
    {nullptr, nullptr},
};

}  // namespace

void registerUserDefaultClass(lua_State* L) {
    lua::registerClass(L, {kUserDefault, nullptr, kUserDefaultMethods});
}

}  // namespace gx
