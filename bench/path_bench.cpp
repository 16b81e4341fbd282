// Path finding against a textbook A* on the same plane and the same queries.
//
// The plane: 1 024 x 1 024 cells with walls (segments of 5 to 60 cells) and buildings
// (rectangles of 4 to 30 cells), about a sixth of the cells blocked. Two scenes of 10 000 queries
// each, from a random walkable cell to one in the same connected region up to 256 cells away on
// each axis (a long route) or up to 24 (a click within the screen, about 20 x 20 cells of 60 x 30
// pixels). A target that cannot be reached would make both searches flood the whole region, which
// measures the region rather than the search. Ours is the map's query (ZoneQueries::findWay: straight-line test, the
// search, the turning points). The textbook search is written here: a binary heap
// (std::priority_queue), the octile heuristic, costs 1 and sqrt(2), the same moves (no cut
// corners), and its g, parent and closed arrays allocated for each search.
//
// The summary gives queries per second, the ratio to the textbook's, the share of queries
// found, and the mean path length of each over the queries both found, with the ratio ours /
// textbook (the textbook's paths are shortest, so the ratio is at least 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <queue>
#include <random>
#include <vector>

#include "bench/scene_table.h"
#include "terrain/zone_queries.h"

namespace {

using bench::Scene;

constexpr int kSide = 1024;
constexpr int kQueries = 10000;
constexpr double kNotFound = -1;

struct Workload {
    gx::ZonePlanes planes;
    std::vector<gx::AStar::Point> starts, ends;
};

// kReach: how far a target may lie from the start on each axis.
template <int kReach>
const Workload& TheWorkload() {
    static const Workload work = [] {
        Workload w;
        w.planes.Resize(kSide, kSide);
        std::mt19937 rng(1024);
        auto block = [&](int x, int y) {
            if (x >= 0 && y >= 0 && x < kSide && y < kSide) w.planes.At(gx::ZonePlanes::kZone, x, y) = 0;
        };
        for (int i = 0; i < 3000; ++i) {   // walls
            const int x = rng() % kSide, y = rng() % kSide, length = 5 + rng() % 56;
            const bool across = rng() % 2;
            for (int k = 0; k < length; ++k) block(across ? x + k : x, across ? y : y + k);
        }
        for (int i = 0; i < 300; ++i) {   // buildings
            const int x = rng() % kSide, y = rng() % kSide, sx = 4 + rng() % 27, sy = 4 + rng() % 27;
            for (int dx = 0; dx < sx; ++dx) {
                for (int dy = 0; dy < sy; ++dy) block(x + dx, y + dy);
            }
        }
        // Regions the moves connect (8 neighbours, no cut corners, never column 0 or row 0).
        auto open = [&](int x, int y) {
            return x >= 1 && y >= 1 && x < kSide && y < kSide && w.planes.At(gx::ZonePlanes::kZone, x, y) != 0;
        };
        std::vector<int32_t> region(size_t(kSide) * kSide, -1);
        std::vector<int32_t> queue;
        int32_t regions = 0;
        for (int x = 1; x < kSide; ++x) {
            for (int y = 1; y < kSide; ++y) {
                if (!open(x, y) || region[size_t(x) * kSide + y] >= 0) continue;
                queue.assign(1, x * kSide + y);
                region[size_t(x) * kSide + y] = regions;
                while (!queue.empty()) {
                    const int c = queue.back();
                    queue.pop_back();
                    const int cx = c / kSide, cy = c % kSide;
                    for (int dx = -1; dx <= 1; ++dx) {
                        for (int dy = -1; dy <= 1; ++dy) {
                            const int nx = cx + dx, ny = cy + dy;
                            if (!open(nx, ny) || region[size_t(nx) * kSide + ny] >= 0) continue;
                            if (dx && dy && (!open(nx, cy) || !open(cx, ny))) continue;
                            region[size_t(nx) * kSide + ny] = regions;
                            queue.push_back(nx * kSide + ny);
                        }
                    }
                }
                ++regions;
            }
        }
        // Queries as a player makes them: a target up to kReach cells away on each axis, in
        // the region the start is in.
        while (w.starts.size() < size_t(kQueries)) {
            const int sx = 1 + rng() % (kSide - 1), sy = 1 + rng() % (kSide - 1);
            if (!open(sx, sy)) continue;
            const int ex = sx + int(rng() % (2 * kReach + 1)) - kReach, ey = sy + int(rng() % (2 * kReach + 1)) - kReach;
            if (!open(ex, ey) || (ex == sx && ey == sy)) continue;
            if (region[size_t(sx) * kSide + sy] != region[size_t(ex) * kSide + ey]) continue;
            w.starts.push_back({sx, sy, false});
            w.ends.push_back({ex, ey, false});
        }
        return w;
    }();
    return work;
}

double BlockedShare(const gx::ZonePlanes& planes) {
    size_t blocked = 0;
    for (int x = 0; x < planes.width; ++x) {
        for (int y = 0; y < planes.height; ++y) blocked += planes.At(gx::ZonePlanes::kZone, x, y) == 0;
    }
    return double(blocked) / (double(planes.width) * planes.height);
}

// Path lengths per query of each contender's last run, for the length ratio.
template <int kReach>
std::vector<double>& Lengths(bool ours) {
    static std::vector<double> lengths[2] = {std::vector<double>(kQueries, kNotFound),
                                             std::vector<double>(kQueries, kNotFound)};
    return lengths[ours ? 0 : 1];
}

// ---- ours ------------------------------------------------------------------------------------

double CellPathLength(const gx::AStarFindPath& finder) {
    const gx::AStar::Point& end = finder.getEnd();
    double length = 0;
    for (const gx::AStarNode* n = finder.getNode(end.x, end.y); n && n->parent; n = n->parent) {
        const int dx = n->x - n->parent->x, dy = n->y - n->parent->y;
        length += std::sqrt(double(dx * dx + dy * dy));   // one step, or the whole straight line
    }
    return length;
}

template <int kReach>
void RunOurs(benchmark::State& state) {
    const Workload& work = TheWorkload<kReach>();
    std::vector<double>& lengths = Lengths<kReach>(true);
    gx::ZoneQueries zones;
    zones.CreateZoneInfo(work.planes);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int i = 0; i < kQueries; ++i) {
            const gx::Vec2 from(float(work.starts[i].x), float(work.starts[i].y));
            const gx::Vec2 to(float(work.ends[i].x), float(work.ends[i].y));
            const bool ok = !zones.findWay(from, to, 0).empty();
            found += ok;
            lengths[i] = ok ? CellPathLength(zones.getPathFinder()) : kNotFound;
        }
    }
    state.counters["queries"] = benchmark::Counter(double(kQueries), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["found"] = double(found) / kQueries;
}

