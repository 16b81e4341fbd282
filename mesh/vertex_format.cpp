/*
 * Gives element sizes by type and fills a vertex's bone influences.
 */
#include "mesh/vertex_format.h"

namespace gx {

uint16_t vertexElementSize(uint32_t type) {
    // Indexed by VertexElementType, so the order must follow the enum: VET_SHORT3 (7) gives 6.
    static const uint16_t kSizes[] = {4, 8, 12, 16, 4, 2, 4, 6, 8, 4, 4, 4};
    return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
}

void VertexWeights::AddWeight(uint32_t boneIndex, float w) {
    for (int slot = 0; slot < 4; ++slot) {
        if (isEmpty(weight[slot])) {
            bone[slot] = boneIndex;
            weight[slot] = w;
            return;
        }
        if (bone[slot] == boneIndex) return;
    }
}

}  // namespace gx
