// The socket layer: connecting with a time-out to real loopback listeners.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "net/pi_socket.h"
#include "../support/time_scale.h"

using gx::PISocket;

namespace {

// A loopback socket bound to a free port; listening unless asked not to.
struct Listener {
    explicit Listener(int family, bool listening = true) {
        fd = ::socket(family, SOCK_STREAM, 0);
        // Zeroing the storage leaves the port at 0, which makes bind pick a free one. The type is
        // large enough for either family's address, so one buffer serves both bind and
        // getsockname.
        sockaddr_storage s{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&s);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&s);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        }
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&s), length), 0);
        if (listening) {
            // Nothing here calls accept: the kernel completes handshakes by itself and holds up to
            // about 4 connections in the backlog, so a client connects without a server thread.
            EXPECT_EQ(::listen(fd, 4), 0);
        }
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
        // Only after bind is the chosen port known. getsockname stores it in network byte order,
        // in a field that depends on the family.
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    }
    ~Listener() { ::close(fd); }
    std::string portText() const { return std::to_string(port); }
    int fd;
    uint16_t port;
};

int openTo(const char* host, const std::string& port, uint32_t timeoutMs, bool* resolveFailed) {
    return PISocket::OpenConnection(host, port.c_str(), timeoutMs, resolveFailed);
}

TEST(PISocketTest, ConnectsNonBlockingWithNoDelay) {
    Listener listener(AF_INET);
    // Starts as the opposite of the expected value, so the check below passes only if the call
    // really wrote the flag.
    bool resolveFailed = true;
    int fd = openTo("127.0.0.1", listener.portText(), 2000, &resolveFailed);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(resolveFailed);
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    int noDelay = 0;
    unsigned length = sizeof noDelay;
    PISocket::GetSockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
    EXPECT_EQ(noDelay, 1);
    // Switching back to blocking, as the blocking variant does.
    EXPECT_EQ(PISocket::Ioctl(fd, FIONBIO, 0), 0);
    EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    char byte = 0;
    // The descriptor is blocking by now and the listener never sends, so without MSG_DONTWAIT this
    // read would hang the test.
    EXPECT_EQ(PISocket::Recv(fd, &byte, 1, MSG_DONTWAIT), -1);
    // The error number has to be read right after the failed call, before another system call can
    // overwrite it.
    EXPECT_TRUE(PISocket::WouldBlock(PISocket::Errno()));
    EXPECT_EQ(PISocket::Close(fd), 0);
}

TEST(PISocketTest, IPv6OnlyHostConnectsWithTheRequestedPort) {
    Listener listener(AF_INET6);
    bool resolveFailed = true;
    int fd = openTo("::1", listener.portText(), 2000, &resolveFailed);
    ASSERT_GE(fd, 0);
    sockaddr_in6 peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(peer.sin6_family, AF_INET6);
    // The peer's port is asked of the kernel, which shows that the port text ended up in the IPv6
    // address that was used.
    EXPECT_EQ(ntohs(peer.sin6_port), listener.port);
    PISocket::Close(fd);
}

TEST(PISocketTest, RefusedConnectionYieldsMinusOne) {
    // Staying bound keeps the port from being given to another process, while the lack of a listen
    // makes the kernel refuse the connection.
    Listener notListening(AF_INET, false);
    bool resolveFailed = true;
    EXPECT_EQ(openTo("127.0.0.1", notListening.portText(), 2000, &resolveFailed), -1);
    EXPECT_FALSE(resolveFailed);
}

TEST(PISocketTest, UnresolvableNameIsReported) {
    // Characters no host name has: rejected by the resolver without asking a name server.
    bool resolveFailed = false;
    EXPECT_EQ(openTo("bad host!", "80", 2000, &resolveFailed), -1);
    // A refused connection also yields -1; only this flag tells the two failures apart.
    EXPECT_TRUE(resolveFailed);
}

TEST(PISocketTest, ZeroTimeOutGivesUpAtOnceOrConnects) {
    Listener listener(AF_INET);
    auto started = std::chrono::steady_clock::now();
    bool resolveFailed = true;
    int fd = openTo("127.0.0.1", listener.portText(), 0, &resolveFailed);
    auto waited = std::chrono::steady_clock::now() - started;
    // On loopback the handshake may already be done; either way the call did not wait.
    if (fd >= 0) PISocket::Close(fd);
    // Wide enough for scheduling delays, yet far below the 2000 ms used as the limit elsewhere.
    EXPECT_LT(waited, gx::test::scaled(std::chrono::milliseconds(500)));
}

TEST(PISocketTest, NegativeDescriptorsAreIgnored) {
    EXPECT_EQ(PISocket::Close(-1), 0);
    EXPECT_EQ(PISocket::Close2(-1), 0);
    EXPECT_EQ(PISocket::Startup(), 0);
    EXPECT_EQ(PISocket::Cleanup(), 0);
}

// With a null list there is no address to try, so the 100 ms limit plays no part in the result.
TEST(PISocketTest, EmptyAddressListYieldsMinusOne) { EXPECT_EQ(PISocket::Connect(nullptr, 100), -1); }

}  // namespace
