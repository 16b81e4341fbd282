// The script side of networking in a real Lua state: the message codec's reads and writes, the
// script classes NetManager and UserMsgAdapter, and ILuaNetCallback's calls of "OnNetRecv",
// "OnNetAsyncConnected" and "OnNetDisconnect" over a loopback connection to the game server.
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "script/net_classes.h"
#include "net/net_manager.h"
#include "net/network0.h"
#include "net/network1.h"
#include "net/network2.h"
#include "net/user_msg_adapter.h"
#include "net_test_support.h"

using gx::UserMsgAdapter;

namespace {

const char kHelpers[] = R"(
function pack(...) return {n = select('#', ...), ...} end
function eq(a, b, what)
    if a ~= b then error((what or "value") .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end
function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) end
)";

class NetScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = gx::LuaEngine::getInstance()->getLuaStack();
        L = stack->getLuaState();
        gx::registerNetModule(L);
        ASSERT_EQ(stack->executeString(kHelpers), 0);
    }
    void TearDown() override {
        gx::NetManager::destoryInstance();
        UserMsgAdapter::clearRecvMsg();
        gx::LuaEngine::destroyInstance();
    }
    // Runs a chunk; a failing check inside it fails the test with the script's message.
    void run(const std::string& code) {
        int top = lua_gettop(L);
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
        }
        lua_settop(L, top);
    }
    // Updates the manager until the Lua expression `condition` is true.
    bool pumpUntilLua(const std::string& condition, int ms = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + gx::test::scaled(std::chrono::milliseconds(ms));
        const std::string check = "return (" + condition + ") and 1 or 0";
        for (;;) {
            luaL_loadstring(L, check.c_str());
            lua_pcall(L, 0, 1, 0);
            bool done = lua_tointeger(L, -1) == 1;
            lua_pop(L, 1);
            if (done) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            gx::NetManager::getInstance()->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    gx::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

// ---- reading ----

struct ReadCase {
    const char* name;
    std::string body;
    const char* call;       // Lua expression producing the results
    const char* check;      // Lua condition over `r`, the packed results
    int cursor;             // where the read cursor ends
    const char* logLine;    // a line that must be logged, or nullptr
};

TEST_F(NetScriptTest, ReadFMTFollowsTheFormat) {
    const std::string longText(10000, 'w');
    const ReadCase cases[] = {
        {"IHs", std::string("\x00\x00\x00\x07\x00\x2a\x00\x02hi", 10), "UserMsgAdapter.ReadFMT('IHs')",
         "r.n == 3 and r[1] == 7 and r[2] == 42 and r[3] == 'hi'", 10, nullptr},
        {"colon call", std::string("\x00\x2a", 2), "UserMsgAdapter:ReadFMT('H')", "r.n == 1 and r[1] == 42", 2,
         nullptr},
        {"I with 2 bytes left", std::string("\x00\x01", 2), "UserMsgAdapter.ReadFMT('I')",
         "r.n == 1 and r[1] == nil", 0,
         "LL_ERROR: UserMsgAdapter::readNumber length error:msg_type[77] msg_len[2] msg_index[0]"},
        {"empty string", std::string("\x00\x00", 2), "UserMsgAdapter.ReadFMT('s')", "r.n == 1 and r[1] == ''", 2,
         nullptr},
        {"letter outside the table", std::string("\x00\x05\x00\x06", 4), "UserMsgAdapter.ReadFMT('HZH')",
         "r.n == 1 and r[1] == 5", 2, "LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = HZH"},
        {"short b is skipped", std::string("\x00\x02" "ab" "\x00\x09", 6), "UserMsgAdapter.ReadFMT('bH')",
         "r.n == 2 and r[1] == nil and r[2] == 9", 6, nullptr},
        {"extremes", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x80\x00", 14),
         "UserMsgAdapter.ReadFMT('cChHiI')",
         "r[1] == -1 and r[2] == 255 and r[3] == -1 and r[4] == 65535 and r[5] == -1 and r[6] == 4294934528",
         14, nullptr},
        {"64-bit", std::string("\xff\xff\xff\xff\xff\xff\xff\xfe\x00\x00\x00\x01\x00\x00\x00\x00", 16),
         "UserMsgAdapter.ReadFMT('lL')", "r[1] == -2 and r[2] == 4294967296", 16, nullptr},
        {"float", std::string("\x3f\xc0\x00\x00\xc1\x20\x00\x00", 8), "UserMsgAdapter.ReadFMT('ff')",
         "r[1] == 1.5 and r[2] == -10", 8, nullptr},
        {"string ends at a zero byte", std::string("\x00\x05" "ab\0cd" "\x00\x01", 9),
         "UserMsgAdapter.ReadFMT('sH')", "r[1] == 'ab' and r[2] == 1", 9, nullptr},
        {"string longer than the body", std::string("\x00\x09" "abc", 5), "UserMsgAdapter.ReadFMT('s')",
         "r.n == 1 and r[1] == ''", 0,
         "LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[77] msg_len[5] msg_index[0] str_len[9]"},
        {"string without its length", std::string("\x01", 1), "UserMsgAdapter.ReadFMT('s')", "r[1] == ''", 0,
         "LL_ERROR: UserMsgAdapter::ReadStr no enough string length!"},
        {"long string whole", std::string("\x27\x10", 2) + longText, "UserMsgAdapter.ReadFMT('s')",
         "#r[1] == 10000 and r[1] == string.rep('w', 10000)", 10002, nullptr},
        {"b becomes a byte container", std::string("\x00\x05hello", 7), "UserMsgAdapter.ReadFMT('b')",
         "r[1]:getSize() == 5 and r[1]:getBytes() == 'hello'", 7, nullptr},
        {"b without its length", std::string("\x01", 1), "UserMsgAdapter.ReadFMT('b')", "r.n == 1 and r[1] == nil",
         0, "LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!"},
        {"b longer than the body", std::string("\x00\x09" "ab", 4), "UserMsgAdapter.ReadFMT('b')", "r[1] == nil",
         0, "LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[77] msg_len[4] msg_index[0] str_len[9]"},
        {"format not a string", std::string("\x00\x01", 2), "UserMsgAdapter.ReadFMT(nil)", "r.n == 0", 0,
         "LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[77] msg_len[2] msg_index[0]"},
        {"reads continue", std::string("\x00\x01\x00\x02", 4),
         "UserMsgAdapter.ReadFMT('H'), UserMsgAdapter.ReadFMT('H')", "r[1] == 1 and r[2] == 2", 4, nullptr},
        // One value per letter: the reads stop where the script stack ends instead of overrunning it.
        {"format far longer than the stack", std::string(9000, '\x01'),
         "UserMsgAdapter.ReadFMT(string.rep('C', 9000))", "r.n > 1000 and r.n < 9000 and r[r.n] == 1", -1,
         "LL_ERROR: UserMsgAdapter::ReadFMT format too long"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        gx::LogCapture capture;
        UserMsgAdapter::setRecvMsg(c.body.data(), 77, static_cast<int32_t>(c.body.size()));
        run(std::string("r = pack(") + c.call + ") assert(" + c.check + ", 'results')");
        if (c.cursor >= 0) {
            EXPECT_EQ(UserMsgAdapter::recvIndex(), c.cursor);
        }
        if (c.logLine) {
            EXPECT_TRUE(capture.contains(c.logLine)) << c.logLine;
        }
    }
}

TEST_F(NetScriptTest, ReadingOutsideAReceiveCallFindsNothing) {
    gx::LogCapture capture;
    UserMsgAdapter::clearRecvMsg();
    run("r = pack(UserMsgAdapter.ReadFMT('Is')) assert(r.n == 2 and r[1] == nil and r[2] == '')");
    EXPECT_TRUE(capture.contains("readNumber length error"));
}

// ---- writing ----

std::string sentBytes(int from = 0) {
    return std::string(reinterpret_cast<const char*>(UserMsgAdapter::sendBuffer()) + from,
                       UserMsgAdapter::sendIndex() - from);
}

struct WriteCase {
    const char* name;
    const char* code;      // runs after WriteBegin(0x1234); sets `ok`
    bool ok;               // expected result of the WriteFMT calls
    std::string fields;    // bytes from offset 4 on
    const char* logLine;
};

TEST_F(NetScriptTest, WriteFMTFollowsTheFormat) {
    const WriteCase cases[] = {
        {"every number letter",
         "ok = UserMsgAdapter.WriteFMT('cChHiIlLf', -2, 200, -3, 60000, -4, 4000000000, -5, 2^40, 1.5)", true,
         std::string("\xfe\xc8\xff\xfd\xea\x60\xff\xff\xff\xfc\xee\x6b\x28\x00"
                     "\xff\xff\xff\xff\xff\xff\xff\xfb\x00\x00\x01\x00\x00\x00\x00\x00\x3f\xc0\x00\x00", 34),
         nullptr},
        {"c keeps the low byte", "ok = UserMsgAdapter.WriteFMT('cc', 300, -1)", true, "\x2c\xff", nullptr},
        {"truncation toward zero", "ok = UserMsgAdapter.WriteFMT('hh', 2.9, -2.9)", true,
         std::string("\x00\x02\xff\xfe", 4), nullptr},
        {"values no field holds", "ok = UserMsgAdapter.WriteFMT('LlIf', 1e300, 0/0, -1e19, 1e300)", true,
         std::string("\x00\x00\x00\x00\x00\x00\x00\x00" "\x00\x00\x00\x00\x00\x00\x00\x00" "\x76\x18\x00\x00"
                     "\x7f\x80\x00\x00", 24),
         nullptr},
        {"strings", "ok = UserMsgAdapter.WriteFMT('ss', 'hi', '')", true, std::string("\x00\x02hi\x00\x00", 6),
         nullptr},
        {"a number as a string", "ok = UserMsgAdapter.WriteFMT('s', 42)", true, std::string("\x00\x02" "42", 4),
         nullptr},
        {"numeric text as a number", "ok = UserMsgAdapter.WriteFMT('H', '513')", true, "\x02\x01", nullptr},
        {"byte container", "ok = UserMsgAdapter.WriteFMT('bb', gx.Data:create('abcd'), gx.Data:create())", true,
         std::string("\x00\x04" "abcd" "\x00\x00", 8), nullptr},
        {"a value missing", "ok = UserMsgAdapter.WriteFMT('hi', 7)", false, std::string("\x00\x07", 2),
         "LL_ERROR: UserMsgAdapter::WriteFMT format[hi] param type error, last string is not 0:msg_type[4660] "
         "msg_index[6]"},
        {"extra values are ignored", "ok = UserMsgAdapter.WriteFMT('C', 1, 2, 3)", true, "\x01", nullptr},
        {"a failed field writes nothing, the next still goes", "ok = UserMsgAdapter.WriteFMT('CHC', 1, {}, 3)",
         false, "\x01\x03",
         "LL_ERROR: UserMsgAdapter::writeNumber param type error, is not number:msg_type[4660] msg_index[5]"},
        {"nil string", "ok = UserMsgAdapter.WriteFMT('sC', nil, 9)", false, "\x09",
         "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[4660] nil "},
        {"not a byte container", "ok = UserMsgAdapter.WriteFMT('b', 'text')", false, "",
         "LL_ERROR: UserMsgAdapter::WriteFMT param is not a byte buffer"},
        {"letter outside the table", "ok = UserMsgAdapter.WriteFMT('CZC', 1, 2, 3)", false, "\x01",
         "LL_ERROR: UserMsgAdapter::WriteFMT format[CZC] param type error:msg_type[4660] msg_index[5]"},
        {"format not a string", "ok = UserMsgAdapter.WriteFMT(nil, 1)", false, "",
         "LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[4660] msg_index[4]"},
        {"string too long for its length field", "ok = UserMsgAdapter.WriteFMT('s', string.rep('x', 65536))",
         false, "", "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[4660] msg_index[4] str_len[65536]"},
        {"colon call", "ok = UserMsgAdapter:WriteFMT('C', 5)", true, "\x05", nullptr},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        gx::LogCapture capture;
        run(std::string("assert(UserMsgAdapter.WriteBegin(0x1234) == true) ") + c.code);
        lua_getglobal(L, "ok");
        EXPECT_EQ(lua_toboolean(L, -1) != 0, c.ok);
        lua_pop(L, 1);
        EXPECT_EQ(sentBytes(4), c.fields);
        EXPECT_EQ(sentBytes().substr(2, 2), "\x12\x34");
        if (c.logLine) {
            EXPECT_TRUE(capture.contains(c.logLine)) << c.logLine;
        }
    }
}

TEST_F(NetScriptTest, WritesStopAtTheEndOfTheSendBuffer) {
    gx::LogCapture capture;
    // 4 + 65 537 + 65 002 + 527 = 131 070 bytes: two left in the 128 KiB buffer.
    run("UserMsgAdapter.WriteBegin(1) "
        "assert(UserMsgAdapter.WriteFMT('sss', string.rep('y', 65535), string.rep('y', 65000), string.rep('y', 525))) "
        "assert(UserMsgAdapter.WriteFMT('L', 1) == false) "
        "assert(UserMsgAdapter.WriteFMT('h', 1) == true) "
        "assert(UserMsgAdapter.WriteFMT('c', 1) == false) "
        "assert(UserMsgAdapter.WriteFMT('s', '') == false)");
    EXPECT_EQ(UserMsgAdapter::sendIndex(), UserMsgAdapter::kSendBufferSize);
    EXPECT_TRUE(capture.contains("LL_ERROR: UserMsgAdapter::writeNumber length error:msg_type[1] msg_index[131070]"));
    // Such a message does not fit the 2-byte length field, so it is not sent.
    run("assert(UserMsgAdapter.Send(1) == false)");
    EXPECT_TRUE(capture.contains("LL_ERROR: UserMsgAdapter::Send error:msg_type[1] msg_len[131072] cannot be sent"));
}

TEST_F(NetScriptTest, WriteBeginAndSendCheckTheirArgument) {
    gx::LogCapture capture;
    run("assert(UserMsgAdapter.WriteBegin('x') == false)");
    EXPECT_TRUE(capture.contains("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number"));
    run("assert(UserMsgAdapter.WriteBegin(7)) assert(UserMsgAdapter.Send() == false)");
    EXPECT_TRUE(capture.contains("LL_ERROR: UserMsgAdapter::Send error:param is not number"));
    // Not connected: the network manager refuses.
    run("assert(UserMsgAdapter.Send(1) == false)");
    EXPECT_TRUE(capture.contains("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail."));
}

// ---- over a connection ----

const char kRecorder[] = R"(
events = {}
function OnNetAsyncConnected(ok, a, b) events[#events + 1] = 'connect ' .. tostring(ok) .. ' ' .. a .. ' ' .. b end
function OnNetDisconnect(a) events[#events + 1] = 'disconnect ' .. a end
function OnNetRecv(id, a)
    local e = 'recv ' .. id .. ' ' .. a
    if readers[id] then e = e .. ' ' .. readers[id]() end
    events[#events + 1] = e
end
readers = {}
function joined() return table.concat(events, ',') end
)";

class NetScriptVariantTest : public NetScriptTest, public ::testing::WithParamInterface<int> {};

// The demo's exchange through each variant: log in, one message with every letter there and
// back, disconnect.
TEST_P(NetScriptVariantTest, LogsInExchangesEveryLetterAndDisconnects) {
    auto server = nettest::startServer();
    run(kRecorder);
    run("nm = NetManager:getInstance(" + std::to_string(GetParam()) + ") "
        "assert(nm:connect('127.0.0.1', " + std::to_string(server->port()) + ", 2000) == true)");
    ASSERT_TRUE(pumpUntilLua("#events >= 1"));
    run("eq(events[1], 'connect true 1 1')");
    run(R"(
        readers[2] = function()
            local result, account, text = UserMsgAdapter.ReadFMT('CIs')
            return result .. ' ' .. account .. ' ' .. text
        end
        readers[4] = function()
            got = pack(UserMsgAdapter.ReadFMT('cChHiIlLfsb'))
            return got.n
        end
        assert(UserMsgAdapter.WriteBegin(1))
        assert(UserMsgAdapter.WriteFMT('ss', 'ada', 'secret'))
        assert(UserMsgAdapter.Send(1))
        assert(UserMsgAdapter.WriteBegin(3))
        assert(UserMsgAdapter.WriteFMT('cChHiIlLfsb', -1, 255, -300, 65535, -70000, 4000000000,
                                       -2^40, 2^50, 0.25, 'text', gx.Data:create('bytes!')))
        assert(UserMsgAdapter.Send(1))
    )");
    ASSERT_TRUE(pumpUntilLua("#events >= 3"));
    run(R"(
        eq(events[2], 'recv 2 1 0 1003 welcome ada')
        eq(events[3], 'recv 4 1 11')
        local want = {-1, 255, -300, 65535, -70000, 4000000000, -2^40, 2^50, 0.25, 'text'}
        for i = 1, 10 do eq(got[i], want[i], 'field ' .. i) end
        eq(got[11]:getBytes(), 'bytes!')
        nm:disconnect()
    )");
    gx::NetManager::getInstance()->update();
    run("eq(joined(), 'connect true 1 1,recv 2 1 0 1003 welcome ada,recv 4 1 11,disconnect 1')");
}

INSTANTIATE_TEST_SUITE_P(Types, NetScriptVariantTest, ::testing::Values(1, 2, 3));

TEST_F(NetScriptTest, SendPutsTheMessageOnTheWireAsBuilt) {
    auto server = nettest::startServer();
    run(kRecorder);
    run("nm = NetManager:getInstance() nm:connect('127.0.0.1', " + std::to_string(server->port()) + ", 2000)");
    ASSERT_TRUE(pumpUntilLua("#events >= 1"));
    run("UserMsgAdapter.WriteBegin(0x1234) UserMsgAdapter.WriteFMT('i', 5) assert(UserMsgAdapter.Send(1))");
    EXPECT_EQ(sentBytes(), std::string("\x00\x08\x12\x34\x00\x00\x00\x05", 8));
    // Send can repeat the same bytes; the echo shows they went out twice, framed as built.
    run("UserMsgAdapter.WriteBegin(3) UserMsgAdapter.WriteFMT('H', 9) "
        "assert(UserMsgAdapter.Send(1)) assert(UserMsgAdapter.Send(1)) "
        "readers[4] = function() return UserMsgAdapter.ReadFMT('H') end");
    ASSERT_TRUE(pumpUntilLua("#events >= 3"));
    run("eq(joined(), 'connect true 1 1,recv 4 1 9,recv 4 1 9')");
}

TEST_F(NetScriptTest, CompressedBodiesAreInflatedOrDropped) {
    // A body that inflates to 131 072 bytes exactly still fits; one past it and a corrupt one are
    // dropped without a script call, and the packets after them arrive normally.
    auto server = nettest::startServer(
        "zsendhex 21 000568656c6c6f; zbomb 22 131073; send 23 a; zcorrupt 24; send 25 b; zbomb 26 131072");
    run(kRecorder);
    run(R"(
        readers[21] = function() return UserMsgAdapter.ReadFMT('s') end
        readers[26] = function() return UserMsgAdapter.ReadFMT('L') end
        nm = NetManager:getInstance()
        nm:connect('127.0.0.1', )" + std::to_string(server->port()) + ", 2000)");
    ASSERT_TRUE(pumpUntilLua("#events >= 5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gx::NetManager::getInstance()->update();
    run("eq(joined(), 'connect true 1 1,recv 21 1 hello,recv 23 1,recv 25 1,recv 26 1 0')");
}

TEST_F(NetScriptTest, FailedConnectAndIdleDisconnectReachTheScripts) {
    run(kRecorder);
    run("nm = NetManager:getInstance() assert(nm:connect('bad host!', 80, 1000))");
    ASSERT_TRUE(pumpUntilLua("#events >= 1"));
    run("nm:disconnect()");
    gx::NetManager::getInstance()->update();
    run("eq(joined(), 'connect false 1 1,disconnect 1')");
}

TEST_F(NetScriptTest, FirstTypeDecidesTheVariant) {
    struct Case {
        int type;
        bool (*is)(gx::INetwork*);
    } cases[] = {
        {1, [](gx::INetwork* n) { return dynamic_cast<gx::Network0*>(n) != nullptr; }},
        {2, [](gx::INetwork* n) { return dynamic_cast<gx::Network2*>(n) != nullptr; }},
        {3, [](gx::INetwork* n) { return dynamic_cast<gx::Network1*>(n) != nullptr; }},
        {0, [](gx::INetwork* n) { return dynamic_cast<gx::Network1*>(n) != nullptr; }},
        {-7, [](gx::INetwork* n) { return dynamic_cast<gx::Network1*>(n) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        run("a = NetManager:getInstance(" + std::to_string(c.type) + ")");
        EXPECT_TRUE(c.is(gx::NetManager::getInstance()->getNetwork()));
        gx::NetManager::destoryInstance();
    }
    // Later calls ignore the type; without one it is 1.
    run("a = NetManager:getInstance() b = NetManager:getInstance(2) assert(rawequal(a, b))");
    EXPECT_TRUE(dynamic_cast<gx::Network0*>(gx::NetManager::getInstance(2)->getNetwork()));
}

TEST_F(NetScriptTest, WrongCallsRaiseTheScriptError) {
    gx::LogCapture capture;
    run(R"(
        nm = NetManager:getInstance()
        local ok, message = pcall(nm.connect, nm, '127.0.0.1')
        eq(ok, false)
        eq(message, "ferror in function 'lua_net_NetManager_connect'.")
        ok, message = pcall(nm.connect, nm, '127.0.0.1', 70000, 10)
        eq(message, "ferror in function 'lua_net_NetManager_connect'.")
        ok, message = pcall(nm.update, nm, 1)
        eq(message, "ferror in function 'lua_net_NetManager_update'.")
        ok, message = pcall(nm.update, {})
        eq(message, "ferror in function 'lua_net_NetManager_update'.")
    )");
    EXPECT_TRUE(capture.contains("connect has wrong number of arguments: 1, was expecting 3 \n"));
    // A script object of a destroyed manager no longer reaches it.
    gx::NetManager::destoryInstance();
    run(R"(
        local ok, message = pcall(nm.update, nm)
        eq(message, "invalid 'cobj' in function 'lua_net_NetManager_update'")
    )");
}

TEST_F(NetScriptTest, MissingScriptFunctionOnlyLogs) {
    auto server = nettest::startServer("send 3 x");
    gx::LogCapture capture;
    run("nm = NetManager:getInstance() nm:connect('127.0.0.1', " + std::to_string(server->port()) + ", 2000)");
    ASSERT_TRUE(pumpUntilLua("false", 300) == false);
    EXPECT_TRUE(capture.contains("[LUA ERROR] name 'OnNetAsyncConnected' does not represent a Lua function"));
    EXPECT_TRUE(capture.contains("[LUA ERROR] name 'OnNetRecv' does not represent a Lua function"));
    EXPECT_TRUE(capture.contains("[net]---------Network0 select-----------"));
}

}  // namespace

// ---- the compiled codec against the native one ----

std::string show(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Every case runs through the native ReadFMT / WriteFMT once and through the compiled form
// often enough for the JIT to compile its plan; each run must give the same values, cursor,
// bytes and log lines as the native run.
class CompiledCodecTest : public NetScriptTest {
protected:
    void SetUp() override {
        NetScriptTest::SetUp();
        gx::registerUserMsgAdapterClass(L, false);
        run("native = {ReadFMT = UserMsgAdapter.ReadFMT, WriteFMT = UserMsgAdapter.WriteFMT, "
            "WriteBegin = UserMsgAdapter.WriteBegin}");
        ASSERT_TRUE(gx::compileUserMsgAdapter(L));
        run("compiled = {ReadFMT = UserMsgAdapter.ReadFMT, WriteFMT = UserMsgAdapter.WriteFMT, "
            "WriteBegin = UserMsgAdapter.WriteBegin} "
            "assert(compiled.ReadFMT ~= native.ReadFMT and compiled.WriteFMT ~= native.WriteFMT) "
            R"(function show(...)
                local out = {tostring(select('#', ...))}
                for k = 1, select('#', ...) do
                    local v = select(k, ...)
                    if type(v) == 'number' then v = string.format('%.17g', v)
                    elseif type(v) == 'string' then v = '"' .. hex(v) .. '"'
                    elseif type(v) == 'userdata' then v = 'data:' .. hex(v:getBytes())
                    else v = tostring(v) end
                    out[#out + 1] = v
                end
                return table.concat(out, ' ')
            end)");
    }
    // Runs `code` (which returns one string) with the codec `side`; its result, then the log.
    std::string outcome(const std::string& side, const std::string& code) {
        gx::LogCapture capture;
        std::string out;
        const std::string chunk = "local U = " + side + " " + code;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            out = std::string("error: ") + lua_tostring(L, -1);
        } else {
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no string)";
        }
        lua_pop(L, 1);
        for (const std::string& line : capture.lines()) out += "\n" + line;
        return out;
    }
};

std::string be(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

TEST_F(CompiledCodecTest, ReadsMatchTheNativeCodec) {
    const std::string maxString = be({0xff, 0xff}) + std::string(65535, 'm');
    const std::string zeroInside = be({0x00, 0x05}) + std::string("ab\0cd", 5);
    const struct {
        std::string body;
        const char* call;   // the Lua call, U being the codec
    } cases[] = {
        // every letter: fits exactly, the body empty, one byte short
        {be({0x7f}), "U.ReadFMT('c')"}, {be({0x80}), "U.ReadFMT('c')"}, {be({0xff}), "U.ReadFMT('C')"},
        {be({0x7f, 0xff}), "U.ReadFMT('h')"}, {be({0x80, 0x00}), "U.ReadFMT('h')"},
        {be({0xff, 0xff}), "U.ReadFMT('hH')"}, {be({0xff, 0xff, 0xff, 0xff}), "U.ReadFMT('HH')"},
        {be({0x80, 0, 0, 0}), "U.ReadFMT('i')"}, {be({0xff, 0xff, 0xff, 0xfe}), "U.ReadFMT('i')"},
        {be({0xff, 0xff, 0xff, 0xff}), "U.ReadFMT('I')"},
        {be({0x80, 0, 0, 0, 0, 0, 0, 0}), "U.ReadFMT('l')"}, {std::string(8, '\xff'), "U.ReadFMT('l')"},
        {std::string(8, '\xff'), "U.ReadFMT('L')"},
        // past 2^53: rounded once, to even, as the native conversion rounds
        {be({0x00, 0x20, 0, 0, 0, 0, 0, 0x01}), "U.ReadFMT('L')"},
        {be({0x00, 0x20, 0, 0, 0, 0, 0, 0x03}), "U.ReadFMT('l')"},
        {be({0xff, 0xdf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd}), "U.ReadFMT('l')"},
        {be({0x3f, 0xc0, 0, 0, 0xff, 0x80, 0, 0}), "U.ReadFMT('ff')"},
        {be({0x7f, 0xc0, 0, 0, 0x00, 0x00, 0x00, 0x01}), "U.ReadFMT('ff')"},   // NaN, the smallest denormal
        {be({0x80, 0, 0, 0}), "U.ReadFMT('f')"},                                // -0
        {"", "U.ReadFMT('c')"}, {"", "U.ReadFMT('H')"}, {"", "U.ReadFMT('I')"}, {"", "U.ReadFMT('L')"},
        {"", "U.ReadFMT('f')"}, {"", "U.ReadFMT('s')"}, {"", "U.ReadFMT('b')"}, {"", "U.ReadFMT('')"},
        {be({1}), "U.ReadFMT('h')"}, {be({1, 2, 3}), "U.ReadFMT('i')"}, {std::string(7, '\1'), "U.ReadFMT('l')"},
        {be({1, 2, 3}), "U.ReadFMT('f')"}, {be({1}), "U.ReadFMT('s')"}, {be({1}), "U.ReadFMT('b')"},
        // strings: empty, a zero byte inside, longer than the body, the longest
        {be({0, 0, 0, 9}), "U.ReadFMT('sH')"}, {zeroInside, "U.ReadFMT('s')"},
        {be({0, 9}) + "abc", "U.ReadFMT('s')"}, {maxString, "U.ReadFMT('s')"},
        // byte containers go native from their letter on; the fields before stay read
        {be({0, 1, 0, 2}) + "ab" + be({0, 9}), "U.ReadFMT('HbH')"},
        {be({0, 4}) + "abcd" + be({7}), "U.ReadFMT('bC')"},
        // several fields, one short in the middle: the ones before are delivered
        {be({0, 0, 0, 7, 0, 42, 0, 2}) + "hi", "U.ReadFMT('IHs')"},
        {be({0, 0, 0, 7, 0, 42, 0, 5}) + "hi", "U.ReadFMT('IHsC')"},
        {be({0, 0, 0, 7, 0}), "U.ReadFMT('IHC')"},
        // what only the native form handles
        {be({0, 5, 0, 6}), "U.ReadFMT('HZH')"}, {be({0, 1}), "U.ReadFMT(nil)"}, {be({0, 1}), "U.ReadFMT(12)"},
        {be({0, 1}), "U.ReadFMT({}, 'H')"}, {std::string(40, '\2'), "U.ReadFMT(string.rep('C', 40))"},
        {be({0, 42}), "U:ReadFMT('H')"}, {be({0, 1, 0, 2}), "U.ReadFMT('H'), U.ReadFMT('H')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        SCOPED_TRACE(show(c.body.substr(0, 16)));
        const std::string code = std::string("return show(") + c.call + ")";
        UserMsgAdapter::setRecvMsg(c.body.data(), 77, static_cast<int32_t>(c.body.size()));
        const std::string expected = outcome("native", code);
        const int cursor = UserMsgAdapter::recvIndex();
        for (int run = 0; run < 120; ++run) {
            UserMsgAdapter::setRecvMsg(c.body.data(), 77, static_cast<int32_t>(c.body.size()));
            const std::string got = outcome("compiled", code);
            if (got != expected || UserMsgAdapter::recvIndex() != cursor) {
                ADD_FAILURE() << "run " << run << ": expected\n" << expected << "\ngot\n" << got << "\ncursor "
                              << UserMsgAdapter::recvIndex() << " (native " << cursor << ")";
                break;
            }
        }
    }
}

TEST_F(CompiledCodecTest, WritesMatchTheNativeCodec) {
    const char* numbers[] = {"0", "-1", "300", "2.9", "-2.9", "65535.5", "2^31", "-2^31 - 1", "2^32 + 5",
                             "2^51 - 1", "2^51", "-2^51", "-2^53", "2^63", "1e300", "-1e19", "0/0", "1/0",
                             "-1/0", "1e-46", "3.4028234663852886e38", "3.4028235677973366e38", "'513'",
                             "'x'", "nil", "{}"};
    std::vector<std::string> calls;
    for (const char* letter : {"c", "C", "h", "H", "i", "I", "l", "L", "f"}) {
        for (const char* value : numbers) calls.push_back(std::string("U.WriteFMT('") + letter + "', " + value + ")");
    }
    for (const char* other : {
             "U.WriteFMT('s', 'hi')", "U.WriteFMT('s', '')", "U.WriteFMT('s', 'a\\0b')", "U.WriteFMT('s', 42)",
             "U.WriteFMT('s', nil)", "U.WriteFMT('s', {})", "U.WriteFMT('s', string.rep('x', 65535))",
             "U.WriteFMT('s', string.rep('x', 65536))", "U.WriteFMT('b', gx.Data:create('abcd'))",
             "U.WriteFMT('b', 'text')", "U.WriteFMT('IHs', 7, 42, 'hello')", "U.WriteFMT('hi', 7)",
             "U.WriteFMT('CZC', 1, 2, 3)", "U.WriteFMT(nil, 1)", "U.WriteFMT('C', 1, 2, 3)",
             "U:WriteFMT('C', 5)", "U:WriteFMT('hi', 5)", "U.WriteFMT('CHC', 1, {}, 3)", "U.WriteFMT('')",
             "U.WriteFMT(string.rep('C', 40), string.byte(string.rep('x', 40), 1, -1))",
             // the end of the send buffer: 131 070 bytes used before the field
             "U.WriteFMT('sss', string.rep('y', 65535), string.rep('y', 65000), string.rep('y', 525)) "
             "return U.WriteFMT('h', 1), U.WriteFMT('c', 1)",
             "U.WriteFMT('sss', string.rep('y', 65535), string.rep('y', 65000), string.rep('y', 525)) "
             "return U.WriteFMT('L', 1), U.WriteFMT('f', 1), U.WriteFMT('s', '')",
             "U.WriteBegin(-1)", "U.WriteBegin(0x12345.9)", "U.WriteBegin('7')", "U.WriteBegin(0/0)",
             "U.WriteBegin(2^60)", "U:WriteBegin(9)"}) {
        calls.push_back(other);
    }
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        // A call that has its own return statement returns its own results.
        const bool returns = call.find("return") != std::string::npos;
        const std::string code = "U.WriteBegin(0x1234) " + (returns ? call : "return show(" + call + ")");
        auto outcomeWithBytes = [&](const std::string& side) {
            std::string out = outcome(side, returns ? "return show((function() " + code + " end)())" : code);
            const std::string sent = sentBytes();
            out += "\nbytes " + std::to_string(sent.size()) + " " + show(sent.substr(0, 4)) + " " +
                   show(sent.substr(sent.size() > 16 ? sent.size() - 12 : 4));
            out += " cmd " + std::to_string(UserMsgAdapter::sendCmd());
            return out;
        };
        const std::string expected = outcomeWithBytes("native");
        for (int run = 0; run < 120; ++run) {
            const std::string got = outcomeWithBytes("compiled");
            if (got != expected) {
                ADD_FAILURE() << "run " << run << ": expected\n" << expected << "\ngot\n" << got;
                break;
            }
        }
    }
}
