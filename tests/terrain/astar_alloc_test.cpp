// Once warm, a search allocates nothing: neither the path finder's own blocks (counted through
// its allocator hook) nor anything from the C++ heap (counted by replacing operator new).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "terrain/zone_queries.h"
#include "tests/terrain/zone_test_util.h"

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> g_news{0};
std::atomic<long> g_blocks{0};

void* CountedAllocate(size_t bytes) {
    ++g_blocks;
    return std::malloc(bytes);
}
void* CountedReallocate(void* block, size_t bytes) {
    ++g_blocks;
    return std::realloc(block, bytes);
}
const gx::AStarAllocator kCounting = {CountedAllocate, CountedReallocate, std::free};

}  // namespace

void* operator new(size_t bytes) {
    ++g_news;
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace gx {
namespace {

TEST(AStarFindPath, WarmSearchesAllocateNothing) {
    SetAStarAllocator(&kCounting);
    {
        std::mt19937 rng(3);
        std::vector<std::string> rows(120, std::string(160, '.'));
        for (int i = 0; i < 4000; ++i) rows[rng() % 120][rng() % 160] = '#';
        for (int y = 10; y < 110; ++y) rows[y][80] = '#';   // a long wall makes real searches
        ZoneQueries zones;
        ASSERT_TRUE(zones.CreateZoneInfo(DrawPlanes(rows)));
        std::vector<Vec2> ends;
        for (int i = 0; i < 400; ++i) ends.emplace_back(float(rng() % 160), float(rng() % 120));
        auto run = [&]() {
            size_t points = 0;
            for (size_t i = 0; i + 1 < ends.size(); i += 2) points += zones.findWay(ends[i], ends[i + 1], 0).size();
            return points;
        };
        const size_t warmPoints = run();   // grows the open list and the path to their peak
        const long news = g_news, blocks = g_blocks;
        EXPECT_EQ(run(), warmPoints);
        EXPECT_EQ(g_news - news, 0);
        EXPECT_EQ(g_blocks - blocks, 0);
        EXPECT_GT(warmPoints, 600u);
    }
    SetAStarAllocator(nullptr);
}

}  // namespace
}  // namespace gx
