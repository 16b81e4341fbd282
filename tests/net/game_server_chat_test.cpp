// The game server's chat lines, seen from a plain socket client: the lines its --on-login
// commands send once a login is accepted (and only then), the chat command sent by a client,
// and chat commands that lack a part, which send nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/game_server.h"

namespace {

struct Packet {
    unsigned id = 0;
    std::string body;
};

std::string field(const std::string& text) {
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size())} + text;
}

// A blocking client with a receive timeout, speaking the client's framing.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }

    void send(unsigned id, const std::string& body) {
        const size_t total = body.size() + 4;
        std::string frame{static_cast<char>(total >> 8), static_cast<char>(total), static_cast<char>(id >> 8),
                          static_cast<char>(id)};
        frame += body;
        ASSERT_EQ(::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
    }
    // The next packet, or false when none comes within the timeout.
    bool receive(Packet& out) {
        std::string head;
        if (!read(7, head)) return false;
        const auto* h = reinterpret_cast<const unsigned char*>(head.data());
        const uint32_t total = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        out.id = unsigned(h[4]) << 8 | h[5];
        return total >= 7 && read(total - 7, out.body);
    }

private:
    bool read(size_t n, std::string& out) {
        out.clear();
        char chunk[4096];
        while (out.size() < n) {
            const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, n - out.size()), 0);
            if (got <= 0) return false;
            out.append(chunk, size_t(got));
        }
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
};

std::unique_ptr<gamecore_server::GameServer> serverWithChat(const std::string& onLogin) {
    gamecore_server::GameServerOptions options;
    options.onLogin = onLogin;
    auto server = std::make_unique<gamecore_server::GameServer>(options);
    EXPECT_TRUE(server->start());
    return server;
}

TEST(GameServerChat, LinesFollowAnAcceptedLoginInOrder) {
    auto server = serverWithChat("chat 0 system Welcome to the meadow; chat 3 ada wolves by the pond!");
    RawClient client(server->port());
    ASSERT_TRUE(client.connected());
    client.send(1, field("demo") + field("demo"));
    Packet p;
    ASSERT_TRUE(client.receive(p));
    EXPECT_EQ(p.id, 2u);
    ASSERT_TRUE(client.receive(p));
    EXPECT_EQ(p.id, 10u);
    EXPECT_EQ(p.body, std::string(1, '\0') + field("system") + field("Welcome to the meadow"));
    ASSERT_TRUE(client.receive(p));
    EXPECT_EQ(p.body, std::string(1, '\3') + field("ada") + field("wolves by the pond!"));
    EXPECT_EQ(p.body, gamecore_server::chatBody(3, "ada", "wolves by the pond!"));
}

TEST(GameServerChat, ARefusedLoginGetsNoLines) {
    auto server = serverWithChat("chat 0 system Welcome");
    RawClient client(server->port());
    ASSERT_TRUE(client.connected());
    client.send(1, field("demo") + field("wrong"));
    client.send(8, std::string("\0\0\0\x2a", 4));   // a ping after it: its answer is the next packet
    Packet p;
    ASSERT_TRUE(client.receive(p));
    EXPECT_EQ(p.id, 2u);
    EXPECT_EQ(p.body[0], '\1');
    ASSERT_TRUE(client.receive(p));
    EXPECT_EQ(p.id, 9u);
}

TEST(GameServerChat, IncompleteChatCommandsSendNothing) {
    auto server = serverWithChat("");
    RawClient client(server->port());
    ASSERT_TRUE(client.connected());
    // Through the command packet: four broken lines, then one good one.
    const char* commands = "chat; chat 1; chat 1 ada; chat 300 ada too big; chat x ada hi; chat 2 bob hello there";
    client.send(5, field(commands));
    Packet p;
    ASSERT_TRUE(client.receive(p));
    EXPECT_EQ(p.id, 10u);
    EXPECT_EQ(p.body, gamecore_server::chatBody(2, "bob", "hello there"));
    client.send(8, std::string("\0\0\0\x07", 4));
    ASSERT_TRUE(client.receive(p));
    EXPECT_EQ(p.id, 9u) << "only the good line was sent";
}

}  // namespace
