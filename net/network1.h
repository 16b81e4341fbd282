// Network1: a network thread does exactly one non-waiting poll, read and write per update,
// when the main thread's update wakes it. The thread owns its half of the buffers while it is
// busy and holds the mutex except while it waits, so the main thread exchanges buffers (under
// the mutex) only while the thread waits.
#pragma once

#include <condition_variable>

#include "net/network_base.h"

namespace gx {

class Network1 : public NetworkBase {
public:
    explicit Network1(INetCallback* callback);
    ~Network1() override;

private:
    void startConnectThread() override;
    void waitForQuit() override;
    void pump() override;
    void closeManually() override;
    void closeFromMain(int error) override;
    bool collectFinal() override;

    void run();                       // the connect thread, then the I/O loop
    void takeReceived();              // thread side to main side, as much as fits

    Buffer recvThread_{kNetRecvBufferSize};
    Buffer sendThread_{kNetSendBufferSize};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> running_{false};   // the I/O loop runs
    std::atomic<bool> busy_{false};      // between wake-up and the next wait
};

}  // namespace gx
