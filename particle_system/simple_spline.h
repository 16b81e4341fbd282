// A cubic Hermite spline through 3D points with automatic (Catmull-Rom style) tangents; the path
// of the path-follower affector and the smooth form of curved dynamic attributes. Points are taken
// as evenly spaced in t, whatever their distances.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/types.h"

namespace gx {

class SimpleSpline {
public:
    SimpleSpline();

    void AddPoint(const Vec3& point);
    void UpdatePoint(unsigned short index, const Vec3& point);   // index must be below the count
    const Vec3& GetPoint(unsigned short index) const;            // index must be below the count
    unsigned short GetNumPoints() const { return static_cast<unsigned short>(points_.size()); }
    void Clear();
    void SetAutoCalculate(bool autoCalculate) { autoCalculate_ = autoCalculate; }
    void RecalcTangents();

    Vec3 Interpolate(float t) const;   // t in 0 ... 1 over the whole spline
    Vec3 Interpolate(unsigned index, float t) const;   // segment index, t in 0 ... 1
    // Replaces the points by (x, y, 0) and recomputes the tangents.
    void SetDynamicPoint(const std::vector<Vec2>& points);

private:
    std::vector<Vec3> points_;
    std::vector<Vec3> tangents_;
    Mat4 coefficients_;
    bool autoCalculate_ = true;
};

}  // namespace gx
