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
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

struct Contender {
    std::string label;
    std::function<void(benchmark::State&)> run;
};
struct Scene {
    std::string name;
    bool paced;
    std::vector<Contender> contenders;   // [0] the figure, then its baselines ([1]: the ratio's base)
};

std::vector<Scene> scenes() {
    Clock::duration backToBack = Clock::duration::zero();
    return {
        {"read/burst", false,
         {{"service", [=](benchmark::State& s) { serviceScene(s, kBurstFiles, 0, backToBack); }},
          {"plain loop", [=](benchmark::State& s) { plainScene(s, kBurstFiles, 0, backToBack, false); }},
          {"plain, kept", [=](benchmark::State& s) { plainScene(s, kBurstFiles, 0, backToBack, true); }}}},
        {"read/paced", true,
         {{"service", [](benchmark::State& s) { serviceScene(s, kPacedFiles, kAsksPerFrame, kPacedFrame); }},
          {"plain loop", [](benchmark::State& s) { plainScene(s, kPacedFiles, kAsksPerFrame, kPacedFrame, false); }}}},
    };
}

std::string benchName(const Scene& scene, const Contender& contender) { return scene.name + " | " + contender.label; }

// Passes every run to the console and keeps the counters of each benchmark's median run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            auto& counters = counters_[run.run_name.function_name];
            for (const auto& counter : run.counters) counters[counter.first] = counter.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    bool has(const std::string& bench) const { return counters_.count(bench) != 0; }
    double get(const std::string& bench, const std::string& name) const {
        auto it = counters_.find(bench);
        if (it == counters_.end()) return 0;
        auto c = it->second.find(name);
        return c == it->second.end() ? 0 : c->second;
    }

private:
    std::map<std::string, std::map<std::string, double>> counters_;
};

void printSummary(const std::vector<Scene>& table, const SummaryReporter& r) {
    std::printf("\n%-11s %-11s %11s %7s %10s %11s %12s %12s\n", "scene", "contender", "files/s", "ratio",
                "main us/f", "main us/fr", "latency avg", "latency max");
    for (const Scene& scene : table) {
        std::string base = benchName(scene, scene.contenders[1]);
        if (!r.has(base)) continue;
        double baseRate = r.get(base, "files_per_s");
        for (size_t i = 0; i < scene.contenders.size(); ++i) {
            std::string bench = benchName(scene, scene.contenders[i]);
            if (!r.has(bench)) continue;
            double rate = r.get(bench, "files_per_s");
            std::printf("%-11s %-11s %11.0f %7.2f %10.3f %11.1f", i == 0 ? scene.name.c_str() : "",
                        scene.contenders[i].label.c_str(), rate, baseRate > 0 ? rate / baseRate : 0,
                        r.get(bench, "main_us_per_file"), r.get(bench, "main_us_per_frame"));
            // Latency in frames means something only when frames take time.
            if (i == 0 && scene.paced) {
                std::printf(" %12.1f %12.0f", r.get(bench, "latency_mean_frames"), r.get(bench, "latency_max_frames"));
            }
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    for (const Scene& scene : table) {
        for (const Contender& contender : scene.contenders) {
            benchmark::RegisterBenchmark(benchName(scene, contender).c_str(), contender.run)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    files();   // made once, before the first measurement
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(table, reporter);
    benchmark::Shutdown();
    gx::FileUtils::getInstance()->removeDirectory(files().dir);
    return 0;
}
