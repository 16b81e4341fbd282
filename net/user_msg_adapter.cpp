/*
 * Decodes typed fields from one incoming message body and builds one outgoing message, both in
 * static state, so there is a single message in each direction at a time. On receipt, setRecvMsg
 * installs a borrowed body, readField turns a letter into a kind and width and advances the
 * cursor, and clearRecvMsg drops the pointer. For sending, writeBegin comes first because it
 * places the cursor behind the header; the write calls append fields, and send fills in the length
 * last. A field that does not fit leaves its cursor where it was.
 */
#include "net/user_msg_adapter.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "net/byte_order.h"
#include "net/net_manager.h"

namespace gx {

namespace {

enum class Kind : unsigned char { None, Integer, Float, String, Bytes };

// Strings and byte fields have width 0 because their size comes from the 2-byte length on the
// wire. The sign matters only when reading: writing stores the same low bytes for 'h' and 'H'.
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
UserMsgAdapter::RecvState g_recv = {nullptr, 0, 0, 0};

// Send state: the message being built, header included.
unsigned char g_sendBuffer[UserMsgAdapter::kSendBufferSize];
UserMsgAdapter::SendState g_send = {g_sendBuffer, 0, 0, false};

int32_t recvLeft() { return g_recv.length - g_recv.index; }

// A number truncated toward zero, as the two's complement bits of the field (modulo 2^64;
// every field keeps its low bytes). No undefined conversion for huge, infinite or NaN values.
uint64_t wireBits(double value) {
    // NaN and both infinities are written as 0 in integer fields.
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    // The upper bound is exclusive because 2^63 itself does not fit an int64_t, while -2^63 does.
    // Example: -1.0 becomes all one bits, so a 'C' field stores 255; 300 is 0x12C, so a one-byte
    // field stores 0x2C, which is 44.
    if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
        return static_cast<uint64_t>(static_cast<int64_t>(t));
    }
    // fmod is exact and keeps the sign of t, so 2^64 + 4096 leaves 4096. A negative remainder is
    // negated first, then subtracted from 0 in unsigned arithmetic, which wraps to its two's
    // complement.
    const double m = std::fmod(t, 18446744073709551616.0);
    if (m >= 0) return static_cast<uint64_t>(m);
    return 0 - static_cast<uint64_t>(-m);
}

// Converting a double outside the range of float is undefined, so such values become infinities
// before the cast. NaN fails both comparisons and goes through the cast as NaN.
float toFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

// Does no bounds check: the caller must have made sure that letter.width bytes are available at p.
double numberAt(const unsigned char* p, const Letter& letter) {
    if (letter.kind == Kind::Float) {
        uint32_t bits = readBE32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    uint64_t bits = 0;
    for (int i = 0; i < letter.width; ++i) bits = (bits << 8) | p[i];
    if (!letter.isSigned) return static_cast<double>(bits);
    const int unused = 64 - 8 * letter.width;
    // Moves the field's top bit to bit 63, then shifts back so that the sign fills the upper bits.
    // For 'h' with bytes FF FE, bits is 0xFFFE, unused is 48 and the result is -2.
    const int64_t value = static_cast<int64_t>(bits << unused) >> unused;   // sign-extended
    return static_cast<double>(value);
}

using Field = UserMsgAdapter::Field;

// When the field does not fit, out keeps the Nil that readField put there.
void readNumber(const Letter& letter, Field& out) {
    if (recvLeft() < letter.width) {
        GXLOGE("LL_ERROR: UserMsgAdapter::readNumber length error:msg_type[%d] msg_len[%d] msg_index[%d]",
               g_recv.cmd, g_recv.length, g_recv.index);
        return;
    }
    out.type = Field::Type::Number;
    out.number = numberAt(g_recv.buffer + g_recv.index, letter);
    g_recv.index += letter.width;
}

void readString(Field& out) {
    out.type = Field::Type::String;
    // Set before the length checks, so a failed read still yields a valid empty string rather than
    // a null pointer.
    out.data = "";
    if (recvLeft() < 2) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadStr no enough string length!");
        return;
    }
    const int32_t n = readBE16(g_recv.buffer + g_recv.index);
    // The cursor has not moved past the length field yet, hence the 2 taken off here.
    if (recvLeft() - 2 < n) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
               g_recv.cmd, g_recv.length, g_recv.index, n);
        return;
    }
    const char* text = reinterpret_cast<const char*>(g_recv.buffer + g_recv.index + 2);
    // The scripts have always seen these strings cut at their first zero byte (names padded
    // with zeros); any length is delivered whole, without an intermediate copy.
    const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
    out.data = text;
    out.length = static_cast<uint32_t>(zero ? static_cast<const char*>(zero) - text : n);
    // Advances by the full wire length even when the text was cut. A name of 3 letters padded to 8
    // bytes gives length 3, but the cursor moves 10, to the start of the next field.
    g_recv.index += 2 + n;
}

