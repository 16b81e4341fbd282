// An axis-aligned 3D box of floats, as the map keeps for tiles, objects and the camera area.
#pragma once

#include "engine/base/types.h"

namespace gx {

struct AABB {
    Vec3 min{0, 0, 0};
    Vec3 max{0, 0, 0};
    AABB() = default;
    AABB(Vec3 lo, Vec3 hi) : min(lo), max(hi) {}
};

}  // namespace gx
