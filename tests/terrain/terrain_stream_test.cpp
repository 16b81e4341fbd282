// The terrain node on the real engine: slice sheets read by the resource service's worker and
// decoded by the texture decoder, streamed in and out as the camera moves across a 20 x 20 slice
// map, and drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/base/log.h"
#include "terrain/terrain.h"
#include "terrain_support.h"

namespace gx {
namespace {

constexpr int kSide = 64;
constexpr int kSlices = 20;

class TerrainStreamTest : public terraintest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        for (int row = 1; row <= kSlices; ++row)
            for (int column = 1; column <= kSlices; ++column)
                if (!(row == 2 && column == 3)) write(sliceName(column, row), terraintest::sliceSheet(kSide, column, row));
        data.slicesAcross = data.slicesDown = kSlices;
        data.sliceSize = kSide;
        data.namePrefix = "maps/plain_";
        terrain = Terrain::create();
        terrain->setLoadExtent(kSide);
        terrain->setup(&data);
        scene->addChild(terrain);
    }

    static std::string sliceName(int column, int row) {
        char name[64];
        std::snprintf(name, sizeof name, "maps/plain_%02d%02d.csprite", row, column);
        return name;
    }

    // The camera shows kWidth x kHeight pixels from (x, y); the terrain moves the other way.
    void look(float x, float y) {
        terrain->setCameraBox(AABB(Vec3(x, y, -0.5f), Vec3(x + kWidth, y + kHeight, 0.5f)));
        terrain->setPosition(-x, -y);
        frame();
    }

    // What should be resident for a camera at (x, y): every slice that the box grown by the load
    // extent touches, a slice [i * side, (i + 1) * side] touching at its edges.
    static std::vector<std::string> expectedNames(float x, float y) {
        auto first = [](float v) { return std::max(0, int(std::ceil(v / kSide)) - 1); };
        auto last = [](float v) { return std::min(kSlices - 1, int(std::ceil(v / kSide)) - 1); };
        std::vector<std::string> names;
        for (int row = first(y - kSide); row <= last(y + kHeight + kSide); ++row)
            for (int column = first(x - kSide); column <= last(x + kWidth + kSide); ++column)
                names.push_back(sliceName(column + 1, row + 1));
        return names;
    }

    bool allSettled() {
        for (int row = 0; row < kSlices; ++row)
            for (int column = 0; column < kSlices; ++column)
                if (TerrainGrid* grid = terrain->getGrid(column, row); grid && grid->isLoading()) return false;
        return true;
    }

    SGlobalTerrainData data;
    Terrain* terrain = nullptr;
};

TEST_F(TerrainStreamTest, ExactlyTheSlicesInRangeAreResidentAsTheCameraPans) {
    LogCapture log;
    look(0, 0);
    // 256 x 192 from the origin, grown by 64: columns 1-5 and rows 1-4.
    std::vector<std::string> names = terrain->getLoadedSliceNames();
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "maps/plain_0101.csprite");
    EXPECT_EQ(names.back(), "maps/plain_0405.csprite");
    EXPECT_EQ(names, expectedNames(0, 0));
    EXPECT_EQ(terrain->getLoadedRange(), (Terrain::Range{0, 0, 4, 3}));
    EXPECT_EQ(terrain->getDrawnRange(), (Terrain::Range{0, 0, 3, 2}));
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    EXPECT_EQ(log.count("TerrainGrid load failed: maps/plain_0203.csprite"), 1);

    // A camera that does not move costs nothing: no read, no request, no slice changes hands.
    const size_t reads = source.order().size();
    TerrainGrid* corner = terrain->getGrid(0, 0);
    for (int i = 0; i < 5; ++i) look(0, 0);
    EXPECT_EQ(source.order().size(), reads);
    EXPECT_EQ(terrain->getGrid(0, 0), corner);
    EXPECT_EQ(terrain->getPoolSize(), 0u);

    // Pan right, up, far away and back; at each step exactly the expected slices are resident,
    // the ones left behind went back to the pool, and new slots took pooled slices first (a step
    // loads before it releases, so what it releases serves the next step).
    struct Step {
        float x, y;
        size_t left;   // slices that fall out of range at this step
    };
    const Step steps[] = {{65, 0, 0}, {129, 0, 4}, {193, 0, 4}, {193, 31, 0}, {193, 100, 0}, {193, 130, 7}, {700, 700, 42},
                          {1024, 1088, 42}, {0, 0, 30}};
    std::vector<std::string> before = names;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(int(step.x)) + "," + std::to_string(int(step.y)));
        const size_t pooledBefore = terrain->getPoolSize();
        look(step.x, step.y);
        names = terrain->getLoadedSliceNames();
        EXPECT_EQ(names, expectedNames(step.x, step.y));
        std::set<std::string> now(names.begin(), names.end()), was(before.begin(), before.end());
        size_t left = 0, arrived = 0;
        for (const std::string& name : before) left += now.count(name) == 0;
        for (const std::string& name : names) arrived += was.count(name) == 0;
        EXPECT_EQ(left, step.left);
        EXPECT_EQ(terrain->getPoolSize(), (pooledBefore > arrived ? pooledBefore - arrived : 0) + left);
        before = names;
        ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    }
}

