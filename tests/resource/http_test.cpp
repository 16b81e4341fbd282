// HTTP through the resource service against the real update server on loopback: URL requests on
// the resource worker, downloads (memory, resumed onto files, ranges ignored, speed limits,
// cancellation, broken connections), form posts with files, failures (404, nothing listening, an
// untrusted TLS certificate, files that cannot be written) and stopping with a transfer running.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <lua.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_engine_classes.h"
#include "script/resource_classes.h"
#include "script/startup_classes.h"
#include "engine/script/lua_stack.h"
#include "foundation/path_tool.h"
#include "resource/http_task.h"
#include "resource/res_service.h"
#include "resource/transfer_limits.h"
#include "resource/resource_install.h"
#include "resource_test_support.h"
#include "server/http_server.h"

using namespace gx;
using gamecore_server::HttpServer;
using gamecore_server::HttpServerOptions;
using Clock = std::chrono::steady_clock;

namespace {

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, the same answer as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The generator starts from a fixed value and wraps in 32 bits, so the same size gives the same
// bytes on every run, and a smaller payload is a prefix of a larger one. The top eight bits of the
// state become the next byte: the first state is 3554416254, which gives 0xD3.
std::string makePayload(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// A loopback port on which nothing listens (bound, then closed again).
uint16_t closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    // The address was bound with port 0, which lets the system pick a free port. The number has to
    // be read back here, while the socket is still open.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A self-signed certificate for 127.0.0.1 that nobody trusts, with its key, as PEM files.
bool writeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // The version field counts from zero, so 2 means X.509 v3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name and the certificate is signed with its own key, so
        // there is no authority a client could follow to a trusted root. The signature comes last
        // because it covers all the fields set before it.
        X509_set_issuer_name(cert, name);
        ok = X509_sign(cert, key, EVP_sha256()) > 0;
    }
    FILE* certFile = ok ? std::fopen(certPath.c_str(), "w") : nullptr;
    FILE* keyFile = ok ? std::fopen(keyPath.c_str(), "w") : nullptr;
    // Both handles are null when an earlier step failed, and the short circuit then skips the PEM
    // writers. The cleanup below runs on success and failure alike; the two OpenSSL free functions
    // accept null.
    ok = certFile && keyFile && PEM_write_X509(certFile, cert) == 1 &&
         PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (certFile) std::fclose(certFile);
    if (keyFile) std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

// What a download's finish callable was told.
struct Download {
    // The defaults stand for a callable that has not run yet: finished is false, and size is -1 so
    // that it differs from a real length of zero.
    unsigned int id = 0;
    bool finished = false;
    bool ok = false;
    bool cancelReason = false;
    int size = -1;
    bool hadData = false;
    bool terminated = false;
    std::string body;
};

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 307207 bytes, large enough that the tests can cut it at 65536 or start with 100000 bytes
        // held and still have a rest to fetch.
        payload = makePayload(300 * 1024 + 7);
        dir.write("a.txt", "hello http");
        dir.write("big.bin", payload);
        ASSERT_TRUE(PathTool::CreateDirectoryInDisk(dir.file("dl")));
        service = ResService::getInstance();
    }
    // The service goes first, while the servers, the download records and the listeners it may
    // still refer to exist. The stopping test has already destroyed the service by the time this
    // runs, so there the call is a second one.
    void TearDown() override {
        ResService::destroyInstance();
        servers.clear();
    }

    // A root of "." is replaced by the test's temporary directory; a different root is kept. The
    // start is checked with EXPECT because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a reference.
    HttpServer& serve(HttpServerOptions options = HttpServerOptions()) {
        if (options.root == ".") options.root = dir.path();
        servers.emplace_back(new HttpServer(options));
        EXPECT_TRUE(servers.back()->start());
        return *servers.back();
    }
    std::string url(const HttpServer& server, const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    // Queues a download and returns the record its finish callable fills in. The callable holds a
    // reference to that record, so the record must outlive the task. An empty localPath is passed
    // on as null, which asks for the body in memory; otherwise the body goes to that file.
    Download& download(const std::string& address, const std::string& localPath, int speedLimitKib = -1) {
        Download& d = downloads.emplace_back();
        Task* task = service->downHttpFile(
            address.c_str(),
            [&d](bool ok, unsigned char* data, int size, bool reason) {
                d.finished = true;
                d.ok = ok;
                d.size = size;
                d.cancelReason = reason;
                d.hadData = data != nullptr;
                if (data) {
                    d.body.assign(reinterpret_cast<char*>(data), static_cast<size_t>(size));
                    // Reads one byte past the reported size, so a memory body needs a buffer of
                    // size + 1 bytes with a zero at the end. The zero is not counted in size.
                    d.terminated = data[size] == 0;
                }
            },
            localPath.empty() ? nullptr : localPath.c_str(),
            [this](int amount, int total) {
                // The amounts are increments and are summed, while the total is simply
                // overwritten. These counters belong to the fixture, so several downloads in one
                // test add into the same sums.
                progressBytes += amount;
                lastTotal = total;
                ++progressReports;
            },
            speedLimitKib);
        d.id = task->GetId();
        return d;
    }

    // Runs the service's update on the test thread until the condition holds or the limit passes,
    // and returns false on a timeout. It goes through the service pointer, so it must not be
    // called once that is null.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return restest::pumpUntil([this] { service->update(0); }, done, limit);
    }

    restest::TempDir dir;
    std::string payload;
    // Deques keep references to existing elements valid when more are added at the end. The tests
    // and the download callables hold such references, which a growing vector would break.
    std::deque<std::unique_ptr<HttpServer>> servers;
    std::deque<Download> downloads;
    std::deque<restest::RecordingListener> listeners;
    restest::Journal journal;
    ResService* service = nullptr;
    long long progressBytes = 0;
    int lastTotal = 0;
    int progressReports = 0;
};

