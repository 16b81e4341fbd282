// Value types of the renderer: the vertex layout every 2D draw uses, quads, blend functions.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

#include "engine/base/types.h"

namespace gx {

// One 2D vertex: position (design points, already in world space), colour, texture coordinate.
struct V3F_C4B_T2F {
    Vec3 vertices{0, 0, 0};
    Color4B colors;
    Vec2 texCoords{0, 0};
};
static_assert(sizeof(V3F_C4B_T2F) == 24, "the vertex layout is shared with the shaders");

// Corner order of a quad; the shared quad index buffer draws (tl, bl, tr) and (tr, bl, br).
struct V3F_C4B_T2F_Quad {
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

struct BlendFunc {
    GLenum src = GL_ONE;
    GLenum dst = GL_ZERO;

    static const BlendFunc DISABLE;                  // {ONE, ZERO}: blending off
    static const BlendFunc ALPHA_PREMULTIPLIED;      // {ONE, ONE_MINUS_SRC_ALPHA}
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;  // {SRC_ALPHA, ONE_MINUS_SRC_ALPHA}
    static const BlendFunc ADDITIVE;                 // {SRC_ALPHA, ONE}

    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }
};

// Fixed attribute locations: every program binds its attributes to these before linking, so a
// vertex layout works with any program.
enum VertexAttrib : GLuint {
    kAttribPosition = 0,
    kAttribColor = 1,
    kAttribTexCoord = 2,
    kAttribNormal = 3,
    kAttribBlendWeight = 4,
    kAttribBlendIndex = 5,
    kAttribCount = 6,
};

}  // namespace gx
