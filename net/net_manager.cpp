/*
 * Keeps one NetManager for the process and forwards its calls to the connection it owns. The first
 * getInstance call has the callback factory make a receiver and passes it to createNetwork, so a
 * factory set later affects only a manager created after that. Teardown goes from the release
 * listener to the manager's destructor, which deletes the connection.
 */
#include "net/net_manager.h"

#include "engine/base/log.h"
#include "net/net_callback.h"
#include "net/network0.h"
#include "net/network1.h"
#include "net/network2.h"

namespace gx {

namespace {
NetManager* g_instance = nullptr;
NetManager::ReleaseListener g_releaseListener = nullptr;

// Without the script layer: connection events go nowhere, the connection's lines to the log.
class LogOnlyCallback : public INetCallback {
public:
    void onRecv(uint16_t, bool, const char*, uint32_t) override {}
    void onDisconnect() override {}
    void onConnect(bool) override {}
    void log(const char* text) override {
        if (text) logWrite(LogLevel::Info, kDefaultLogTag, text);
    }
};

INetCallback* makeLogOnlyCallback() { return new LogOnlyCallback(); }
NetManager::CallbackFactory g_callbackFactory = &makeLogOnlyCallback;
}  // namespace

void NetManager::setCallbackFactory(CallbackFactory factory) {
    // Null restores the default, so getInstance can call the pointer without a check.
    g_callbackFactory = factory ? factory : &makeLogOnlyCallback;
}

void NetManager::setReleaseListener(ReleaseListener listener) { g_releaseListener = listener; }

INetwork* createNetwork(int type, INetCallback* callback) {
    switch (type) {
        case 1: return new Network0(callback);
        case 2: return new Network2(callback);
        default: return new Network1(callback);
    }
}

NetManager* NetManager::getInstance(int type) {
    if (!g_instance) g_instance = new NetManager(createNetwork(type, g_callbackFactory()));
    return g_instance;
}

void NetManager::destoryInstance() {
    NetManager* instance = g_instance;
    // Cleared before the listener runs, so a getInstance call made from there creates a new
    // manager instead of returning the one being released.
    g_instance = nullptr;
    if (!instance) return;
    // Holders (the scripts' objects) let go of it first, so that the connection really closes now.
    if (g_releaseListener) g_releaseListener(instance);
    instance->release();
}

NetManager::~NetManager() {
    // Covers a manager destroyed without destoryInstance. After destoryInstance the pointer is
    // already null or names a newer manager, which the comparison leaves in place.
    if (g_instance == this) g_instance = nullptr;
    delete network_;
}

void NetManager::update() { network_->update(); }

bool NetManager::connect(const char* host, uint16_t port, uint32_t timeoutMs) {
    return network_->connect(host, port, timeoutMs);
}

bool NetManager::sendPacket(uint16_t id, const char* body, uint16_t length) {
    return network_->sendPacket(id, body, length);
}

bool NetManager::sendPacket(const char* packet, uint16_t length) {
    return network_->sendPacket(packet, length);
}

void NetManager::disconnect() { network_->manualDisconnect(); }

void NetManager::setFramePacket(int n) { network_->setFramePacket(n); }

}  // namespace gx