TEST_F(HttpTest, UrlRequestsDeliverTheBodyInMemory) {
    HttpServer& server = serve();
    service->SetRemoteUrlPath(url(server, "/"));
    service->Start();
    auto& absolute = listeners.emplace_back("absolute", journal);
    auto& relative = listeners.emplace_back("relative", journal);
    auto& missing = listeners.emplace_back("missing", journal);
    service->RequestAsyncLoad(url(server, "/big.bin").c_str(), 1, &absolute, 0);
    service->RequestAsyncLoad("a.txt", 2, &relative, 1, false, RequestUrl);
    service->RequestAsyncLoad(url(server, "/nothing.bin").c_str(), 3, &missing, 2);
    ASSERT_TRUE(pump([&] { return absolute.frees + relative.frees + missing.frees == 3; }));

    EXPECT_EQ(absolute.status, kResLoadOk);
    EXPECT_EQ(absolute.type, static_cast<uint32_t>(RequestUrl));
    EXPECT_EQ(absolute.bytes, payload);
    EXPECT_EQ(relative.status, kResLoadOk);
    EXPECT_EQ(relative.bytes, "hello http");
    // A 404 counts as a failed load, and the text of the server's error page is not handed over as
    // if it were the resource.
    EXPECT_EQ(missing.status, kResLoadHttpFailed);
    EXPECT_TRUE(missing.bytes.empty());
}

