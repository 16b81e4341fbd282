/*
 * Carries raw bytes between C++ and Lua as Data objects. Scripts build one from a string and read
 * back its size or bytes, while C++ code uses pushBytesObject and toBytesObject for the same
 * objects.
 */
#include "script/data_object.h"
#include "script/net_classes.h"

#include "engine/platform/file_utils.h"
#include "engine/script/lua_binding.h"

namespace gx {

namespace {

// gx.Data.create(text): a byte container holding the bytes of a string, for building 'b' fields.
int w_Data_create(lua_State* L) {
    lua::Call call(L, "lua_net_Data_create", lua::Call::kHandWritten);
    size_t length = 0;
    if (!call.staticSelf(kDataTypeName) || !call.count(0, 1)) return call.fail();
    // Slot 1 holds the class, so argument 1 is in slot 2. lua_tolstring also accepts numbers (12
    // gives the two bytes "12") and returns null for other types, which the check below refuses.
    // Without an argument length stays 0.
    const char* bytes = call.has(1) ? lua_tolstring(L, 2, &length) : "";
    if (!call.check(bytes != nullptr)) return call.fail();
    pushBytesObject(L, reinterpret_cast<const unsigned char*>(bytes), static_cast<uint32_t>(length));
    return 1;
}

int w_Data_getSize(lua_State* L) {
    lua::Call call(L, "lua_net_Data_getSize", lua::Call::kHandWritten);
    Data* self = nullptr;
    if (!call.self(kDataTypeName, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, static_cast<lua_Number>(self->size()));
    return 1;
}

int w_Data_getBytes(lua_State* L) {
    lua::Call call(L, "lua_net_Data_getBytes", lua::Call::kHandWritten);
    Data* self = nullptr;
    if (!call.self(kDataTypeName, self) || !call.count(0)) return call.fail();
    // The explicit length keeps zero bytes in the result.
    lua_pushlstring(L, reinterpret_cast<const char*>(self->data()), self->size());
    return 1;
}

const luaL_Reg kDataMethods[] = {
    {"create", w_Data_create},
    {"getSize", w_Data_getSize},
    {"getBytes", w_Data_getBytes},
    {nullptr, nullptr},
};

}  // namespace

void pushBytesObject(lua_State* L, const unsigned char* bytes, uint32_t length) {
    lua::pushOwnedObject(L, new Data(bytes, bytes + length), kDataTypeName);
}

// On failure both outputs stay untouched. On success no copy is made here, so the script object
// must stay alive while the pointer is used.
bool toBytesObject(lua_State* L, int index, const unsigned char** bytes, uint32_t* length) {
    Data* data = lua::toObject<Data>(L, index, kDataTypeName);
    if (!data) return false;
    *bytes = data->data();
    *length = static_cast<uint32_t>(data->size());
    return true;
}

void registerBytesClass(lua_State* L) {
    // One value is popped whether or not the class was found. An existing class is left as it is,
    // so a repeated call does no harm.
    bool known = lua::pushClass(L, kDataTypeName);
    lua_pop(L, 1);
    if (!known) lua::registerClass(L, {kDataTypeName, nullptr, kDataMethods});
}

}  // namespace gx
