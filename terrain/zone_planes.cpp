/*
 * Sizes the zone planes and checks their buffer against the dimensions.
 */
#include "terrain/zone_planes.h"

namespace gx {

void ZonePlanes::Resize(int w, int h) {
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    const size_t planeSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    cells.assign(3 * planeSize, 0);
    // The zone plane comes first: 4 x 3 cells give 36 bytes, of which the first 12 become 1.
    for (size_t i = 0; i < planeSize; ++i) cells[i] = 1;
}

bool ZonePlanes::Valid() const {
    return width > 0 && height > 0 &&
           cells.size() == 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
}

}  // namespace gx
