// Fuzz target for the receive path: arbitrary bytes from the server go through the connection's
// framing and dispatch (the code every variant shares), the callback's inflation and the
// codec's reads, driven by an arbitrary format string, in a real Lua state.
//
// Input layout: byte 0 = format length F, bytes 1..F = the format, byte F+1 = chunk size for
// feeding the stream (the stream arrives in pieces, as reads would deliver it), the rest = the
// byte stream from the server.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "script/net_script_callback.h"
#include "script/net_classes.h"
#include "net/network_base.h"

namespace {

// A connection whose received bytes come from the fuzzer instead of a socket; everything from
// the receive buffer on is the production code.
class FedNetwork : public gx::NetworkBase {
public:
    explicit FedNetwork(gx::INetCallback* callback) : NetworkBase(callback, "[net]---------fuzz-----------") {
        open_ = true;
        socket_ = -1;
    }
    ~FedNetwork() override { open_ = false; }

    // One read's worth: appended as a receive would, then dispatched as an update would.
    void feed(const unsigned char* bytes, size_t length) {
        if (!open_) return;
        if (length > recvMain_.space()) length = recvMain_.space();
        recvMain_.append(bytes, static_cast<uint32_t>(length));
        dispatch(recvMain_);
    }

private:
    void startConnectThread() override {}
    void waitForQuit() override {}
    void pump() override {}
    void closeManually() override { open_ = false; }
    void closeFromMain(int) override { open_ = false; }
};

const char kScript[] = R"(
function OnNetRecv(id, one)
    for round = 1, 2 do
        local values = {UserMsgAdapter.ReadFMT(FMT)}
        UserMsgAdapter.WriteBegin(id)
        UserMsgAdapter.WriteFMT(FMT, unpack(values))
    end
end
)";

gx::LuaStack* g_stack = nullptr;

void startLua() {
    g_stack = gx::LuaEngine::getInstance()->getLuaStack();
    gx::registerNetModule(g_stack->getLuaState());
    g_stack->executeString(kScript);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_stack) startLua();
    if (size < 2) return 0;
    gx::LogCapture quiet;   // the error lines of bad input are expected; keep them off stderr
    const size_t formatLength = data[0];
    if (size < 2 + formatLength) return 0;
    lua_State* L = g_stack->getLuaState();
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), formatLength);
    lua_setglobal(L, "FMT");
    const size_t chunk = data[1 + formatLength] ? data[1 + formatLength] * 37u : 1u << 20;
    const uint8_t* stream = data + 2 + formatLength;
    size_t left = size - 2 - formatLength;

    FedNetwork network(new gx::ILuaNetCallback(g_stack));
    while (left > 0) {
        size_t n = left < chunk ? left : chunk;
        network.feed(stream, n);
        stream += n;
        left -= n;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
