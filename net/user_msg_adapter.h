// The message codec: the scripts read the body of the message being delivered, and build the
// next message to send, field by field, driven by format strings. Static state: one read
// cursor over the current incoming body and one buffer for the outgoing message.
//
//   letter  wire                                     script value
//   c C     1 byte, signed / unsigned                number
//   h H     2 bytes, signed / unsigned               number
//   i I     4 bytes, signed / unsigned               number
//   l L     8 bytes, signed / unsigned               number (exact up to 2^53)
//   f       4 bytes, IEEE-754 single precision       number
//   s       2-byte length n, n bytes                 string (up to its first zero byte)
//   b       2-byte length n, n bytes                 byte-buffer object
//
// Everything is big-endian. Writing truncates a number toward zero and keeps the field's low
// bytes. Main thread only; nothing here is guarded.
#pragma once

#include <cstdint>

struct lua_State;

namespace gx {

class UserMsgAdapter {
public:
    static constexpr int32_t kSendBufferSize = 0x20000;
    static constexpr int32_t kMaxMessageSize = 0xFFFF;   // the 2-byte length field

    // Points the read cursor at a received body (cursor 0). The body must stay valid until the
    // receive call of the scripts returns; clearRecvMsg then lets go of it.
    static void setRecvMsg(const char* body, int16_t id, int32_t length);
    static void clearRecvMsg();

    // Script functions; each reads its arguments from the stack and returns its result count.
    // They accept both UserMsgAdapter.ReadFMT(fmt) and UserMsgAdapter:ReadFMT(fmt).
    static int readFMT(lua_State* L);     // format -> one value per letter processed
    static int writeBegin(lua_State* L);  // id -> true (false when not a number)
    static int writeFMT(lua_State* L);    // format, values -> true when every field was written
    static int send(lua_State* L);        // number -> true when the network manager took it

    // The message being built, header included, and the read cursor (for tests and tools).
    static const unsigned char* sendBuffer();
    static int32_t sendIndex();
    static int32_t recvIndex();
};

}  // namespace gx
