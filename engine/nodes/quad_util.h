// Helpers shared by the nodes that draw quads (sprites, nine-slices, labels, render textures).
#pragma once

#include "engine/base/types.h"
#include "engine/render/render_types.h"

namespace gx {

class Texture2D;

namespace quad {

// Texture coordinates of `rect` (texture pixels, y down) on the quad's corners. A rotated rect
// is stored 90 degrees clockwise: its width runs down the texture.
void setTexCoords(V3F_C4B_T2F_Quad& quad, const Texture2D* texture, const Rect& rect, bool rotated, bool flipX,
                  bool flipY);
void setPositions(V3F_C4B_T2F_Quad& quad, float left, float bottom, float right, float top);
void setColor(V3F_C4B_T2F_Quad& quad, Color4B color);
// The vertex colour of a node's colour and opacity; premultiplied drawing scales the colour too.
Color4B vertexColor(const Color3B& color, uint8_t opacity, bool premultiplied);
// `in` in node space to `out` in world space.
void transform(const Mat4& matrix, const V3F_C4B_T2F_Quad& in, V3F_C4B_T2F_Quad& out);

}  // namespace quad
}  // namespace gx
