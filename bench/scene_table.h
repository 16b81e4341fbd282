// The framework the benchmark programs share: a table of named scenes, each running our code
// (the figure) and its baselines in the same process, and a summary printed after the run that
// puts each figure beside its baselines with their ratio.
//
// Two summaries exist, for the two ways the programs compare:
//  printTimeSummary   time per iteration, one row per baseline: figure / baseline, so below 1
//                     means ours is faster
//  printRateSummary   rates (or other counters), one row per contender: rate / the rate of
//                     contenders[1], so above 1 means faster than that baseline
//
// Every benchmark is named "<scene> | <contender>" and runs 5 repetitions; the summary uses the
// medians, or the single run when repetitions were turned off.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

using BenchFn = std::function<void(benchmark::State&)>;

struct Contender {
    std::string label;
    BenchFn run;
    int iterations = 0;   // 0: as many as the minimum time needs; otherwise fixed, timed in real time
};

// contenders[0] is the figure, the others its baselines; contenders[1] is the base of a rate ratio.
struct Scene {
    std::string name;
    std::vector<Contender> contenders;
};

inline std::string benchName(const Scene& scene, const Contender& contender) {
    return scene.name + " | " + contender.label;
}

struct RunOptions {
    benchmark::TimeUnit unit = benchmark::kNanosecond;
    double minTime = 0.2;   // seconds per repetition, for contenders without a fixed iteration count
    bool realTime = false;  // wall time: the work is spread over other threads or processes
    int repetitions = 5;
};

// Passes every run to the console and keeps, for each benchmark, the time per iteration (in the
// run's unit) and the counters of its median run, or of its single run without repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double time = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            Result& result = (aggregate ? medians_ : singles_)[run.run_name.function_name];
            result.time = run.GetAdjustedRealTime();
            for (const auto& counter : run.counters) result.counters[counter.first] = counter.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Null when the benchmark did not run (filtered out) or failed.
    const Result* find(const std::string& bench) const {
        auto it = medians_.find(bench);
        if (it != medians_.end()) return &it->second;
        it = singles_.find(bench);
        return it == singles_.end() ? nullptr : &it->second;
    }

    bool has(const std::string& bench) const { return find(bench) != nullptr; }

    bool time(const std::string& bench, double* value) const {
        const Result* result = find(bench);
        if (result) *value = result->time;
        return result != nullptr;
    }

    // 0 when the benchmark or the counter is missing.
    double counter(const std::string& bench, const std::string& name) const {
        const Result* result = find(bench);
        if (!result) return 0;
        auto it = result->counters.find(name);
        return it == result->counters.end() ? 0 : it->second;
    }

private:
    std::map<std::string, Result> medians_;
    std::map<std::string, Result> singles_;
};

// ---- the time summary ----------------------------------------------------------------------

// Column widths of the time summary.
struct TimeLayout {
    int scene;
    int figure;
    int value;
    int baseline;
};

// One row per baseline: the figure's time, the baseline's and figure / baseline. A scene whose
// figure did not run is left out, and so is a baseline that did not run.
inline void printTimeSummary(const std::vector<Scene>& table, const SummaryReporter& reporter,
                             const TimeLayout& layout, benchmark::TimeUnit unit) {
    const std::string perOp = std::string(benchmark::GetTimeUnitString(unit)) + "/op";
    std::printf("\n%-*s %-*s %*s   %-*s %*s %7s\n", layout.scene, "scene", layout.figure, "figure", layout.value,
                perOp.c_str(), layout.baseline, "baseline", layout.value, perOp.c_str(), "ratio");
    for (const Scene& scene : table) {
        const Contender& ours = scene.contenders[0];
        double oursTime = 0;
        if (!reporter.time(benchName(scene, ours), &oursTime)) continue;
        for (size_t i = 1; i < scene.contenders.size(); ++i) {
            const Contender& base = scene.contenders[i];
            double baseTime = 0;
            if (!reporter.time(benchName(scene, base), &baseTime)) continue;
            std::printf("%-*s %-*s %*.2f   %-*s %*.2f %7.2f\n", layout.scene, i == 1 ? scene.name.c_str() : "",
                        layout.figure, i == 1 ? ours.label.c_str() : "", layout.value, oursTime, layout.baseline,
                        base.label.c_str(), layout.value, baseTime, oursTime / baseTime);
        }
    }
}

// ---- the rate summary ----------------------------------------------------------------------

// A column of counter values.
struct Column {
    std::string header;
    int width;
    int precision;
    std::string counter;
    // Whether the row of scene.contenders[contender] has this column; none: every row has it.
    // A row leaves the columns it lacks off its end, so such columns come last.
    std::function<bool(const Scene& scene, size_t contender)> shown;
};

struct RateLayout {
    int scene;
    int contender;
    Column rate;                // followed by the ratio: rate / the rate of contenders[1]
    std::vector<Column> more;   // after the ratio
};

// One row per contender that ran: its rate, the ratio to contenders[1] (0 when that one did not
// run), then the other columns.
inline void printRateSummary(const std::vector<Scene>& table, const SummaryReporter& reporter,
                             const RateLayout& layout) {
    std::printf("\n%-*s %-*s %*s %7s", layout.scene, "scene", layout.contender, "contender", layout.rate.width,
                layout.rate.header.c_str(), "ratio");
    for (const Column& column : layout.more) std::printf(" %*s", column.width, column.header.c_str());
    std::printf("\n");
    for (const Scene& scene : table) {
        const double baseRate = reporter.counter(benchName(scene, scene.contenders[1]), layout.rate.counter);
        for (size_t i = 0; i < scene.contenders.size(); ++i) {
            const std::string bench = benchName(scene, scene.contenders[i]);
            if (!reporter.has(bench)) continue;
            const double rate = reporter.counter(bench, layout.rate.counter);
            std::printf("%-*s %-*s %*.*f %7.2f", layout.scene, i == 0 ? scene.name.c_str() : "", layout.contender,
                        scene.contenders[i].label.c_str(), layout.rate.width, layout.rate.precision, rate,
                        baseRate > 0 ? rate / baseRate : 0);
            for (const Column& column : layout.more) {
                if (column.shown && !column.shown(scene, i)) continue;
                std::printf(" %*.*f", column.width, column.precision, reporter.counter(bench, column.counter));
            }
            std::printf("\n");
        }
    }
}

// ---- running the table -----------------------------------------------------------------------

inline void registerScenes(const std::vector<Scene>& table, const RunOptions& options) {
    for (const Scene& scene : table) {
        for (const Contender& contender : scene.contenders) {
            benchmark::internal::Benchmark* b =
                benchmark::RegisterBenchmark(benchName(scene, contender).c_str(), contender.run)
                    ->Unit(options.unit)
                    ->Repetitions(options.repetitions)
                    ->ReportAggregatesOnly(true);
            if (contender.iterations > 0) {
                b->Iterations(contender.iterations)->UseRealTime();
            } else {
                b->MinTime(options.minTime);
            }
            if (options.realTime) b->UseRealTime();
        }
    }
}

// The whole of a program's main: registers the table, runs what the command line selects and
// prints the summary. `setUp` runs once the command line is accepted, before the first
// measurement; `tearDown` after the summary. Returns main's exit code.
inline int runScenes(int argc, char** argv, const std::vector<Scene>& table, const RunOptions& options,
                     const std::function<void(const SummaryReporter&)>& printSummary,
                     const std::function<void()>& setUp = nullptr, const std::function<void()>& tearDown = nullptr) {
    registerScenes(table, options);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (setUp) setUp();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    if (tearDown) tearDown();
    return 0;
}

}  // namespace bench
