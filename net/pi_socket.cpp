#include "net/pi_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gx {
namespace {

constexpr int kReceiveBufferBytes = 0x40000;

// Waits until `fd` is writable or `timeoutMs` has passed. poll rather than select: a descriptor
// number above FD_SETSIZE cannot overrun a descriptor set. Returns the poll result.
int waitWritable(int fd, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLOUT, 0};
        // poll takes an int: a time-out above INT_MAX ms would turn negative (wait for ever), so
        // a longer wait is made of INT_MAX-ms polls until the deadline.
        const int64_t leftMs = std::max<int64_t>(left.count(), 0);
        int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(leftMs, INT_MAX)));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 && leftMs > INT_MAX) continue;
        return r;
    }
}

}  // namespace

int PISocket::Startup() {
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

int PISocket::Cleanup() { return 0; }

int PISocket::Socket(int family, int type, int protocol) { return ::socket(family, type, protocol); }

int PISocket::Close(int fd) { return fd < 0 ? 0 : ::close(fd); }

int PISocket::Close2(int fd) { return fd < 0 ? 0 : ::shutdown(fd, SHUT_RDWR); }

int PISocket::Connect(int fd, const sockaddr* address, unsigned length) {
    return ::connect(fd, address, static_cast<socklen_t>(length));
}

long PISocket::Send(int fd, const void* data, size_t length, int flags) {
    return static_cast<long>(::send(fd, data, length, flags));
}

long PISocket::Recv(int fd, void* buffer, size_t length, int flags) {
    return static_cast<long>(::recv(fd, buffer, length, flags));
}

int PISocket::Errno() { return errno; }

int PISocket::Ioctl(int fd, unsigned long request, int argument) {
    return ::ioctl(fd, request, &argument);
}

int PISocket::GetSockopt(int fd, int level, int option, void* value, unsigned* length) {
    socklen_t len = *length;
    int r = ::getsockopt(fd, level, option, value, &len);
    *length = static_cast<unsigned>(len);
    return r;
}

bool PISocket::WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int PISocket::Connect(const addrinfo* list, uint32_t timeoutMs) {
    const addrinfo* entry = list;
    int fd = -1;
    for (; entry; entry = entry->ai_next) {
        fd = Socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (fd >= 0) break;
    }
    if (fd < 0) return -1;
    if (Ioctl(fd, FIONBIO, 1) != 0) {
        Close(fd);
        return -1;
    }
    // A non-blocking connect normally reports "in progress"; a refusal found at once clears
    // the pending socket error, so it has to be caught here rather than through SO_ERROR.
    if (Connect(fd, entry->ai_addr, entry->ai_addrlen) != 0 && errno != EINPROGRESS &&
        errno != EINTR && !WouldBlock(errno)) {
        Close(fd);
        return -1;
    }
    if (waitWritable(fd, timeoutMs) == 1) {
        int error = -1;
        unsigned length = sizeof error;
        if (GetSockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    }
    Close(fd);
    return -1;
}

int PISocket::OpenConnection(const char* host, const char* port, uint32_t timeoutMs,
                             bool* resolveFailed) {
    *resolveFailed = false;
    addrinfo hints{};
    hints.ai_flags = 0;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, port, &hints, &list) != 0 || !list) {
        if (list) ::freeaddrinfo(list);
        *resolveFailed = true;
        return -1;
    }
    // Some resolvers leave the service out of IPv6 results; set the port and scope explicitly.
    const uint16_t portNumber = htons(static_cast<uint16_t>(std::strtoul(port, nullptr, 10)));
    for (addrinfo* e = list; e; e = e->ai_next) {
        if (e->ai_family != AF_INET6) continue;
        auto* a6 = reinterpret_cast<sockaddr_in6*>(e->ai_addr);
        a6->sin6_port = portNumber;
        a6->sin6_scope_id = 0;
    }
    int fd = Connect(list, timeoutMs);
    ::freeaddrinfo(list);
    if (fd < 0) return -1;
    int one = 1;
    int receiveBytes = kReceiveBufferBytes;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    return fd;
}

}  // namespace gx
