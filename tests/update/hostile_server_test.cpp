// The update flow against a hostile or broken update server on loopback: descriptions that are too
// large, endless, trickled or wrongly signed, patch bodies that are endless, lie about their size
// or trickle, and a patch whose digest matches but whose entry does not unpack. Every row must end
// with the expected status and report, leave "Version.xml", the patch pack and the download
// directory as they were, and the process's peak memory stays bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log.h"
#include "resource/transfer_limits.h"
#include "tests/update/update_test_support.h"
#include "update/update_signature.h"
#include "update/version_manager.h"
#include "update/zpack/zpack.h"

using namespace gx;
using updatetest::RemotePatch;
using updatetest::remoteJson;
using updatetest::versionXml;

namespace {

// What the server does with a request for one path.
struct Reply {
    enum Mode { Whole, Endless, Trickle } mode = Whole;
    std::string head;   // status line and headers, without the blank line
    std::string body;   // Whole: the body; Trickle: the bytes sent one by one
};

Reply answer(const std::string& body, const std::string& extraHeaders = "") {
    return {Reply::Whole, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders,
            body};
}
// No length: the body ends when the connection does, here never.
Reply endless(const std::string& headers = "") { return {Reply::Endless, "HTTP/1.1 200 OK\r\n" + headers, ""}; }
// One byte every half second.
Reply trickle(const std::string& body) { return {Reply::Trickle, "HTTP/1.1 200 OK\r\n", body}; }

// A small HTTP server on 127.0.0.1 that answers each path as told (404 for the rest), one thread
// per connection. Stopping closes every connection and joins every thread.
class HostileServer {
public:
    explicit HostileServer(std::map<std::string, Reply> replies) : replies_(std::move(replies)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
            ADD_FAILURE() << "the hostile server cannot listen";
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HostileServer() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : connections_) t.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<std::string> paths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            open_.insert(fd);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            long n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            request.append(chunk, static_cast<size_t>(n));
        }
        std::string path = request.substr(0, request.find("\r\n"));
        path = path.substr(path.find(' ') + 1);
        path = path.substr(0, path.find_first_of(" ?"));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_.push_back(path);
        }
        auto found = replies_.find(path);
        Reply reply = found != replies_.end() ? found->second : answer("no such file");
        if (found == replies_.end()) reply.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\n";
        send(fd, reply.head + "Connection: close\r\n\r\n");
        if (reply.mode == Reply::Whole) {
            send(fd, reply.body);
        } else if (reply.mode == Reply::Endless) {
            const std::string block(64 * 1024, 'x');
            while (!stop_ && send(fd, block)) {
            }
        } else {
            for (size_t i = 0; !stop_ && send(fd, reply.body.substr(i % reply.body.size(), 1)); ++i) {
                for (int slice = 0; slice < 10 && !stop_; ++slice) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(fd);
        ::close(fd);
    }

    static bool send(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            long n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    std::map<std::string, Reply> replies_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::set<int> open_;
    std::vector<std::thread> connections_;
    std::vector<std::string> paths_;
};

long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Every file under `dir`, relative, with its bytes; the settings store is left out (a version
// check that reaches the comparison stores two settings, as it should).
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(entry.path(), dir).string();
        if (name == "UserDefault.xml") continue;
        files[name] = entry.is_regular_file() ? packtest::readAll(entry.path().string()) : "<dir>";
    }
    return files;
}

// No file of this process may grow past 64 MiB (a write past it fails instead of raising SIGXFSZ):
// should a limit ever fail, an endless body ends as a write error instead of filling the disk.
class FileSizeGuard {
public:
    FileSizeGuard() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previous_);
        struct rlimit limited = saved_;
        limited.rlim_cur = 64u << 20;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeGuard() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &previous_, nullptr);
    }

private:
    struct rlimit saved_ = {};
    struct sigaction previous_ = {};
};

