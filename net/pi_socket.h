// A thin layer over the BSD socket calls, plus connecting with a time-out. Stateless and
// reentrant: the connection variants call it from their connect and I/O threads. A socket is a
// plain descriptor; -1 means "no socket".
#pragma once

#include <cstddef>
#include <cstdint>

struct addrinfo;
struct sockaddr;

namespace gx {

class PISocket {
public:
    // Ignores SIGPIPE for the process so that writing to a closed connection fails with an
    // error instead of ending the process. Always 0.
    static int Startup();
    static int Cleanup();   // nothing to undo; 0

    static int Socket(int family, int type, int protocol);
    static int Close(int fd);    // a negative descriptor is ignored (0)
    // Shuts the connection down both ways without releasing the descriptor: wakes a thread
    // blocked in Recv or Send on it. A negative descriptor is ignored (0).
    static int Close2(int fd);
    static int Connect(int fd, const sockaddr* address, unsigned length);
    static long Send(int fd, const void* data, size_t length, int flags);   // bytes, or -1
    static long Recv(int fd, void* buffer, size_t length, int flags);       // bytes, 0 on close, -1
    static int Errno();   // the calling thread's last error number
    static int Ioctl(int fd, unsigned long request, int argument);
    static int GetSockopt(int fd, int level, int option, void* value, unsigned* length);

    // Creates a socket for the first entry of `list` that allows one, connects it without
    // blocking and waits at most `timeoutMs` for the connection. Returns the connected,
    // non-blocking descriptor, or -1 (the socket closed). Later entries are not tried.
    static int Connect(const addrinfo* list, uint32_t timeoutMs);

    // Resolves `host` and the decimal `port` (IPv4 and IPv6 alike), connects as above and sets
    // TCP_NODELAY and a 256 KiB receive buffer. -1 on failure; `resolveFailed` tells the caller
    // that the name did not resolve (it logs that case).
    static int OpenConnection(const char* host, const char* port, uint32_t timeoutMs,
                              bool* resolveFailed);

    static bool WouldBlock(int error);   // EAGAIN / EWOULDBLOCK: try again later
};

}  // namespace gx
