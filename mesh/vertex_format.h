// The vertex declaration of model meshes: element types with their sizes, the two semantics this
// system gives meaning to, and the four bone influences of a skinned vertex.
#pragma once

#include <cstdint>

namespace gx {

enum VertexElementType : uint32_t {
    VET_FLOAT1 = 0,
    VET_FLOAT2 = 1,
    VET_FLOAT3 = 2,
    VET_FLOAT4 = 3,
    VET_COLOUR = 4,
    VET_SHORT1 = 5,
    VET_SHORT2 = 6,
    VET_SHORT3 = 7,
    VET_SHORT4 = 8,
    VET_UBYTE4 = 9,
    VET_COLOUR_ARGB = 10,
    VET_COLOUR_ABGR = 11,
};

// Only Position and Diffuse mean something to the mesh itself; the entity also binds the normal
// and the first texture coordinate set when it draws.
enum VertexElementSemantic : uint32_t {
    VES_POSITION = 1,
    VES_NORMAL = 4,
    VES_DIFFUSE = 5,
    VES_TEXTURE_COORDINATES = 7,
};

// Bytes of one element of `type`; 0 for an unknown type.
uint16_t vertexElementSize(uint32_t type);

struct VertexElement {
    uint16_t source = 0;   // stream index
    uint16_t offset = 0;   // byte offset within the stream's vertex
    uint32_t type = VET_FLOAT3;
    uint32_t semantic = VES_POSITION;
    uint8_t index = 0;     // e.g. which texture coordinate set
};

struct VertexWeights {
    static constexpr float kEmptyWeight = 0.000001f;   // a slot below this is empty

    uint32_t bone[4] = {0, 0, 0, 0};
    float weight[4] = {0, 0, 0, 0};

    static bool isEmpty(float w) { return w < kEmptyWeight; }
    // The first empty slot takes the influence; a second influence of the same bone, or a fifth
    // influence, is dropped.
    void AddWeight(uint32_t boneIndex, float w);
};

}  // namespace gx