// ---- the textbook search ---------------------------------------------------------------------

class TextbookAStar {
public:
    explicit TextbookAStar(const gx::ZonePlanes& planes) : planes_(planes) {}

    // The shortest path length, or kNotFound.
    double Find(gx::AStar::Point s, gx::AStar::Point e) const {
        const int w = planes_.width, h = planes_.height;
        std::vector<double> g(size_t(w) * h, INFINITY);
        std::vector<int32_t> parent(size_t(w) * h, -1);
        std::vector<char> closed(size_t(w) * h, 0);
        using Item = std::pair<double, int32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        const int32_t start = s.x * h + s.y, goal = e.x * h + e.y;
        g[start] = 0;
        open.push({Octile(s.x, s.y, e), start});
        while (!open.empty()) {
            const int32_t c = open.top().second;
            open.pop();
            if (closed[c]) continue;
            closed[c] = 1;
            if (c == goal) return g[c];
            const int cx = c / h, cy = c % h;
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    const int x = cx + dx, y = cy + dy;
                    if ((dx == 0 && dy == 0) || !Walkable(x, y)) continue;
                    if (dx != 0 && dy != 0 && (!Walkable(x, cy) || !Walkable(cx, y))) continue;
                    const int32_t n = x * h + y;
                    const double ng = g[c] + (dx != 0 && dy != 0 ? M_SQRT2 : 1.0);
                    if (ng < g[n]) {
                        g[n] = ng;
                        parent[n] = c;
                        open.push({ng + Octile(x, y, e), n});
                    }
                }
            }
        }
        return kNotFound;
    }

