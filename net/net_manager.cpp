#include "net/net_manager.h"

#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "net/lua_net_callback.h"
#include "net/network0.h"
#include "net/network1.h"
#include "net/network2.h"

namespace gx {

namespace {
NetManager* g_instance = nullptr;
}

INetwork* createNetwork(int type, INetCallback* callback) {
    switch (type) {
        case 1: return new Network0(callback);
        case 2: return new Network2(callback);
        default: return new Network1(callback);
    }
}

NetManager* NetManager::getInstance(int type) {
    if (!g_instance) g_instance = new NetManager(createNetwork(type, new ILuaNetCallback()));
    return g_instance;
}

void NetManager::destoryInstance() {
    NetManager* instance = g_instance;
    g_instance = nullptr;
    if (!instance) return;
    // Script objects of the manager let go of it first, so that the connection really closes
    // now; their methods then fail with "invalid 'cobj'" instead of reaching a stale manager.
    for (LuaStack* stack : LuaStack::liveStacks()) lua::detachObject(stack->getLuaState(), instance);
    instance->release();
}

NetManager::~NetManager() {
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