void readBytes(Field& out) {
    if (recvLeft() < 2) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!");
        return;
    }
    const int32_t n = readBE16(g_recv.buffer + g_recv.index);
    if (recvLeft() - 2 < n) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[%d] msg_len[%d] msg_index[%d] str_len[%d]",
               g_recv.cmd, g_recv.length, g_recv.index, n);
        return;
    }
    const unsigned char* bytes = g_recv.buffer + g_recv.index + 2;
    // Moves before the size test so that a field too short to deliver is still stepped over and
    // the next one is read from the right place.
    g_recv.index += 2 + n;
    if (n <= 3) return;   // too short to be a picture; skipped
    out.type = Field::Type::Bytes;
    out.data = reinterpret_cast<const char*>(bytes);
    out.length = static_cast<uint32_t>(n);
}

bool fits(int32_t length) { return length <= UserMsgAdapter::kSendBufferSize - g_send.index; }

// Callers must have checked that n is at most 0xFFFF and that n + 2 bytes fit.
void writeLengthAndBytes(const void* bytes, int32_t n) {
    writeBE16(g_sendBuffer + g_send.index, static_cast<uint16_t>(n));
    if (n > 0) std::memcpy(g_sendBuffer + g_send.index + 2, bytes, static_cast<size_t>(n));
    g_send.index += 2 + n;
}

}  // namespace

void UserMsgAdapter::setRecvMsg(const char* body, int16_t id, int32_t length) {
    g_recv.buffer = reinterpret_cast<const unsigned char*>(body);
    g_recv.cmd = id;
    // A null body gets length 0, so the length checks of the readers fail before the pointer is
    // used.
    g_recv.length = body ? length : 0;
    g_recv.index = 0;
}

// The id is left in place, so recvCmd still returns that of the last message.
void UserMsgAdapter::clearRecvMsg() {
    g_recv.buffer = nullptr;
    g_recv.length = 0;
    g_recv.index = 0;
}

bool UserMsgAdapter::isFieldLetter(char letter) { return letterOf(letter).kind != Kind::None; }

// True means that the letter is known, not that a value was read; a field that did not fit shows
// only in out.
bool UserMsgAdapter::readField(char c, Field& out) {
    out = Field();
    const Letter letter = letterOf(c);
    switch (letter.kind) {
        case Kind::Integer:
        case Kind::Float: readNumber(letter, out); return true;
        case Kind::String: readString(out); return true;
        case Kind::Bytes: readBytes(out); return true;
        case Kind::None: break;
    }
    return false;
}

// Restarts at the front of the buffer, discarding an unfinished message. Bytes 0 and 1 are left
// for the length, which send writes; the id takes bytes 2 and 3, and fields start at 4.
void UserMsgAdapter::writeBegin(double idValue) {
    const uint16_t id = static_cast<uint16_t>(wireBits(idValue));
    g_send.cmd = static_cast<int16_t>(id);
    writeBE16(g_sendBuffer + 2, id);
    g_send.index = 4;
    g_send.begun = true;
}

