// The three connection variants against the game server on loopback: framing, the packet
// limit per update, malformed input, closes from either side and the send path.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net_test_support.h"
#include "net/byte_order.h"

using namespace nettest;

namespace {

class NetworkTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        record = std::make_shared<Record>();
        net = makeNetwork(GetParam(), record);
    }

    // Starts a server that runs `onConnect` for the connection, connects and waits for the
    // connection result.
    void connectTo(const std::string& onConnect, int disconnectAfter = -1) {
        server = startServer(onConnect, "127.0.0.1", disconnectAfter);
        ASSERT_TRUE(net->connect("127.0.0.1", server->port(), 2000));
        ASSERT_TRUE(pumpUntil(*net, [&] { return record->count(Event::Connect) == 1; }));
        ASSERT_EQ(record->events[0].kind, Event::Connect);
        ASSERT_TRUE(record->events[0].flag) << "connect failed";
    }

    // Packets delivered by one update.
    size_t updateOnce() {
        size_t before = record->packets().size();
        net->update();
        return record->packets().size() - before;
    }

    // Packets so far, after pumping until `n` have arrived.
    size_t pumpPackets(size_t n, int ms = 5000) {
        pumpUntil(*net, [&] { return record->packets().size() >= n; }, ms);
        return record->packets().size();
    }

    bool waitDisconnect(int ms = 5000) {
        return pumpUntil(*net, [&] { return record->count(Event::Disconnect) >= 1; }, ms);
    }

    std::shared_ptr<Record> record;
    std::unique_ptr<gamecore_server::GameServer> server;
    std::unique_ptr<gx::INetwork> net;
};

TEST_P(NetworkTest, LogsInAndEchoesExactBodies) {
    connectTo("");
    const std::string login = stringField("ada") + stringField("secret");
    ASSERT_TRUE(net->sendPacket(1, login.data(), static_cast<uint16_t>(login.size())));
    std::string echo("\x00\x01\xff\xfe binary", 11);
    ASSERT_TRUE(net->sendPacket(3, echo.data(), static_cast<uint16_t>(echo.size())));
    ASSERT_EQ(pumpPackets(2), 2u);
    auto packets = record->packets();
    EXPECT_EQ(packets[0].id, 2);
    EXPECT_EQ(packets[0].body, std::string("\x00\x00\x00\x03\xeb", 5) + stringField("welcome ada"));
    EXPECT_EQ(packets[1].id, 4);
    EXPECT_EQ(packets[1].body, echo);
}

TEST_P(NetworkTest, RefusesALoginWithTheWrongPassword) {
    connectTo("");
    const std::string login = stringField("ada") + stringField("guess");
    ASSERT_TRUE(net->sendPacket(1, login.data(), static_cast<uint16_t>(login.size())));
    ASSERT_EQ(pumpPackets(1), 1u);
    EXPECT_EQ(record->packets()[0].body, std::string("\x01\x00\x00\x00\x00", 5) + stringField("login refused"));
}

TEST_P(NetworkTest, RawSendPassesWholePacketsThrough) {
    connectTo("");
    // Two client packets in one call: echo "ab" and ping 7.
    const std::string bytes("\x00\x06\x00\x03" "ab" "\x00\x08\x00\x08\x00\x00\x00\x07", 14);
    ASSERT_TRUE(net->sendPacket(bytes.data(), static_cast<uint16_t>(bytes.size())));
    ASSERT_EQ(pumpPackets(2), 2u);
    EXPECT_EQ(record->packets()[0].body, "ab");
    EXPECT_EQ(record->packets()[1].id, 9);
    EXPECT_EQ(record->packets()[1].body, std::string("\x00\x00\x00\x07", 4));
}

