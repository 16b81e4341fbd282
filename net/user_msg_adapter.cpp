#include "net/user_msg_adapter.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include <lua.hpp>

#include "engine/base/log.h"
#include "net/byte_order.h"
#include "net/msg_bytes.h"
#include "net/net_manager.h"

namespace gx {

namespace {

enum class Kind : unsigned char { None, Integer, Float, String, Bytes };

struct Letter {
    Kind kind;
    unsigned char width;   // bytes on the wire (numbers)
    bool isSigned;
};

Letter letterOf(char c) {
    switch (c) {
        case 'c': return {Kind::Integer, 1, true};
        case 'C': return {Kind::Integer, 1, false};
        case 'h': return {Kind::Integer, 2, true};
        case 'H': return {Kind::Integer, 2, false};
        case 'i': return {Kind::Integer, 4, true};
        case 'I': return {Kind::Integer, 4, false};
        case 'l': return {Kind::Integer, 8, true};
        case 'L': return {Kind::Integer, 8, false};
        case 'f': return {Kind::Float, 4, false};
        case 's': return {Kind::String, 0, false};
        case 'b': return {Kind::Bytes, 0, false};
        default: return {Kind::None, 0, false};
    }
}

// Receive state: the body of the message whose receive call is running.
int16_t g_recvCmd = 0;
const unsigned char* g_recvBuffer = nullptr;
int32_t g_recvLength = 0;
int32_t g_recvIndex = 0;

// Send state: the message being built, header included.
unsigned char g_sendBuffer[UserMsgAdapter::kSendBufferSize];
int16_t g_sendCmd = 0;
int32_t g_sendIndex = 0;
bool g_sendBegun = false;

// Both UserMsgAdapter.F(x) and UserMsgAdapter:F(x) reach these; a table is never a valid
// first argument, so one in front is the class itself.
int firstArgument(lua_State* L) { return lua_istable(L, 1) ? 2 : 1; }

int32_t recvLeft() { return g_recvLength - g_recvIndex; }

// A number truncated toward zero, as the two's complement bits of the field (modulo 2^64;
// every field keeps its low bytes). No undefined conversion for huge, infinite or NaN values.
uint64_t wireBits(double value) {
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
        return static_cast<uint64_t>(static_cast<int64_t>(t));
    }
    const double m = std::fmod(t, 18446744073709551616.0);
    if (m >= 0) return static_cast<uint64_t>(m);
    return 0 - static_cast<uint64_t>(-m);
}

float toFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

void pushNumber(lua_State* L, const unsigned char* p, const Letter& letter) {
    if (letter.kind == Kind::Float) {
        uint32_t bits = readBE32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        lua_pushnumber(L, f);
        return;
    }
    uint64_t bits = 0;
    for (int i = 0; i < letter.width; ++i) bits = (bits << 8) | p[i];
    if (!letter.isSigned) {
        lua_pushnumber(L, static_cast<lua_Number>(bits));
        return;
    }
    const int unused = 64 - 8 * letter.width;
    const int64_t value = static_cast<int64_t>(bits << unused) >> unused;   // sign-extended
    lua_pushnumber(L, static_cast<lua_Number>(value));
}

void readNumber(lua_State* L, const Letter& letter) {
    if (recvLeft() < letter.width) {
        GXLOGE("LL_ERROR: UserMsgAdapter::readNumber length error:msg_type[%d] msg_len[%d] msg_index[%d]",
               g_recvCmd, g_recvLength, g_recvIndex);
        lua_pushnil(L);
        return;
    }
    pushNumber(L, g_recvBuffer + g_recvIndex, letter);
    g_recvIndex += letter.width;
}

void readString(lua_State* L) {
    if (recvLeft() < 2) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadStr no enough string length!");
        lua_pushstring(L, "");
        return;
    }
    const int32_t n = readBE16(g_recvBuffer + g_recvIndex);
    if (recvLeft() - 2 < n) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
               g_recvCmd, g_recvLength, g_recvIndex, n);
        lua_pushstring(L, "");
        return;
    }
    const char* text = reinterpret_cast<const char*>(g_recvBuffer + g_recvIndex + 2);
    // The scripts have always seen these strings cut at their first zero byte (names padded
    // with zeros); any length is delivered whole, without an intermediate copy.
    const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
    lua_pushlstring(L, text, zero ? static_cast<const char*>(zero) - text : n);
    g_recvIndex += 2 + n;
}

