// The script functions of the message codec (UserMsgAdapter, a global table): the format strings
// walked over the codec's fields (net/user_msg_adapter.h). They read their arguments from the
// stack themselves and accept both UserMsgAdapter.F(x) and UserMsgAdapter:F(x).
#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "net/user_msg_adapter.h"
#include "script/data_object.h"
#include "script/net_classes.h"

namespace gx {
namespace {

// A table is never a valid first argument, so one in front is the class itself.
int firstArgument(lua_State* L) { return lua_istable(L, 1) ? 2 : 1; }

int pushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

void pushField(lua_State* L, const UserMsgAdapter::Field& field) {
    using Type = UserMsgAdapter::Field::Type;
    switch (field.type) {
        case Type::Nil: lua_pushnil(L); break;
        case Type::Number: lua_pushnumber(L, field.number); break;
        case Type::String: lua_pushlstring(L, field.data, field.length); break;
        case Type::Bytes:
            pushBytesObject(L, reinterpret_cast<const unsigned char*>(field.data), field.length);
            break;
    }
}

// format -> one value per letter processed
int w_UserMsgAdapter_ReadFMT(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isstring(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[%d] msg_len[%d] msg_index[%d]",
               UserMsgAdapter::recvCmd(), UserMsgAdapter::recvLength(), UserMsgAdapter::recvIndex());
        return 0;
    }
    size_t count = 0;
    const char* format = lua_tolstring(L, arg, &count);
    int pushed = 0;
    // One value per letter: a very long format must not run past the script stack. Room for
    // the usual short format is made once; a long one is checked letter by letter.
    const bool roomForAll = count <= 64 && lua_checkstack(L, static_cast<int>(count));
    UserMsgAdapter::Field field;
    for (size_t k = 0; k < count; ++k, ++pushed) {
        if (!roomForAll && !lua_checkstack(L, 1)) {
            GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format too long:msg_type[%d] fields[%d]",
                   UserMsgAdapter::recvCmd(), pushed);
            return pushed;
        }
        if (!UserMsgAdapter::readField(format[k], field)) {
            GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = %s", format);
            return pushed;
        }
        pushField(L, field);
    }
    return pushed;
}

// id -> true (false when not a number)
int w_UserMsgAdapter_WriteBegin(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isnumber(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number");
        return pushBoolean(L, false);
    }
    UserMsgAdapter::writeBegin(lua_tonumber(L, arg));
    return pushBoolean(L, true);
}

bool writeValue(lua_State* L, char letter, int index) {
    switch (letter) {
        case 's': return UserMsgAdapter::writeString(lua_tostring(L, index));
        case 'b': {
            static const unsigned char kNoBytes = 0;   // an empty container is still one
            const unsigned char* bytes = nullptr;
            uint32_t length = 0;
            if (!toBytesObject(L, index, &bytes, &length)) return UserMsgAdapter::writeBytes(nullptr, 0);
            return UserMsgAdapter::writeBytes(bytes ? bytes : &kNoBytes, length);
        }
        default: {
            const double value = lua_isnumber(L, index) ? lua_tonumber(L, index) : 0;
            return UserMsgAdapter::writeNumber(letter, lua_isnumber(L, index) ? &value : nullptr);
        }
    }
}

// format, values -> true when every field was written
int w_UserMsgAdapter_WriteFMT(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isstring(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[%d] msg_index[%d]",
               UserMsgAdapter::sendCmd(), UserMsgAdapter::sendIndex());
        return pushBoolean(L, false);
    }
    size_t count = 0;
    const char* format = lua_tolstring(L, arg, &count);
    const int top = lua_gettop(L);
    bool ok = true;
    size_t k = 0;
    for (int value = arg + 1; k < count && value <= top; ++k, ++value) {
        if (!UserMsgAdapter::isFieldLetter(format[k])) {
            GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error:msg_type[%d] msg_index[%d]",
                   format, UserMsgAdapter::sendCmd(), UserMsgAdapter::sendIndex());
            return pushBoolean(L, false);
        }
        ok = writeValue(L, format[k], value) && ok;
    }
    if (k < count) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error, last string is not 0:msg_type[%d] msg_index[%d]",
               format, UserMsgAdapter::sendCmd(), UserMsgAdapter::sendIndex());
        return pushBoolean(L, false);
    }
    return pushBoolean(L, ok);
}

// number -> true when the network manager took it
int w_UserMsgAdapter_Send(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isnumber(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::Send error:param is not number");
        return pushBoolean(L, false);
    }
    return pushBoolean(L, UserMsgAdapter::send());
}

const luaL_Reg kUserMsgAdapterMethods[] = {
    {"ReadFMT", w_UserMsgAdapter_ReadFMT},
    {"WriteBegin", w_UserMsgAdapter_WriteBegin},
    {"Send", w_UserMsgAdapter_Send},
    {"WriteFMT", w_UserMsgAdapter_WriteFMT},
    {nullptr, nullptr},
};

}  // namespace

void registerUserMsgAdapterClass(lua_State* L) {
    lua::registerClass(L, {"UserMsgAdapter", nullptr, kUserMsgAdapterMethods});
}

}  // namespace gx