// A body kept in memory fails past the memory limit, for the scripts' URL requests and memory
// downloads alike (the limit is lowered here below the test payload).
TEST_F(HttpTest, BodiesInMemoryFailPastTheMemoryLimit) {
    const TransferLimits saved = getTransferLimits();
    TransferLimits limits = saved;
    // One byte less than big.bin: 307206 allowed against 307207 sent. The ten bytes of a.txt stay
    // well below it, so the same limit has one passing and two failing transfers.
    limits.maxMemoryBodyBytes = payload.size() - 1;
    setTransferLimits(limits);
    HttpServer& server = serve();
    service->Start();
    LogCapture log;
    auto& request = listeners.emplace_back("request", journal);
    auto& small = listeners.emplace_back("small", journal);
    service->RequestAsyncLoad(url(server, "/big.bin").c_str(), 1, &request, 0);
    service->RequestAsyncLoad(url(server, "/a.txt").c_str(), 2, &small, 0);
    Download& d = download(url(server, "/big.bin"), "");
    ASSERT_TRUE(pump([&] { return request.frees + small.frees == 2 && d.finished; }));
    // The limits are shared by the whole process, so they are put back for the tests that follow,
    // and not before all three transfers have settled under the lowered value.
    setTransferLimits(saved);
    EXPECT_EQ(request.status, kResLoadHttpFailed);
    EXPECT_EQ(small.status, kResLoadOk) << "a body under the limit";
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(log.contains("(limit maxMemoryBodyBytes)"));
}

TEST_F(HttpTest, MemoryDownloadIsZeroTerminatedAndIgnoresTheRemotePathForFullUrls) {
    HttpServer& server = serve();
    // Nothing useful can be fetched under this prefix. If it were joined to a full URL the
    // download would fail, so the success below shows that a full URL is used as it stands.
    service->SetRemoteUrlPath("http://127.0.0.1:1/never/");
    service->Start();
    LogCapture log;
    Download& d = download(url(server, "/a.txt"), "");
    ASSERT_TRUE(pump([&] { return d.finished; }));
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.cancelReason);
    EXPECT_EQ(d.body, "hello http");
    EXPECT_EQ(d.size, 10);
    EXPECT_TRUE(d.terminated);
    EXPECT_TRUE(log.contains("DOWNLOAD URL" + std::string(65, '=')));
    EXPECT_TRUE(log.contains("DOWNLOAD URL: " + url(server, "/a.txt")));
    EXPECT_EQ(progressReports, 0) << "memory downloads report no progress";

    // The remote path can change while the service runs; the next relative name is resolved
    // against the new one, as the logged URL shows.
    service->SetRemoteUrlPath(url(server, "/"));
    Download& relative = download("big.bin", "");
    ASSERT_TRUE(pump([&] { return relative.finished; }));
    EXPECT_TRUE(relative.ok);
    EXPECT_EQ(relative.body, payload);
    EXPECT_TRUE(log.contains("http DOWNLOAD URL: " + url(server, "/big.bin")));
}

TEST_F(HttpTest, DownloadOntoAPartialFileAsksForTheRestAndAppends) {
    HttpServer& server = serve();
    service->Start();
    const size_t held = 100000;
    const std::string path = dir.write("dl/big.bin", payload.substr(0, held));
    Download& d = download(url(server, "/big.bin"), path);
    ASSERT_TRUE(pump([&] { return d.finished; }));

    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.hadData);
    EXPECT_EQ(readFile(path), payload);
    ASSERT_EQ(server.requests().size(), 1u);
    // The size of the partial file becomes the start of the range: 100000 bytes held gives
    // "bytes=100000-", because offsets count from zero and the next byte wanted is number 100000.
    EXPECT_EQ(server.requests()[0].range, "bytes=" + std::to_string(held) + "-");
    // The progress amounts add up to what arrived; the total is what the answer announced.
    EXPECT_EQ(progressBytes, static_cast<long long>(payload.size() - held));
    // The total covers this answer and not the finished file: 307207 - 100000 = 207207. A progress
    // display for the whole file has to add the held bytes itself.
    EXPECT_EQ(lastTotal, static_cast<int>(payload.size() - held));
    EXPECT_GT(progressReports, 0);

    // The same through a resource request with a local path: the file grows, no bytes delivered.
    const std::string second = dir.write("dl/second.bin", payload.substr(0, 10));
    auto& listener = listeners.emplace_back("file", journal);
    service->RequestAsyncLoad(url(server, "/big.bin").c_str(), 9, &listener, 0, true, RequestUrl, second.c_str());
    ASSERT_TRUE(pump([&] { return listener.frees == 1; }));
    EXPECT_EQ(listener.status, kResLoadOk);
    EXPECT_TRUE(listener.bytes.empty());
    EXPECT_EQ(readFile(second), payload);
    EXPECT_EQ(server.requests().back().range, "bytes=10-");
}

