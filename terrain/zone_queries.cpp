/*
 * Answers zone questions by turning float points into cells and asking the path finder's planes.
 * The walk checks sample a line once per cell along its longer axis and stop at the first blocked
 * sample, returning the sample before it where a position is wanted. Cells a diagonal merely
 * brushes between samples go untested. The planes must be handed over before the answers mean
 * anything, and findWay keeps its result in a member that the next search overwrites.
 */
#include "terrain/zone_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace gx {

// The negated test also catches NaN, which fails every comparison. Both limits keep the cast in
// range, as converting a float that int cannot hold is undefined. Truncation puts -0.5 in cell 0.
int ZoneCell(float coordinate) {
    // 2147483520 is the largest float below 2^31.
    if (!(coordinate > -2147483520.0f)) return std::numeric_limits<int>::min();
    if (coordinate > 2147483520.0f) return std::numeric_limits<int>::max();
    return static_cast<int>(coordinate);
}

namespace {

// The larger of the two distances, so neither axis moves more than one cell per step: (2, 3) to
// (7, 1) takes 5. The 64-bit differences matter because ZoneCell can return the int limits.
int StepCount(int x0, int y0, int x1, int y1) {
    const int64_t dx = std::llabs(int64_t(x1) - x0);
    const int64_t dy = std::llabs(int64_t(y1) - y0);
    return static_cast<int>(std::min<int64_t>(std::max(dx, dy), std::numeric_limits<int>::max()));
}

}  // namespace

void ZoneQueries::ClearZoneInfo() {
    finder_.clear();
    // The old turning points belong to the planes just dropped.
    path_.clear();
}

int ZoneQueries::GetZoneInfo(const Vec2& point) const { return GetZoneInfo(ZoneCell(point.x), ZoneCell(point.y)); }

bool ZoneQueries::IsSafeArea(int x, int y) const {
    const int zone = GetZoneInfo(x, y);
    return zone == kZoneSafe || zone == kZoneSafeShadow;
}
bool ZoneQueries::IsSafeArea(const Vec2& point) const { return IsSafeArea(ZoneCell(point.x), ZoneCell(point.y)); }

bool ZoneQueries::IsShadowArea(int x, int y) const {
    const int zone = GetZoneInfo(x, y);
    return zone == kZoneShadow || zone == kZoneSafeShadow;
}
bool ZoneQueries::IsShadowArea(const Vec2& point) const {
    return IsShadowArea(ZoneCell(point.x), ZoneCell(point.y));
}
bool ZoneQueries::IsJumpArea(const Vec2& point) const { return IsJumpArea(ZoneCell(point.x), ZoneCell(point.y)); }
bool ZoneQueries::IsFlyArea(const Vec2& point) const { return IsFlyArea(ZoneCell(point.x), ZoneCell(point.y)); }
bool ZoneQueries::IsWaterArea(const Vec2& point) const { return IsWaterArea(ZoneCell(point.x), ZoneCell(point.y)); }

bool ZoneQueries::lineDDA(int x0, int y0, int x1, int y1) const {
    if (finder_.invalid(x0, y0) || finder_.invalid(x1, y1)) return false;
    const int dx = x1 - x0, dy = y1 - y0;
    const int steps = StepCount(x0, y0, x1, y1);
    // Starting at 1 leaves the start cell untested, while the end cell is tested. From (0, 0) to
    // (4, 2) the samples are (1, 0), (2, 1), (3, 1) and (4, 2). Equal ends take no steps and pass.
    for (int i = 1; i <= steps; ++i) {
        const int x = static_cast<int>(x0 + static_cast<float>(dx * i) / steps);
        const int y = static_cast<int>(y0 + static_cast<float>(dy * i) / steps);
        if (finder_.getZoneInfo(x, y) == kZoneBlocked) return false;
    }
    return true;
}

