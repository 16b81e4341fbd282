// Path finding on hand-drawn and random zone planes. Every found path is checked cell by cell
// (walkable, 8-neighbour steps, no cut corners, never column 0 or row 0), its turning points
// against the cell path, and every failure against a breadth-first search with the same moves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "terrain/astar_find_path.h"
#include "tests/terrain/zone_test_util.h"

namespace gx {
namespace {

using Points = std::vector<AStar::Point>;

bool SameCell(const AStar::Point& a, int x, int y) { return a.x == x && a.y == y; }

// The cells of the last path, from the end back to the start.
std::vector<const AStarNode*> CellPath(const AStarFindPath& finder) {
    std::vector<const AStarNode*> cells;
    for (const AStarNode* n = finder.getNode(finder.getEnd().x, finder.getEnd().y); n; n = n->parent) {
        cells.push_back(n);
        if (cells.size() > 100000) break;   // a cycle: the check below fails
    }
    return cells;
}

bool Walkable(const ZonePlanes& p, int x, int y) {
    return x >= 0 && y >= 0 && x < p.width && y < p.height && p.At(ZonePlanes::kZone, x, y) != 0;
}

// The straight line as the path finder defines it: every cell after the start walkable and not
// a jump cell.
bool LineOpen(const ZonePlanes& p, int x0, int y0, int x1, int y1) {
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 1; i <= n; ++i) {
        const int x = static_cast<int>(x0 + static_cast<float>((x1 - x0) * i) / n);
        const int y = static_cast<int>(y0 + static_cast<float>((y1 - y0) * i) / n);
        if (!Walkable(p, x, y) || p.At(ZonePlanes::kJump, x, y) == kJumpCell) return false;
    }
    return true;
}

// The moves of the search: 8 neighbours, never column 0 or row 0, no cut corners.
bool StepAllowed(const ZonePlanes& p, int fx, int fy, int tx, int ty) {
    if (tx < 1 || ty < 1 || !Walkable(p, tx, ty)) return false;
    if (std::abs(tx - fx) > 1 || std::abs(ty - fy) > 1 || (tx == fx && ty == fy)) return false;
    if (tx != fx && ty != fy) return Walkable(p, tx, fy) && Walkable(p, fx, ty);
    return true;
}

bool Reachable(const ZonePlanes& p, AStar::Point from, AStar::Point to) {
    std::vector<char> seen(static_cast<size_t>(p.width) * p.height, 0);
    std::deque<AStar::Point> queue{from};
    seen[static_cast<size_t>(from.x) * p.height + from.y] = 1;
    while (!queue.empty()) {
        const AStar::Point c = queue.front();
        queue.pop_front();
        if (c.x == to.x && c.y == to.y) return true;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const int x = c.x + dx, y = c.y + dy;
                if (x >= p.width || y >= p.height || !StepAllowed(p, c.x, c.y, x, y)) continue;
                char& s = seen[static_cast<size_t>(x) * p.height + y];
                if (!s) {
                    s = 1;
                    queue.push_back({x, y, false});
                }
            }
        }
    }
    return false;
}