TEST_P(NetworkTest, HalfPacketWaitsForItsRest) {
    // Three packets and half of a fourth in one write; the rest 300 ms later.
    connectTo("split 3 10 20 300");
    ASSERT_EQ(pumpPackets(3), 3u);
    pumpFor(*net, 100);
    EXPECT_EQ(record->packets().size(), 3u) << "the half packet must not be dispatched";
    ASSERT_EQ(pumpPackets(4), 4u);
    for (const Event& e : record->packets()) EXPECT_EQ(e.body, std::string(20, 'x'));
}

TEST_P(NetworkTest, SixtyWaitingPacketsGiveFiftyThenTen) {
    // The burst comes once the connection is established; the test waits until it has surely
    // arrived, so that all 60 are waiting when the updates start.
    connectTo("wait 100; burst 60 10 16");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<size_t> perUpdate;
    for (int i = 0; i < 100 && record->packets().size() < 60; ++i) {
        size_t got = updateOnce();
        if (got || !perUpdate.empty()) perUpdate.push_back(got);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(perUpdate.size(), 2u);
    EXPECT_EQ(perUpdate[0], 50u);
    EXPECT_EQ(perUpdate[1], 10u);
    // Order and content survive: each body starts with its sequence number.
    auto packets = record->packets();
    for (uint32_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(gx::readBE32(reinterpret_cast<const unsigned char*>(packets[i].body.data())), i);
    }
}

TEST_P(NetworkTest, FramePacketLimitIsAdjustable) {
    net->setFramePacket(7);
    connectTo("wait 100; burst 20 10 4");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    size_t first = 0;
    for (int i = 0; i < 100 && first == 0; ++i) {
        first = updateOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(first, 7u);
}

TEST_P(NetworkTest, ZeroLengthBodyIsDispatchedAtOnce) {
    // The only packet: 7 bytes, nothing after it.
    connectTo("send 12");
    ASSERT_EQ(pumpPackets(1), 1u);
    EXPECT_EQ(record->packets()[0].id, 12);
    EXPECT_EQ(record->packets()[0].body, "");
}

TEST_P(NetworkTest, CompressionFlagIsPassedOnWithTheRawBody) {
    connectTo("zsend 21 hello compressed world");
    ASSERT_EQ(pumpPackets(1), 1u);
    const Event e = record->packets()[0];
    EXPECT_TRUE(e.flag);
    EXPECT_EQ(e.body, gamecore_server::compressBody("hello compressed world"));
}

TEST_P(NetworkTest, LargestPacketThatFitsIsDeliveredWhole) {
    connectTo("burst 1 30 200000; send 31 after");
    ASSERT_EQ(pumpPackets(2), 2u);
    EXPECT_EQ(record->packets()[0].body.size(), 200000u);
    EXPECT_EQ(record->packets()[1].body, "after");
    EXPECT_EQ(record->count(Event::Disconnect), 0);
}

// More than the receive buffers hold, faster than 50 packets per update take it away: the
// stream is delivered whole and in order over many updates, and the connection stays open.
TEST_P(NetworkTest, BurstLargerThanTheBuffersArrivesWhole) {
    const struct {
        const char* commands;
        size_t packets;
        size_t size;
    } cases[] = {
        {"burst 400 10 2000", 400, 2000},       // 800 KB of small packets
        {"burst 4 30 200000", 4, 200000},       // big packets, each arriving over several reads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        SetUp();
        connectTo(std::string(c.commands) + "; send 99 end");
        ASSERT_EQ(pumpPackets(c.packets + 1, 20000), c.packets + 1);
        auto packets = record->packets();
        for (uint32_t i = 0; i < c.packets; ++i) {
            ASSERT_EQ(packets[i].body.size(), c.size);
            EXPECT_EQ(gx::readBE32(reinterpret_cast<const unsigned char*>(packets[i].body.data())), i);
        }
        EXPECT_EQ(packets.back().body, "end");
        EXPECT_EQ(record->count(Event::Disconnect), 0);
        net.reset();
        server.reset();
    }
}

struct MalformedCase {
    const char* name;
    const char* commands;
    const char* logLine;
};

// A header whose length is below 7 would never advance; one beyond the receive buffer can never
// complete. Both are protocol errors: logged, disconnected, nothing dispatched from them.
TEST_P(NetworkTest, MalformedHeadersDisconnect) {
    const MalformedCase cases[] = {
        {"length 0", "send 1 ok; badlen 0", "[net]----------packet length error---------- 0"},
        {"length 6", "send 1 ok; badlen 6", "[net]----------packet length error---------- 6"},
        // Only the header of a 1 MiB packet: waiting for its body would stall the connection.
        {"1 MiB, header only", "send 1 ok; rawhex 00100000000100",
         "[net]----------packet length error---------- 1048576"},
        {"beyond the buffer", "send 1 ok; oversized 300000",
         "[net]----------packet length error---------- 300000"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        connectTo(c.commands);
        ASSERT_TRUE(waitDisconnect());
        ASSERT_EQ(record->packets().size(), 1u);
        EXPECT_EQ(record->packets()[0].body, "ok");
        EXPECT_TRUE(record->logged(c.logLine));
        pumpFor(*net, 50);
        EXPECT_EQ(record->count(Event::Disconnect), 1);
        net.reset();
        server.reset();
    }
}

TEST_P(NetworkTest, PeerCloseReportsDisconnectAfterTheLastPacket) {
    connectTo("send 5 last words; close");
    ASSERT_TRUE(waitDisconnect());
    ASSERT_EQ(record->events.size(), 3u);
    EXPECT_EQ(record->events[1].kind, Event::Recv);
    EXPECT_EQ(record->events[1].body, "last words");
    EXPECT_EQ(record->events[2].kind, Event::Disconnect);
    // An orderly close has no error number; a stale one from an earlier call must not show.
    EXPECT_TRUE(record->logged("socket code onclose------------ 0 ")) << "variant " << GetParam();
    EXPECT_FALSE(net->sendPacket(1, "x", 1));
    pumpFor(*net, 50);
    EXPECT_EQ(record->count(Event::Disconnect), 1);
}

TEST_P(NetworkTest, DisconnectAfterNPacketsDeliversAllNFirst) {
    // More than one update's worth before the close: the rest is still delivered, then the end.
    connectTo("burst 80 10 8", 70);
    ASSERT_TRUE(waitDisconnect());
    EXPECT_EQ(record->packets().size(), 70u);
    EXPECT_EQ(record->events.back().kind, Event::Disconnect);
}

TEST_P(NetworkTest, ManualDisconnectIsReportedByTheNextUpdate) {
    connectTo("");
    net->manualDisconnect();
    EXPECT_FALSE(net->sendPacket(1, "x", 1));
    net->update();
    EXPECT_EQ(record->count(Event::Disconnect), 1);
    pumpFor(*net, 50);
    EXPECT_EQ(record->count(Event::Disconnect), 1);
}

TEST_P(NetworkTest, ManualDisconnectWhileIdleIsReportedToo) {
    net->manualDisconnect();
    net->update();
    EXPECT_EQ(record->count(Event::Disconnect), 1);
}

TEST_P(NetworkTest, DisconnectInsideACallbackStopsTheDispatch) {
    record->onEvent = [&](const Event& e) {
        if (e.kind == Event::Recv && record->packets().size() == 3) net->manualDisconnect();
    };
    connectTo("burst 10 10 4");
    ASSERT_TRUE(waitDisconnect());
    EXPECT_EQ(record->packets().size(), 3u);
}

// Scripts pump and retry from inside their callbacks: a nested update does nothing, and a new
// attempt started from the failed attempt's report goes through.
TEST_P(NetworkTest, CallbacksMayUpdateAndReconnect) {
    server = startServer("burst 10 10 4");
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);   // bound, not listening: refused
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
    record->onEvent = [&](const Event& e) {
        if (e.kind == Event::Connect && !e.flag) {
            // A generous limit: on a loaded machine the attempt's thread may wait long for a core.
            const int limitMs = 10000 * gx::test::timeoutScale();
            EXPECT_TRUE(net->connect("127.0.0.1", server->port(), limitMs));
        }
        if (e.kind == Event::Recv) net->update();
    };
    ASSERT_TRUE(net->connect("127.0.0.1", ntohs(a.sin_port), 2000));
    ASSERT_EQ(pumpPackets(10), 10u);
    ASSERT_EQ(record->events[0].kind, Event::Connect);
    EXPECT_FALSE(record->events[0].flag);
    EXPECT_TRUE(record->events[1].flag);
    auto packets = record->packets();
    for (uint32_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(gx::readBE32(reinterpret_cast<const unsigned char*>(packets[i].body.data())), i);
    }
    ::close(holder);
}

TEST_P(NetworkTest, ReconnectsAfterADisconnect) {
    connectTo("send 1 one");
    ASSERT_EQ(pumpPackets(1), 1u);
    net->manualDisconnect();
    ASSERT_TRUE(waitDisconnect());
    ASSERT_TRUE(net->connect("127.0.0.1", server->port(), 2000));
    ASSERT_TRUE(pumpUntil(*net, [&] { return record->count(Event::Connect) == 2; }));
    ASSERT_EQ(pumpPackets(2), 2u);
    EXPECT_EQ(record->events[3].kind, Event::Connect);
    EXPECT_TRUE(record->events[3].flag);
    EXPECT_EQ(server->connections(), 2);
}

TEST_P(NetworkTest, SendBufferOverflowDisconnects) {
    connectTo("");
    // Nothing is written before the next update, so the 64 KiB fill up right here.
    std::string body(1000, 'q');
    int accepted = 0;
    while (net->sendPacket(3, body.data(), static_cast<uint16_t>(body.size()))) ++accepted;
    EXPECT_EQ(accepted, 65536 / 1004);
    EXPECT_TRUE(record->logged("[net]----------send buffer overflow----------"));
    EXPECT_FALSE(net->sendPacket(3, "x", 1));
    ASSERT_TRUE(waitDisconnect(1000));
}

TEST_P(NetworkTest, BodyTooLongForTheLengthFieldIsRefused) {
    connectTo("");
    std::string body(65533, 'q');
    EXPECT_FALSE(net->sendPacket(3, body.data(), static_cast<uint16_t>(body.size())));
    EXPECT_TRUE(record->logged("[net]----------packet too long----------"));
    EXPECT_TRUE(net->sendPacket(3, body.data(), 65531));   // the longest that fits
    ASSERT_EQ(pumpPackets(1), 1u);
    EXPECT_EQ(record->packets()[0].body.size(), 65531u);
}

TEST_P(NetworkTest, SendWithoutConnectionQueuesNothing) {
    EXPECT_FALSE(net->sendPacket(3, "x", 1));
    EXPECT_FALSE(net->sendPacket("\x00\x05\x00\x03x", 5));
}

TEST_P(NetworkTest, FailedAttemptsReportFalse) {
    // Refused: a port that is bound but not listening. Unresolvable: a name with characters no
    // host name has, which the resolver rejects without asking a name server.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
    const std::string tooLong(46, 'h');   // one more than the host field holds
    struct Case {
        const char* host;
        uint16_t port;
        const char* logLine;
    } cases[] = {
        {"127.0.0.1", ntohs(a.sin_port), nullptr},
        {"bad host!", 80, "[net]----------getaddrinfo error----------"},
        {tooLong.c_str(), 80, "[net]----------host name too long----------"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SetUp();
        ASSERT_TRUE(net->connect(c.host, c.port, 2000));
        ASSERT_TRUE(pumpUntil(*net, [&] { return record->count(Event::Connect) == 1; }));
        EXPECT_FALSE(record->events[0].flag);
        if (c.logLine) {
            EXPECT_TRUE(record->logged(c.logLine));
        }
        pumpFor(*net, 20);
        EXPECT_EQ(record->events.size(), 1u) << "a failed attempt reports nothing else";
    }
    ::close(holder);
}

TEST_P(NetworkTest, ConnectsOverIPv6Loopback) {
    server = startServer("send 6 over six", "::1");
    ASSERT_TRUE(net->connect("::1", server->port(), 2000));
    ASSERT_TRUE(pumpUntil(*net, [&] { return record->count(Event::Connect) == 1; }));
    ASSERT_TRUE(record->events[0].flag);
    ASSERT_EQ(pumpPackets(1), 1u);
    EXPECT_EQ(record->packets()[0].body, "over six");
}

TEST_P(NetworkTest, SecondConnectWhileTheFirstIsInProgressIsRefused) {
    server = startServer();
    ASSERT_TRUE(net->connect("127.0.0.1", server->port(), 2000));
    EXPECT_FALSE(net->connect("127.0.0.1", server->port(), 2000));
    ASSERT_TRUE(pumpUntil(*net, [&] { return record->count(Event::Connect) == 1; }));
    EXPECT_TRUE(record->events[0].flag);
}

TEST_P(NetworkTest, ConnectWhileOpen) {
    connectTo("");
    if (GetParam() != 0) {
        EXPECT_FALSE(net->connect("127.0.0.1", server->port(), 2000));
        return;
    }
    // Network0 takes a new attempt over an open connection: the old one is reported closed first.
    ASSERT_TRUE(net->connect("127.0.0.1", server->port(), 2000));
    ASSERT_TRUE(pumpUntil(*net, [&] { return record->count(Event::Connect) == 2; }));
    ASSERT_EQ(record->events.size(), 3u);
    EXPECT_EQ(record->events[1].kind, Event::Disconnect);
    EXPECT_TRUE(record->events[2].flag);
}

TEST_P(NetworkTest, DisconnectDuringTheAttemptCancelsIt) {
    server = startServer("send 1 unwanted");
    ASSERT_TRUE(net->connect("127.0.0.1", server->port(), 2000));
    net->manualDisconnect();
    ASSERT_TRUE(pumpUntil(*net, [&] { return record->count(Event::Connect) == 1; }));
    pumpFor(*net, 100);
    EXPECT_EQ(record->count(Event::Disconnect), 1);
    EXPECT_EQ(record->packets().size(), 0u);
    // The attempt may already have been published when the disconnect came; either way nothing
    // of the connection reaches the callback and a new attempt is accepted.
    EXPECT_TRUE(net->connect("127.0.0.1", server->port(), 2000));
}

TEST_P(NetworkTest, DestroyingReportsNothing) {
    connectTo("burst 5 10 4");
    auto* events = &record->events;
    size_t before = events->size();
    net.reset();
    EXPECT_EQ(events->size(), before);
    // And right after starting an attempt.
    SetUp();
    ASSERT_TRUE(net->connect("127.0.0.1", server->port(), 2000));
    net.reset();
    EXPECT_TRUE(record->events.empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, NetworkTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return variantName(info.param); });

// Network1 hands buffers over in the update: what its step received is dispatched by the next one.
TEST(Network1Test, PacketIsDispatchedOneUpdateAfterTheStepThatReceivedIt) {
    auto record = std::make_shared<Record>();
    // The packet comes well after the steps of the connecting updates have found nothing.
    auto server = startServer("wait 300; send 8 fresh");
    gx::Network1 net(new RecordingCallback(record));
    ASSERT_TRUE(net.connect("127.0.0.1", server->port(), 2000));
    ASSERT_TRUE(pumpUntil(net, [&] { return record->count(Event::Connect) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));   // the packet waits in the socket
    net.update();   // wakes the step that reads it
    EXPECT_EQ(record->packets().size(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the step has run
    net.update();
    ASSERT_EQ(record->packets().size(), 1u);
    EXPECT_EQ(record->packets()[0].body, "fresh");
}

}  // namespace
