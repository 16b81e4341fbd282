// Resource service benchmarks, as a table of named scenes. Each scene runs the service and a
// plain synchronous loop over the same files in the same process; the program ends with a summary.
//
//  read/burst   10 000 files asked for at once; frames (calls of the service's update) run back to
//               back until all are delivered. Figures: files per second of each contender, and the
//               main thread's own time per file (the service: asking, plus the frames that
//               delivered something; the loop: all of it). Two loops: one reusing a single buffer,
//               and one keeping a buffer per file as the service's listeners get.
//  read/paced   frames of 1 ms; 4 files asked for per frame (the pump's per-frame delivery limit),
//               2 000 files. Figures: the delivery latency in frames, and the main thread's time
//               per frame (the service: asking and pumping; the loop: reading the 4 files).
//
// The files are real files of 1 to 16 KiB in a temporary directory, read through the file utility
// by both contenders (absolute paths, so no search-path look-up). At 60 frames per second the
// limit of 4 deliveries per frame caps a burst at 240 files per second by design; read/burst shows
// what the worker and the rings do when the frame rate is not the limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/scene_table.h"
#include "engine/platform/file_utils.h"
#include "resource/res_service.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurstFiles = 10000;
constexpr int kPacedFiles = 2000;
constexpr int kAsksPerFrame = 4;
constexpr Clock::duration kPacedFrame = std::chrono::milliseconds(1);

struct FileSet {
    std::string dir;
    std::vector<std::string> paths;
    std::vector<size_t> sizes;
};

const FileSet& files() {
    static FileSet set = [] {
        FileSet made;
        char pattern[] = "/tmp/gamecore_resource_bench_XXXXXX";
        made.dir = std::string(mkdtemp(pattern)) + "/";
        std::mt19937 rng(7);
        std::string content;
        for (int i = 0; i < kBurstFiles; ++i) {
            size_t size = 1024 + rng() % (15 * 1024 + 1);
            content.assign(size, static_cast<char>('a' + i % 26));
            std::string path = made.dir + "f" + std::to_string(i) + ".bin";
            std::ofstream(path, std::ios::binary) << content;
            made.paths.push_back(path);
            made.sizes.push_back(size);
        }
        return made;
    }();
    return set;
}

