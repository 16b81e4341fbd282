// The one connection callback of the game: connection events become calls of global script
// functions, and compressed bodies are inflated before the scripts read them with the message
// codec. Script calls happen on the main thread only (inside the connection's update); log may
// come from any connection thread and only writes the engine log.
#pragma once

#include "net/net_callback.h"

namespace gx {

class LuaStack;

class ILuaNetCallback : public INetCallback {
public:
    static const char* const ON_NET_RECV;              // "OnNetRecv"
    static const char* const ON_NET_DISCONNCT;         // "OnNetDisconnect"
    static const char* const ON_NET_ASYNC_CONNECTED;   // "OnNetAsyncConnected"

    // Calls into `stack`; without one, into the script engine's stack.
    explicit ILuaNetCallback(LuaStack* stack = nullptr);
    ~ILuaNetCallback() override;

    void onRecv(uint16_t id, bool compressed, const char* body, uint32_t length) override;
    void onDisconnect() override;
    void onConnect(bool ok) override;
    void log(const char* text) override;

private:
    LuaStack* stack_;
};

}  // namespace gx
