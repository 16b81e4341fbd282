// The sample game server: speaks the client's framing on loopback, answers a small login
// exchange for the demo, and plays scripted behaviours for tests (bursts, compressed bodies,
// split packets, disconnects, malformed and oversized frames).
//
// Client to server (2-byte length, 2-byte id, body; big-endian):
//   1 login    body: s user, s password   -> 2: C result (0 ok, 1 refused), I account id, s text
//              (accepted only for a configured account with its password)
//   3 echo     any body                   -> 4: the same body
//   5 command  body: s commands           -> runs the commands on this connection
//   6 zecho    any body                   -> 7: the same body, zlib-compressed (flag 1)
//   8 ping     body: I value              -> 9: I value
// Server to client: 4-byte length, 2-byte id, 1-byte compression flag, body.
//   10 chat    body: C channel, s sender, s text   (the chat command; see --on-login)
//
// Commands, separated by ';' or new lines (also given with --on-connect or --script):
//   send ID [TEXT]          one packet whose body is TEXT
//   chat CHANNEL FROM TEXT  one chat line (packet 10) on CHANNEL (0-255) from FROM saying TEXT
//   sendhex ID HEX          one packet whose body is the HEX bytes
//   zsend ID TEXT           one packet with the body compressed
//   zsendhex ID HEX         the same with the HEX bytes
//   rawhex HEX              the HEX bytes as they are, no framing
//   burst N ID SIZE         N packets of SIZE body bytes (a 4-byte sequence number first), one write
//   split N ID SIZE MS      N packets and half of one more in one write, the rest MS later
//   zbomb ID SIZE           a compressed body that inflates to SIZE bytes
//   zcorrupt ID             the compression flag over bytes that are not a zlib stream
//   oversized TOTAL         a header announcing TOTAL bytes, then filler until TOTAL or a failure
//   badlen TOTAL            a header announcing TOTAL (< 7) bytes, then 8 filler bytes
//   hold / release          collect what follows into one write
//   limit N                 close after N more packets
//   wait MS                 pause
//   close                   close the connection
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gamecore_server {

struct GameServerOptions {
    std::string host = "127.0.0.1";   // loopback only: 127.0.0.1 or ::1
    uint16_t port = 0;                 // 0 picks a free port
    std::string onConnect;             // commands run for every new connection
    std::string onLogin;               // commands run on a connection once its login is accepted
    int disconnectAfter = -1;          // close each connection after N packets (-1: never)
    // USER:PASSWORD pairs that may log in (--account). Empty means the sample accounts below.
    std::vector<std::string> accounts;
};

// The accounts of the sample server when none are configured: the demo's and the tests'.
extern const char* const kSampleAccounts[2];

// One zlib stream of `body` (the level zlib calls default).
std::string compressBody(const std::string& body);
// The body of a chat line (packet 10).
std::string chatBody(uint8_t channel, const std::string& from, const std::string& text);
// The server-to-client frame of one packet.
std::string serverFrame(uint16_t id, const std::string& body, bool compressed = false);

class GameServer {
public:
    explicit GameServer(GameServerOptions options);
    ~GameServer();   // stops
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    bool start();            // binds, listens and starts accepting; false (logged) on failure
    void stop();             // closes every connection and joins every thread
    uint16_t port() const { return port_; }
    int connections() const { return accepted_; }   // accepted so far
    bool acceptsLogin(const std::string& user, const std::string& password) const;

private:
    struct Session;
    void acceptLoop();
    void runSession(Session* session);

    GameServerOptions options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::mutex sessionsMutex_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

}  // namespace gamecore_server
