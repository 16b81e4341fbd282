#include "net/network1.h"

namespace gx {

Network1::Network1(INetCallback* callback)
    : NetworkBase(callback, "[net]---------Network1 select-----------") {}

Network1::~Network1() {
    manualDisconnect();
    waitForQuit();
}

void Network1::startConnectThread() {
    recvThread_.count = 0;
    sendThread_.count = 0;
    connectThread_ = std::thread([this] { run(); });
}

void Network1::run() {
    int fd = openConnection();
    std::unique_lock<std::mutex> lock(mutex_);
    // Running is set before the connection is published so that a disconnect requested as soon
    // as the scripts see it is not overwritten.
    running_ = true;
    if (!publish(fd)) {
        running_ = false;
        return;
    }
    while (running_) {
        busy_ = false;
        wake_.wait(lock);   // a spurious wake-up only makes one more non-waiting step
        busy_ = true;
        if (!running_) break;
        StepResult step = stepSocket(socket_, recvThread_, sendThread_);
        if (!step.ok) {
            closeSocket(step.error, Close::Keep);
            running_ = false;
        }
    }
    if (socket_ != -1) closeSocket(0, Close::Drop);
    busy_ = false;
}

void Network1::waitForQuit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        wake_.notify_one();
    }
    if (connectThread_.joinable()) connectThread_.join();
}

void Network1::takeReceived() {
    // The thread side is a transfer buffer that the step stops filling when it is full, so
    // what does not fit next to the main side's undelivered rest simply waits for the next
    // exchange; nothing is lost, and a packet that could never complete is refused by the
    // dispatch at its header.
    recvMain_.moveWhatFits(recvThread_);
}

void Network1::pump() {
    // Busy means the thread is inside a step: leave its buffers alone until the next update.
    const bool exchange = !busy_;
    if (exchange) {
        std::lock_guard<std::mutex> lock(mutex_);
        takeReceived();
    }
    // Outside the lock: a callback may send or disconnect, which takes the lock itself.
    dispatch(recvMain_);
    if (!exchange || !open_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    // The thread side may still hold an unsent rest; what does not fit waits on the main side.
    sendThread_.moveWhatFits(sendMain_);
    wake_.notify_one();
}

void Network1::closeManually() {
    // Holding the mutex means the thread waits, so the socket can be closed from here and the
    // loss is reported by the very next update.
    std::lock_guard<std::mutex> lock(mutex_);
    closeSocket(0, Close::Drop);
    running_ = false;
    wake_.notify_one();
}

void Network1::closeFromMain(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    closeSocket(error, Close::Keep);
    running_ = false;
    wake_.notify_one();
}

bool Network1::collectFinal() {
    std::lock_guard<std::mutex> lock(mutex_);
    recvMain_.moveWhatFits(recvThread_);
    return recvThread_.count > 0;
}

}  // namespace gx