TEST_F(HttpTest, AServerIgnoringTheRangeLeavesHeldBytesPlusTheWholeFile) {
    HttpServerOptions options;
    options.ignoreRanges = true;
    HttpServer& server = serve(options);
    service->Start();
    const std::string head = payload.substr(0, 5000);
    const std::string path = dir.write("dl/big.bin", head);
    Download& d = download(url(server, "/big.bin"), path);
    ASSERT_TRUE(pump([&] { return d.finished; }));
    EXPECT_TRUE(d.ok);   // a 200 is a success; the caller's size and MD5 checks catch this
    // The body is appended whatever the server answered, so the 5000 held bytes are followed by
    // all 307207 bytes of the file, 312207 in total. A successful result alone therefore does not
    // prove the file is right.
    EXPECT_EQ(readFile(path), head + payload);
    EXPECT_NE(PathTool::GetFileMd5(path), PathTool::GetStringMd5(payload));
}

TEST_F(HttpTest, ABrokenConnectionKeepsWhatArrivedAndTheNextDownloadResumes) {
    HttpServerOptions dropping;
    // This server cuts the connection after 65536 body bytes, well short of the full file. The
    // second server offers the same file without the cut, so the retry can complete it.
    dropping.dropAfterBytes = 65536;
    HttpServer& broken = serve(dropping);
    HttpServer& good = serve();
    service->Start();
    const std::string path = dir.file("dl/resumed.bin");
    Download& first = download(url(broken, "/big.bin"), path);
    ASSERT_TRUE(pump([&] { return first.finished; }));
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(readFile(path), payload.substr(0, 65536));

    Download& second = download(url(good, "/big.bin"), path);
    ASSERT_TRUE(pump([&] { return second.finished; }));
    EXPECT_TRUE(second.ok);
    // The bytes kept from the failed attempt set the new range, leaving 307207 - 65536 = 241671
    // bytes to fetch. The MD5 check then shows that the two parts join without a gap or overlap.
    EXPECT_EQ(good.requests().back().range, "bytes=65536-");
    EXPECT_EQ(PathTool::GetFileMd5(path), PathTool::GetStringMd5(payload));
}

TEST_F(HttpTest, NotFoundAndNothingListeningFailCleanly) {
    HttpServer& server = serve();
    service->Start();
    const std::string path = dir.write("dl/partial.bin", "held");
    Download& notFound = download(url(server, "/missing.bin"), path);
    Download& refused = download("http://127.0.0.1:" + std::to_string(closedPort()) + "/big.bin", "");
    ASSERT_TRUE(pump([&] { return notFound.finished && refused.finished; }));
    EXPECT_FALSE(notFound.ok);
    // The last argument of the finish callable tells the two kinds of ok == false apart: it stays
    // false for a transfer that failed and is true for one the caller cancelled.
    EXPECT_FALSE(notFound.cancelReason);
    EXPECT_EQ(readFile(path), "held") << "the error page must not reach the file";
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.hadData);
    // Neither failure touched the disk, so the write error stays empty. It is kept for files that
    // cannot be opened or written.
    EXPECT_TRUE(service->GetLastWriteError().empty());
}