bool UserMsgAdapter::writeNumber(char c, const double* value) {
    const Letter letter = letterOf(c);
    if (!fits(letter.width)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::writeNumber length error:msg_type[%d] msg_index[%d]",
               g_send.cmd, g_send.index);
        return false;
    }
    if (!value) {
        GXLOGE("LL_ERROR: UserMsgAdapter::writeNumber param type error, is not number:msg_type[%d] msg_index[%d]",
               g_send.cmd, g_send.index);
        return false;
    }
    uint64_t bits;
    if (letter.kind == Kind::Float) {
        float f = toFloat(*value);
        uint32_t b32;
        std::memcpy(&b32, &f, sizeof b32);
        bits = b32;
    } else {
        bits = wireBits(*value);
    }
    unsigned char* p = g_sendBuffer + g_send.index;
    // Fills the field from its last byte backwards, lowest bits first, which gives big-endian
    // order. For 'H' and 258 (0x0102), p[1] gets 2 and then p[0] gets 1.
    for (int i = letter.width - 1; i >= 0; --i, bits >>= 8) p[i] = static_cast<unsigned char>(bits);
    g_send.index += letter.width;
    return true;
}

bool UserMsgAdapter::writeString(const char* text) {
    if (!text) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] nil ", g_send.cmd);
        return false;
    }
    const size_t n = std::strlen(text);
    // Past 65 535 bytes the length field would wrap and the server would misread the rest.
    if (n > 0xFFFF || !fits(static_cast<int32_t>(n) + 2)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] msg_index[%d] str_len[%d]",
               g_send.cmd, g_send.index, static_cast<int>(n));
        return false;
    }
    writeLengthAndBytes(text, static_cast<int32_t>(n));
    return true;
}

bool UserMsgAdapter::writeBytes(const unsigned char* bytes, uint32_t n) {
    if (!bytes) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT param is not a byte buffer:msg_type[%d] msg_index[%d]",
               g_send.cmd, g_send.index);
        return false;
    }
    // The 0xFFFF test comes first, so the cast to int32_t and the added 2 cannot overflow.
    if (n > 0xFFFF || !fits(static_cast<int32_t>(n) + 2)) return false;
    writeLengthAndBytes(bytes, static_cast<int32_t>(n));
    return true;
}

bool UserMsgAdapter::send() {
    // Without a WriteBegin there is no header; past 65 535 bytes the length field would wrap.
    if (!g_send.begun || g_send.index > kMaxMessageSize) {
        GXLOGE("LL_ERROR: UserMsgAdapter::Send error:msg_type[%d] msg_len[%d] cannot be sent",
               g_send.cmd, g_send.index);
        return false;
    }
    // The length counts the 4 header bytes too: a message with a single 'i' field announces 8.
    writeBE16(g_sendBuffer, static_cast<uint16_t>(g_send.index));
    const bool sent = NetManager::getInstance(1)->sendPacket(
        reinterpret_cast<const char*>(g_sendBuffer), static_cast<uint16_t>(g_send.index));
    if (!sent) GXLOGE("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
    return sent;
}

const unsigned char* UserMsgAdapter::sendBuffer() { return g_sendBuffer; }
int32_t UserMsgAdapter::sendIndex() { return g_send.index; }
int32_t UserMsgAdapter::recvIndex() { return g_recv.index; }
int16_t UserMsgAdapter::recvCmd() { return g_recv.cmd; }
int32_t UserMsgAdapter::recvLength() { return g_recv.length; }
int16_t UserMsgAdapter::sendCmd() { return g_send.cmd; }
// Points to the live struct, which setRecvMsg updates in place, so a pointer fetched once stays
// valid and sees each later message.
UserMsgAdapter::RecvState* UserMsgAdapter::recvState() { return &g_recv; }
UserMsgAdapter::SendState* UserMsgAdapter::sendState() { return &g_send; }

}  // namespace gx