void readBytes(lua_State* L) {
    if (recvLeft() < 2) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!");
        lua_pushnil(L);
        return;
    }
    const int32_t n = readBE16(g_recvBuffer + g_recvIndex);
    if (recvLeft() - 2 < n) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
               g_recvCmd, g_recvLength, g_recvIndex, n);
        lua_pushnil(L);
        return;
    }
    const unsigned char* bytes = g_recvBuffer + g_recvIndex + 2;
    g_recvIndex += 2 + n;
    if (n <= 3) {
        lua_pushnil(L);   // too short to be a picture; skipped
        return;
    }
    pushBytesObject(L, bytes, static_cast<uint32_t>(n));
}

bool fits(int32_t length) { return length <= UserMsgAdapter::kSendBufferSize - g_sendIndex; }

bool writeNumber(lua_State* L, int index, const Letter& letter) {
    if (!fits(letter.width)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::writeNumber length error:msg_type[%d] msg_index[%d]",
               g_sendCmd, g_sendIndex);
        return false;
    }
    if (!lua_isnumber(L, index)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::writeNumber param type error, is not number:msg_type[%d] msg_index[%d]",
               g_sendCmd, g_sendIndex);
        return false;
    }
    const double value = lua_tonumber(L, index);
    uint64_t bits;
    if (letter.kind == Kind::Float) {
        float f = toFloat(value);
        uint32_t b32;
        std::memcpy(&b32, &f, sizeof b32);
        bits = b32;
    } else {
        bits = wireBits(value);
    }
    unsigned char* p = g_sendBuffer + g_sendIndex;
    for (int i = letter.width - 1; i >= 0; --i, bits >>= 8) p[i] = static_cast<unsigned char>(bits);
    g_sendIndex += letter.width;
    return true;
}

void writeLengthAndBytes(const void* bytes, int32_t n) {
    writeBE16(g_sendBuffer + g_sendIndex, static_cast<uint16_t>(n));
    if (n > 0) std::memcpy(g_sendBuffer + g_sendIndex + 2, bytes, static_cast<size_t>(n));
    g_sendIndex += 2 + n;
}

bool writeString(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    if (!text) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] nil ", g_sendCmd);
        return false;
    }
    const size_t n = std::strlen(text);
    // Past 65 535 bytes the length field would wrap and the server would misread the rest.
    if (n > 0xFFFF || !fits(static_cast<int32_t>(n) + 2)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] msg_index[%d] str_len[%d]",
               g_sendCmd, g_sendIndex, static_cast<int>(n));
        return false;
    }
    writeLengthAndBytes(text, static_cast<int32_t>(n));
    return true;
}

bool writeBytes(lua_State* L, int index) {
    const unsigned char* bytes = nullptr;
    uint32_t n = 0;
    if (!toBytesObject(L, index, &bytes, &n)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT param is not a byte buffer:msg_type[%d] msg_index[%d]",
               g_sendCmd, g_sendIndex);
        return false;
    }
    if (n > 0xFFFF || !fits(static_cast<int32_t>(n) + 2)) return false;
    writeLengthAndBytes(bytes, static_cast<int32_t>(n));
    return true;
}

int pushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

}  // namespace

void UserMsgAdapter::setRecvMsg(const char* body, int16_t id, int32_t length) {
    g_recvBuffer = reinterpret_cast<const unsigned char*>(body);
    g_recvCmd = id;
    g_recvLength = body ? length : 0;
    g_recvIndex = 0;
}