// Checks a successful search and the points generated from it (range 0, no jump cells).
void CheckPath(const ZonePlanes& p, AStarFindPath& finder, const AStar::Point& start, const Points& points) {
    const std::vector<const AStarNode*> cells = CellPath(finder);
    ASSERT_GE(cells.size(), 2u);
    ASSERT_TRUE(SameCell(finder.getStart(), start.x, start.y));
    ASSERT_EQ(cells.back()->x, start.x);
    ASSERT_EQ(cells.back()->y, start.y);
    if (finder.isStraight()) {
        ASSERT_EQ(cells.size(), 2u);
        ASSERT_TRUE(LineOpen(p, start.x, start.y, cells[0]->x, cells[0]->y));
        ASSERT_EQ(points.size(), 2u);
    } else {
        for (size_t i = 0; i + 1 < cells.size(); ++i) {
            ASSERT_TRUE(StepAllowed(p, cells[i + 1]->x, cells[i + 1]->y, cells[i]->x, cells[i]->y))
                << "step " << cells[i + 1]->x << "," << cells[i + 1]->y << " -> " << cells[i]->x << "," << cells[i]->y;
        }
    }
    // Points: the end first, the start last, each on the cell path in order, and the cells
    // between two points one straight run, so that walking the points walks the path.
    ASSERT_FALSE(points.empty());
    ASSERT_TRUE(SameCell(points.front(), cells.front()->x, cells.front()->y));
    ASSERT_TRUE(SameCell(points.back(), start.x, start.y));
    size_t at = 0;
    for (size_t k = 1; k < points.size(); ++k) {
        const size_t from = at;
        while (at < cells.size() && !SameCell(points[k], cells[at]->x, cells[at]->y)) ++at;
        ASSERT_LT(at, cells.size()) << "point " << k << " is not on the path, in order";
        for (size_t i = from + 1; i < at; ++i) {
            const int dx0 = cells[i]->x - cells[i - 1]->x, dy0 = cells[i]->y - cells[i - 1]->y;
            const int dx1 = cells[i + 1]->x - cells[i]->x, dy1 = cells[i + 1]->y - cells[i]->y;
            ASSERT_TRUE(dx0 == dx1 && dy0 == dy1) << "a turn at " << cells[i]->x << "," << cells[i]->y << " is missing";
        }
    }
}

struct Query {
    AStar::Point start;
    AStar::Point end;
};

// ---- hand-drawn planes -----------------------------------------------------------------------

const std::vector<std::string> kWall = {
    "..........",
    "..........",
    "....#.....",
    "....#.....",
    "....#.....",
    "..........",
};

TEST(AStarFindPath, StraightLinesAndTrivialQueries) {
    const ZonePlanes planes = DrawPlanes(kWall);
    AStarFindPath finder;
    ASSERT_TRUE(finder.init(planes));
    struct Case {
        const char* name;
        Query q;
        float range;
        bool found;
        Points want;
    };
    const Case cases[] = {
        {"open line", {{1, 1}, {8, 1}}, 0, true, {{8, 1}, {1, 1}}},
        {"distance one", {{1, 1}, {2, 1}}, 0, true, {{2, 1}, {1, 1}}},
        {"diagonal line", {{0, 0}, {3, 3}}, 0, true, {{3, 3}, {0, 0}}},
        {"start equals end", {{3, 3}, {3, 3}}, 0, false, {}},
        {"outside", {{3, 3}, {10, 3}}, 0, false, {}},
        {"range beyond the end", {{1, 1}, {4, 1}}, 3.5f, true, {}},
        {"range on a line", {{1, 1}, {9, 1}}, 3, true, {{6, 1}, {1, 1}}},
        {"range through the wall", {{1, 3}, {9, 3}}, 2, true, {}},   // searched; checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points out;
        const bool found = finder.findWay(c.q.start, c.q.end);
        ASSERT_EQ(found, c.found);
        if (found) finder.generateInflexPoint(out, c.range);
        if (std::string(c.name) == "range through the wall") {
            ASSERT_FALSE(out.empty());
            const float dx = float(out.front().x - 9), dy = float(out.front().y - 3);
            EXPECT_GE(dx * dx + dy * dy, 4.0f);
            EXPECT_TRUE(SameCell(out.back(), 1, 3));
            continue;
        }
        ASSERT_EQ(out.size(), c.want.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_TRUE(SameCell(out[i], c.want[i].x, c.want[i].y)) << i;
            EXPECT_FALSE(out[i].jump);
        }
    }
}

