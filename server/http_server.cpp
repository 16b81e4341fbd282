/*
 * Serves the files below one root directory over HTTP or HTTPS on a loopback address and answers
 * form posts with a text summary, with options that slow, cut off or refuse downloads. A GET is
 * recorded, its path resolved inside the root and its Range header parsed, and then the body is
 * read piece by piece as httplib asks for it. Handlers share the options, which stay fixed once
 * listening starts, and the request and post lists, which a mutex guards. The command-line mode
 * fills in the options, starts the server and sleeps until a stop signal arrives.
 */
#include "server/http_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace gamecore_server {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bound for one read, and so for the buffer each download holds.
constexpr size_t kChunkBytes = 256 * 1024;
// Longest sleep between two looks at the stopping flag, so a throttled download notices a stop
// within about this time.
constexpr auto kThrottleSlice = std::chrono::milliseconds(20);

bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "::1"; }

// The file a request path names, only when it stays inside the root once every link is resolved;
// empty otherwise. httplib has already decoded percent escapes in `path`.
std::string resolveInRoot(const std::string& rootReal, const std::string& path) {
    // The path is glued straight onto the root, so it must bring its own slash. An embedded NUL
    // would end the C string early and make realpath look at a different, shorter path.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return "";
    std::string joined = rootReal + path;
    char resolved[PATH_MAX];
    // realpath also fails for names that do not exist, so a missing file ends here.
    if (!realpath(joined.c_str(), resolved)) return "";
    std::string real = resolved;
    // The slash is part of the comparison: with root /srv/www, a link leading to /srv/www2/x is
    // refused although it begins with the same letters. For the root "/" start() leaves rootReal
    // empty, and the prefix is then just "/".
    if (real.compare(0, rootReal.size() + 1, rootReal + "/") != 0) return "";
    struct stat info;
    // Directories, devices and pipes are refused, so the later open() does not wait on a pipe for
    // a writer.
    if (stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
    return real;
}

// One "bytes=A-B", "bytes=A-" or "bytes=-N" range over a file of `size` bytes. False when the
// header is anything else (several ranges, other units, garbage): the whole file is then served,
// as a server may always do.
bool parseRange(const std::string& header, uint64_t size, uint64_t& first, uint64_t& last, bool& satisfiable) {
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0) return false;
    std::string range = header.substr(prefix.size());
    size_t dash = range.find('-');
    if (dash == std::string::npos || range.find(',') != std::string::npos) return false;
    std::string a = range.substr(0, dash), b = range.substr(dash + 1);
    // At most 18 digits fit easily in 64 bits, so std::stoull below cannot throw for overflow, and
    // the empty check keeps it from throwing for lack of digits.
    auto digits = [](const std::string& s) { return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos; };
    // Suffix form, the last N bytes: with size 1000, "bytes=-200" gives 800 to 999, and
    // "bytes=-5000" gives 0 to 999. "bytes=-0" is well formed but cannot be satisfied.
    if (a.empty()) {
        if (!digits(b)) return false;
        uint64_t suffix = std::stoull(b);
        satisfiable = suffix > 0 && size > 0;
        first = suffix >= size ? 0 : size - suffix;
        last = size == 0 ? 0 : size - 1;
        return true;
    }
    if (!digits(a) || (!b.empty() && !digits(b))) return false;
    first = std::stoull(a);
    // Both ends are inclusive and the end is clamped to the file: with size 1000, "bytes=900-" and
    // "bytes=900-5000" both give 900 to 999.
    last = b.empty() ? (size == 0 ? 0 : size - 1) : std::min<uint64_t>(std::stoull(b), size == 0 ? 0 : size - 1);
    if (!b.empty() && std::stoull(b) < first) return false;
    // A start at or past the end is still a valid header, so the result is true with satisfiable
    // false. The caller must test that before computing a length: for "bytes=2000-" over 1000
    // bytes, last is 999 and last - first would wrap.
    satisfiable = first < size;
    return true;
}

// What one GET body needs across the calls of its content provider.
struct BodyState {
    // Owned by this object; -1 until serveFile() opens the file.
    int fd = -1;
    // Position in the file of the first body byte; nonzero for a range that starts later.
    uint64_t fileOffset = 0;
    // Body bytes read so far. Read position, throttle and drop limit all derive from it.
    uint64_t sent = 0;
    // Zero point of the throttle, taken when serveFile() creates the state.
    Clock::time_point start = Clock::now();
    std::vector<char> buffer;
    // Runs when the last shared_ptr goes, whether the body was finished or abandoned. Share the
    // state by pointer only, since a copy would close the same descriptor again.
    ~BodyState() {
        if (fd >= 0) close(fd);
    }
};

