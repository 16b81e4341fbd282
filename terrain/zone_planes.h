// The three byte planes of per-cell zone data that a map file carries, as the map reader fills
// them and the path finder reads them. Cells are logic tiles: x is the column, y the row.
// Each plane is stored column by column (the byte of cell (x, y) is at x * height + y), and the
// planes follow one another: zone, jump, area, as in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gx {

// Zone plane values. Any other non-zero value is plain walkable ground.
constexpr uint8_t kZoneBlocked = 0;
constexpr uint8_t kZoneShadow = 2;
constexpr uint8_t kZoneSafe = 5;
constexpr uint8_t kZoneSafeShadow = 6;
// Jump plane: a cell crossed by a jump.
constexpr uint8_t kJumpCell = 9;
// Area plane.
constexpr uint8_t kAreaFly = 7;
constexpr uint8_t kAreaWater = 8;
constexpr uint8_t kAreaFlyWater = 9;

struct ZonePlanes {
    enum Plane { kZone = 0, kJump = 1, kArea = 2 };

    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;   // 3 * width * height bytes

    // Sizes the planes; every zone cell walkable (1), no jump or area marks.
    void Resize(int w, int h);
    // The planes hold exactly three width x height blocks.
    bool Valid() const;
    uint8_t& At(Plane plane, int x, int y) { return cells[Offset(plane, x, y)]; }
    uint8_t At(Plane plane, int x, int y) const { return cells[Offset(plane, x, y)]; }

private:
    size_t Offset(Plane plane, int x, int y) const {
        const size_t planeSize = static_cast<size_t>(width) * static_cast<size_t>(height);
        return static_cast<size_t>(plane) * planeSize + static_cast<size_t>(x) * static_cast<size_t>(height) +
               static_cast<size_t>(y);
    }
};

}  // namespace gx
