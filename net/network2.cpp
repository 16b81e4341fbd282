#include "net/network2.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "net/pi_socket.h"

namespace gx {

namespace {
constexpr size_t kReceiveChunk = 8192;
}

Network2::Network2(INetCallback* callback)
    : NetworkBase(callback, "[net]---------Network2 Block IO-----------") {}

Network2::~Network2() {
    manualDisconnect();
    waitForQuit();
}

void Network2::startConnectThread() {
    recvThread_.count = 0;
    sendThread_.count = 0;
    closing_ = false;
    recvPending_ = false;
    connectThread_ = std::thread([this] { receiveLoop(); });
}

void Network2::waitForQuit() {
    // The receive thread joins the send thread before it ends.
    if (connectThread_.joinable()) connectThread_.join();
}

void Network2::receiveLoop() {
    int fd = openConnection();
    if (fd != -1 && PISocket::Ioctl(fd, FIONBIO, 0) != 0) {
        PISocket::Close(fd);
        fd = -1;
    }
    recvRunning_ = true;
    sendRunning_ = true;
    if (!publish(fd)) {
        recvRunning_ = false;
        sendRunning_ = false;
        return;
    }
    sendThreadHandle_ = std::thread([this] { sendLoop(); });
    unsigned char chunk[kReceiveChunk];
    while (recvRunning_) {
        long n = PISocket::Recv(fd, chunk, sizeof chunk, 0);
        // errno only means something after a failed call: an orderly close (0) reports 0, not
        // whatever an earlier call on this thread (the connect) left there.
        int error = n < 0 ? errno : 0;
        if (!recvRunning_) break;
        if (n > 0) {
            // A full buffer makes this thread wait for the main thread to take bytes: the
            // server is slowed down by TCP instead of the connection being dropped in a burst.
            std::unique_lock<std::mutex> lock(recvMutex_);
            const uint32_t length = static_cast<uint32_t>(n);
            recvSpace_.wait(lock, [&] { return recvThread_.space() >= length || !recvRunning_; });
            if (!recvRunning_) break;
            recvThread_.append(chunk, length);
            recvPending_ = true;
            continue;
        }
        if (n < 0 && (PISocket::WouldBlock(error) || error == EINTR)) continue;
        logLine("[net]----------Recv error----------");
        shutdownConnection(error, Close::Keep, true);
        break;
    }
    if (!closing_) {
        logLine("[net]----------Recv close loop end----------");
        shutdownConnection(0, Close::Drop, true);
    }
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        sendRunning_ = false;
    }
    sendWake_.notify_all();
    sendThreadHandle_.join();
    PISocket::Close(fd);
    socket_ = -1;
}

void Network2::sendLoop() {
    std::unique_lock<std::mutex> lock(sendMutex_);
    while (sendRunning_) {
        sendBusy_ = false;
        sendWake_.wait(lock, [this] { return sendThread_.count > 0 || !sendRunning_; });
        sendBusy_ = true;
        if (!sendRunning_) break;
        uint32_t sent = 0;
        while (sent < sendThread_.count) {
            long n = PISocket::Send(socket_, sendThread_.data.get() + sent,
                                    sendThread_.count - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<uint32_t>(n);
                continue;
            }
            int error = errno;
            if (n < 0 && (PISocket::WouldBlock(error) || error == EINTR)) continue;
            logLine("[net]----------send  error----------");
            shutdownConnection(error, Close::Keep, false);
            break;
        }
        sendThread_.count = 0;
    }
    sendBusy_ = false;
}

void Network2::shutdownConnection(int error, Close cause, bool wakeSender) {
    if (closing_.exchange(true)) return;
    int fd = socket_;
    logFormat("[net]-------------- socket code onclose------------ %d %d", error, fd);
    PISocket::Close2(fd);
    logLine("[net]---------closeSocket--------");
    if (cause == Close::Drop) dropReceived_ = true;
    {
        std::lock_guard<std::mutex> lock(recvMutex_);
        recvRunning_ = false;
    }
    recvSpace_.notify_all();
    if (wakeSender) {
        {
            std::lock_guard<std::mutex> lock(sendMutex_);
            sendRunning_ = false;
            sendBusy_ = false;
        }
        sendWake_.notify_all();
    } else {
        sendRunning_ = false;
        sendBusy_ = false;
    }
    disconnected_ = true;
    open_ = false;
}

void Network2::pump() {
    if (recvRunning_ && sendRunning_) {
        // Appending only what fits next to an undelivered rest (a packet still arriving) keeps
        // a valid stream from overflowing; the rest waits on the receive side.
        if (recvPending_) {   // no lock taken (and no receive delayed) when nothing came
            {
                std::lock_guard<std::mutex> lock(recvMutex_);
                recvMain_.moveWhatFits(recvThread_);
                recvPending_ = recvThread_.count > 0;
            }
            recvSpace_.notify_one();
        }
        dispatch(recvMain_);
    }
    if (!open_ || sendBusy_ || sendMain_.count == 0) return;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        // Not busy means the send thread waits with its half consumed.
        if (!sendRunning_ || sendThread_.count != 0) return;
        sendThread_.swap(sendMain_);
    }
    sendWake_.notify_one();
}

void Network2::closeManually() {
    logLine("[net]----------manualDisconnect---------");
    if (open_) shutdownConnection(0, Close::Drop, true);
}

void Network2::closeFromMain(int error) { shutdownConnection(error, Close::Keep, true); }

bool Network2::collectFinal() {
    bool more;
    {
        std::lock_guard<std::mutex> lock(recvMutex_);
        recvMain_.moveWhatFits(recvThread_);
        more = recvThread_.count > 0;
    }
    recvSpace_.notify_one();
    return more;
}

}  // namespace gx
