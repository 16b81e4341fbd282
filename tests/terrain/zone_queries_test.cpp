// The map's point queries and walk checks on a hand-drawn plane.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "terrain/zone_queries.h"
#include "tests/terrain/zone_test_util.h"

namespace gx {
namespace {

// x: 0123456789
const std::vector<std::string> kMap = {
    "shSf9.....",   // y = 0
    "wbJ.......",   // y = 1
    ".....#....",   // y = 2
    ".....#....",   // y = 3
    "..........",   // y = 4
};

class ZoneQueriesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zones.CreateZoneInfo(DrawPlanes(kMap))); }
    ZoneQueries zones;
};

TEST_F(ZoneQueriesTest, PointQueries) {
    struct Case {
        int x, y;
        int zone;
        bool block, safe, shadow, jump, fly, water;
    };
    const Case cases[] = {
        {0, 0, 5, false, true, false, false, false, false},  {1, 0, 2, false, false, true, false, false, false},
        {2, 0, 6, false, true, true, false, false, false},   {3, 0, 1, false, false, false, false, true, false},
        {4, 0, 9, false, false, false, false, false, false}, {0, 1, 1, false, false, false, false, false, true},
        {1, 1, 1, false, false, false, false, true, true},   {2, 1, 1, false, false, false, true, false, false},
        {5, 2, 0, true, false, false, false, false, false},  {-1, 0, 0, true, false, false, false, false, false},
        {10, 0, 0, true, false, false, false, false, false}, {0, 5, 0, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(zones.GetZoneInfo(c.x, c.y), c.zone);
        EXPECT_EQ(zones.IsBlock(c.x, c.y), c.block);
        EXPECT_EQ(zones.IsSafeArea(c.x, c.y), c.safe);
        EXPECT_EQ(zones.IsShadowArea(c.x, c.y), c.shadow);
        EXPECT_EQ(zones.IsJumpArea(c.x, c.y), c.jump);
        EXPECT_EQ(zones.IsFlyArea(c.x, c.y), c.fly);
        EXPECT_EQ(zones.IsWaterArea(c.x, c.y), c.water);
        // Points are truncated to their cell (towards zero: x = -0.25 is column 0).
        if (c.x >= 0) {
            EXPECT_EQ(zones.IsBlock(Vec2(c.x + 0.75f, c.y + 0.5f)), c.block);
        }
    }
    // Values no cell can have are outside.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(zones.IsBlock(Vec2(nan, 0)));
    EXPECT_TRUE(zones.IsBlock(Vec2(1e30f, -1e30f)));

    zones.SetUseZoneInfo(0);
    EXPECT_EQ(zones.GetZoneInfo(5, 2), 1);
    EXPECT_EQ(zones.GetZoneInfo(-7, 99), 1);
    EXPECT_FALSE(zones.IsBlock(5, 2));
    EXPECT_TRUE(zones.IsJumpArea(2, 1));   // the path finder's own tests stay
}

TEST_F(ZoneQueriesTest, StraightLines) {
    EXPECT_TRUE(zones.IsStraightLine(Vec2(0, 2), Vec2(9, 2.9f)) == false);   // through the wall
    EXPECT_TRUE(zones.IsStraightLine(Vec2(0, 4), Vec2(9, 4)));
    EXPECT_TRUE(zones.IsStraightLine(Vec2(5, 2), Vec2(6, 2)));     // leaving the wall
    EXPECT_FALSE(zones.IsStraightLine(Vec2(6, 2), Vec2(5, 3)));    // into it
    EXPECT_FALSE(zones.IsStraightLine(Vec2(0, 4), Vec2(10, 4)));   // outside
    // The map's line test ignores jump cells; the path finder's does not.
    EXPECT_TRUE(zones.lineDDA(0, 1, 4, 1));
    EXPECT_FALSE(zones.getPathFinder().lineDDA(0, 1, 4, 1));
    zones.SetUseZoneInfo(0);
    EXPECT_TRUE(zones.IsStraightLine(Vec2(0, 2), Vec2(9, 2)));
}

TEST_F(ZoneQueriesTest, WalkClamping) {
    // FixWalkPoint: a walkable target as it is; a blocked one clamped on the line before the wall.
    EXPECT_EQ(zones.FixWalkPoint(Vec2(1.5f, 2.5f), Vec2(3.5f, 3.5f)), Vec2(3.5f, 3.5f));
    EXPECT_EQ(zones.FixWalkPoint(Vec2(1, 2), Vec2(5, 2)), Vec2(4, 2));
    EXPECT_EQ(zones.FixWalkPoint(Vec2(1, 2), Vec2(12, 2)), Vec2(1, 2));   // outside: stay
    // FindWalkDirPoint: up to 30 steps, stopping before walls and the edge.
    EXPECT_EQ(zones.FindWalkDirPoint(Vec2(1.7f, 3.2f), Vec2(2, 0)), Vec2(4, 3));
    EXPECT_EQ(zones.FindWalkDirPoint(Vec2(6, 4), Vec2(1, 0)), Vec2(9, 4));
    EXPECT_EQ(zones.FindWalkDirPoint(Vec2(6, 4), Vec2(0, 0)), Vec2(6, 4));   // no direction
    // FindStraightEnd: the goal cell target * scale, or the last position before a blocked cell.
    EXPECT_EQ(zones.FindStraightEnd(Vec2(1, 3), Vec2(4, 1.5f), 2), Vec2(4, 3));
    EXPECT_EQ(zones.FindStraightEnd(Vec2(1, 4), Vec2(4, 2), 2), Vec2(8, 4));
    EXPECT_EQ(zones.FindStraightEnd(Vec2(1, 4), Vec2(0, 0), 2), Vec2(1, 4));
    zones.SetUseZoneInfo(0);
    EXPECT_EQ(zones.FixWalkPoint(Vec2(1, 2), Vec2(5, 2)), Vec2(5, 2));
    EXPECT_EQ(zones.FindWalkDirPoint(Vec2(1, 3), Vec2(1, 0)), Vec2(31, 3));
    EXPECT_EQ(zones.FindStraightEnd(Vec2(1, 3), Vec2(4, 1.5f), 2), Vec2(8, 3));
}

TEST_F(ZoneQueriesTest, FindWayAndZoneData) {
    const std::vector<AStar::Point>& path = zones.findWay(Vec2(3.9f, 3.1f), Vec2(7.2f, 3.8f), 0);
    ASSERT_GE(path.size(), 3u);   // around the wall
    EXPECT_EQ(path.front().x, 7);
    EXPECT_EQ(path.front().y, 3);
    EXPECT_EQ(path.back().x, 3);
    EXPECT_EQ(&zones.getFindPath(), &path);
    EXPECT_TRUE(zones.findWay(Vec2(3, 3), Vec2(3, 3), 0).empty());
    EXPECT_TRUE(zones.getFindPath().empty());

    ASSERT_EQ(zones.getZoneWidth(), 10);
    ASSERT_EQ(zones.getZoneHeight(), 5);
    const uint8_t* data = zones.getZoneData();
    EXPECT_EQ(data[0], 5);                       // cell (0, 0)
    EXPECT_EQ(data[5], 2);                       // index H: cell (1, 0)
    EXPECT_EQ(data[5 * 5 + 2], 0);               // cell (5, 2)
    zones.ClearZoneInfo();
    EXPECT_TRUE(zones.IsBlock(0, 0));
    EXPECT_TRUE(zones.findWay(Vec2(1, 4), Vec2(8, 4), 0).empty());
}

}  // namespace
}  // namespace gx
