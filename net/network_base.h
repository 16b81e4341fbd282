// What the three connection variants share: the connection state, the buffers, starting an
// attempt, queueing sends, cutting packets out of the receive buffer, and the order in which
// update() reports events. Each variant supplies where the socket work happens.
//
// Design note. Every event is reported exactly once and in order, from update() on the main
// thread:
//   - the result of an attempt (onConnect), taken from what the connect thread published;
//   - packets, at most framePacket per update;
//   - the end of a connection (onDisconnect), once the connection is closed.
// When a connection ends by itself (the peer closed, the socket failed) the complete packets
// received before are still delivered, over as many updates as the packet limit needs, and
// onDisconnect follows them; a malformed header ends the delivery at that header; the scripts'
// own disconnect drops everything not yet delivered.
// A burst larger than the buffers is not an error: reading stops while they are full (TCP then
// slows the server down) and goes on as the dispatch makes room. What can never be delivered -
// a header announcing more than the receive buffer or less than a header - closes the
// connection at once instead of stalling it.
// A callback may reconnect or disconnect: the dispatch loop notices that the buffers were reset
// (the generation changed) and stops touching them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "net/network.h"

namespace gx {

class NetworkBase : public INetwork {
public:
    ~NetworkBase() override;

    void update() final;
    bool connect(const char* host, uint16_t port, uint32_t timeoutMs) final;
    bool sendPacket(uint16_t id, const char* body, uint16_t length) final;
    bool sendPacket(const char* packet, uint16_t length) final;
    void manualDisconnect() final;
    void setFramePacket(int n) final { framePacket_ = n; }

protected:
    // A byte buffer with a fill count. The threaded variants swap whole buffers between their
    // main-side and thread-side halves instead of copying when the receiving half is empty.
    struct Buffer {
        explicit Buffer(uint32_t capacity)
            : data(new unsigned char[capacity]), capacity(capacity) {}
        std::unique_ptr<unsigned char[]> data;
        uint32_t count = 0;
        uint32_t capacity;
        uint32_t space() const { return capacity - count; }
        void swap(Buffer& other);
        bool append(const unsigned char* bytes, uint32_t length);   // false when it does not fit
        // Moves `other` over: a swap when this one is empty, else the front of `other` that
        // fits is appended (the buffers hold byte streams, so a cut anywhere is fine).
        void moveWhatFits(Buffer& other);
        void consume(uint32_t length);       // drops `length` bytes from the front
    };

    // Keep: the complete packets received before the close are still delivered (the peer closed,
    // the socket failed, a buffer overflowed). Drop: the scripts asked to close; nothing more.
    enum class Close { Keep, Drop };

    // Result of one non-waiting poll, read and write on a socket (Network0 and Network1).
    struct StepResult {
        bool ok = true;
        int error = 0;   // errno of the failing call
    };

    NetworkBase(INetCallback* callback, const char* banner);

    // Variant hooks.
    virtual bool refusesWhileOpen() const { return true; }
    virtual void startConnectThread() = 0;
    virtual void waitForQuit() = 0;
    virtual void pump() = 0;              // update's socket and dispatch work while open
    virtual void closeManually() = 0;     // the scripts' disconnect; also when nothing is open
    // A fault found on the main thread (send overflow, malformed header); received packets are
    // kept.
    virtual void closeFromMain(int error) = 0;
    // Threaded variants: moves the thread side's last bytes to the main side, as many as fit;
    // true while some are left there.
    virtual bool collectFinal() { return false; }

    // The connect thread's common part: resolve, connect, log a resolution failure.
    int openConnection();
    // Publishes the attempt's outcome. A descriptor whose attempt the scripts cancelled in the
    // meantime is closed here. Returns whether the connection is open.
    bool publish(int fd);
    // Closes a descriptor owned by the calling thread and marks the connection lost (the
    // "Disconnecting" lines). Used by Network0 and Network1, whose socket has one user at a time.
    void closeSocket(int error, Close cause);
    void logLine(const char* text);
    void logFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Cuts complete packets from the front of `buffer` and hands them to the callback, at most
    // framePacket of them. A malformed header closes the connection.
    void dispatch(Buffer& buffer);
    StepResult stepSocket(int fd, Buffer& recv, Buffer& send);
    void resetMainBuffers();

    INetCallback* callback_;
    std::atomic<int> socket_{-1};
    char host_[kNetHostFieldSize] = {};
    char port_[8] = {};
    uint32_t timeoutMs_ = 0;
    Buffer recvMain_{kNetRecvBufferSize};
    Buffer sendMain_{kNetSendBufferSize};
    std::thread connectThread_;

    std::atomic<bool> connectDone_{false};   // the connect thread has published an outcome
    std::atomic<bool> connectOk_{false};
    std::atomic<bool> open_{false};          // a connection is established and not closed
    std::atomic<bool> disconnected_{false};  // a connection ended, not yet reported
    std::atomic<bool> dropReceived_{false};  // closed on this side: undelivered bytes go
    bool cancelAttempt_ = false;             // guarded by attemptMutex_
    std::mutex attemptMutex_;

    // Main thread only.
    bool connecting_ = false;
    bool previousDisconnectPending_ = false;
    bool inUpdate_ = false;
    uint64_t generation_ = 0;                // bumped whenever the main-side buffers are reset
    int framePacket_ = kNetDefaultFramePacket;

private:
    void reportClosed();
    bool hasPendingPacket(const Buffer& buffer) const;
};

}  // namespace gx