TEST_F(HttpTest, CancelDuringADownloadFinishesWithOkFalseAndTheCallersReason) {
    HttpServerOptions slow;
    // At 64 KiB per second the body needs about 4.7 seconds (307207 / 65536). The cancel, sent
    // once the first progress arrives, therefore lands in the middle of the transfer.
    slow.throttleBytesPerSecond = 64 * 1024;
    HttpServer& server = serve(slow);
    service->Start();
    const std::string path = dir.file("dl/cancelled.bin");
    Download& d = download(url(server, "/big.bin"), path);
    ASSERT_TRUE(pump([&] { return progressBytes > 0; }));
    auto cancelledAt = Clock::now();
    service->cancelTask(d.id);
    ASSERT_TRUE(pump([&] { return d.finished; }));
    EXPECT_LT(Clock::now() - cancelledAt, gx::test::scaled(std::chrono::seconds(2)));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.cancelReason);
    EXPECT_LT(readFile(path).size(), payload.size());
    // What is left on disk is an exact prefix of the file, so a cancelled download can be resumed
    // in the same way as a broken one.
    EXPECT_EQ(readFile(path), payload.substr(0, readFile(path).size()));
}

TEST_F(HttpTest, CancelBeforeTheWorkerStartsIsNeverSent) {
    HttpServer& server = serve();
    // The task is queued and has its id before a worker runs, so it can already be cancelled. The
    // finish callable is still called, from the updates after the start, and the server sees no
    // request.
    Download& d = download(url(server, "/big.bin"), "");
    service->cancelTask(d.id);
    service->Start();
    ASSERT_TRUE(pump([&] { return d.finished; }));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.cancelReason);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, SpeedLimitedDownloadStaysNearItsLimit) {
    HttpServer& server = serve();
    dir.write("three-seconds.bin", makePayload(768 * 1024));
    service->Start();
    const int limitKib = 256;
    auto started = Clock::now();
    Download& d = download(url(server, "/three-seconds.bin"), dir.file("dl/limited.bin"), limitKib);
    ASSERT_TRUE(pump([&] { return d.finished; }, std::chrono::seconds(30)));
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Checked before the rate, because a transfer that failed early would give a meaningless time.
    ASSERT_TRUE(d.ok);
    double rate = 768.0 / seconds;   // KiB/s
    // 768 KiB at 256 KiB per second takes 3 seconds. The 10 percent margin allows 230.4 to 281.6
    // KiB per second, which is about 2.7 to 3.3 seconds including the time spent in the queue.
    EXPECT_NEAR(rate, limitKib, limitKib * 0.1) << seconds << " s";
}

TEST_F(HttpTest, FormPostSendsFileFieldsAsFilesAndTheRestAsText) {
    HttpServer& server = serve();
    service->Start();
    // The explicit length of 7 keeps the zero byte in the middle; without it the string would end
    // after "up". The upload must therefore be handled by length and not as a C string.
    const std::string upload = dir.write("upload.bin", std::string("up\0load", 7));
    std::map<std::string, std::string> fields = {
        {"file_photo", upload}, {"myfile", "just text"}, {"name", "hero"}, {"empty", ""}};
    service->postHttpTask(url(server, "/form").c_str(), fields, nullptr, 3000, 10000);   // no handler
    // The server records the post before the client side is done with the answer, so both
    // conditions are needed.
    ASSERT_TRUE(pump([&] { return !server.posts().empty() && service->GetLiveTaskCount() == 0; }));

    const auto post = server.posts()[0];
    EXPECT_EQ(post.path, "/form");
    ASSERT_EQ(post.files.count("file_photo"), 1u);
    EXPECT_EQ(post.files.at("file_photo").content, std::string("up\0load", 7));
    EXPECT_EQ(post.files.at("file_photo").filename, "upload.bin");
    EXPECT_EQ(post.files.at("file_photo").contentType, "application/octet-stream");
    EXPECT_EQ(post.fields, (std::map<std::string, std::string>{{"myfile", "just text"}, {"name", "hero"}, {"empty", ""}}));
    EXPECT_EQ(fields.size(), 4u) << "the caller's fields are copied";
}