private:
    bool Walkable(int x, int y) const {
        return x >= 0 && y >= 0 && x < planes_.width && y < planes_.height &&
               planes_.At(gx::ZonePlanes::kZone, x, y) != 0;
    }
    static double Octile(int x, int y, gx::AStar::Point e) {
        const double dx = std::abs(x - e.x), dy = std::abs(y - e.y);
        return dx + dy + (M_SQRT2 - 2) * std::min(dx, dy);
    }

    const gx::ZonePlanes& planes_;
};

template <int kReach>
void RunTextbook(benchmark::State& state) {
    const Workload& work = TheWorkload<kReach>();
    std::vector<double>& lengths = Lengths<kReach>(false);
    const TextbookAStar search(work.planes);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int i = 0; i < kQueries; ++i) {
            lengths[i] = search.Find(work.starts[i], work.ends[i]);
            found += lengths[i] != kNotFound;
        }
    }
    state.counters["queries"] = benchmark::Counter(double(kQueries), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["found"] = double(found) / kQueries;
}

// ---- the table -------------------------------------------------------------------------------

template <int kReach>
void PrintScene(const Scene& scene, const bench::SummaryReporter& reporter) {
    const std::string ours = bench::benchName(scene, scene.contenders[0]);
    const std::string textbook = bench::benchName(scene, scene.contenders[1]);
    if (!reporter.has(ours) || !reporter.has(textbook)) return;
    const std::vector<double>& oursLengths = Lengths<kReach>(true);
    const std::vector<double>& textbookLengths = Lengths<kReach>(false);
    double oursSum = 0, textbookSum = 0;
    int both = 0;
    for (int i = 0; i < kQueries; ++i) {
        if (oursLengths[i] == kNotFound || textbookLengths[i] == kNotFound) continue;
        oursSum += oursLengths[i];
        textbookSum += textbookLengths[i];
        ++both;
    }
    const double oursRate = reporter.counter(ours, "queries"), textbookRate = reporter.counter(textbook, "queries");
    std::printf("\n%s: plane %dx%d, %.1f%% blocked, targets within %d cells\n", scene.name.c_str(), kSide, kSide,
                100 * BlockedShare(TheWorkload<kReach>().planes), kReach);
    std::printf("%-22s %12s %8s %8s %12s\n", "contender", "queries/s", "ratio", "found", "mean length");
    std::printf("%-22s %12.1f %8.2f %8.3f %12.2f\n", scene.contenders[0].label.c_str(), oursRate,
                textbookRate > 0 ? oursRate / textbookRate : 0, reporter.counter(ours, "found"),
                both ? oursSum / both : 0);
    std::printf("%-22s %12.1f %8.2f %8.3f %12.2f\n", scene.contenders[1].label.c_str(), textbookRate, 1.0,
                reporter.counter(textbook, "found"), both ? textbookSum / both : 0);
    std::printf("mean path length ratio (ours / textbook, %d queries both found): %.3f\n", both,
                textbookSum > 0 ? oursSum / textbookSum : 0);
}

template <int kReach>
Scene PathScene(const char* name) {
    return {name, {{"ZoneQueries::findWay", RunOurs<kReach>, 1}, {"textbook A*", RunTextbook<kReach>, 1}}};
}

}  // namespace

int main(int argc, char** argv) {
    TheWorkload<256>();
    TheWorkload<24>();
    const std::vector<Scene> table = {PathScene<256>("path/within 256 cells"), PathScene<24>("path/within a screen")};
    bench::RunOptions options{benchmark::kMillisecond};
    options.repetitions = 1;
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        PrintScene<256>(table[0], reporter);
        PrintScene<24>(table[1], reporter);
    });
}
