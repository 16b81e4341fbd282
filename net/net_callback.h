// The receiver of a connection's events. The connection owns its callback and destroys it
// with itself. onRecv, onDisconnect and onConnect run on the main thread inside
// INetwork::update; log may run on any of the connection's threads.
#pragma once

#include <cstdint>

namespace gx {

class INetCallback {
public:
    virtual ~INetCallback() = default;
    // `body` points into the connection's receive buffer and is valid only during the call.
    virtual void onRecv(uint16_t id, bool compressed, const char* body, uint32_t length) = 0;
    virtual void onDisconnect() = 0;
    virtual void onConnect(bool ok) = 0;
    virtual void log(const char* text) = 0;
};

}  // namespace gx
