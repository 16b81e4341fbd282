/*
 * Fills the corners of a textured quad with texture coordinates, positions and colours, and moves
 * a finished quad by a matrix. The setters each write a different part of the vertices, so their
 * order doesn't matter, but transform copies the whole quad and so comes after them.
 */
#include "engine/nodes/quad_util.h"

#include <utility>

#include "engine/render/texture2d.h"

namespace gx {
namespace quad {

void setTexCoords(V3F_C4B_T2F_Quad& quad, const Texture2D* texture, const Rect& rect, bool rotated, bool flipX,
                  bool flipY) {
    // Without a texture there is no size to divide by; the quad keeps its former coordinates.
    if (!texture) return;
    const float width = static_cast<float>(texture->getPixelsWide());
    const float height = static_cast<float>(texture->getPixelsHigh());
    if (rotated) {
        float left = rect.origin.x / width;
        float right = (rect.origin.x + rect.size.height) / width;
        float top = rect.origin.y / height;
        float bottom = (rect.origin.y + rect.size.width) / height;
        // The quad's horizontal edge runs down the texture here, so flipX swaps top and bottom. A
        // 20x10 rect at (0, 0) in a 100x100 texture gives bl (0, 0) and br (0, 0.2).
        if (flipX) std::swap(top, bottom);
        if (flipY) std::swap(left, right);
        quad.bl.texCoords = Vec2(left, top);
        quad.br.texCoords = Vec2(left, bottom);
        quad.tl.texCoords = Vec2(right, top);
        quad.tr.texCoords = Vec2(right, bottom);
        return;
    }
    float left = rect.origin.x / width;
    float right = (rect.origin.x + rect.size.width) / width;
    float top = rect.origin.y / height;
    float bottom = (rect.origin.y + rect.size.height) / height;
    if (flipX) std::swap(left, right);
    if (flipY) std::swap(top, bottom);
    // The rect's y runs down and the quad's y up, so the lower corners take the larger coordinate.
    quad.bl.texCoords = Vec2(left, bottom);
    quad.br.texCoords = Vec2(right, bottom);
    quad.tl.texCoords = Vec2(left, top);
    quad.tr.texCoords = Vec2(right, top);
}

void setPositions(V3F_C4B_T2F_Quad& quad, float left, float bottom, float right, float top) {
    quad.bl.vertices = Vec3(left, bottom, 0);
    quad.br.vertices = Vec3(right, bottom, 0);
    quad.tl.vertices = Vec3(left, top, 0);
    quad.tr.vertices = Vec3(right, top, 0);
}

void setColor(V3F_C4B_T2F_Quad& quad, Color4B color) {
    quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = color;
}

Color4B vertexColor(const Color3B& color, uint8_t opacity, bool premultiplied) {
    if (!premultiplied) return Color4B{color.r, color.g, color.b, opacity};
    // Adding 127 rounds to the nearest value: 200 at opacity 130 gives 26127 / 255 = 102, where
    // plain division would give 101.
    auto scale = [opacity](uint8_t c) { return static_cast<uint8_t>((c * opacity + 127) / 255); };
    return Color4B{scale(color.r), scale(color.g), scale(color.b), opacity};
}

namespace {
// Treats the matrix as affine and skips its z column: the vertex's own z is added to the result
// unscaled.
Vec3 apply(const Mat4& m, const Vec3& v) {
    return Vec3(m[0][0] * v.x + m[1][0] * v.y + m[3][0], m[0][1] * v.x + m[1][1] * v.y + m[3][1],
                m[0][2] * v.x + m[1][2] * v.y + m[3][2] + v.z);
}
}  // namespace

void transform(const Mat4& matrix, const V3F_C4B_T2F_Quad& in, V3F_C4B_T2F_Quad& out) {
    // Carries colours and texture coordinates over; only the positions are replaced below.
    out = in;
    out.bl.vertices = apply(matrix, in.bl.vertices);
    out.br.vertices = apply(matrix, in.br.vertices);
    out.tl.vertices = apply(matrix, in.tl.vertices);
    out.tr.vertices = apply(matrix, in.tr.vertices);
}

}  // namespace quad
}  // namespace gx
