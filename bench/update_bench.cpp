// Update flow benchmark: a whole content update, end to end, against the same work done by the
// standard tools, measured in the same run.
//
//  update/20x1MB   twenty patches of 1 MiB each (16 stored files of 64 KiB), served by the update
//                  server in this process on loopback.
//    flow          the version manager: the version check, then each job in turn - download to
//                  "patchs/", MD5 check, merge into the patch pack on the task worker, record in
//                  "Version.xml" - with the resource service pumped back to back.
//    curl          the `curl` command-line client fetching the same twenty files, one process,
//                  a new connection per file (as each job makes its own).
//    merge         the same twenty patches merged in this process into an empty pack that stays
//                  open, as the flow's task worker does (zp::open, IPackage::patch, zp::close).
//    tool merge    `gamecore-tool pack merge` of the same patches, one process per patch: the
//                  content author's figure, shown beside the other.
//  The summary gives each contender's median time and flow / (curl + merge); the aim is at most
//  1.3. Setting up (empty directories, starting the service's workers) is not timed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/file_utils.h"
#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "server/http_server.h"
#include "update/version_manager.h"
#include "update/zpack/zpack.h"

using namespace gx;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPatches = 20;
constexpr int kFilesPerPatch = 16;
constexpr size_t kFileBytes = 64 * 1024;

std::string noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "update_bench: '%s' failed\n", command.c_str());
}

// The published update: twenty patch packs under root/update/N/patch.data, their description in
// root/remote.json, and the server serving root.
struct Published {
    std::string dir;
    std::string url;
    std::vector<std::string> patchFiles;
    gamecore_server::HttpServer* server = nullptr;

    Published() {
        char pattern[] = "/tmp/gamecore_update_bench_XXXXXX";
        dir = std::string(mkdtemp(pattern)) + "/";
        std::string json = "{\"resVersion\": [";
        for (int v = 1; v <= kPatches; ++v) {
            std::string patchDir = dir + "root/update/" + std::to_string(v);
            PathTool::CreateDirectoryInDisk(patchDir);
            std::string file = patchDir + "/patch.data";
            zp::IPackage* pack = zp::create(file.c_str());
            for (int i = 0; i < kFilesPerPatch; ++i) {
                std::string name = "content/p" + std::to_string(v) + "_" + std::to_string(i) + ".bin";
                std::string bytes = noise(kFileBytes, static_cast<uint32_t>(v * 100 + i));
                pack->addPackData(name.c_str(), zp::stringHash(name.c_str()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), kFileBytes, 0, kFileBytes, 0,
                                  false);
            }
            zp::close(pack);
            unsigned int size = 0;
            PathTool::GetFileSize(file, size);
            json += std::string(v > 1 ? "," : "") + "{\"version\": \"" + std::to_string(v) + "\", \"url\": \"" +
                    std::to_string(v) + "\", \"code\": \"" + PathTool::GetFileMd5(file) + "\", \"size\": \"" +
                    std::to_string(size) + "\"}";
            patchFiles.push_back(file);
        }
        json += "]}";
        PathTool::SaveDataToFile(dir + "root/remote.json", reinterpret_cast<const unsigned char*>(json.data()),
                                 static_cast<unsigned>(json.size()));
        gamecore_server::HttpServerOptions options;
        options.root = dir + "root";
        server = new gamecore_server::HttpServer(options);
        server->start();
        url = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    }
    ~Published() {
        delete server;
        run("rm -rf '" + dir + "'");
    }

    std::string fresh(const std::string& name) const {
        std::string path = dir + name;
        run("rm -rf '" + path + "' && mkdir -p '" + path + "'");
        return path + "/";
    }
};