void UserMsgAdapter::clearRecvMsg() {
    g_recvBuffer = nullptr;
    g_recvLength = 0;
    g_recvIndex = 0;
}

int UserMsgAdapter::readFMT(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isstring(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[%d] msg_len[%d] msg_index[%d]",
               g_recvCmd, g_recvLength, g_recvIndex);
        return 0;
    }
    size_t count = 0;
    const char* format = lua_tolstring(L, arg, &count);
    int pushed = 0;
    // One value per letter: a very long format must not run past the script stack. Room for
    // the usual short format is made once; a long one is checked letter by letter.
    const bool roomForAll = count <= 64 && lua_checkstack(L, static_cast<int>(count));
    for (size_t k = 0; k < count; ++k, ++pushed) {
        if (!roomForAll && !lua_checkstack(L, 1)) {
            GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format too long:msg_type[%d] fields[%d]",
                   g_recvCmd, pushed);
            return pushed;
        }
        const Letter letter = letterOf(format[k]);
        switch (letter.kind) {
            case Kind::Integer:
            case Kind::Float: readNumber(L, letter); break;
            case Kind::String: readString(L); break;
            case Kind::Bytes: readBytes(L); break;
            case Kind::None:
                GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = %s", format);
                return pushed;
        }
    }
    return pushed;
}

int UserMsgAdapter::writeBegin(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isnumber(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number");
        return pushBoolean(L, false);
    }
    const uint16_t id = static_cast<uint16_t>(wireBits(lua_tonumber(L, arg)));
    g_sendCmd = static_cast<int16_t>(id);
    writeBE16(g_sendBuffer + 2, id);
    g_sendIndex = 4;
    g_sendBegun = true;
    return pushBoolean(L, true);
}

int UserMsgAdapter::writeFMT(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isstring(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[%d] msg_index[%d]",
               g_sendCmd, g_sendIndex);
        return pushBoolean(L, false);
    }
    size_t count = 0;
    const char* format = lua_tolstring(L, arg, &count);
    const int top = lua_gettop(L);
    bool ok = true;
    size_t k = 0;
    for (int value = arg + 1; k < count && value <= top; ++k, ++value) {
        const Letter letter = letterOf(format[k]);
        switch (letter.kind) {
            case Kind::Integer:
            case Kind::Float: ok = writeNumber(L, value, letter) && ok; break;
            case Kind::String: ok = writeString(L, value) && ok; break;
            case Kind::Bytes: ok = writeBytes(L, value) && ok; break;
            case Kind::None:
                GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error:msg_type[%d] msg_index[%d]",
                       format, g_sendCmd, g_sendIndex);
                return pushBoolean(L, false);
        }
    }
    if (k < count) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error, last string is not 0:msg_type[%d] msg_index[%d]",
               format, g_sendCmd, g_sendIndex);
        return pushBoolean(L, false);
    }
    return pushBoolean(L, ok);
}

int UserMsgAdapter::send(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isnumber(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::Send error:param is not number");
        return pushBoolean(L, false);
    }
    // Without a WriteBegin there is no header; past 65 535 bytes the length field would wrap.
    if (!g_sendBegun || g_sendIndex > kMaxMessageSize) {
        GXLOGE("LL_ERROR: UserMsgAdapter::Send error:msg_type[%d] msg_len[%d] cannot be sent",
               g_sendCmd, g_sendIndex);
        return pushBoolean(L, false);
    }
    writeBE16(g_sendBuffer, static_cast<uint16_t>(g_sendIndex));
    const bool sent = NetManager::getInstance(1)->sendPacket(
        reinterpret_cast<const char*>(g_sendBuffer), static_cast<uint16_t>(g_sendIndex));
    if (!sent) GXLOGE("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
    return pushBoolean(L, sent);
}

const unsigned char* UserMsgAdapter::sendBuffer() { return g_sendBuffer; }
int32_t UserMsgAdapter::sendIndex() { return g_sendIndex; }
int32_t UserMsgAdapter::recvIndex() { return g_recvIndex; }

}  // namespace gx