TEST(AStarFindPath, AroundAWallAndThroughNoCorner) {
    // Walls with a diagonal gap that a step may not squeeze through, the end cell included.
    const ZonePlanes gap = DrawPlanes({
        ".......",
        "...#...",
        "...#...",
        "....#..",
        "....#..",
        ".......",
        ".......",
    });
    const ZonePlanes wall = DrawPlanes(kWall);
    struct Case {
        const ZonePlanes* planes;
        Query q;
    };
    const Case cases[] = {
        {&wall, {{2, 3}, {7, 3}}}, {&wall, {{7, 4}, {1, 2}}}, {&gap, {{2, 3}, {5, 2}}},
        {&gap, {{2, 3}, {4, 2}}},  // the end is the diagonal squeeze itself
        {&gap, {{5, 3}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.q.start.x << "," << c.q.start.y << " -> " << c.q.end.x << "," << c.q.end.y);
        AStarFindPath finder;
        ASSERT_TRUE(finder.init(*c.planes));
        ASSERT_TRUE(finder.findWay(c.q.start, c.q.end));
        EXPECT_FALSE(finder.isStraight());
        Points out;
        finder.generateInflexPoint(out, 0);
        CheckPath(*c.planes, finder, c.q.start, out);
        EXPECT_GE(out.size(), 3u);
    }
}

TEST(AStarFindPath, BlockedTargetMovesTowardsTheStart) {
    const ZonePlanes planes = DrawPlanes({
        "..........",
        "..........",
        "...####...",
        "...####...",
        "...####...",
        "..........",
    });
    AStarFindPath finder;
    ASSERT_TRUE(finder.init(planes));
    struct Case {
        Query q;
        bool found;
        AStar::Point end;
    };
    const Case cases[] = {
        // From (8, 5) towards (5, 2): row 2 first, x = 5 then 6 (blocked), 7 (open).
        {{{8, 5}, {5, 2}}, true, {7, 2}},
        // From (1, 0) towards (5, 4): rows 4, 3, 2, 1 from x = 5 down to x = 2; all of 5..2 on
        // rows 4..2 are blocked but x = 2, which is open.
        {{{1, 0}, {5, 4}}, true, {2, 4}},
        // Same row: fails.
        {{{0, 3}, {4, 3}}, false, {4, 3}},
        // Same column: the scan of each row is empty, so it fails too.
        {{{4, 0}, {4, 3}}, false, {4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.q.end.x << "," << c.q.end.y);
        ASSERT_EQ(finder.findWay(c.q.start, c.q.end), c.found);
        if (!c.found) continue;
        EXPECT_TRUE(SameCell(finder.getEnd(), c.end.x, c.end.y));
        Points out;
        finder.generateInflexPoint(out, 0);
        CheckPath(planes, finder, c.q.start, out);
    }
}

TEST(AStarFindPath, NeverEntersColumnZeroOrRowZero) {
    // The only way round the wall is row 0.
    const ZonePlanes planes = DrawPlanes({
        "......",
        "...#..",
        "...#..",
        "...#..",
    });
    AStarFindPath finder;
    ASSERT_TRUE(finder.init(planes));
    EXPECT_FALSE(finder.findWay({1, 2}, {5, 2}));
    // But row 0 may hold the start or the end of a straight line.
    EXPECT_TRUE(finder.findWay({0, 0}, {5, 0}));
    EXPECT_TRUE(finder.isStraight());
}

TEST(AStarFindPath, JumpFlagsMarkTakeOffPoints) {
    const ZonePlanes planes = DrawPlanes({
        "..........",
        "..........",
        "....JJ....",
        "....9.....",
        "..........",
    });
    AStarFindPath finder;
    ASSERT_TRUE(finder.init(planes));

    // Across the jump: landing (6, 2), take-off (3, 2) flagged, and the start.
    ASSERT_TRUE(finder.findWay({2, 2}, {7, 2}));
    Points out;
    finder.generateInflexPoint(out, 0);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(SameCell(out[0], 7, 2));
    EXPECT_TRUE(SameCell(out[1], 6, 2));
    EXPECT_TRUE(SameCell(out[2], 3, 2));
    EXPECT_TRUE(SameCell(out[3], 2, 2));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].jump, i == 2) << i;

    // Ending inside the jump: the path ends at the take-off point. The end is tested on the jump
    // plane, so a cell whose zone byte is 9 is an ordinary end.
    ASSERT_TRUE(finder.findWay({2, 2}, {5, 2}));
    out.clear();
    finder.generateInflexPoint(out, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(SameCell(out[0], 3, 2));
    EXPECT_TRUE(out[0].jump);
    EXPECT_TRUE(SameCell(out[1], 2, 2));

    ASSERT_TRUE(finder.findWay({1, 3}, {4, 3}));
    out.clear();
    finder.generateInflexPoint(out, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(SameCell(out[0], 4, 3));
}

TEST(AStarFindPath, RejectsBadPlanesAndClears) {
    AStarFindPath finder;
    const uint8_t bytes[3] = {1, 0, 0};
    EXPECT_FALSE(finder.init(nullptr, 1, 1));
    EXPECT_FALSE(finder.init(bytes, 0, 1));
    EXPECT_FALSE(finder.init(bytes, -5, 1));
    EXPECT_FALSE(finder.init(bytes, AStarFindPath::kMaxSide + 1, 1));
    ZonePlanes torn = DrawPlanes({"..", ".."});
    torn.cells.pop_back();
    EXPECT_FALSE(finder.init(torn));
    EXPECT_TRUE(finder.invalid(0, 0));
    ASSERT_TRUE(finder.init(DrawPlanes({"....", "....", "...."})));
    EXPECT_EQ(finder.getWidth(), 4);
    EXPECT_EQ(finder.getVersion(), 11);
    finder.clear();
    EXPECT_TRUE(finder.invalid(0, 0));
    EXPECT_EQ(finder.getZoneInfo(0, 0), 0);
    EXPECT_FALSE(finder.findWay({0, 0}, {1, 1}));
}

// ---- random planes ---------------------------------------------------------------------------

ZonePlanes RandomPlanes(std::mt19937& rng, int w, int h) {
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (int i = 0; i < (w * h) / 60; ++i) {   // walls
        const int x = rng() % w, y = rng() % h, len = 2 + rng() % 12;
        const bool across = rng() % 2;
        for (int k = 0; k < len; ++k) {
            const int cx = across ? x + k : x, cy = across ? y : y + k;
            if (cx < w && cy < h) rows[cy][cx] = '#';
        }
    }
    for (int i = 0; i < (w * h) / 8; ++i) rows[rng() % h][rng() % w] = '#';   // rubble
    return DrawPlanes(rows);
}

TEST(AStarFindPath, RandomPlanesGiveWalkablePaths) {
    std::mt19937 rng(1717);
    int searched = 0, straight = 0, failed = 0;
    for (int plane = 0; plane < 12; ++plane) {
        const int w = 20 + rng() % 60, h = 20 + rng() % 40;
        const ZonePlanes planes = RandomPlanes(rng, w, h);
        AStarFindPath finder;
        ASSERT_TRUE(finder.init(planes));
        Points out;
        for (int q = 0; q < 150; ++q) {
            const AStar::Point start{static_cast<int>(rng() % w), static_cast<int>(rng() % h), false};
            const AStar::Point end{static_cast<int>(rng() % w), static_cast<int>(rng() % h), false};
            SCOPED_TRACE(testing::Message() << "plane " << plane << ": " << start.x << "," << start.y << " -> "
                                            << end.x << "," << end.y);
            out.clear();
            const bool found = finder.findWay(start, end);
            // Where a blocked end went: the first usable cell scanning back towards the start.
            AStar::Point wantEnd = end;
            bool endUsable = Walkable(planes, end.x, end.y);
            if (!endUsable && end.y != start.y) {
                const int sx = (end.x > start.x) - (end.x < start.x), sy = (end.y > start.y) - (end.y < start.y);
                for (int y = end.y; y != start.y && !endUsable; y -= sy) {
                    for (int x = end.x; x != start.x && !endUsable; x -= sx) {
                        if (Walkable(planes, x, y)) {
                            wantEnd = {x, y, false};
                            endUsable = true;
                        }
                    }
                }
            }
            if (!found) {
                ++failed;
                const bool trivial = !endUsable || (wantEnd.x == start.x && wantEnd.y == start.y);
                EXPECT_TRUE(trivial || !Reachable(planes, start, wantEnd)) << "a reachable end was not found";
                continue;
            }
            ASSERT_TRUE(endUsable);
            ASSERT_TRUE(SameCell(finder.getEnd(), wantEnd.x, wantEnd.y));
            (finder.isStraight() ? straight : searched)++;
            EXPECT_EQ(finder.isStraight(), LineOpen(planes, start.x, start.y, wantEnd.x, wantEnd.y));
            finder.generateInflexPoint(out, 0);
            CheckPath(planes, finder, start, out);
            if (HasFatalFailure()) return;
        }
    }
    // The workload exercised every outcome.
    EXPECT_GT(searched, 200);
    EXPECT_GT(straight, 50);
    EXPECT_GT(failed, 20);
}

}  // namespace
}  // namespace gx
