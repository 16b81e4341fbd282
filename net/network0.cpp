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
        if (step.overflow) logLine("[net]----------Recv buffer overflow----------");
        closeSocket(step.error, step.cause);
        return;
    }
    dispatch(recvMain_);
}

void Network0::closeManually() { closeSocket(0, Close::Drop); }

void Network0::closeFromMain(int error) { closeSocket(error, Close::Keep); }

}  // namespace gx
