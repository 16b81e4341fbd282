// The map's walkability and path questions, in cell coordinates (x = column, y = row): point
// tests, straight-line walk checks for click-to-move and for clamping movement at walls, and
// findWay, which answers with a short list of turning points. The map instance owns one and
// hands its answers to the scripts; points arrive as floats and are truncated to cells.
//
// With use zone info off, GetZoneInfo answers 1 everywhere (so nothing is blocked), and the walk
// checks IsStraightLine, FixWalkPoint and FindWalkDirPoint answer as if the map were open.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/types.h"
#include "terrain/astar_find_path.h"
#include "terrain/zone_planes.h"

namespace gx {

class ZoneQueries {
public:
    static constexpr int kWalkDirSteps = 30;

    // Hands the three planes to the path finder.
    bool CreateZoneInfo(const void* data, int width, int height) { return finder_.init(data, width, height); }
    bool CreateZoneInfo(const ZonePlanes& planes) { return finder_.init(planes); }
    void ClearZoneInfo();
    void SetUseZoneInfo(int use) { useZoneInfo_ = use != 0; }
    bool GetUseZoneInfo() const { return useZoneInfo_; }

    int GetZoneInfo(int x, int y) const { return useZoneInfo_ ? finder_.getZoneInfo(x, y) : 1; }
    int GetZoneInfo(const Vec2& point) const;
    bool IsBlock(int x, int y) const { return GetZoneInfo(x, y) == kZoneBlocked; }
    bool IsBlock(const Vec2& point) const { return GetZoneInfo(point) == kZoneBlocked; }
    bool IsSafeArea(int x, int y) const;
    bool IsSafeArea(const Vec2& point) const;
    bool IsShadowArea(int x, int y) const;
    bool IsShadowArea(const Vec2& point) const;
    bool IsJumpArea(int x, int y) const { return finder_.IsJumpArea(x, y); }
    bool IsJumpArea(const Vec2& point) const;
    bool IsFlyArea(int x, int y) const { return finder_.IsFlyArea(x, y); }
    bool IsFlyArea(const Vec2& point) const;
    bool IsWaterArea(int x, int y) const { return finder_.IsWaterArea(x, y); }
    bool IsWaterArea(const Vec2& point) const;

    // Whether one can walk straight from a to b; leaving a wall (a blocked, b not) is allowed.
    bool IsStraightLine(const Vec2& a, const Vec2& b) const;
    // The line test on the zone plane alone: jump cells do not stop it.
    bool lineDDA(int x0, int y0, int x1, int y1) const;
    // `to` when it is walkable, else the last position on the line from `from` before a wall.
    Vec2 FixWalkPoint(const Vec2& from, const Vec2& to) const;
    // Up to 30 cell steps from `from` along `direction`, stopping before the edge or a wall.
    Vec2 FindWalkDirPoint(const Vec2& from, const Vec2& direction) const;
    // The goal cell target * scale, or the last position on the way to it before a blocked cell.
    Vec2 FindStraightEnd(const Vec2& from, const Vec2& target, float scale) const;

    // The turning points from the end back to the start (empty when the search fails).
    const std::vector<AStar::Point>& findWay(const Vec2& start, const Vec2& end, float range);
    const std::vector<AStar::Point>& getFindPath() const { return path_; }

    int getZoneWidth() const { return finder_.getWidth(); }
    int getZoneHeight() const { return finder_.getHeight(); }
    // The zone plane, column by column; null without planes.
    const uint8_t* getZoneData() const { return finder_.getZoneData(); }
    AStarFindPath& getPathFinder() { return finder_; }

private:
    AStarFindPath finder_;
    std::vector<AStar::Point> path_;
    bool useZoneInfo_ = true;
};

// The cell of a coordinate: truncated towards zero. NaN and values beyond the int range give
// INT32_MIN or INT32_MAX, which lie outside every map.
int ZoneCell(float coordinate);

}  // namespace gx
