// HTTP download benchmarks, as a table of named scenes. Each scene fetches the same 100 MB file
// from the update server (the real server code, run in this process on loopback) through the
// resource service and through the curl command-line client, in the same run; the program ends
// with a summary of the throughputs and their ratio.
//
//  download/file     ResService::downHttpFile onto a local file (deleted before every download,
//                    so each one asks for "0-" and writes everything), against `curl -o FILE`.
//  download/memory   downHttpFile into memory (the body handed to the finish callable), against
//                    libcurl's easy interface in this process writing the body into a new block
//                    of the file's size (what the service hands over), with the same 256 KiB
//                    receive buffer; `curl -o /dev/null` is shown beside it (it keeps nothing).
//
// The main thread pumps the service back to back while a download runs; the transfer itself runs
// on the task worker. The file is in the page cache after the first run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/scene_table.h"
#include "engine/platform/file_utils.h"
#include "resource/res_service.h"
#include "server/http_server.h"

extern char** environ;

namespace {

constexpr size_t kFileBytes = 100 * 1000 * 1000;
const char kCurl[] = "/usr/bin/curl";

struct Fixture {
    std::string dir;
    std::string url;
    std::unique_ptr<gamecore_server::HttpServer> server;
};

Fixture& fixture() {
    static Fixture made = [] {
        Fixture f;
        char pattern[] = "/tmp/gamecore_http_bench_XXXXXX";
        f.dir = std::string(mkdtemp(pattern)) + "/";
        std::vector<char> bytes(kFileBytes);
        std::mt19937 rng(11);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            uint32_t word = rng();
            std::copy(reinterpret_cast<char*>(&word), reinterpret_cast<char*>(&word) + 4, bytes.data() + i);
        }
        std::ofstream(f.dir + "big.bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        gamecore_server::HttpServerOptions options;
        options.root = f.dir;
        f.server.reset(new gamecore_server::HttpServer(options));
        f.server->start();
        f.url = "http://127.0.0.1:" + std::to_string(f.server->port()) + "/big.bin";
        return f;
    }();
    return made;
}

long fileSize(const std::string& path) { return gx::FileUtils::getInstance()->getFileSize(path); }

// One download through the service; the body's size as the finish callable saw it, or the file's.
long serviceDownload(gx::ResService& service, const std::string& localPath) {
    bool finished = false, ok = false;
    long size = 0;
    service.downHttpFile(
        fixture().url.c_str(),
        [&](bool success, unsigned char*, int bytes, bool) {
            finished = true;
            ok = success;
            size = bytes;
        },
        localPath.empty() ? nullptr : localPath.c_str(), nullptr);
    while (!finished) {
        service.update(0);
        std::this_thread::yield();
    }
    if (!ok) return -1;
    return localPath.empty() ? size : fileSize(localPath);
}

void serviceScene(benchmark::State& state, bool toFile) {
    gx::ResService* service = gx::ResService::getInstance();
    service->Start();
    const std::string target = toFile ? fixture().dir + "service.bin" : "";
    for (auto _ : state) {
        if (toFile) std::remove(target.c_str());
        if (serviceDownload(*service, target) != static_cast<long>(kFileBytes)) state.SkipWithError("short download");
    }
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFileBytes / 1e6,
                                                    benchmark::Counter::kIsRate);
    gx::ResService::destroyInstance();
}

bool runCurl(const std::string& output) {
    std::vector<std::string> args = {kCurl, "-s", "-f", "-o", output, fixture().url};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, kCurl, nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void curlScene(benchmark::State& state, bool toFile) {
    const std::string target = toFile ? fixture().dir + "curl.bin" : "/dev/null";
    for (auto _ : state) {
        if (toFile) std::remove(target.c_str());
        if (!runCurl(target) || (toFile && fileSize(target) != static_cast<long>(kFileBytes))) {
            state.SkipWithError("curl failed");
        }
    }
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFileBytes / 1e6,
                                                    benchmark::Counter::kIsRate);
}

// The body into a new block of the file's size, as the service keeps it.
struct MemoryBody {
    std::unique_ptr<char[]> bytes{new char[kFileBytes]};
    size_t size = 0;
};

size_t appendBody(char* data, size_t one, size_t count, void* out) {
    auto* body = static_cast<MemoryBody*>(out);
    const size_t bytes = one * count;
    if (bytes > kFileBytes - body->size) return 0;
    std::memcpy(body->bytes.get() + body->size, data, bytes);
    body->size += bytes;
    return bytes;
}

void libcurlMemoryScene(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        MemoryBody body;
        curl_easy_setopt(curl, CURLOPT_URL, fixture().url.c_str());
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);   // a new connection per download, as the service
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl) != CURLE_OK || body.size != kFileBytes) state.SkipWithError("libcurl failed");
        benchmark::DoNotOptimize(body.bytes.get());
    }
    curl_easy_cleanup(curl);
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFileBytes / 1e6,
                                                    benchmark::Counter::kIsRate);
}

using bench::Scene;

std::vector<Scene> scenes() {
    return {
        {"download/file",
         {{"downHttpFile", [](benchmark::State& s) { serviceScene(s, true); }},
          {"curl CLI", [](benchmark::State& s) { curlScene(s, true); }}}},
        {"download/memory",
         {{"downHttpFile", [](benchmark::State& s) { serviceScene(s, false); }},
          {"libcurl, memory", libcurlMemoryScene},
          {"curl CLI", [](benchmark::State& s) { curlScene(s, false); }}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kMillisecond, 0.5, true};
    const bench::RateLayout layout{16, 16, {"MB/s", 10, 0, "MB_per_s", nullptr}, {}};
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) { bench::printRateSummary(table, reporter, layout); },
        [] { fixture(); },   // the file and the server, before the first measurement
        [] {
            fixture().server->stop();
            gx::FileUtils::getInstance()->removeDirectory(fixture().dir);
        });
}
