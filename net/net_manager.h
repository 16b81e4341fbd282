// The process-wide owner of the one game-server connection. The scripts create it (the first
// creation picks the connection variant), connect, pump it once per frame from their "Update"
// and disconnect. Its connection reports to the callback the factory makes (the script layer
// sets one that calls the scripts' global functions).
#pragma once

#include <cstdint>

#include "engine/base/ref.h"

namespace gx {

class INetCallback;
class INetwork;

class NetManager : public Ref {
public:
    // Variant by type: 1 Network0 (main thread), 2 Network2 (blocking threads), any other value
    // Network1 (a network thread stepped per update). Later calls ignore the type.
    static NetManager* getInstance(int type = 1);
    // Releases the instance; its connection is closed and its callback destroyed unreported.
    static void destoryInstance();

    // What the manager's connection reports to, made when the manager is created (without a
    // factory: a callback that only logs).
    using CallbackFactory = INetCallback* (*)();
    static void setCallbackFactory(CallbackFactory factory);
    // Told by destoryInstance before the manager is released, so that holders let go of it.
    using ReleaseListener = void (*)(NetManager* manager);
    static void setReleaseListener(ReleaseListener listener);

    void update();
    bool connect(const char* host, uint16_t port, uint32_t timeoutMs);
    bool sendPacket(uint16_t id, const char* body, uint16_t length);
    bool sendPacket(const char* packet, uint16_t length);
    void disconnect();
    void setFramePacket(int n);

    INetwork* getNetwork() const { return network_; }

private:
    explicit NetManager(INetwork* network) : network_(network) {}
    ~NetManager() override;

    INetwork* network_;
};

// The connection of a variant type as NetManager picks it; the connection owns `callback`.
INetwork* createNetwork(int type, INetCallback* callback);

}  // namespace gx
