// Network2: blocking I/O. A receive thread blocks in receive calls and appends to its half of
// the receive buffer under the receive mutex (waiting for room when it is full); a send thread
// blocks in send calls on bytes the main thread hands over while it waits. The main thread
// only moves bytes and dispatches.
//
// Closing shuts the socket down both ways, which wakes both blocked threads; the descriptor
// itself is closed by the receive thread after it has joined the send thread, so no thread
// can use a descriptor number the system has already reused.
#pragma once

#include <condition_variable>

#include "net/network_base.h"

namespace gx {

class Network2 : public NetworkBase {
public:
    explicit Network2(INetCallback* callback);
    ~Network2() override;

private:
    void startConnectThread() override;
    void waitForQuit() override;
    void pump() override;
    void closeManually() override;
    void closeFromMain(int error) override;
    bool collectFinal() override;

    void receiveLoop();   // the connect thread, then the receive thread
    void sendLoop();
    // Shuts the connection down once; later calls do nothing. The send thread passes false
    // for `wakeSender` because it holds the send mutex itself.
    void shutdownConnection(int error, Close cause, bool wakeSender);

    Buffer recvThread_{kNetRecvBufferSize};
    Buffer sendThread_{kNetSendBufferSize};
    std::mutex recvMutex_;
    std::mutex sendMutex_;
    std::condition_variable sendWake_;
    std::condition_variable recvSpace_;   // the receive side has room again
    std::thread sendThreadHandle_;
    std::atomic<bool> recvRunning_{false};
    std::atomic<bool> sendRunning_{false};
    std::atomic<bool> sendBusy_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> recvPending_{false};   // the receive side holds bytes (set under the mutex)
};

}  // namespace gx