// Leaves the set filled for the caller, who passes the same set to sigwait.
void blockStopSignals(sigset_t& signals) {
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

// The handlers and the listening thread hold references to this object, so it must outlive the
// thread; the HttpServer destructor ensures that by calling stop() first.
struct HttpServer::Impl {
    HttpServerOptions options;
    std::string rootReal;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    // Set by stop() and polled by provide(), possibly on several threads at once.
    std::atomic<bool> stopping{false};
    // Set when listening returns, so start() does not wait forever for a server that ended before
    // it was seen running.
    std::atomic<bool> listenEnded{false};
    // Guards requests and posts, and also the appending to the record file.
    mutable std::mutex mutex;
    std::vector<HttpRequestRecord> requests;
    std::vector<HttpPostRecord> posts;

    void record(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back({req.method, req.path, req.get_header_value("Range")});
    }

    // Entries are compared with the whole decoded path, so they need their leading slash; "*"
    // matches every path.
    bool answersNotFound(const std::string& path) const {
        return options.notFound.count("*") > 0 || options.notFound.count(path) > 0;
    }

    void serveFile(const httplib::Request& req, httplib::Response& res);
    bool provide(BodyState& body, size_t length, httplib::DataSink& sink);
    void takePost(const httplib::Request& req, httplib::Response& res);
};

void HttpServer::Impl::serveFile(const httplib::Request& req, httplib::Response& res) {
    // Recorded before any decision, so requests that end in 404 or 416 are listed too.
    record(req);
    // The range is answered here; httplib must not cut the body a second time.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::string file = answersNotFound(req.path) ? std::string() : resolveInRoot(rootReal, req.path);
    auto body = std::make_shared<BodyState>();
    struct stat info;
    // The descriptor is stored before fstat runs, so a failure there still closes it through
    // BodyState. The size comes from the opened file, not from a second lookup of its name.
    if (file.empty() || (body->fd = open(file.c_str(), O_RDONLY | O_CLOEXEC)) < 0 || fstat(body->fd, &info) != 0) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    uint64_t first = 0, last = size == 0 ? 0 : size - 1;
    bool satisfiable = true;
    bool ranged = !options.ignoreRanges && req.has_header("Range") &&
                  parseRange(req.get_header_value("Range"), size, first, last, satisfiable);
    if (ranged && !satisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    uint64_t length = size;
    if (ranged) {
        // Both ends count: 800 to 999 is 200 bytes.
        length = last - first + 1;
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    } else {
        res.status = 200;
    }
    res.set_header("Accept-Ranges", "bytes");
    body->fileOffset = first;
    // Only an empty file sent whole gets here, because a satisfiable range holds at least one
    // byte.
    if (length == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    // The lambda's copy of the pointer keeps the file open after this method returns. The offset
    // httplib passes is ignored, since the state keeps its own count.
    res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                             [this, body](size_t, size_t remaining, httplib::DataSink& sink) {
                                 return provide(*body, remaining, sink);
                             });
}

// One piece of the body per call: throttled to the configured rate, cut off after the configured
// number of bytes, and ended when the server stops.
bool HttpServer::Impl::provide(BodyState& body, size_t length, httplib::DataSink& sink) {
    // Returning false makes httplib abandon the response with the announced length unmet.
    if (stopping.load()) return false;
    size_t chunk = std::min(length, kChunkBytes);
    const size_t rate = options.throttleBytesPerSecond;
    if (rate > 0) {
        // A fiftieth of a second's worth per piece keeps the flow even: 2000 bytes at 100000 per
        // second. Rates below 50 would round to zero, hence the minimum of 1.
        chunk = std::min(chunk, std::max<size_t>(rate / 50, 1));
        // Wait until the bytes sent so far are due at this rate.
        auto due = body.start + std::chrono::microseconds(body.sent * 1000000 / rate);
        // At 100000 bytes per second, 50000 bytes sent make the next piece due 500 ms after the
        // start. The first piece is due at once.
        while (Clock::now() < due) {
            if (stopping.load()) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), kThrottleSlice));
        }
    }
    if (options.dropAfterBytes > 0) {
        if (body.sent >= options.dropAfterBytes) return false;   // the connection is closed here
        // Trims the last piece so the cut is exact: with a limit of 1000 and 900 sent, at most 100
        // follow, and the next call stops above. A body no longer than the limit completes
        // normally.
        chunk = std::min<size_t>(chunk, options.dropAfterBytes - body.sent);
    }
    body.buffer.resize(chunk);
    ssize_t got = pread(body.fd, body.buffer.data(), chunk, static_cast<off_t>(body.fileOffset + body.sent));
    // A short read is fine, as the next call resumes after it. Zero means the file has shrunk
    // since its size was taken, so the promised length cannot be met.
    if (got <= 0) return false;
    body.sent += static_cast<uint64_t>(got);
    return sink.write(body.buffer.data(), static_cast<size_t>(got));
}

