// Network benchmarks, each beside its baseline in the same run:
//   recv/*        the receive path on loopback with 64-byte packets (framing and dispatch to a
//                 native callback) against a raw recv loop reading the same byte stream on a
//                 non-blocking socket, spinning as the variants' updates do (the blocking
//                 loop is measured beside it)
//   lua_recv      packets per second delivered to "OnNetRecv" with a 3-field ReadFMT each
//   codec/*       ReadFMT / WriteFMT against the same fields decoded and encoded in plain Lua
// The summary at the end prints the ratios the aims are stated in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "script/net_script_callback.h"
#include "script/net_classes.h"
#include "net/net_callback.h"
#include "net/network0.h"
#include "net/network1.h"
#include "net/network2.h"
#include "net/user_msg_adapter.h"

namespace {

constexpr size_t kStreamBytes = 32u << 20;   // per iteration

std::string frame(uint16_t id, const std::string& body) {
    std::string out(7, '\0');
    uint32_t total = static_cast<uint32_t>(body.size() + 7);
    out[0] = static_cast<char>(total >> 24);
    out[1] = static_cast<char>(total >> 16);
    out[2] = static_cast<char>(total >> 8);
    out[3] = static_cast<char>(total);
    out[4] = static_cast<char>(id >> 8);
    out[5] = static_cast<char>(id);
    return out + body;
}

// A stream of `count` copies of one packet.
std::string packetStream(const std::string& packet, size_t count) {
    std::string out;
    out.reserve(packet.size() * count);
    for (size_t i = 0; i < count; ++i) out += packet;
    return out;
}

// Serves `stream` to the next connection on a loopback port, then closes it.
class StreamServer {
public:
    explicit StreamServer(const std::string& stream) : stream_(stream) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t length = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            int fd = ::accept(listen_, nullptr, nullptr);
            size_t sent = 0;
            while (sent < stream_.size()) {
                ssize_t n = ::send(fd, stream_.data() + sent, stream_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }
    ~StreamServer() {
        thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    const std::string& stream_;
    int listen_;
    uint16_t port_;
    std::thread thread_;
};

const std::string& stream64() {
    static const std::string s = packetStream(frame(10, std::string(57, 'p')), kStreamBytes / 64);
    return s;
}

// Native callback that counts what it is given.
struct Counter : gx::INetCallback {
    std::atomic<bool>* ended;
    size_t* bytes;
    Counter(std::atomic<bool>* e, size_t* b) : ended(e), bytes(b) {}
    void onRecv(uint16_t, bool, const char* body, uint32_t length) override {
        benchmark::DoNotOptimize(body);
        *bytes += length + 7;
    }
    void onDisconnect() override { *ended = true; }
    void onConnect(bool ok) override {
        if (!ok) *ended = true;
    }
    void log(const char*) override {}
};

gx::INetwork* makeVariant(int variant, gx::INetCallback* callback) {
    switch (variant) {
        case 0: return new gx::Network0(callback);
        case 1: return new gx::Network1(callback);
        default: return new gx::Network2(callback);
    }
}

void recvFraming(benchmark::State& state) {
    const std::string& stream = stream64();
    for (auto _ : state) {
        std::atomic<bool> ended{false};
        size_t bytes = 0;
        StreamServer server(stream);
        std::unique_ptr<gx::INetwork> net(makeVariant(static_cast<int>(state.range(0)), new Counter(&ended, &bytes)));
        net->setFramePacket(INT_MAX);
        net->connect("127.0.0.1", server.port(), 2000);
        while (!ended) net->update();
        if (bytes != stream.size()) state.SkipWithError("stream incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The raw loop: recv into a 256 KiB buffer until the server closes. Arg 0 blocks in recv; arg 1
// spins on a non-blocking socket, as the variants' updates poll it.
void recvRaw(benchmark::State& state) {
    const std::string& stream = stream64();
    const bool spin = state.range(0) != 0;
    std::unique_ptr<char[]> buffer(new char[gx::kNetRecvBufferSize]);
    for (auto _ : state) {
        StreamServer server(stream);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int size = 0x40000;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        size_t bytes = 0;
        for (;;) {
            ssize_t n = ::recv(fd, buffer.get(), gx::kNetRecvBufferSize, spin ? MSG_DONTWAIT : 0);
            if (n < 0 && spin && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) break;
            bytes += static_cast<size_t>(n);
        }
        ::close(fd);
        if (bytes != stream.size()) state.SkipWithError("stream incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// ---- into Lua ----

const char kLuaReceiver[] = R"(
received = 0
function OnNetRecv(id, one)
    local a, b, c = UserMsgAdapter.ReadFMT('IHs')
    received = received + 1
end
function OnNetDisconnect() ended = true end
function OnNetAsyncConnected(ok) if not ok then ended = true end end
)";

gx::LuaStack* luaStack() {
    static gx::LuaStack* stack = [] {
        gx::LuaStack* s = gx::LuaEngine::getInstance()->getLuaStack();
        gx::registerNetModule(s->getLuaState());
        s->executeString(kLuaReceiver);
        return s;
    }();
    return stack;
}

void luaRecv(benchmark::State& state) {
    // Body: I 7, H 42, s "hello": 13 bytes.
    static const std::string packet = frame(20, std::string("\x00\x00\x00\x07\x00\x2a\x00\x05hello", 13));
    static const std::string stream = packetStream(packet, 1000000);
    gx::LuaStack* stack = luaStack();
    lua_State* L = stack->getLuaState();
    size_t packets = 0;
    for (auto _ : state) {
        stack->executeString("received = 0 ended = false");
        StreamServer server(stream);
        gx::Network0 net(new gx::ILuaNetCallback(stack));
        net.setFramePacket(INT_MAX);
        net.connect("127.0.0.1", server.port(), 2000);
        for (;;) {
            net.update();
            lua_getglobal(L, "ended");
            bool ended = lua_toboolean(L, -1);
            lua_pop(L, 1);
            if (ended) break;
        }
        lua_getglobal(L, "received");
        packets += static_cast<size_t>(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    if (packets != static_cast<size_t>(state.iterations()) * 1000000) state.SkipWithError("packets lost");
    state.SetItemsProcessed(static_cast<int64_t>(packets));
}

// ---- codec against plain Lua ----

// Both sides decode (or encode) the same three fields and fold them into a result, so that no
// side's work can be dropped as unused; each decoded string is also stored, as a script keeps
// it (a string only measured is never created by the JIT, which folds its length). The
// plain-Lua decoder walks the same 100 000 records (as a Lua string) that ReadFMT walks, so
// neither reads one constant record over and over.
// Each pair also runs with the JIT off for both functions: the interpreter is what LuaJIT
// falls back to where it cannot compile, and what a build without the JIT runs.
const char kCodecScripts[] = R"(
keep = {}   -- where each decoded string goes, so that the JIT cannot leave it uncreated
records = string.rep('\0\0\0\7\0\42\0\5hello', 100000)
function readFMT(n)
    local read, acc = UserMsgAdapter.ReadFMT, 0
    for i = 1, n do
        local a, b, c = read('IHs')
        keep[1] = c
        acc = acc + a + b + #c
    end
    return acc
end
function readLua(n)
    local byte, sub, s, acc = string.byte, string.sub, records, 0
    for i = 1, n do
        local at = (i - 1) * 13
        local b1, b2, b3, b4, h1, h2, l1, l2 = byte(s, at + 1, at + 8)
        local a = ((b1 * 256 + b2) * 256 + b3) * 256 + b4
        local b = h1 * 256 + h2
        local c = sub(s, at + 9, at + 8 + l1 * 256 + l2)
        keep[1] = c
        acc = acc + a + b + #c
    end
    return acc
end
function writeFMT(n)
    local begin, write, ok = UserMsgAdapter.WriteBegin, UserMsgAdapter.WriteFMT, 0
    for i = 1, n do
        begin(3)
        if write('IHs', i, 42, 'hello') then ok = ok + 1 end
    end
    return ok
end
function writeLua(n)
    local char, floor, acc = string.char, math.floor, 0
    for i = 1, n do
        local a, b, c = i, 42, 'hello'
        local msg = char(0, 3,
            floor(a / 16777216) % 256, floor(a / 65536) % 256, floor(a / 256) % 256, a % 256,
            floor(b / 256) % 256, b % 256, floor(#c / 256), #c % 256) .. c
        acc = acc + #msg
    end
    return acc
end
for _, name in ipairs({'readFMT', 'readLua', 'writeFMT', 'writeLua'}) do
    local f = loadstring(string.dump(_G[name]))
    jit.off(f, true)
    _G[name .. 'Interpreted'] = f
end
)";

constexpr int kPerCall = 100000;

// kPerCall copies of the 13-byte body, so ReadFMT reads on without being rewound.
const std::string& codecBody() {
    static const std::string body = packetStream(std::string("\x00\x00\x00\x07\x00\x2a\x00\x05hello", 13), kPerCall);
    return body;
}

void codec(benchmark::State& state, const char* function) {
    static bool loaded = luaStack()->executeString(kCodecScripts) == 0;
    if (!loaded) state.SkipWithError("codec scripts did not load");
    lua_State* L = luaStack()->getLuaState();
    for (auto _ : state) {
        gx::UserMsgAdapter::setRecvMsg(codecBody().data(), 20, static_cast<int32_t>(codecBody().size()));
        lua_getglobal(L, function);
        lua_pushinteger(L, kPerCall);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    gx::UserMsgAdapter::clearRecvMsg();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPerCall));
}

// Keeps every scene's median rate, so the summary can put each beside its baseline.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            auto bytes = run.counters.find("bytes_per_second");
            auto items = run.counters.find("items_per_second");
            if (bytes != run.counters.end()) rates[run.run_name.function_name] = bytes->second;
            if (items != run.counters.end()) rates[run.run_name.function_name] = items->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Five repetitions of every scene; the summary uses the medians. Loopback scenes count real
// time: their work is spread over the server's and the variant's threads.
void registerScenes() {
    auto scene = [](benchmark::internal::Benchmark* b) { b->Repetitions(5)->ReportAggregatesOnly(true); };
    auto loopback = [&](benchmark::internal::Benchmark* b) {
        scene(b);
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    loopback(benchmark::RegisterBenchmark("recv/raw_blocking", recvRaw)->Arg(0));
    loopback(benchmark::RegisterBenchmark("recv/raw_spin", recvRaw)->Arg(1));
    loopback(benchmark::RegisterBenchmark("recv/Network0", recvFraming)->Arg(0));
    loopback(benchmark::RegisterBenchmark("recv/Network1", recvFraming)->Arg(1));
    loopback(benchmark::RegisterBenchmark("recv/Network2", recvFraming)->Arg(2));
    loopback(benchmark::RegisterBenchmark("lua_recv/Network0", luaRecv));
    const char* codecScenes[][2] = {
        {"codec/ReadFMT", "readFMT"},
        {"codec/read_plain_lua", "readLua"},
        {"codec/WriteFMT", "writeFMT"},
        {"codec/write_plain_lua", "writeLua"},
        {"codec_nojit/ReadFMT", "readFMTInterpreted"},
        {"codec_nojit/read_plain_lua", "readLuaInterpreted"},
        {"codec_nojit/WriteFMT", "writeFMTInterpreted"},
        {"codec_nojit/write_plain_lua", "writeLuaInterpreted"},
    };
    for (auto& c : codecScenes) scene(benchmark::RegisterBenchmark(c[0], codec, c[1]));
}

}  // namespace

int main(int argc, char** argv) {
    gx::LogCapture quiet;   // connection banners and close lines
    registerScenes();
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* name) {
        auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    auto ratio = [&](const char* what, const char* name, const char* base, double aim) {
        if (rate(name) == 0 || rate(base) == 0) return;
        double r = rate(name) / rate(base);
        if (aim <= 0) {
            std::printf("%-34s %8.2f\n", what, r);
            return;
        }
        std::printf("%-34s %8.2f   (aim >= %.1f) %s\n", what, r, aim, r >= aim ? "ok" : "BELOW AIM");
    };
    std::printf("\nsummary\n");
    ratio("Network0 receive / raw spin", "recv/Network0", "recv/raw_spin", 0.5);
    ratio("Network1 receive / raw spin", "recv/Network1", "recv/raw_spin", 0.5);
    ratio("Network2 receive / raw spin", "recv/Network2", "recv/raw_spin", 0.5);
    ratio("raw blocking / raw spin", "recv/raw_blocking", "recv/raw_spin", 0);
    if (rate("lua_recv/Network0") > 0) {
        std::printf("%-34s %8.0f   (aim >= 1000000) %s\n", "packets/s into OnNetRecv", rate("lua_recv/Network0"),
                    rate("lua_recv/Network0") >= 1e6 ? "ok" : "BELOW AIM");
    }
    // The aims are against the JIT-compiled decoder and encoder; the interpreted pair is shown for scale.
    ratio("ReadFMT / plain Lua decode", "codec/ReadFMT", "codec/read_plain_lua", 1);
    ratio("WriteFMT / plain Lua encode", "codec/WriteFMT", "codec/write_plain_lua", 3);
    ratio("ReadFMT / plain Lua, no JIT", "codec_nojit/ReadFMT", "codec_nojit/read_plain_lua", 0);
    ratio("WriteFMT / plain Lua, no JIT", "codec_nojit/WriteFMT", "codec_nojit/write_plain_lua", 0);
    benchmark::Shutdown();
    gx::LuaEngine::destroyInstance();
    return 0;
}
