// The sample update server: serves one directory over HTTP on loopback, with byte ranges, and
// accepts form posts. Tests tell it how to misbehave: ignore ranges (200 with the whole file),
// throttle, drop a connection part-way through a body, answer 404, or speak TLS with a
// certificate of their own.
//
//   GET  PATH   the file ROOT/PATH. "Range: bytes=A-[B]" answers 206 with Content-Range (416 when A
//               lies beyond the file); without a range, or when told to ignore ranges, 200 and the
//               whole file. Missing files, directories and paths that would leave ROOT: 404.
//   POST PATH   a multipart or url-encoded form; recorded, and answered 200 with a summary:
//                 post PATH
//                 field NAME=VALUE          one line per text field, by name
//                 file NAME FILENAME SIZE   one line per uploaded file, by name
//
// Every request is recorded (method, path, Range header) for the tests to inspect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gamecore_server {

struct HttpServerOptions {
    std::string host = "127.0.0.1";     // loopback only: 127.0.0.1 or ::1
    uint16_t port = 0;                   // 0 picks a free port
    std::string root = ".";              // the directory served
    bool ignoreRanges = false;           // answer 200 with the whole file whatever the Range says
    size_t throttleBytesPerSecond = 0;   // body bytes per second for GETs; 0 = full speed
    size_t dropAfterBytes = 0;           // close each GET after this many body bytes; 0 = never
    std::set<std::string> notFound;      // paths answered 404 even when the file exists; "*" = all
    std::string recordFile;              // each post's summary is appended here (optional)
    std::string certFile;                // PEM certificate and key: both given means HTTPS
    std::string keyFile;
};

struct HttpRequestRecord {
    std::string method;
    std::string path;
    std::string range;   // the Range header as sent, or empty
};

struct HttpPostRecord {
    struct File {
        std::string filename;
        std::string contentType;
        std::string content;
    };
    std::string path;
    std::map<std::string, std::string> fields;
    std::map<std::string, File> files;
};

class HttpServer {
public:
    explicit HttpServer(HttpServerOptions options);
    ~HttpServer();   // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool start();   // binds and starts serving on its own thread; false (logged) on failure
    void stop();    // ends transfers in progress and joins every thread
    uint16_t port() const;

    std::vector<HttpRequestRecord> requests() const;
    std::vector<HttpPostRecord> posts() const;

    // The summary a post is answered with.
    static std::string summarize(const HttpPostRecord& post);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// `gamecore-server http`: the command-line mode (argv[0] is the mode name).
extern const char kHttpUsage[];
int runHttpMode(int argc, char** argv);

}  // namespace gamecore_server
