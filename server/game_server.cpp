/*
 * Runs a small TCP game server on the loopback interface whose behaviour is steered by text
 * commands. One thread accepts connections and gives each its own session thread, which cuts the
 * incoming stream into packets, answers them and runs commands taken from the options or sent by
 * the client. Commands can send normal, compressed, delayed or deliberately malformed data. The
 * two directions frame differently: packets to the client have a 7-byte header, packets from it a
 * 4-byte one. The stop flag is polled by all these threads, and the session list is guarded by a
 * mutex.
 */
#include "server/game_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <zlib.h>

namespace gamecore_server {

namespace {

constexpr int kPollMs = 50;   // how often idle threads look at the stop flag
constexpr uint16_t kChatPacket = 10;

// Big-endian, high byte first. Bits above the low 16 are dropped by the casts, which put32 relies
// on when it hands over its halves: 3000 comes out of put32 as 00 00 0B B8.
void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// The caller must have made sure that two bytes are there. Reading them as unsigned keeps a byte
// such as 0xFF from turning negative.
uint32_t get16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }

// The codec's 's' field.
void putString(std::string& out, const std::string& text) {
    // The length prefix has two bytes, so a text may be at most 65535 bytes long; run checks this
    // for chat lines before it builds the body.
    put16(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Moves the position on only when a whole field was read, so consecutive calls read consecutive
// fields and a failure leaves both outputs as they were. For the bytes 00 02 68 69 at position 0,
// n is 2, the text is "hi" and the position becomes 4. A zero length is a valid, empty field.
bool takeString(const std::string& body, size_t& at, std::string& out) {
    if (body.size() < at + 2) return false;
    size_t n = get16(reinterpret_cast<const unsigned char*>(body.data() + at));
    if (body.size() < at + 2 + n) return false;
    out.assign(body, at + 2, n);
    at += 2 + n;
    return true;
}

std::string hexBytes(const std::string& hex) {
    std::string out;
    // Takes the digits in pairs and ignores a last single one: "0aff1" gives the two bytes 0A and
    // FF.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Empty pieces are kept, so "a;;b" gives "a", "" and "b"; run returns quietly on the blank one.
// There is no escape, so a text inside a command cannot contain a semicolon or a line break.
std::vector<std::string> splitCommands(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == ';' || c == '\n') {
            out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    out.push_back(current);
    return out;
}

}  // namespace

std::string compressBody(const std::string& body) {
    // compressBound gives the worst-case size, so the output buffer cannot be too small. The
    // compress call then replaces length with the size really used, and the string is cut to it.
    uLongf length = compressBound(static_cast<uLong>(body.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(body.data()),
             static_cast<uLong>(body.size()));
    out.resize(length);
    return out;
}

// One channel byte, then two length-prefixed strings. Channel 1, "ada" and "hi" take 1 + 5 + 4 =
// 10 bytes.
std::string chatBody(uint8_t channel, const std::string& from, const std::string& text) {
    std::string body(1, static_cast<char>(channel));
    putString(body, from);
    putString(body, text);
    return body;
}

std::string serverFrame(uint16_t id, const std::string& body, bool compressed) {
    std::string out;
    // The length counts the whole frame, itself included: 4 bytes of length, 2 of id and 1 flag
    // byte make the 7. A 3-byte body is announced as 10. The flag only labels the body; the caller
    // has to compress it beforehand.
    put32(out, static_cast<uint32_t>(body.size() + 7));
    put16(out, id);
    out.push_back(compressed ? 1 : 0);
    out += body;
    return out;
}

// State of one connection. The accept thread fills in server and fd before the session thread
// starts; after that the session thread alone works with the sending state. The done flag crosses
// between the two threads and is therefore atomic.
struct GameServer::Session {
    const GameServer* server = nullptr;
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    // False means that nothing more is sent. The descriptor itself stays valid until runSession
    // ends and closes it.
    bool open = true;
    bool holding = false;
    std::string held;
    int packetsLeft = -1;   // close after this many more packets (-1: no limit)

    // Writes everything or marks the session closed.
    void write(const std::string& bytes) {
        size_t sent = 0;
        while (open && sent < bytes.size()) {
            // A send may take only part of the bytes, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
            // would end the process.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // This also covers the send timeout set in acceptLoop: a client that takes no data
                // for that long loses its session.
                open = false;
            }
        }
    }
    void output(const std::string& bytes) {
        if (holding) {
            held += bytes;
        } else {
            write(bytes);
        }
    }
    void packet(uint16_t id, const std::string& body, bool compressed = false) {
        // Once the limit is used up nothing more goes out, while -1 is neither counted down nor
        // equal to 0. After "limit 2" the first packet leaves 1, and the second leaves 0 and
        // closes the connection.
        if (!open || packetsLeft == 0) return;
        output(serverFrame(id, body, compressed));
        if (packetsLeft > 0 && --packetsLeft == 0) close();
    }
    // A graceful close: what was written still arrives, then the end of the stream. The read
    // side stays open until the client closes too, so unread client bytes never turn the close
    // into a reset that could cost the client the last packets.
    void close() {
        // Held bytes are written before the shutdown, so a close or a reached limit during a hold
        // does not lose them.
        if (holding) {
            holding = false;
            write(held);
            held.clear();
        }
        if (open) ::shutdown(fd, SHUT_WR);
        open = false;
    }
    void run(const std::string& command);
    void runAll(const std::string& commands) {
        for (const std::string& c : splitCommands(commands)) {
            if (open) run(c);
        }
    }
    void handle(uint16_t id, const std::string& body);
};

// Each branch reads its arguments as part of its condition. A known verb with a missing or
// malformed number therefore fails its own branch, matches no other and ends in the
// unknown-command message.
void GameServer::Session::run(const std::string& command) {
    std::istringstream in(command);
    std::string verb;
    if (!(in >> verb)) return;
    unsigned id = 0, n = 0, size = 0, ms = 0, total = 0;
    if (verb == "send" && in >> id) {
        std::string text;
        // Skips the blanks before the text but keeps those inside and after it, so "send 4   a b"
        // sends "a b".
        std::getline(in >> std::ws, text);
        packet(static_cast<uint16_t>(id), text);
    } else if (verb == "chat" && in >> id && id <= 255) {
        std::string from, text;
        in >> from;
        std::getline(in >> std::ws, text);
        if (from.empty() || text.empty() || from.size() > 0xFFFF || text.size() > 0xFFFF) {
            std::fprintf(stderr, "game: a chat line needs a channel, a sender and a text: '%s'\n", command.c_str());
            return;
        }
        packet(kChatPacket, chatBody(static_cast<uint8_t>(id), from, text));
    } else if (verb == "sendhex" && in >> id) {
        std::string hex;
        in >> hex;
        packet(static_cast<uint16_t>(id), hexBytes(hex));
    } else if (verb == "rawhex") {
        std::string hex;
        in >> hex;
        output(hexBytes(hex));
    } else if (verb == "zsendhex" && in >> id) {
        std::string hex;
        in >> hex;
        packet(static_cast<uint16_t>(id), compressBody(hexBytes(hex)), true);
    } else if (verb == "zsend" && in >> id) {
        std::string text;
        std::getline(in >> std::ws, text);
        packet(static_cast<uint16_t>(id), compressBody(text), true);
    } else if (verb == "burst" && in >> n >> id >> size) {
        // A burst inside an outer hold only adds to it, and the later release sends everything.
        // Otherwise the frames are collected here and go out together at the end.
        bool wasHolding = holding;
        holding = true;
        for (unsigned i = 0; i < n; ++i) {
            std::string body(size, static_cast<char>('a' + i % 26));
            // The first four bytes carry the packet's number, which lets the receiver check order
            // and completeness. Bodies shorter than that hold only the repeated letter.
            if (size >= 4) {
                std::string seq;
                put32(seq, i);
                body.replace(0, 4, seq);
            }
            packet(static_cast<uint16_t>(id), body);
        }
        if (!wasHolding) run("release");
    } else if (verb == "split" && in >> n >> id >> size >> ms) {
        std::string bytes;
        // The loop runs up to and including n, giving n whole frames and one more to be cut.
        for (unsigned i = 0; i <= n; ++i) bytes += serverFrame(static_cast<uint16_t>(id), std::string(size, 'x'));
        // Cuts inside the last frame. With n = 1 and size = 13 there are two 20-byte frames; (13 +
        // 7) / 2 is 10, so the first write has 30 bytes and the last 10 follow after the pause.
        // These writes go past both the hold and the packet limit.
        size_t cut = bytes.size() - (size + 7) / 2;
        write(bytes.substr(0, cut));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        write(bytes.substr(cut));
    } else if (verb == "zbomb" && in >> id >> size) {
        packet(static_cast<uint16_t>(id), compressBody(std::string(size, '\0')), true);
    } else if (verb == "zcorrupt" && in >> id) {
        packet(static_cast<uint16_t>(id), "this is not a zlib stream", true);
    } else if (verb == "oversized" && in >> total) {
        std::string header;
        put32(header, total);
        put16(header, 1);
        header.push_back(0);
        write(header);
        const std::string filler(8192, 'o');
        // Starts at 7 because the header already written counts towards the announced total. The
        // loop also ends when a write fails and closes the session.
        for (size_t sent = 7; open && sent < total; sent += filler.size()) write(filler);
    } else if (verb == "badlen" && in >> total) {
        std::string bytes;
        put32(bytes, total);
        // Eight bytes follow whatever length was announced, so a total of 2, for instance, is less
        // than the header it belongs to.
        bytes += std::string(8, 'z');
        output(bytes);
    } else if (verb == "hold") {
        holding = true;
    } else if (verb == "release") {
        holding = false;
        write(held);
        held.clear();
    } else if (verb == "limit" && in >> n) {
        packetsLeft = static_cast<int>(n);
        // The countdown in packet closes only when it reaches 0 from above, so a limit of 0 has to
        // close here.
        if (n == 0) close();
    } else if (verb == "wait" && in >> ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (verb == "close") {
        close();
    } else {
        std::fprintf(stderr, "game: unknown command '%s'\n", command.c_str());
    }
}

void GameServer::Session::handle(uint16_t id, const std::string& body) {
    switch (id) {
        case 1: {
            size_t at = 0;
            std::string user, password;
            // The order matters: the password starts where the user name ended. A truncated body
            // or an empty name is answered with a refusal, not ignored.
            bool ok = takeString(body, at, user) && takeString(body, at, password) && !user.empty() &&
                      server->acceptsLogin(user, password);
            std::string reply;
            reply.push_back(ok ? 0 : 1);
            // The number after the status byte is 1000 plus the length of the name, so "ada" gets
            // 1003; a refusal carries 0.
            put32(reply, ok ? static_cast<uint32_t>(1000 + user.size()) : 0);
            putString(reply, ok ? "welcome " + user : "login refused");
            std::fprintf(stderr, "game: login '%s' %s\n", user.c_str(), ok ? "accepted" : "refused");
            packet(2, reply);
            // Runs after the reply has been queued, so the client sees the login answer before
            // anything these commands send.
            if (ok) runAll(server->options_.onLogin);
            break;
        }
        case 3: packet(4, body); break;
        case 5: {
            size_t at = 0;
            std::string commands;
            if (takeString(body, at, commands)) runAll(commands);
            break;
        }
        case 6: packet(7, compressBody(body), true); break;
        // A body shorter than four bytes comes back whole, since substr stops at the end.
        case 8: packet(9, body.substr(0, 4)); break;
        default: std::fprintf(stderr, "game: packet %u ignored\n", id); break;
    }
}

const char* const kSampleAccounts[2] = {"demo:demo", "ada:secret"};

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)) {
    // An empty list stands for the sample accounts, so it cannot be used to refuse every login.
    if (options_.accounts.empty()) options_.accounts.assign(std::begin(kSampleAccounts), std::end(kSampleAccounts));
}

bool GameServer::acceptsLogin(const std::string& user, const std::string& password) const {
    const std::string account = user + ":" + password;
    for (const std::string& allowed : options_.accounts) {
        if (allowed == account) return true;
    }
    return false;
}

GameServer::~GameServer() { stop(); }

bool GameServer::start() {
    const bool v6 = options_.host == "::1";
    // The host is compared as text, so "localhost" is refused like any other name.
    if (!v6 && options_.host != "127.0.0.1") {
        std::fprintf(stderr, "game: only loopback addresses are served (127.0.0.1 or ::1)\n");
        return false;
    }
    listenFd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) return false;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(options_.port);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(options_.port);
        length = sizeof *a;
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Printed before the descriptor is closed, because closing could change errno.
        std::fprintf(stderr, "game: cannot listen on %s:%u: %s\n", options_.host.c_str(), options_.port,
                     std::strerror(errno));
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Read back from the socket and not from the options: with port 0 the system picks a free one,
    // and this is where it becomes known.
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void GameServer::stop() {
    // The order matters. Once the accept thread is joined no session can be added, so the loop
    // below sees them all. The session threads do not take the mutex, so joining them while
    // holding it cannot deadlock. A second call finds nothing left to join or close.
    stopping_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    for (auto& s : sessions_) {
        if (s->thread.joinable()) s->thread.join();
    }
    sessions_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void GameServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A client that stops reading must not block a session (and stop()) for ever.
        timeval sendTimeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        ++accepted_;
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        // Finished sessions are reaped here so a long run does not collect threads.
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            // The thread must be joined before the erase, because destroying a joinable
            // std::thread ends the process.
            if ((*it)->done) {
                (*it)->thread.join();
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
        // Each session is allocated on its own, so the pointer given to its thread stays valid
        // when the list grows or other entries are removed.
        sessions_.push_back(std::make_unique<Session>());
        Session* session = sessions_.back().get();
        session->server = this;
        session->fd = fd;
        session->thread = std::thread([this, session] { runSession(session); });
    }
}

void GameServer::runSession(Session* s) {
    std::fprintf(stderr, "game: connection %d opened\n", accepted_.load());
    // Set before the connect commands so that their packets count too. With 0 the connection
    // closes at once, and a negative value sets no limit.
    if (options_.disconnectAfter >= 0) s->run("limit " + std::to_string(options_.disconnectAfter));
    s->runAll(options_.onConnect);
    std::string in;
    char chunk[16384];
    while (!stopping_) {
        pollfd p{s->fd, POLLIN, 0};
        int ready = ::poll(&p, 1, kPollMs);
        if (ready <= 0) continue;
        ssize_t n = ::recv(s->fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        // The bytes are still received, then dropped, so the loop can reach the end of the
        // client's stream.
        if (!s->open) continue;   // closed on this side: wait for the client's close
        in.append(chunk, static_cast<size_t>(n));
        while (in.size() >= 4) {
            const auto* head = reinterpret_cast<const unsigned char*>(in.data());
            // The client's length counts its own two bytes and the two of the id. For 00 06 00 03
            // 68 69 the total is 6, the id 3 and the body "hi". An incomplete packet stays in the
            // buffer until more bytes arrive.
            uint32_t total = get16(head);
            if (total < 4) {   // cannot advance: a broken client
                std::fprintf(stderr, "game: bad packet length %u, closing\n", total);
                s->close();
                break;
            }
            if (in.size() < total) break;
            s->handle(static_cast<uint16_t>(get16(head + 2)), in.substr(4, total - 4));
            in.erase(0, total);
            if (!s->open) break;
        }
    }
    ::close(s->fd);
    s->open = false;
    std::fprintf(stderr, "game: connection closed\n");
    // Comes last because the accept loop joins this thread as soon as it sees the flag, holding
    // the session mutex while it waits.
    s->done = true;
}

}  // namespace gamecore_server
