#include "script/net_script_callback.h"

#include "engine/base/log.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "net/body_inflate.h"
#include "net/user_msg_adapter.h"

namespace gx {

namespace {
// Shared by every call; the network update, and so every onRecv, runs on the main thread.
char g_inflateBuffer[kNetInflateBufferSize];
}  // namespace

const char* const ILuaNetCallback::ON_NET_RECV = "OnNetRecv";
const char* const ILuaNetCallback::ON_NET_DISCONNCT = "OnNetDisconnect";
const char* const ILuaNetCallback::ON_NET_ASYNC_CONNECTED = "OnNetAsyncConnected";

ILuaNetCallback::ILuaNetCallback(LuaStack* stack)
    : stack_(stack ? stack : LuaEngine::getInstance()->getLuaStack()) {}

ILuaNetCallback::~ILuaNetCallback() = default;

void ILuaNetCallback::onRecv(uint16_t id, bool compressed, const char* body, uint32_t length) {
    if (compressed) {
        int64_t inflated = inflateBody(body, length, g_inflateBuffer, sizeof g_inflateBuffer);
        if (inflated < 0) return;   // dropped silently: the scripts never see a broken body
        body = g_inflateBuffer;
        length = static_cast<uint32_t>(inflated);
    }
    UserMsgAdapter::setRecvMsg(body, static_cast<int16_t>(id), static_cast<int32_t>(length));
    stack_->pushInt(id);
    stack_->pushInt(1);
    stack_->executeGlobalFunction(ON_NET_RECV, 2);
    // The body lives in a buffer that moves on after this call; reads outside a receive call
    // must not reach it.
    UserMsgAdapter::clearRecvMsg();
}

void ILuaNetCallback::onDisconnect() {
    stack_->pushInt(1);
    stack_->executeGlobalFunction(ON_NET_DISCONNCT, 1);
}

void ILuaNetCallback::onConnect(bool ok) {
    stack_->pushBoolean(ok);
    stack_->pushInt(1);
    stack_->pushInt(1);
    stack_->executeGlobalFunction(ON_NET_ASYNC_CONNECTED, 3);
}

void ILuaNetCallback::log(const char* text) {
    if (text) logWrite(LogLevel::Info, kDefaultLogTag, text);
}

}  // namespace gx