void HttpServer::Impl::takePost(const httplib::Request& req, httplib::Response& res) {
    record(req);
    HttpPostRecord post;
    post.path = req.path;
    // Assigning by key means the last value of a repeated name wins, and a multipart field below
    // replaces a parameter of the same name.
    for (const auto& param : req.params) post.fields[param.first] = param.second;
    for (const auto& part : req.files) {
        const httplib::MultipartFormData& data = part.second;
        // A multipart part without a file name is an ordinary form field.
        if (data.filename.empty()) {
            post.fields[data.name] = data.content;
        } else {
            post.files[data.name] = {data.filename, data.content_type, data.content};
        }
    }
    std::string summary = summarize(post);
    {
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(post);
        // Written under the lock so that summaries of simultaneous posts do not mix. The summary
        // already ends in a newline, so the extra one leaves a blank line between records.
        if (!options.recordFile.empty()) {
            std::ofstream out(options.recordFile, std::ios::app | std::ios::binary);
            out << summary << "\n";
        }
    }
    res.status = 200;
    res.set_content(summary, "text/plain");
}

HttpServer::HttpServer(HttpServerOptions options) : impl_(new Impl) { impl_->options = std::move(options); }

HttpServer::~HttpServer() { stop(); }

// Returns true only once the server is listening. Each failure leaves impl.server empty, which
// makes a later stop() do nothing.
bool HttpServer::start() {
    Impl& impl = *impl_;
    const HttpServerOptions& options = impl.options;
    if (!isLoopback(options.host)) {
        std::fprintf(stderr, "http: %s is not a loopback address (127.0.0.1 or ::1)\n", options.host.c_str());
        return false;
    }
    char root[PATH_MAX];
    // The root must be in resolved form, because resolveInRoot() compares it with resolved file
    // paths.
    if (!realpath(options.root.c_str(), root)) {
        std::fprintf(stderr, "http: cannot open root directory '%s'\n", options.root.c_str());
        return false;
    }
    impl.rootReal = root;
    if (impl.rootReal == "/") impl.rootReal.clear();   // "/" + path stays inside

    // Either file alone selects TLS, so a forgotten certificate or key does not quietly turn into
    // plain HTTP.
    if (!options.certFile.empty() || !options.keyFile.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
        if (!tls->is_valid()) {
            std::fprintf(stderr, "http: cannot use certificate '%s' with key '%s'\n", options.certFile.c_str(),
                         options.keyFile.c_str());
            return false;
        }
        impl.server = std::move(tls);
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *impl.server;
    // These limits are in seconds. They are short because shutdown waits for the worker threads,
    // which an idle or stalled client would otherwise hold up.
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(5, 0);
    server.Get(R"(/.*)", [&impl](const httplib::Request& req, httplib::Response& res) { impl.serveFile(req, res); });
    server.Post(R"(/.*)", [&impl](const httplib::Request& req, httplib::Response& res) { impl.takePost(req, res); });

    // Binding happens here, not in the thread, so a failure can be returned and port() is known
    // before start() ends.
    impl.port = options.port == 0 ? server.bind_to_any_port(options.host)
                                  : (server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (impl.port <= 0) {
        std::fprintf(stderr, "http: cannot listen on %s:%u\n", options.host.c_str(), static_cast<unsigned>(options.port));
        impl.server.reset();
        return false;
    }
    impl.listenEnded.store(false);
    impl.thread = std::thread([&impl, &server] {
        server.listen_after_bind();
        impl.listenEnded.store(true);
    });
    // stop() can only end a server that is already listening: wait until it is.
    while (!server.is_running() && !impl.listenEnded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpServer::stop() {
    Impl& impl = *impl_;
    // Empty when never started or already stopped, so repeated calls are harmless.
    if (!impl.server) return;
    // The order matters: the flag releases throttled downloads, stop() ends listening, and the
    // server is destroyed only after the join because the thread still uses it.
    impl.stopping.store(true);
    impl.server->stop();
    if (impl.thread.joinable()) impl.thread.join();
    impl.server.reset();
}

// A failed bind leaves a negative number, reported as 0.
uint16_t HttpServer::port() const { return static_cast<uint16_t>(impl_->port > 0 ? impl_->port : 0); }

std::vector<HttpRequestRecord> HttpServer::requests() const {
    // Returns a copy made under the lock, so it can be called while handlers are still adding
    // records.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

std::vector<HttpPostRecord> HttpServer::posts() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->posts;
}

// Serves as both the reply to a post and the entry in the record file. Files appear by field name,
// file name and size in bytes, without their content.
std::string HttpServer::summarize(const HttpPostRecord& post) {
    std::string text = "post " + post.path + "\n";
    for (const auto& field : post.fields) text += "field " + field.first + "=" + field.second + "\n";
    for (const auto& file : post.files) {
        text += "file " + file.first + " " + file.second.filename + " " + std::to_string(file.second.content.size()) + "\n";
    }
    return text;
}

// ---- the command-line mode ----

const char kHttpUsage[] =
    "usage: gamecore-server http [options]\n"
    "  --root DIR             directory to serve (default: the current one)\n"
    "  --port N               port to listen on; 0 picks a free one (default 0)\n"
    "  --host ADDR            127.0.0.1 (default) or ::1\n"
    "  --ignore-range         answer 200 with the whole file whatever the Range header asks\n"
    "  --throttle BYTES       send file bodies at this many bytes per second\n"
    "  --drop-after BYTES     close every download after this many body bytes\n"
    "  --not-found PATH       answer 404 for PATH (repeatable; '*' for every path)\n"
    "  --record FILE          append the summary of every form post to FILE\n"
    "  --cert FILE --key FILE serve HTTPS with this PEM certificate and key\n"
    "Form posts (POST, multipart or url-encoded) are answered with a summary of their fields\n"
    "and files.\n";

namespace {

bool parseCount(const char* text, size_t& out) {
    char* end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so an old error must be
    // wiped first.
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    // A leftover character refuses "10k". The minus sign needs its own test because strtoull
    // accepts "-1" and wraps it to a huge number.
    if (errno || !*text || *end || text[0] == '-') return false;
    out = static_cast<size_t>(value);
    return true;
}

}  // namespace

// Returns 0 after --help or a normal stop, 1 when the server cannot start, and 2 for a bad command
// line.
int runHttpMode(int argc, char** argv) {
    HttpServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help")) {
            std::fputs(kHttpUsage, stdout);
            return 0;
        }
        if (!std::strcmp(arg, "--ignore-range")) {
            options.ignoreRanges = true;
            continue;
        }
        // Takes the next argument, so options without a value must be handled above this point.
        const char* value = i + 1 < argc ? argv[++i] : nullptr;
        if (!value) {
            std::fprintf(stderr, "http: %s needs a value\n%s", arg, kHttpUsage);
            return 2;
        }
        size_t number = 0;
        if (!std::strcmp(arg, "--root")) {
            options.root = value;
        } else if (!std::strcmp(arg, "--port")) {
            // Checked before narrowing to 16 bits, where 65536 would become 0 and ask for any free
            // port.
            if (!parseCount(value, number) || number > 65535) {
                std::fprintf(stderr, "http: bad port '%s'\n", value);
                return 2;
            }
            options.port = static_cast<uint16_t>(number);
        } else if (!std::strcmp(arg, "--host")) {
            options.host = value;
        } else if (!std::strcmp(arg, "--throttle") || !std::strcmp(arg, "--drop-after")) {
            // A count of 0 is accepted and leaves the feature off, because provide() acts only on
            // values above zero.
            if (!parseCount(value, number)) {
                std::fprintf(stderr, "http: bad byte count '%s'\n", value);
                return 2;
            }
            (!std::strcmp(arg, "--throttle") ? options.throttleBytesPerSecond : options.dropAfterBytes) = number;
        } else if (!std::strcmp(arg, "--not-found")) {
            options.notFound.insert(value);
        } else if (!std::strcmp(arg, "--record")) {
            options.recordFile = value;
        } else if (!std::strcmp(arg, "--cert")) {
            options.certFile = value;
        } else if (!std::strcmp(arg, "--key")) {
            options.keyFile = value;
        } else {
            std::fprintf(stderr, "http: unknown option '%s'\n%s", arg, kHttpUsage);
            return 2;
        }
    }
    // Blocked before any thread exists, so every thread inherits the mask and sigwait takes them.
    sigset_t signals;
    blockStopSignals(signals);
    HttpServer server(options);
    if (!server.start()) return 1;
    // An IPv6 address is printed in brackets to keep its colons apart from the port.
    const bool v6 = options.host == "::1";
    std::printf("listening on %s%s%s:%u\n", v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "",
                static_cast<unsigned>(server.port()));
    // Output to a pipe is buffered, so without the flush a parent process waiting for the port
    // would see nothing while this one sleeps in sigwait.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
    return 0;
}

}  // namespace gamecore_server
