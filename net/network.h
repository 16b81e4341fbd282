// A connection to the game server: one TCP stream of framed packets.
//
//   server to client: 4-byte total length (header included), 2-byte id, 1-byte compression
//                     flag, body; big-endian
//   client to server: 2-byte total length (header included), 2-byte id, body; big-endian
//
// Three variants differ only in where the socket work happens: Network0 polls on the main
// thread, Network1 steps a network thread once per update, Network2 blocks in a receive and a
// send thread. All of them deliver events only from update(), on the main thread.
#pragma once

#include <cstdint>

namespace gx {

class INetCallback;

constexpr uint32_t kNetRecvBufferSize = 0x40000;   // received, not yet dispatched bytes
constexpr uint32_t kNetSendBufferSize = 0x10000;   // queued, not yet written bytes
constexpr uint32_t kNetHostFieldSize = 46;         // host names of at most 45 characters
constexpr uint32_t kNetServerHeaderSize = 7;
constexpr uint32_t kNetClientHeaderSize = 4;
constexpr int kNetDefaultFramePacket = 50;         // packets dispatched per update

class INetwork {
public:
    // Disconnects, joins the threads and destroys the callback without reporting anything.
    virtual ~INetwork() = default;
    // Once per frame on the main thread: reports the connection result, a lost connection and
    // dispatches at most framePacket received packets.
    virtual void update() = 0;
    // Starts an asynchronous attempt whose result arrives through onConnect. False when an
    // attempt is already in progress (the threaded variants also refuse while connected).
    virtual bool connect(const char* host, uint16_t port, uint32_t timeoutMs) = 0;
    // Queues one client packet (the header is written here). False without a connection, or
    // when the send buffer would overflow (which also disconnects).
    virtual bool sendPacket(uint16_t id, const char* body, uint16_t length) = 0;
    // Queues bytes that already form client packets.
    virtual bool sendPacket(const char* packet, uint16_t length) = 0;
    // Closes the connection on the scripts' request; onDisconnect follows in the next update.
    virtual void manualDisconnect() = 0;
    virtual void setFramePacket(int n) = 0;
};

}  // namespace gx