// The task hands (ok, body) to a script function on the main thread.
TEST_F(HttpTest, PostAnswerReachesTheScriptHandler) {
    HttpServer& server = serve();
    std::unique_ptr<LuaStack> stack(LuaStack::create());
    ASSERT_EQ(stack->executeString("function answered(ok, body) gotOk = ok; gotBody = body end"), 0);
    lua_State* L = stack->getLuaState();
    lua_getglobal(L, "answered");
    int handler = stack->refFunction(-1);
    lua_settop(L, 0);
    service->Start();

    service->DoAsyncPostTask(new HttpTask(url(server, "/answer"), {{"k", "v"}}, scriptPostAnswer(stack.get(), handler), 3000, 10000));
    // Handler 0 stands for no script function. This post fails because nothing listens on the
    // port, and the task must still end without calling into Lua.
    service->DoAsyncPostTask(
        new HttpTask("http://127.0.0.1:" + std::to_string(closedPort()) + "/", {{"k", "v"}}, scriptPostAnswer(stack.get(), 0), 3000, 10000));
    // The Lua stack is local to this test and is destroyed before TearDown stops the service, so
    // no task that could still call a handler may be left after this point.
    ASSERT_TRUE(pump([&] { return service->GetLiveTaskCount() == 0; }));

    lua_getglobal(L, "gotOk");
    lua_getglobal(L, "gotBody");
    // Indexes 1 and 2 are absolute, so this relies on the Lua stack being empty before the two
    // globals are pushed.
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "post /answer\nfield k=v\n");
    lua_settop(L, 0);
    EXPECT_FALSE(stack->isHandlerLive(handler)) << "the task releases its handler";
}

