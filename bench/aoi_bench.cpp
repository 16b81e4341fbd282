// The area-of-interest broadphase against its peers on the same boxes and the same motions:
// Bullet's incremental sweep and prune (btAxisSweep3 with 16-bit and bt32BitAxisSweep3 with
// 32-bit end points), Bullet's dynamic AABB tree broadphase (btDbvtBroadphase), and brute force
// (every moved box tested against every box, the live pairs kept in a bit matrix).
//
// The world: 10 000 boxes of 20 to 80 units on a 4 000 x 4 000 plane (depth -0.5 .. 0.5, as the
// map's boxes are flat), 1 000 of them moving 0.5 to 4 units a frame and bouncing off the edges,
// for 1 000 frames. A frame moves the movers and asks for the pair changes: ArraySAP's DumpPairs
// with a listener counting the events, Bullet's setAabb and calculateOverlappingPairs with a pair
// callback counting the pair cache's additions and removals (Bullet's sweeps without their
// ray-cast accelerator, which only ray casts would use). The start
// (inserting the boxes and the first report) is not timed. Brute force runs the first 100 frames.
//
// The summary gives each contender's frame time, its pairs after the last frame, and the speed-up
// of ArraySAP over it (its frame time / ArraySAP's).
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/scene_table.h"
#include "terrain/array_sap.h"

namespace {

using bench::Contender;
using bench::Scene;
using gx::AABB;
using gx::Vec3;

constexpr int kBoxes = 10000;
constexpr int kMovers = 1000;
constexpr int kFrames = 1000;
constexpr int kBruteFrames = 100;
constexpr float kWorld = 4000;

struct Move {
    uint32_t box;
    AABB to;
};

struct Workload {
    std::vector<AABB> start;
    std::vector<std::vector<Move>> frames;
};

const Workload& TheWorkload() {
    static const Workload work = [] {
        Workload w;
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(0, kWorld - 80), size(20, 80), speed(0.5f, 4.0f), turn(-1, 1);
        for (int i = 0; i < kBoxes; ++i) {
            const float x = pos(rng), y = pos(rng), sx = size(rng), sy = size(rng);
            w.start.push_back(AABB(Vec3(x, y, -0.5f), Vec3(x + sx, y + sy, 0.5f)));
        }
        std::vector<AABB> now = w.start;
        std::vector<Vec3> velocity(kMovers);
        for (Vec3& v : velocity) v = glm::normalize(Vec3(turn(rng), turn(rng), 0) + Vec3(1e-3f, 0, 0)) * speed(rng);
        for (int f = 0; f < kFrames; ++f) {
            std::vector<Move> moves;
            for (int m = 0; m < kMovers; ++m) {
                const uint32_t box = static_cast<uint32_t>(m * (kBoxes / kMovers));   // every tenth box
                AABB& b = now[box];
                for (int axis = 0; axis < 2; ++axis) {
                    if (b.min[axis] + velocity[m][axis] < 0 || b.max[axis] + velocity[m][axis] > kWorld) {
                        velocity[m][axis] = -velocity[m][axis];
                    }
                }
                b.min += velocity[m];
                b.max += velocity[m];
                moves.push_back({box, b});
            }
            w.frames.push_back(std::move(moves));
        }
        return w;
    }();
    return work;
}

// ---- ArraySAP --------------------------------------------------------------------------------

class CountingListener : public gx::SAPCommonListner {
public:
    void* OnPairCreate(uint32_t, uint32_t) override {
        ++events;
        return nullptr;
    }
    void OnPairDelete(uint32_t, uint32_t, void*) override { ++events; }
    int64_t events = 0;
};

void RunArraySap(benchmark::State& state) {
    const Workload& work = TheWorkload();
    uint32_t pairs = 0;
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sap = std::make_unique<gx::ArraySAP>();
        CountingListener listener;
        sap->SetCommonListner(&listener);
        std::vector<uint32_t> handles;
        for (int i = 0; i < kBoxes; ++i) handles.push_back(sap->AddObject(uint32_t(i), work.start[i], 1, 1));
        sap->DumpPairs();
        listener.events = 0;
        state.ResumeTiming();
        for (const std::vector<Move>& frame : work.frames) {
            for (const Move& m : frame) sap->UpdateObject(handles[m.box], m.to);
            pairs = sap->DumpPairs();
        }
        events = listener.events;
    }
    state.counters["frames"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pairs"] = pairs;
    state.counters["events_per_frame"] = double(events) / kFrames;
}

// ---- Bullet ----------------------------------------------------------------------------------

btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// Told of every pair Bullet's pair cache adds or removes, as ArraySAP's listener is.
class CountingPairCallback : public btOverlappingPairCallback {
public:
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy*, btBroadphaseProxy*) override {
        ++events;
        return nullptr;
    }
    void* removeOverlappingPair(btBroadphaseProxy*, btBroadphaseProxy*, btDispatcher*) override {
        ++events;
        return nullptr;
    }
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}
    int64_t events = 0;
};