bool ZoneQueries::IsStraightLine(const Vec2& a, const Vec2& b) const {
    if (!useZoneInfo_) return true;
    const int ax = ZoneCell(a.x), ay = ZoneCell(a.y), bx = ZoneCell(b.x), by = ZoneCell(b.y);
    if (finder_.invalid(ax, ay) || finder_.invalid(bx, by)) return false;
    if (finder_.getZone(ax, ay) == kZoneBlocked && finder_.getZone(bx, by) != kZoneBlocked) return true;
    return lineDDA(ax, ay, bx, by);
}

Vec2 ZoneQueries::FixWalkPoint(const Vec2& from, const Vec2& to) const {
    if (!useZoneInfo_) return to;
    const int ax = ZoneCell(from.x), ay = ZoneCell(from.y), bx = ZoneCell(to.x), by = ZoneCell(to.y);
    if (finder_.invalid(ax, ay) || finder_.invalid(bx, by)) return from;
    // A walkable target is accepted without looking at the cells between; the line is walked only
    // when the target is blocked.
    if (finder_.getZone(bx, by) != kZoneBlocked) return to;
    const int steps = StepCount(ax, ay, bx, by);
    const Vec2 delta = to - from;
    Vec2 before = from;
    for (int i = 1; i <= steps; ++i) {
        const Vec2 at = from + delta * (static_cast<float>(i) / steps);
        if (finder_.getZoneInfo(ZoneCell(at.x), ZoneCell(at.y)) == kZoneBlocked) return before;
        before = at;
    }
    // Reached, for instance, when both points share one blocked cell and there are no steps to
    // take.
    return from;
}

Vec2 ZoneQueries::FindWalkDirPoint(const Vec2& from, const Vec2& direction) const {
    const Vec2 start(static_cast<float>(ZoneCell(from.x)), static_cast<float>(ZoneCell(from.y)));
    const float longest = std::max(std::fabs(direction.x), std::fabs(direction.y));
    if (!(longest > 0) || !std::isfinite(longest)) return start;   // no direction to walk in
    // Dividing by the larger component makes each step one cell on that axis: (3, -4) becomes
    // (0.75, -1). The check above keeps zero out of the divisor.
    const Vec2 step = direction / longest;
    if (!useZoneInfo_) return start + step * static_cast<float>(kWalkDirSteps);
    Vec2 at = start;
    for (int i = 1; i <= kWalkDirSteps; ++i) {
        // Computed from the start each time, so rounding errors do not add up.
        const Vec2 next = start + step * static_cast<float>(i);
        if (finder_.getZoneInfo(ZoneCell(next.x), ZoneCell(next.y)) == kZoneBlocked) return at;
        at = next;
    }
    return at;
}

Vec2 ZoneQueries::FindStraightEnd(const Vec2& from, const Vec2& target, float scale) const {
    if (target.x == 0 && target.y == 0) return from;
    // Scaling comes before truncation: 2.5 at scale 3 gives cell 7, not 6. Only the target is
    // scaled; `from` is already in cells.
    const int gx = ZoneCell(target.x * scale), gy = ZoneCell(target.y * scale);
    const Vec2 goal(static_cast<float>(gx), static_cast<float>(gy));
    if (!useZoneInfo_) return goal;   // nothing is blocked
    const int steps = StepCount(ZoneCell(from.x), ZoneCell(from.y), gx, gy);
    const Vec2 delta = goal - from;
    Vec2 before = from;
    for (int i = 1; i <= steps; ++i) {
        const Vec2 at = from + delta * (static_cast<float>(i) / steps);
        if (IsBlock(at)) return before;
        before = at;
    }
    return goal;
}

const std::vector<AStar::Point>& ZoneQueries::findWay(const Vec2& start, const Vec2& end, float range) {
    // Cleared first, so a failed search returns an empty path instead of the previous one.
    path_.clear();
    const AStar::Point from{ZoneCell(start.x), ZoneCell(start.y), false};
    const AStar::Point to{ZoneCell(end.x), ZoneCell(end.y), false};
    if (finder_.findWay(from, to)) finder_.generateInflexPoint(path_, range);
    return path_;
}

}  // namespace gx