TEST_F(HttpTest, AnUntrustedCertificateFailsTheTransfer) {
    const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    ASSERT_TRUE(writeSelfSignedCertificate(cert, key));
    HttpServerOptions tls;
    tls.certFile = cert;
    tls.keyFile = key;
    HttpServer& server = serve(tls);

    // The server itself is sound: a client that skips verification gets the file.
    CURL* probe = curl_easy_init();
    curl_easy_setopt(probe, CURLOPT_URL, url(server, "/a.txt", "https").c_str());
    curl_easy_setopt(probe, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(probe, CURLOPT_SSL_VERIFYHOST, 0L);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. Returning size * count reports the data as consumed; a different
    // number would make curl abort the transfer.
    curl_easy_setopt(probe, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    EXPECT_EQ(curl_easy_perform(probe), CURLE_OK);
    curl_easy_cleanup(probe);
    // The probe's request is the baseline. The count must still be 1 at the end, which shows that
    // the service gave up during the handshake, before sending a request.
    ASSERT_EQ(server.requests().size(), 1u);

    service->Start();
    Download& d = download(url(server, "/a.txt", "https"), "");
    auto& listener = listeners.emplace_back("tls", journal);
    service->RequestAsyncLoad(url(server, "/a.txt", "https").c_str(), 5, &listener, 0);
    ASSERT_TRUE(pump([&] { return d.finished && listener.frees == 1; }));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(listener.status, kResLoadHttpFailed);
    EXPECT_EQ(server.requests().size(), 1u) << "no request got past the handshake";
}

TEST_F(HttpTest, FilesThatCannotBeWrittenAreReportedAsWriteErrors) {
    HttpServer& server = serve();
    service->Start();
    Download& unopenable = download(url(server, "/big.bin"), dir.file("no/such/dir/f.bin"));
    ASSERT_TRUE(pump([&] { return unopenable.finished; }));
    EXPECT_FALSE(unopenable.ok);
    // The recorded text depends on where writing failed: a download that cannot open its file, a
    // resource request that cannot open its file, and a failing write during the transfer each
    // leave a different one.
    EXPECT_EQ(service->GetLastWriteError(), "_limitspeed");

    auto& listener = listeners.emplace_back("unopenable", journal);
    service->RequestAsyncLoad(url(server, "/big.bin").c_str(), 4, &listener, 0, false, RequestUrl,
                              dir.file("no/such/dir/g.bin").c_str());
    ASSERT_TRUE(pump([&] { return listener.frees == 1; }));
    EXPECT_EQ(listener.status, kResLoadHttpFailed);
    EXPECT_EQ(service->GetLastWriteError(), "ExcuteHttpRequest");
    EXPECT_TRUE(server.requests().empty()) << "nothing is fetched for a file that cannot be written";

    // On Linux /dev/full opens normally but fails writes as if the disk were full, which reaches
    // the error path after a successful open. The check for no requests stands before this case
    // because here the transfer does start.
    if (PathTool::IsFileExsit("/dev/full")) {
        Download& full = download(url(server, "/big.bin"), "/dev/full");
        ASSERT_TRUE(pump([&] { return full.finished; }));
        EXPECT_FALSE(full.ok);
        EXPECT_EQ(service->GetLastWriteError(), "FileHttpWriteFunc");
    }
}

TEST_F(HttpTest, StoppingTheServiceEndsARunningDownloadAtOnce) {
    HttpServerOptions slow;
    // At 16 KiB per second the body would take almost 19 seconds, so both transfers are still
    // running when the service is stopped, and a stop that waited for them would miss the time
    // limit.
    slow.throttleBytesPerSecond = 16 * 1024;
    HttpServer& server = serve(slow);
    service->Start();
    Download& d = download(url(server, "/big.bin"), dir.file("dl/stopped.bin"));
    auto& listener = listeners.emplace_back("slow request", journal);
    service->RequestAsyncLoad(url(server, "/big.bin").c_str(), 6, &listener, 0, false, RequestUrl,
                              dir.file("dl/stopped-request.bin").c_str());
    ASSERT_TRUE(pump([&] { return progressBytes > 0 && server.requests().size() == 2; }));
    auto stopping = Clock::now();
    ResService::destroyInstance();
    // Cleared because the instance is gone and pump would otherwise use a dangling pointer.
    service = nullptr;
    EXPECT_LT(Clock::now() - stopping, gx::test::scaled(std::chrono::seconds(3)));
    EXPECT_FALSE(d.finished) << "a stopped service finishes no task";
    EXPECT_EQ(listener.completions, 0);
    // A stop skips the completion but still gives the listener its one free call, so cleanup
    // belongs in the free call and not in the completion.
    EXPECT_EQ(listener.frees, 1);
}

// The script methods, in a Lua state made by the engine, with the director's frames pumping the
// service.
class HttpScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        installResourceService();
        installResourceScriptClasses();
        installStartupClasses();
        director = Director::getInstance();
        director->setOpenGLView(GLView::createNull("http script test", 1136, 640));
        stack = LuaEngine::getInstance()->getLuaStack();
        HttpServerOptions options;
        options.root = dir.path();   // empty: every GET is a 404
        server.reset(new HttpServer(options));
        ASSERT_TRUE(server->start());
        lua_State* L = stack->getLuaState();
        lua_pushstring(L, ("http://127.0.0.1:" + std::to_string(server->port())).c_str());
        lua_setglobal(L, "base");
    }
    // The director, the services and the Lua engine go before the server, so the server outlives
    // whatever may still have a transfer open to it. The registrars and the autorelease pool are
    // cleared too, so the next test starts fresh.
    void TearDown() override {
        Director::destroyInstance();
        Director::clearServices();
        LuaEngine::destroyInstance();
        clearScriptRegistrars();
        AutoreleasePool::getInstance()->clear();
        server.reset();
    }
    // Gives a global as text so that tests can compare it. "nil" means unset, or a type other than
    // boolean, string or number, which keeps a handler that received false apart from one that
    // never ran. It empties the whole Lua stack, so nothing may be left there by the caller.
    std::string global(const char* name) {
        lua_State* L = stack->getLuaState();
        lua_getglobal(L, name);
        std::string value = "nil";
        if (lua_isboolean(L, -1)) value = lua_toboolean(L, -1) ? "true" : "false";
        else if (lua_isstring(L, -1)) value = lua_tostring(L, -1);
        lua_settop(L, 0);
        return value;
    }
    bool frames(const std::function<bool()>& done) {
        return restest::pumpUntil([this] { director->mainLoop(); }, done);
    }

    restest::TempDir dir;
    Director* director = nullptr;
    LuaStack* stack = nullptr;
    std::unique_ptr<HttpServer> server;
};