TEST_F(TerrainStreamTest, OneSliceToTheRightReusesTheColumnLeftBehind) {
    look(0, 0);
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    look(65, 0);   // column 1 is still touched by the grown box
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    std::vector<TerrainGrid*> leaving;
    for (int row = 0; row < 4; ++row) leaving.push_back(terrain->getGrid(0, row));
    look(129, 0);   // column 1 leaves for the pool, column 8 arrives
    for (int row = 0; row < 4; ++row) EXPECT_EQ(terrain->getGrid(0, row), nullptr);
    EXPECT_EQ(terrain->getPoolSize(), 4u);
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    look(193, 0);   // column 2 leaves, column 9 arrives on the slices column 1 left behind
    std::set<TerrainGrid*> arrived;
    for (int row = 0; row < 4; ++row) arrived.insert(terrain->getGrid(8, row));
    EXPECT_EQ(arrived, std::set<TerrainGrid*>(leaving.begin(), leaving.end()));
    EXPECT_EQ(terrain->getPoolSize(), 4u);
    EXPECT_EQ(terrain->getGrid(8, 0)->getColumn(), 9);
    EXPECT_EQ(terrain->getGrid(8, 3)->getRow(), 4);
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    // Lookups by point and box see what is resident.
    EXPECT_EQ(terrain->pointIntersects(8 * 64 + 10, 3 * 64 + 1), terrain->getGrid(8, 3));
    EXPECT_EQ(terrain->pointIntersects(10, 10), nullptr);
    std::vector<TerrainGrid*> hit;
    terrain->boxIntersects(AABB(Vec3(-100, -100, 0), Vec3(-1, -1, 0)), hit);
    EXPECT_TRUE(hit.empty());
    terrain->boxIntersects(AABB(Vec3(514, 10, 0), Vec3(560, 70, 0)), hit);   // column 9, rows 1-2
    EXPECT_EQ(hit.size(), 2u);
}

TEST_F(TerrainStreamTest, DrawnTerrainMatchesItsReferencesAtTwoCameraPositions) {
    struct Shot {
        float x, y;
        const char* reference;
    };
    for (const Shot& shot : {Shot{0, 0, "terrain_origin"}, Shot{608, 833, "terrain_middle"}}) {
        SCOPED_TRACE(shot.reference);
        look(shot.x, shot.y);
        ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
        frame();
        test::expectMatchesReferencePng(grab(), shot.reference, 8);
    }
    // The slice that is missing stays empty; its neighbours are drawn (slice 3 of row 2 spans
    // x 128-192, y 64-128 at the origin).
    look(0, 0);
    frame();
    test::Pixels pixels = grab();
    auto blank = [](Color4B c) { return c.r == 0 && c.g == 0 && c.b == 0; };
    EXPECT_TRUE(blank(pixels.atScene(160, 96))) << test::str(pixels.atScene(160, 96));
    EXPECT_FALSE(blank(pixels.atScene(96, 96))) << test::str(pixels.atScene(96, 96));
}

// A snapshot taken at the origin and drawn after the camera moved on shows the origin's view.
TEST_F(TerrainStreamTest, ASnapshotKeepsTheViewOfItsMoment) {
    look(0, 0);
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    Sprite* shot = terrain->snapshot();
    ASSERT_NE(shot, nullptr);
    shot->retain();   // autoreleased: held until it is placed
    EXPECT_EQ(terrain->snapshot(), nullptr);   // one capture at a time
    look(608, 833);                            // captured in this frame, before the slices move on
    EXPECT_FALSE(terrain->isCapturePending());
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    shot->setPosition(kWidth / 2.f, kHeight / 2.f);
    scene->addChild(shot);
    shot->release();
    terrain->setVisible(false);
    frame();
    test::expectMatchesReferencePng(grab(), "terrain_origin", 8);
}

// Boxes far outside the map, or not numbers at all, are held to its edges.
TEST_F(TerrainStreamTest, CameraBoxesFarOutsideTheMapClampToItsEdges) {
    const float nan = std::nanf("");
    struct Case {
        AABB box;
        size_t resident;
    };
    const Case cases[] = {
        {AABB(Vec3(-1e30f, -1e30f, 0), Vec3(-1e30f, -1e30f, 0)), 1},
        {AABB(Vec3(1e30f, 1e30f, 0), Vec3(1e30f, 1e30f, 0)), 1},
        {AABB(Vec3(-1e30f, -1e30f, 0), Vec3(1e30f, 1e30f, 0)), 400},
        {AABB(Vec3(nan, nan, 0), Vec3(nan, nan, 0)), 1},
    };
    for (const Case& c : cases) {
        terrain->setCameraBox(c.box);
        frame();
        EXPECT_EQ(terrain->getLoadedSliceNames().size(), c.resident);
    }
    EXPECT_EQ(terrain->pointIntersects(nan, 1e30f), nullptr);
}

TEST_F(TerrainStreamTest, SetupDropsTheOldMapAndUnloadEmptiesThePool) {
    look(0, 0);
    ASSERT_TRUE(pumpUntil([&] { return allSettled(); }));
    look(700, 700);
    EXPECT_GT(terrain->getPoolSize(), 0u);
    SGlobalTerrainData other = data;
    other.slicesAcross = 3;
    other.slicesDown = 2;
    terrain->setup(&other);
    EXPECT_TRUE(terrain->getLoadedSliceNames().empty());
    EXPECT_EQ(terrain->getLoadedRange(), Terrain::Range());
    look(0, 0);
    EXPECT_EQ(terrain->getLoadedSliceNames().size(), 6u);   // the whole 3 x 2 map
    terrain->unload(true);
    EXPECT_EQ(terrain->getPoolSize(), 0u);
    EXPECT_TRUE(terrain->getLoadedSliceNames().empty());
}

}  // namespace
}  // namespace gx
