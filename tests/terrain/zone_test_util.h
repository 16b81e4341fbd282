// Zone planes drawn as text for the terrain tests: one string per row, one character per cell.
//   .  walkable (1)      #  blocked (0)        9  zone byte 9 (plain walkable ground)
//   J  jump cell         s  safe (5)           h  shadow (2)      S  safe and shadow (6)
//   f  flying            w  water              b  flying and water
#pragma once

#include <string>
#include <vector>

#include "terrain/zone_planes.h"

namespace gx {

inline ZonePlanes DrawPlanes(const std::vector<std::string>& rows) {
    ZonePlanes planes;
    planes.Resize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < planes.height; ++y) {
        for (int x = 0; x < planes.width; ++x) {
            uint8_t zone = 1, jump = 0, area = 0;
            switch (rows[y][x]) {
                case '#': zone = kZoneBlocked; break;
                case '9': zone = 9; break;
                case 'J': jump = kJumpCell; break;
                case 's': zone = kZoneSafe; break;
                case 'h': zone = kZoneShadow; break;
                case 'S': zone = kZoneSafeShadow; break;
                case 'f': area = kAreaFly; break;
                case 'w': area = kAreaWater; break;
                case 'b': area = kAreaFlyWater; break;
                default: break;
            }
            planes.At(ZonePlanes::kZone, x, y) = zone;
            planes.At(ZonePlanes::kJump, x, y) = jump;
            planes.At(ZonePlanes::kArea, x, y) = area;
        }
    }
    return planes;
}

}  // namespace gx
