#include "net/network0.h"

namespace gx {

Network0::Network0(INetCallback* callback)
    : NetworkBase(callback, "[net]---------Network0 select-----------") {}

Network0::~Network0() {
    manualDisconnect();
    waitForQuit();
}

void Network0::startConnectThread() {
    connectThread_ = std::thread([this] { publish(openConnection()); });
}

void Network0::waitForQuit() {
    if (connectThread_.joinable()) connectThread_.join();
}

void Network0::pump() {
    StepResult step = stepSocket(socket_, recvMain_, sendMain_);
    if (!step.ok) {
        closeSocket(step.error, Close::Keep);
        return;
    }
    dispatch(recvMain_);
    // Still full after a dispatch: the packet at the front can never complete in the buffer.
    // (The dispatch already refuses a header announcing more than the buffer; this is the
    // guard of last resort.)
    if (open_ && recvMain_.space() == 0) {
        logLine("[net]----------Recv buffer overflow----------");
        closeSocket(0, Close::Keep);
    }
}

void Network0::closeManually() { closeSocket(0, Close::Drop); }

void Network0::closeFromMain(int error) { closeSocket(error, Close::Keep); }

}  // namespace gx