template <typename MakeBroadphase>
void RunBullet(benchmark::State& state, MakeBroadphase make) {
    const Workload& work = TheWorkload();
    int pairs = 0;
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        std::unique_ptr<btBroadphaseInterface> broadphase(make());
        std::vector<btBroadphaseProxy*> proxies;
        for (int i = 0; i < kBoxes; ++i) {
            proxies.push_back(broadphase->createProxy(Bt(work.start[i].min), Bt(work.start[i].max), BOX_SHAPE_PROXYTYPE,
                                                      reinterpret_cast<void*>(intptr_t(i + 1)), 1, -1, &dispatcher));
        }
        broadphase->calculateOverlappingPairs(&dispatcher);
        CountingPairCallback callback;
        broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(&callback);
        state.ResumeTiming();
        for (const std::vector<Move>& frame : work.frames) {
            for (const Move& m : frame) broadphase->setAabb(proxies[m.box], Bt(m.to.min), Bt(m.to.max), &dispatcher);
            broadphase->calculateOverlappingPairs(&dispatcher);
        }
        pairs = broadphase->getOverlappingPairCache()->getNumOverlappingPairs();
        events = callback.events;
        broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
        state.PauseTiming();
        for (btBroadphaseProxy* proxy : proxies) broadphase->destroyProxy(proxy, &dispatcher);
        broadphase.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pairs"] = pairs;
    state.counters["events_per_frame"] = double(events) / kFrames;
}

const btVector3 kWorldMin(-100, -100, -10), kWorldMax(kWorld + 100, kWorld + 100, 10);

// ---- brute force -----------------------------------------------------------------------------

bool Overlap(const AABB& a, const AABB& b) {
    for (int axis = 0; axis < 3; ++axis) {
        if (b.max[axis] < a.min[axis] || a.max[axis] < b.min[axis]) return false;
    }
    return true;
}

// Which pairs overlap, as a bit matrix: row a, bit b. Each moved box's row is read in order.
class PairMatrix {
public:
    PairMatrix() : bits_(size_t(kBoxes) * kWords, 0) {}
    bool Test(uint32_t a, uint32_t b) const { return (bits_[size_t(a) * kWords + b / 64] >> (b % 64)) & 1; }
    void Flip(uint32_t a, uint32_t b) {
        bits_[size_t(a) * kWords + b / 64] ^= uint64_t(1) << (b % 64);
        bits_[size_t(b) * kWords + a / 64] ^= uint64_t(1) << (a % 64);
    }

private:
    static constexpr size_t kWords = (kBoxes + 63) / 64;
    std::vector<uint64_t> bits_;
};

void RunBruteForce(benchmark::State& state) {
    const Workload& work = TheWorkload();
    int64_t pairs = 0;
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<AABB> boxes = work.start;
        PairMatrix live;
        pairs = 0;
        for (uint32_t a = 0; a < kBoxes; ++a) {
            for (uint32_t b = a + 1; b < kBoxes; ++b) {
                if (Overlap(boxes[a], boxes[b])) {
                    live.Flip(a, b);
                    ++pairs;
                }
            }
        }
        events = 0;
        state.ResumeTiming();
        // Every moved box against every box; a pair changes when the test and the matrix differ.
        for (int f = 0; f < kBruteFrames; ++f) {
            for (const Move& m : work.frames[f]) boxes[m.box] = m.to;
            for (const Move& m : work.frames[f]) {
                for (uint32_t other = 0; other < kBoxes; ++other) {
                    if (other == m.box || Overlap(boxes[m.box], boxes[other]) == live.Test(m.box, other)) continue;
                    pairs += live.Test(m.box, other) ? -1 : 1;
                    live.Flip(m.box, other);
                    ++events;
                }
            }
        }
    }
    state.counters["frames"] = benchmark::Counter(double(kBruteFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pairs"] = double(pairs);   // after frame 100
    state.counters["events_per_frame"] = double(events) / kBruteFrames;
}

// ---- the table -------------------------------------------------------------------------------

std::vector<Scene> Scenes() {
    return {{"aoi/10000 boxes, 10% moving",
             {{"ArraySAP", RunArraySap, 1},
              {"btAxisSweep3",
               [](benchmark::State& s) {
                   RunBullet(s, [] { return new btAxisSweep3(kWorldMin, kWorldMax, 16384, nullptr, true); });
               },
               1},
              {"bt32BitAxisSweep3",
               [](benchmark::State& s) {
                   RunBullet(s, [] { return new bt32BitAxisSweep3(kWorldMin, kWorldMax, 1500000, nullptr, true); });
               },
               1},
              {"btDbvtBroadphase", [](benchmark::State& s) { RunBullet(s, [] { return new btDbvtBroadphase(); }); },
               1},
              {"brute force", RunBruteForce, 1}}}};
}

void PrintSummary(const std::vector<Scene>& table, const bench::SummaryReporter& reporter) {
    std::printf("\n%-28s %-18s %10s %8s %8s %9s\n", "scene", "contender", "frame us", "pairs", "events", "speed-up");
    for (const Scene& scene : table) {
        const double ours = reporter.counter(bench::benchName(scene, scene.contenders[0]), "frames");
        for (size_t i = 0; i < scene.contenders.size(); ++i) {
            const std::string name = bench::benchName(scene, scene.contenders[i]);
            if (!reporter.has(name)) continue;
            const double rate = reporter.counter(name, "frames");
            std::printf("%-28s %-18s %10.1f %8.0f %8.1f %9.2f\n", i == 0 ? scene.name.c_str() : "",
                        scene.contenders[i].label.c_str(), rate > 0 ? 1e6 / rate : 0, reporter.counter(name, "pairs"),
                        reporter.counter(name, "events_per_frame"), rate > 0 && ours > 0 ? ours / rate : 0);
        }
    }
    std::printf("(speed-up: the contender's frame time / ArraySAP's; brute force's pairs are after frame 100)\n");
}

}  // namespace

int main(int argc, char** argv) {
    TheWorkload();
    const std::vector<Scene> table = Scenes();
    bench::RunOptions options{benchmark::kMillisecond};
    options.repetitions = 3;
    return bench::runScenes(argc, argv, table, options,
                            [&](const bench::SummaryReporter& reporter) { PrintSummary(table, reporter); });
}
