// Network0: the main thread polls the socket without waiting once per update and reads,
// writes and dispatches in the same call. A connect thread only resolves and connects.
#pragma once

#include "net/network_base.h"

namespace gx {

class Network0 : public NetworkBase {
public:
    explicit Network0(INetCallback* callback);
    ~Network0() override;

private:
    bool refusesWhileOpen() const override { return false; }
    void startConnectThread() override;
    void waitForQuit() override;
    void pump() override;
    void closeManually() override;
    void closeFromMain(int error) override;
};

}  // namespace gx
