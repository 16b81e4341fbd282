#include "net/network_base.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "net/byte_order.h"
#include "net/net_callback.h"
#include "net/pi_socket.h"

namespace gx {

void NetworkBase::Buffer::swap(Buffer& other) {
    assert(capacity == other.capacity);
    data.swap(other.data);
    std::swap(count, other.count);
}

bool NetworkBase::Buffer::append(const unsigned char* bytes, uint32_t length) {
    if (length > space()) return false;
    std::memcpy(data.get() + count, bytes, length);
    count += length;
    return true;
}

void NetworkBase::Buffer::moveWhatFits(Buffer& other) {
    if (count == 0 && capacity == other.capacity) {
        swap(other);
        return;
    }
    uint32_t length = other.count < space() ? other.count : space();
    append(other.data.get(), length);
    other.consume(length);
}

void NetworkBase::Buffer::consume(uint32_t length) {
    assert(length <= count);
    std::memmove(data.get(), data.get() + length, count - length);
    count -= length;
}

NetworkBase::NetworkBase(INetCallback* callback, const char* banner) : callback_(callback) {
    assert(callback_);
    PISocket::Startup();
    logLine(banner);
}

NetworkBase::~NetworkBase() {
    // The variant's destructor has already disconnected and joined its threads.
    assert(!connectThread_.joinable());
    delete callback_;
    PISocket::Cleanup();
}

void NetworkBase::logLine(const char* text) { callback_->log(text); }

void NetworkBase::logFormat(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    callback_->log(text);
}

bool NetworkBase::connect(const char* host, uint16_t port, uint32_t timeoutMs) {
    assert(host);
    if (connecting_) return false;
    if (open_ && refusesWhileOpen()) return false;
    connecting_ = true;
    // Network0 accepts a new attempt over an open connection: that connection ends here and is
    // reported like any other before the new attempt's result.
    if (open_) closeManually();
    waitForQuit();
    if (disconnected_) {
        disconnected_ = false;
        previousDisconnectPending_ = true;
    }
    resetMainBuffers();
    dropReceived_ = false;
    connectOk_ = false;
    connectDone_ = false;
    {
        std::lock_guard<std::mutex> lock(attemptMutex_);
        cancelAttempt_ = false;
    }
    // A longer name would have to be cut, and a cut name may reach a different server.
    if (std::strlen(host) >= kNetHostFieldSize) {
        logLine("[net]----------host name too long----------");
        connectDone_ = true;
        return true;
    }
    std::snprintf(host_, sizeof host_, "%s", host);
    std::snprintf(port_, sizeof port_, "%u", static_cast<unsigned>(port));
    timeoutMs_ = timeoutMs;
    startConnectThread();
    return true;
}

int NetworkBase::openConnection() {
    bool resolveFailed = false;
    int fd = PISocket::OpenConnection(host_, port_, timeoutMs_, &resolveFailed);
    if (resolveFailed) logLine("[net]----------getaddrinfo error----------");
    return fd;
}

bool NetworkBase::publish(int fd) {
    std::lock_guard<std::mutex> lock(attemptMutex_);
    if (fd != -1 && cancelAttempt_) {
        PISocket::Close(fd);
        fd = -1;
    }
    socket_ = fd;
    connectOk_ = fd != -1;
    open_ = fd != -1;
    connectDone_ = true;   // last: the main thread reads the rest after seeing it
    return fd != -1;
}

void NetworkBase::closeSocket(int error, Close cause) {
    int fd = socket_;
    if (fd != -1) {
        logFormat("[net]-------------- socket code onclose------------ %d %d", error, fd);
        PISocket::Close(fd);
        logLine("[net]---------closeSocket--------");
        socket_ = -1;
    }
    if (cause == Close::Drop) dropReceived_ = true;
    disconnected_ = true;
    open_ = false;
}

void NetworkBase::manualDisconnect() {
    {
        // An attempt still in flight is cancelled: its socket is closed when it arrives.
        std::lock_guard<std::mutex> lock(attemptMutex_);
        if (!open_ && connecting_) cancelAttempt_ = true;
    }
    closeManually();
    dropReceived_ = true;
    disconnected_ = true;
    resetMainBuffers();
}

void NetworkBase::resetMainBuffers() {
    recvMain_.count = 0;
    sendMain_.count = 0;
    ++generation_;
}

bool NetworkBase::sendPacket(uint16_t id, const char* body, uint16_t length) {
    assert(body || length == 0);
    if (!open_) return false;
    // The 2-byte length field counts the header too; a longer body would wrap it and the server
    // would lose the framing.
    if (length > 0xFFFF - kNetClientHeaderSize) {
        logLine("[net]----------packet too long----------");
        return false;
    }
    if (sendMain_.count + length + kNetClientHeaderSize > kNetSendBufferSize) {
        logLine("[net]----------send buffer overflow----------");
        closeFromMain(0);
        return false;
    }
    unsigned char header[kNetClientHeaderSize];
    writeBE16(header, static_cast<uint16_t>(length + kNetClientHeaderSize));
    writeBE16(header + 2, id);
    sendMain_.append(header, sizeof header);
    sendMain_.append(reinterpret_cast<const unsigned char*>(body), length);
    return true;
}

bool NetworkBase::sendPacket(const char* packet, uint16_t length) {
    assert(packet || length == 0);
    if (!open_) return false;
    if (sendMain_.count + length > kNetSendBufferSize) {
        logLine("[net]----------send buffer overflow----------");
        closeFromMain(0);
        return false;
    }
    sendMain_.append(reinterpret_cast<const unsigned char*>(packet), length);
    return true;
}

void NetworkBase::update() {
    // A script that pumps the connection from inside one of its callbacks would dispatch the
    // buffer that is being dispatched.
    if (inUpdate_) return;
    inUpdate_ = true;
    if (previousDisconnectPending_) {
        previousDisconnectPending_ = false;
        callback_->onDisconnect();
    }
    if (connectDone_) {
        connectDone_ = false;
        connecting_ = false;
        callback_->onConnect(connectOk_);
    }
    if (open_) {
        pump();
    } else if (disconnected_) {
        reportClosed();
    }
    inUpdate_ = false;
}

void NetworkBase::reportClosed() {
    if (!dropReceived_) {
        bool more = collectFinal();
        dispatch(recvMain_);
        if ((more || hasPendingPacket(recvMain_)) && !dropReceived_) return;   // next update
        if (!disconnected_) return;   // a callback started a new attempt
    }
    resetMainBuffers();
    dropReceived_ = false;
    disconnected_ = false;
    callback_->onDisconnect();
}

bool NetworkBase::hasPendingPacket(const Buffer& buffer) const {
    if (buffer.count < kNetServerHeaderSize) return false;
    uint32_t total = readBE32(buffer.data.get());
    // A malformed header also counts: the next dispatch reports it.
    return total < kNetServerHeaderSize || total > kNetRecvBufferSize || total <= buffer.count;
}

void NetworkBase::dispatch(Buffer& buffer) {
    const uint64_t generation = generation_;
    uint32_t offset = 0;
    int dispatched = 0;
    while (buffer.count - offset >= kNetServerHeaderSize) {
        const unsigned char* packet = buffer.data.get() + offset;
        const uint32_t total = readBE32(packet);
        // A length below the header would never advance; one above the buffer never completes.
        if (total < kNetServerHeaderSize || total > kNetRecvBufferSize) {
            logFormat("[net]----------packet length error---------- %u", total);
            buffer.count = 0;
            if (open_) closeFromMain(EPROTO);
            dropReceived_ = true;
            ++generation_;
            return;
        }
        if (buffer.count - offset < total) break;
        callback_->onRecv(readBE16(packet + 4), packet[6] != 0,
                          reinterpret_cast<const char*>(packet + kNetServerHeaderSize),
                          total - kNetServerHeaderSize);
        if (generation != generation_) return;   // the callback reset the buffers
        offset += total;
        if (++dispatched >= framePacket_) break;
    }
    buffer.consume(offset);
}

NetworkBase::StepResult NetworkBase::stepSocket(int fd, Buffer& recv, Buffer& send) {
    StepResult result;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0) {
        if (errno == EINTR) return result;
        return {false, errno};
    }
    if (ready == 0) return result;
    // Bytes that arrived before a reset are still queued and are read first; the error is
    // reported by the receive that finds the queue empty.
    if (!(p.revents & (POLLIN | POLLHUP)) && (p.revents & (POLLERR | POLLNVAL))) {
        int error = 0;
        unsigned length = sizeof error;
        PISocket::GetSockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        return {false, error};
    }
    // A full buffer is not read: the bytes wait in the socket (and the peer is slowed down by
    // TCP) until a dispatch or an exchange has made room. A zero-length receive would also
    // look like the peer's close.
    if ((p.revents & (POLLIN | POLLHUP)) && recv.space() > 0) {
        long n = PISocket::Recv(fd, recv.data.get() + recv.count, recv.space(), 0);
        if (n == 0) return {false, 0};
        if (n < 0 && !PISocket::WouldBlock(errno) && errno != EINTR) {
            return {false, errno};
        }
        if (n > 0) recv.count += static_cast<uint32_t>(n);
    }
    if ((p.revents & POLLOUT) && send.count > 0) {
        uint32_t sent = 0;
        while (sent < send.count) {
            long n = PISocket::Send(fd, send.data.get() + sent, send.count - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<uint32_t>(n);
                continue;
            }
            if (n < 0 && (PISocket::WouldBlock(errno) || errno == EINTR)) break;
            send.consume(sent);
            return {false, errno};
        }
        send.consume(sent);
    }
    return result;
}

}  // namespace gx