const Published& published() {
    static Published p;
    return p;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void pumpUntilIdle(gx::ResService* service) {
    do {
        service->update(0);
        std::this_thread::yield();
    } while (service->GetLiveTaskCount() > 0);
}

void flowScene(benchmark::State& state) {
    const Published& p = published();
    for (auto _ : state) {
        std::string writable = p.fresh("writable");
        gx::FileUtils::getInstance()->setWritablePath(writable);
        gx::ResService::destroyInstance();   // closes the last round's patch pack
        gx::ResService* service = gx::ResService::getInstance();
        service->Start();
        service->SetRemoteUrlPath(p.url);
        auto* manager = new gx::VersionManager();
        manager->InitDB();

        auto start = Clock::now();
        manager->GetVersionInfo(0, (p.url + "remote.json").c_str());
        pumpUntilIdle(service);
        for (int n = 1; n <= kPatches; ++n) {
            manager->LoadNextDiffPatch(n);
            pumpUntilIdle(service);
        }
        state.SetIterationTime(seconds(Clock::now() - start));
        if (manager->getLocalFile().GetCurMaxPackVersion() != kPatches) state.SkipWithError("the update did not finish");
        manager->release();
    }
    gx::ResService::destroyInstance();
}

void curlScene(benchmark::State& state) {
    const Published& p = published();
    for (auto _ : state) {
        std::string out = p.fresh("curl");
        std::string command = "curl -s -f -H 'Connection: close'";
        for (int v = 1; v <= kPatches; ++v) {
            command += " -o '" + out + std::to_string(v) + ".data' '" + p.url + "update/" + std::to_string(v) +
                       "/patch.data'";
        }
        auto start = Clock::now();
        run(command);
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

void mergeScene(benchmark::State& state) {
    const Published& p = published();
    for (auto _ : state) {
        std::string pack = p.fresh("merge") + "game.data";
        auto start = Clock::now();
        zp::IPackage* target = zp::create(pack.c_str());
        for (const std::string& patch : p.patchFiles) {
            zp::IPackage* source = zp::open(patch.c_str(), 0);
            if (!target || !source || !target->patch(source, nullptr, nullptr, false)) std::abort();
            zp::close(source);
        }
        zp::close(target);
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

void toolMergeScene(benchmark::State& state) {
    const Published& p = published();
    for (auto _ : state) {
        std::string pack = p.fresh("toolmerge") + "game.data";
        zp::close(zp::create(pack.c_str()));
        auto start = Clock::now();
        for (const std::string& patch : p.patchFiles) run(std::string(GAMECORE_TOOL) + " pack merge '" + pack + "' '" + patch + "'");
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

struct Contender {
    const char* name;
    void (*scene)(benchmark::State&);
};
const Contender kContenders[] = {
    {"update/20x1MB | flow", flowScene},
    {"update/20x1MB | curl", curlScene},
    {"update/20x1MB | merge", mergeScene},
    {"update/20x1MB | tool merge", toolMergeScene},
};

// Keeps the median time of every benchmark.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) const {
        auto it = medians_.find(name);
        return it == medians_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> medians_;
};

void printSummary(const SummaryReporter& r) {
    double flow = r.median(kContenders[0].name);
    double curl = r.median(kContenders[1].name);
    double merge = r.median(kContenders[2].name);
    double toolMerge = r.median(kContenders[3].name);
    std::printf("\n%-14s %10s %10s %10s %12s %10s\n", "scene", "flow ms", "curl ms", "merge ms", "tool merge ms",
                "ratio");
    std::printf("%-14s %10.1f %10.1f %10.1f %12.1f %10.2f   (flow / (curl + merge), aim <= 1.30)\n", "update/20x1MB",
                flow, curl, merge, toolMerge, curl + merge > 0 ? flow / (curl + merge) : 0);
    std::printf("%-14s %10s %10s %10s %12s %10.2f   (flow / (curl + tool merge))\n", "", "", "", "", "",
                curl + toolMerge > 0 ? flow / (curl + toolMerge) : 0);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Contender& contender : kContenders) {
        benchmark::RegisterBenchmark(contender.name, contender.scene)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseManualTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    published();   // made once, before the first measurement
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