class HostileServerTest : public updatetest::UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        saved_ = getTransferLimits();
        // Short stall limits so that trickles end within the test; the size limits as shipped,
        // except for the ceiling of unknown sizes (the endless body would write it all).
        TransferLimits limits = saved_;
        limits.lowSpeedBytesPerSecond = 100;
        limits.lowSpeedSeconds = 1;
        limits.maxUnknownSizeBytes = 1 << 20;
        setTransferLimits(limits);

        PathTool::CreateDirectoryInDisk(writable("patchs"));
        updatetest::writePack(writable("game.data"), {{"ui/a.txt", "a2"}});
        ASSERT_TRUE(service->OpenPatchPak("game.data", false));
        packtest::writeAll(writable("Version.xml"), versionXml({{1, "M1"}, {2, "M2"}}, 1));
        manager = new VersionManager();
        manager->InitLocalFiles();
        log.clear();
        versionResults_.clear();
        manager->SetUpdateCallBack(log.callback());
        before = snapshot(writableDir.dir());
        assetsBefore = snapshot(assetsDir.dir());
    }
    void TearDown() override {
        if (manager) manager->release();
        manager = nullptr;
        setTransferLimits(saved_);
        UpdateFixture::TearDown();
    }

    gx::VersionCallback versionHandler() {
        return [this](const gx::VersionResult& result) { versionResults_.push_back(result); };
    }
    // Field `n` (1-based, in the order the scripts receive them) of the last version result, or
    // -99 when there is none.
    double versionField(int n) {
        if (versionResults_.empty()) return -99;
        const gx::VersionResult& r = versionResults_.back();
        const double fields[] = {double(r.status), double(r.jobCount), double(r.reachedMaxVersion),
                                 double(r.remoteMaxVersion), double(r.localAppVersionCode),
                                 double(r.remoteAppVersionCode), double(r.remoteAppSize), 0.0,
                                 double(r.totalJobSize), double(r.remoteLocalFlag),
                                 double(r.remoteCfgVersion), double(r.remoteMapVersion)};
        return n >= 1 && n <= 12 ? fields[n - 1] : -99;
    }
    int versionResults() { return static_cast<int>(versionResults_.size()); }
    std::vector<gx::VersionResult> versionResults_;
    // Runs a version check of `server`'s "/remote.json" to its end; the status, or -99.
    int check(HostileServer& server) {
        service->SetRemoteUrlPath(server.url());
        manager->GetVersionInfo(versionHandler(), (server.url() + "remote.json").c_str());
        EXPECT_TRUE(pump([&] { return versionResults() == 1; })) << "the version handler was never called";
        return static_cast<int>(versionField(1));
    }
    // Lists patch 3 (declared `size`, digest `md5`) as the only job and runs it to its end.
    updatetest::Report runPatch3(HostileServer& server, unsigned size, const std::string& md5) {
        service->SetRemoteUrlPath(server.url());
        manager->OnVersionFileLoaded(true, remoteJson({{1, "M1", ""}, {2, "M2", ""}, {3, md5, "3", size}}).c_str());
        EXPECT_EQ(manager->getDiffArray().size(), 1u);
        EXPECT_TRUE(manager->LoadNextDiffPatch(1));
        EXPECT_TRUE(pump([&] { return log.jobEnded(); })) << "the job never ended";
        pumpUntilIdle();
        return log.reports().empty() ? updatetest::Report{} : log.reports().back();
    }
    // Nothing was written, changed or left behind.
    void expectNothingChanged() {
        EXPECT_EQ(snapshot(writableDir.dir()), before) << "the writable directory changed";
        EXPECT_EQ(snapshot(assetsDir.dir()), assetsBefore);
    }

    FileSizeGuard guard_;
    updatetest::ReportLog log;
    VersionManager* manager = nullptr;
    TransferLimits saved_;
    std::map<std::string, std::string> before, assetsBefore;
};

const std::string kGoodDescription = remoteJson({{1, "M1", ""}, {2, "M2", ""}, {3, "M3", "3", 100}});

