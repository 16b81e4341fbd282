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
//
// This is the codec itself, field by field; the scripts' functions ReadFMT, WriteBegin, WriteFMT
// and Send walk the format strings over it (script/wrap_user_msg_adapter.cpp).
#pragma once

#include <cstdint>

namespace gx {

class UserMsgAdapter {
public:
    static constexpr int32_t kSendBufferSize = 0x20000;
    static constexpr int32_t kMaxMessageSize = 0xFFFF;   // the 2-byte length field

    // Points the read cursor at a received body (cursor 0). The body must stay valid until the
    // receive call of the scripts returns; clearRecvMsg then lets go of it.
    static void setRecvMsg(const char* body, int16_t id, int32_t length);
    static void clearRecvMsg();

    // One field read from the body. A field that does not fit what is left is logged and reads
    // as Nil (numbers, 'b') or as the empty string ('s'); a 'b' field of 3 bytes or fewer is
    // skipped and reads as Nil.
    struct Field {
        enum class Type { Nil, Number, String, Bytes };
        Type type = Type::Nil;
        double number = 0;
        const char* data = nullptr;   // String, Bytes: into the body, valid during the receive call
        uint32_t length = 0;
    };
    // Reads the field of `letter` at the cursor; false (nothing read) when the letter is not one
    // of the table.
    static bool readField(char letter, Field& out);
    static bool isFieldLetter(char letter);

    // Starts a message: the id goes into the header, the cursor after it.
    static void writeBegin(double id);
    // Each writes one field of `letter` at the cursor and logs why it could not. `value` null:
    // the script value was not a number; `text` null: it was nil; `bytes` null: it was not a
    // byte container.
    static bool writeNumber(char letter, const double* value);
    static bool writeString(const char* text);
    static bool writeBytes(const unsigned char* bytes, uint32_t length);
    // Frames the message and hands it to the network manager; false (logged) when there is no
    // message, it is too long or the manager did not take it.
    static bool send();

    // The message being built, header included, and the read cursor (for tests and tools).
    static const unsigned char* sendBuffer();
    static int32_t sendIndex();
    static int32_t recvIndex();
    static int16_t recvCmd();
    static int32_t recvLength();
    static int16_t sendCmd();

    // The same state as plain structs: the scripts' compiled form of the format strings
    // (script/wrap_user_msg_adapter.cpp) reads and moves the cursors in place through them; its
    // FFI declarations of the two structs must keep their fields and order.
    struct RecvState {
        const unsigned char* buffer;
        int32_t length;
        int32_t index;
        int16_t cmd;
    };
    struct SendState {
        unsigned char* buffer;   // kSendBufferSize bytes
        int32_t index;
        int16_t cmd;
        bool begun;              // a WriteBegin has put a header in
    };
    static RecvState* recvState();
    static SendState* sendState();
};

}  // namespace gx