size_t bytesOf(int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += files().sizes[i];
    return total;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Counts deliveries and their latency in frames; one object serves every request.
class Sink : public gx::IResourceLoadListner {
public:
    explicit Sink(unsigned int firstHandle) : firstHandle_(firstHandle) {}
    void asked(unsigned int handle) {
        if (askedAt_.size() <= handle - firstHandle_) askedAt_.resize(handle - firstHandle_ + 1);
        askedAt_[handle - firstHandle_] = frame;
    }
    void OperationCompleted(unsigned int handle, gx::ResLoadInfo& info) override {
        bytes += static_cast<size_t>(info.size);
        long latency = frame - askedAt_[handle - firstHandle_];
        latencySum += latency;
        latencyMax = std::max(latencyMax, latency);
        ++delivered;
    }
    void Free() override {}

    long frame = 0;
    int delivered = 0;
    size_t bytes = 0;
    long latencySum = 0;
    long latencyMax = 0;

private:
    unsigned int firstHandle_;
    std::vector<long> askedAt_;
};

struct ServiceRun {
    size_t bytes = 0;
    long frames = 0;
    double mainSeconds = 0;   // asking, plus the frames that delivered something
    double latencyMean = 0;
    double latencyMax = 0;
};

// `asksPerFrame` 0 asks for everything in the first frame; a zero frame time runs frames back to back.
ServiceRun runService(gx::ResService& service, int count, int asksPerFrame, Clock::duration frameTime) {
    const FileSet& set = files();
    Sink sink(service.GetHandle() + 1);
    ServiceRun run;
    int asked = 0;
    while (sink.delivered < count) {
        Clock::time_point frameStart = Clock::now();
        int before = sink.delivered;
        int askedBefore = asked;
        for (int end = std::min(count, asked + (asksPerFrame ? asksPerFrame : count)); asked < end; ++asked) {
            sink.asked(service.RequestAsyncLoad(set.paths[asked].c_str(), asked + 1, &sink, 2));
        }
        service.update(0);
        if (sink.delivered > before || asked > askedBefore) run.mainSeconds += seconds(Clock::now() - frameStart);
        ++sink.frame;
        if (frameTime.count() > 0) std::this_thread::sleep_until(frameStart + frameTime);
    }
    run.bytes = sink.bytes;
    run.frames = sink.frame;
    run.latencyMean = static_cast<double>(sink.latencySum) / count;
    run.latencyMax = static_cast<double>(sink.latencyMax);
    return run;
}

void serviceScene(benchmark::State& state, int count, int asksPerFrame, Clock::duration frameTime) {
    gx::ResService* service = gx::ResService::getInstance();
    service->Start();
    double mainSeconds = 0, latencySum = 0, latencyMax = 0, frames = 0;
    for (auto _ : state) {
        ServiceRun run = runService(*service, count, asksPerFrame, frameTime);
        if (run.bytes != bytesOf(count)) state.SkipWithError("short read");
        mainSeconds += run.mainSeconds;
        latencySum += run.latencyMean;
        latencyMax = std::max(latencyMax, run.latencyMax);
        frames += static_cast<double>(run.frames);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["files_per_s"] = benchmark::Counter(runs * count, benchmark::Counter::kIsRate);
    state.counters["main_us_per_file"] = mainSeconds * 1e6 / (runs * count);
    state.counters["main_us_per_frame"] = mainSeconds * 1e6 / frames;
    state.counters["latency_mean_frames"] = latencySum / runs;
    state.counters["latency_max_frames"] = latencyMax;
    gx::ResService::destroyInstance();
}

// The same files read on the calling thread, `perFrame` per frame (0: all in one go), into one
// reused buffer or, with `bufferPerFile`, into a new buffer per file (as a loader that keeps the
// bytes, which is what the service does for its listeners).
void plainScene(benchmark::State& state, int count, int perFrame, Clock::duration frameTime, bool bufferPerFile) {
    const FileSet& set = files();
    gx::FileUtils* fileUtils = gx::FileUtils::getInstance();
    gx::Data reused;
    double mainSeconds = 0, frames = 0;
    for (auto _ : state) {
        size_t bytes = 0;
        for (int i = 0; i < count;) {
            Clock::time_point frameStart = Clock::now();
            for (int end = perFrame ? std::min(count, i + perFrame) : count; i < end; ++i) {
                if (bufferPerFile) {
                    gx::Data kept = fileUtils->getDataFromFile(set.paths[i]);
                    bytes += kept.size();
                } else {
                    fileUtils->getDataFromFile(set.paths[i], reused);
                    bytes += reused.size();
                }
            }
            mainSeconds += seconds(Clock::now() - frameStart);
            ++frames;
            if (frameTime.count() > 0) std::this_thread::sleep_until(frameStart + frameTime);
        }
        if (bytes != bytesOf(count)) state.SkipWithError("short read");
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["files_per_s"] = benchmark::Counter(runs * count, benchmark::Counter::kIsRate);
    state.counters["main_us_per_file"] = mainSeconds * 1e6 / (runs * count);
    state.counters["main_us_per_frame"] = mainSeconds * 1e6 / frames;
}

using bench::Scene;

constexpr char kPacedScene[] = "read/paced";

// Latency in frames means something only when frames take time: the service's row of the paced scene.
bool latencyShown(const Scene& scene, size_t contender) { return contender == 0 && scene.name == kPacedScene; }

std::vector<Scene> scenes() {
    Clock::duration backToBack = Clock::duration::zero();
    return {
        {"read/burst",
         {{"service", [=](benchmark::State& s) { serviceScene(s, kBurstFiles, 0, backToBack); }},
          {"plain loop", [=](benchmark::State& s) { plainScene(s, kBurstFiles, 0, backToBack, false); }},
          {"plain, kept", [=](benchmark::State& s) { plainScene(s, kBurstFiles, 0, backToBack, true); }}}},
        {kPacedScene,
         {{"service", [](benchmark::State& s) { serviceScene(s, kPacedFiles, kAsksPerFrame, kPacedFrame); }},
          {"plain loop", [](benchmark::State& s) { plainScene(s, kPacedFiles, kAsksPerFrame, kPacedFrame, false); }}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kMillisecond, 0.2, true};
    const bench::RateLayout layout{11,
                                   11,
                                   {"files/s", 11, 0, "files_per_s", nullptr},
                                   {{"main us/f", 10, 3, "main_us_per_file", nullptr},
                                    {"main us/fr", 11, 1, "main_us_per_frame", nullptr},
                                    {"latency avg", 12, 1, "latency_mean_frames", latencyShown},
                                    {"latency max", 12, 0, "latency_max_frames", latencyShown}}};
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) { bench::printRateSummary(table, reporter, layout); },
        [] { files(); },   // made once, before the first measurement
        [] { gx::FileUtils::getInstance()->removeDirectory(files().dir); });
}