// The description rows: what the server sends for "/remote.json" (and its signature), whether the
// game has an update key, and what the version check must end with.
TEST_F(HostileServerTest, VersionChecksEndWithTheExpectedStatus) {
    std::string privatePem, publicHex, error, signature, otherPem, otherPublic, foreignSignature;
    ASSERT_TRUE(update::makeKeyPair(privatePem, publicHex));
    ASSERT_TRUE(update::makeKeyPair(otherPem, otherPublic));
    ASSERT_TRUE(update::signMessage(privatePem, kGoodDescription, signature, error)) << error;
    ASSERT_TRUE(update::signMessage(otherPem, kGoodDescription, foreignSignature, error)) << error;
    std::string tampered = kGoodDescription;
    tampered.replace(tampered.find("M3"), 2, "X3");   // the digest of patch 3, changed in transit

    struct Row {
        const char* name;
        std::map<std::string, Reply> replies;
        bool withKey;
        int status;
        const char* logLine;   // a part of the line that explains the status
    } rows[] = {
        {"signed and valid", {{"/remote.json", answer(kGoodDescription)}, {"/remote.json.sig", answer(signature)}},
         true, 1, nullptr},
        {"without a key the description is taken", {{"/remote.json", answer(kGoodDescription)}}, false, 1, nullptr},
        {"oversized description", {{"/remote.json", answer(std::string(5 << 20, ' ') + kGoodDescription)}}, false, -1,
         "(limit maxMemoryBodyBytes)"},
        {"endless description", {{"/remote.json", endless()}}, false, -1, "(limit maxMemoryBodyBytes)"},
        {"huge declared length", {{"/remote.json", endless("Content-Length: 1099511627776\r\n")}}, false, -1,
         "(limit maxMemoryBodyBytes)"},
        {"trickled description", {{"/remote.json", trickle(kGoodDescription)}}, false, -1, "stalled"},
        {"missing signature", {{"/remote.json", answer(kGoodDescription)}}, true, -2, "its signature is missing"},
        {"garbage signature", {{"/remote.json", answer(kGoodDescription)}, {"/remote.json.sig", answer("0123456789")}},
         true, -2, "does not match"},
        {"signature by another key",
         {{"/remote.json", answer(kGoodDescription)}, {"/remote.json.sig", answer(foreignSignature)}}, true, -2,
         "does not match"},
        {"valid signature over a tampered description",
         {{"/remote.json", answer(tampered)}, {"/remote.json.sig", answer(signature)}}, true, -2, "does not match"},
        {"endless signature", {{"/remote.json", answer(kGoodDescription)}, {"/remote.json.sig", endless()}}, true, -2,
         "its signature is missing"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(manager->SetUpdatePublicKey(row.withKey ? publicHex : ""));
        HostileServer server(row.replies);
        LogCapture captured;
        EXPECT_EQ(check(server), row.status);
        if (row.logLine) {
            EXPECT_TRUE(captured.contains(row.logLine));
        }
        if (row.status == 1) {
            EXPECT_EQ(manager->getDiffArray().size(), 1u);
        } else {
            EXPECT_TRUE(manager->getDiffArray().empty()) << "nothing of a refused description is used";
            EXPECT_FALSE(manager->LoadNextDiffPatch(1));
        }
        expectNothingChanged();
    }
    EXPECT_LT(peakResidentKB(), 400 * 1024) << "a body was held in memory whole";
}

// A check that trickles can be cancelled; its handler is told at once, with status -1.
TEST_F(HostileServerTest, ACancelledVersionCheckReportsNotFetched) {
    HostileServer server({{"/remote.json", trickle(kGoodDescription)}});
    setTransferLimits(saved_);   // the stall limit must not end it first
    service->SetRemoteUrlPath(server.url());
    manager->GetVersionInfo(versionHandler(), (server.url() + "remote.json").c_str());
    pump([&] { return !server.paths().empty(); });
    const auto start = std::chrono::steady_clock::now();
    manager->CancelJob();
    ASSERT_TRUE(pump([&] { return versionResults() == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(versionField(1), -1);
    expectNothingChanged();
}

// Two declared sizes of 2 000 000 000: the total the handler gets saturates instead of
// overflowing (the sanitizers stop on a signed overflow).
TEST_F(HostileServerTest, HugeDeclaredSizesSaturateTheTotal) {
    const std::string description =
        remoteJson({{1, "M1", ""}, {2, "M2", ""}, {3, "M3", "3", 2000000000u}, {4, "M4", "4", 2000000000u}});
    HostileServer server({{"/remote.json", answer(description)}});
    EXPECT_EQ(check(server), 1);
    EXPECT_EQ(versionField(2), 2);
    EXPECT_EQ(versionField(9), 2147483647.0);
    expectNothingChanged();
}

// The patch rows: patch 3 is listed with a declared size and digest, and the server sends
// something else. Each ends with event 1 failed, the partial file gone.
TEST_F(HostileServerTest, PatchDownloadsStopAtTheirLimits) {
    const std::string patch(215, 'p');
    struct Row {
        const char* name;
        Reply reply;
        unsigned declaredSize;
        const char* logLine;
    } rows[] = {
        {"endless body of a 215-byte patch", endless(), 215, "larger than 215 bytes (limit the declared size)"},
        {"length header far above the declared size", endless("Content-Length: 1099511627776\r\n"), 215,
         "(limit the declared size)"},
        {"more bytes than declared", answer(patch + patch), 215, "(limit the declared size)"},
        {"endless body of unknown size", endless(), 0, "(limit maxUnknownSizeBytes)"},
        {"trickled patch", trickle(patch), 215, "stalled"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        HostileServer server({{"/update/3/patch.data", row.reply}});
        LogCapture captured;
        updatetest::Report last = runPatch3(server, row.declaredSize, "D41D8CD98F00B204E9800998ECF8427E");
        EXPECT_EQ(last.event, 1);
        EXPECT_FALSE(last.ok);
        EXPECT_TRUE(captured.contains(row.logLine));
        expectNothingChanged();
    }
    EXPECT_LT(peakResidentKB(), 400 * 1024);
}

// A patch whose digest matches but one of whose entries does not unpack is not merged.
TEST_F(HostileServerTest, APatchWhoseEntryDoesNotUnpackFailsItsMerge) {
    const std::string built = writable("built.data");
    zp::IPackage* pack = zp::create(built.c_str());
    ASSERT_NE(pack, nullptr);
    ASSERT_TRUE(packtest::put(pack, "ui/a.txt", "a3"));
    const std::string garbage = "this is not a zlib stream at all, not even close";
    ASSERT_TRUE(pack->addPackData("ui/broken.txt", zp::stringHash("ui/broken.txt"),
                                  reinterpret_cast<const unsigned char*>(garbage.data()), 80, zp::kFileCompressed,
                                  static_cast<unsigned>(garbage.size()), 0, false));
    zp::close(pack);
    const std::string bytes = packtest::readAll(built);
    const std::string md5 = PathTool::GetFileMd5(built);
    PathTool::DeleteFileInDisk(built);
    HostileServer server({{"/update/3/patch.data", answer(bytes)}});

    LogCapture captured;
    updatetest::Report last = runPatch3(server, static_cast<unsigned>(bytes.size()), md5);
    EXPECT_EQ(last.event, 3);
    EXPECT_FALSE(last.ok) << "reported merged";
    EXPECT_TRUE(captured.contains("ui/broken.txt does not unpack"));
    EXPECT_EQ(fromPatchPack("ui/a.txt"), "a2") << "nothing of the patch was merged";
    expectNothingChanged();
}

// A description may declare a size below what the pack stores: every progress fraction of the
// download and the merge still stays within [0, 1].
TEST_F(HostileServerTest, ProgressStaysWithinOneWhenTheDeclaredSizeIsTooSmall) {
    const std::string path = writable("patchs/3.data");
    updatetest::writePack(path, {{"ui/a.txt", "a3"}, {"ui/big.bin", packtest::noise(20000, 7)}});
    const std::string md5 = PathTool::GetFileMd5(path);
    HostileServer server({});
    updatetest::Report last = runPatch3(server, 10, md5);   // complete on disk: merged without a download
    EXPECT_EQ(last.event, 3);
    EXPECT_TRUE(last.ok && last.finished);
    int merges = 0;
    for (const updatetest::Report& r : log.reports()) {
        EXPECT_GE(r.fraction, 0.0);
        EXPECT_LE(r.fraction, 1.0) << "event " << r.event;
        merges += r.event == 3;
    }
    EXPECT_GE(merges, 2) << "at least one progress report and the result";
    EXPECT_EQ(fromPatchPack("ui/a.txt"), "a3");
}

// A server that never completes the connection: the check gives up after the connect time-out.
// (A listener whose accept queue is full drops new connection requests unanswered.)
TEST_F(HostileServerTest, AConnectionThatNeverComesEndsTheCheckAtTheConnectTimeout) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {   // fill the accept queue; none of them is accepted
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TransferLimits limits = getTransferLimits();
    limits.connectTimeoutMs = 300;
    setTransferLimits(limits);

    LogCapture captured;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/remote.json";
    const auto start = std::chrono::steady_clock::now();
    manager->GetVersionInfo(versionHandler(), url.c_str());
    ASSERT_TRUE(pump([&] { return versionResults() == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(versionField(1), -1);
    EXPECT_TRUE(captured.contains("(limit connectTimeoutMs)"));
    for (int fd : fillers) ::close(fd);
    ::close(listener);
    expectNothingChanged();
}

}  // namespace
