/*
 * Evaluates a smooth curve through stored points by blending the two end points of a segment with
 * their tangents. Adding or updating a point recomputes the tangents unless automatic calculation
 * is off; RecalcTangents must then be called after the changes. Interpolate(t) picks the segment
 * and passes the remainder to the indexed overload.
 */
#include "particle_system/simple_spline.h"

#include <cassert>

namespace gx {

SimpleSpline::SimpleSpline() {
    // The Hermite basis, rows (2, -2, 1, 1), (-3, 3, -2, -1), (0, 0, 1, 0), (1, 0, 0, 0);
    // glm is column-major, so element [column][row].
    const float rows[4][4] = {{2, -2, 1, 1}, {-3, 3, -2, -1}, {0, 0, 1, 0}, {1, 0, 0, 0}};
    for (int r = 0; r < 4; ++r) {
        // Each column ends up holding one basis function, which is what the row-vector product in
        // Interpolate needs.
        for (int c = 0; c < 4; ++c) coefficients_[c][r] = rows[r][c];
    }
}

void SimpleSpline::AddPoint(const Vec3& point) {
    points_.push_back(point);
    if (autoCalculate_) RecalcTangents();
}

void SimpleSpline::UpdatePoint(unsigned short index, const Vec3& point) {
    assert(index < points_.size() && "Point index is out of bounds!!");
    if (index >= points_.size()) return;
    points_[index] = point;
    if (autoCalculate_) RecalcTangents();
}

const Vec3& SimpleSpline::GetPoint(unsigned short index) const {
    assert(index < points_.size() && "Point index is out of bounds!!");
    static const Vec3 kNone(0, 0, 0);
    return index < points_.size() ? points_[index] : kNone;
}

void SimpleSpline::Clear() {
    points_.clear();
    tangents_.clear();
}

void SimpleSpline::RecalcTangents() {
    const size_t n = points_.size();
    if (n < 2) return;
    // Exactly equal first and last points make a loop: both ends share one tangent, so the path
    // has no kink at the join.
    const bool closed = points_[0] == points_[n - 1];
    tangents_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (i == 0) {
            tangents_[i] = closed ? (points_[1] - points_[n - 2]) * 0.5f : (points_[1] - points_[0]) * 0.5f;
        } else if (i == n - 1) {
            tangents_[i] = closed ? tangents_[0] : (points_[i] - points_[i - 1]) * 0.5f;
        } else {
            // Half the step between the neighbours; an open end uses half its only step. Points at
            // x = 0, 2, 6 get tangents 1, 3, 2.
            tangents_[i] = (points_[i + 1] - points_[i - 1]) * 0.5f;
        }
    }
}

Vec3 SimpleSpline::Interpolate(unsigned index, float t) const {
    assert(index < points_.size() && "fromIndex out of bounds");
    if (index >= points_.size()) return points_.empty() ? Vec3(0) : points_.back();
    if (index + 1 == points_.size() || t == 0.f) return points_[index];
    if (t == 1.f) return points_[index + 1];
    const Vec4 powers(t * t * t, t * t, t, 1);
    // h = powers x coefficients: (h00, h01, h10, h11).
    const Vec4 h = powers * coefficients_;
    // A tangent not calculated yet counts as zero.
    const Vec3 tangentA = index < tangents_.size() ? tangents_[index] : Vec3(0);
    const Vec3 tangentB = index + 1 < tangents_.size() ? tangents_[index + 1] : Vec3(0);
    return h.x * points_[index] + h.y * points_[index + 1] + h.z * tangentA + h.w * tangentB;
}

Vec3 SimpleSpline::Interpolate(float t) const {
    if (points_.empty()) return Vec3(0);
    // With three points, t = 0.75 gives s = 1.5: segment 1 at 0.5. At t = 1 the remainder is 0 and
    // the last point results.
    const float s = t * static_cast<float>(points_.size() - 1);
    unsigned i = s > 0 ? static_cast<unsigned>(s) : 0;
    if (i >= points_.size()) i = static_cast<unsigned>(points_.size() - 1);
    return Interpolate(i, s - static_cast<float>(i));
}

void SimpleSpline::SetDynamicPoint(const std::vector<Vec2>& points) {
    points_.clear();
    for (const Vec2& p : points) points_.emplace_back(p.x, p.y, 0.f);
    RecalcTangents();
}

}  // namespace gx