TEST_F(HttpScriptTest, PostsReachTheServerAndAnswerTheFunction) {
    ASSERT_EQ(stack->executeString(R"(
        local service = gx.ResService:getInstance()
        service:postHttpTask(base .. "/form", {hero = "anna", level = "7"},
                             function(ok, body) postOk = ok; postBody = body end, 2000, 5000)
        service:asyncHttpRequest(base .. "/merged", true, {a = "1", keep = "k", n = 5}, {a = "2", b = "3"},
                                 function(ok, body) mergedBody = body end, 0, 5000)
        service:postHttpTask(base .. "/silent", {quiet = "yes"})
        -- The array part comes first: its pair (a number key) ends the reading at once, and a
        -- request without fields goes out as a plain GET.
        service:postHttpTask(base .. "/stopped", {"first", after = "never"}, function(ok) stoppedOk = ok end)
    )"),
              0);
    // The "/silent" post has no function to report back, so its arrival can be seen only in the
    // server's request count.
    ASSERT_TRUE(frames([&] { return global("postOk") != "nil" && global("mergedBody") != "nil" &&
                                    global("stoppedOk") != "nil" && server->requests().size() == 4; }));
    EXPECT_EQ(global("postOk"), "true");
    EXPECT_EQ(global("postBody"), "post /form\nfield hero=anna\nfield level=7\n");
    // The second table wins over the first for the same key, so a is 2, and keys found in one
    // table are kept. The number value n = 5 is not sent: the expected body has just a, b and
    // keep.
    EXPECT_EQ(global("mergedBody"), "post /merged\nfield a=2\nfield b=3\nfield keep=k\n");
    // The request without fields becomes a GET, which this server answers with 404 because its
    // root is empty, so the function is told false.
    EXPECT_EQ(global("stoppedOk"), "false");
    std::map<std::string, std::string> methods;
    // Looked up by path because the order in which the four requests arrive is not something the
    // test relies on.
    for (const auto& request : server->requests()) methods[request.path] = request.method;
    EXPECT_EQ(methods["/silent"], "POST");
    EXPECT_EQ(methods["/stopped"], "GET");
}

TEST_F(HttpScriptTest, ShortOrEmptyCallsPostNothing) {
    LogCapture log;
    // None of these four calls may send a request: one lacks the fields table, one has a nil
    // address, one an empty address, and the last has no function, which asyncHttpRequest needs
    // although postHttpTask does not.
    ASSERT_EQ(stack->executeString(R"(
        local service = gx.ResService:getInstance()
        service:postHttpTask(base .. "/short")
        service:postHttpTask(nil, {a = "1"}, function() called = true end)
        service:asyncHttpRequest("", false, {}, {}, function() called = true end, 0, 1000)
        service:asyncHttpRequest(base .. "/nofunction", false, {a = "1"}, {}, nil, 0, 1000)
    )"),
              0);
    EXPECT_TRUE(log.contains("postHttpTask has wrong number of arguments: 1, was expecting 2"));
    EXPECT_EQ(stack->executeString("gx.ResService:getInstance():asyncHttpRequest(base, false, {}, {}, nil, 0)"), 1);
    EXPECT_TRUE(log.contains("asyncHttpRequest has wrong number of arguments: 6, was expecting 7"));
    EXPECT_TRUE(log.contains("#ferror in function 'lua_engine_ResService_asyncHttpRequest'."));
    EXPECT_EQ(stack->executeString("gx.ResService:getInstance():postHttpTask(base, 'not a table')"), 1);
    EXPECT_TRUE(log.contains("#ferror in function 'lua_engine_ResService_postHttpTask'."));
    // The absence of a request cannot be waited for, so twenty frames give a wrongly queued one
    // the chance to go out before the checks.
    for (int i = 0; i < 20; ++i) director->mainLoop();
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(global("called"), "nil");
}

}  // namespace
