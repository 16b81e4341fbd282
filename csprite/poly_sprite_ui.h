// A textured polygon cut out of a sheet's picture: n vertices given by texture coordinates
// (fractions of the whole texture) and a triangle list of 3 x (n - 2) indices. The positions are
// made when the picture arrives (u x width, (1 - v) x height of the texture), and the anchor point
// moves to the polygon's bounding-box centre, so the node's position is the polygon's centre.
// Drawn as one triangle draw, not as the sprite's quad. Fewer than 3 vertices, or an index that
// is not below n, is refused (logged; create returns null). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "csprite/sprite_ui.h"

namespace gx {

class PolySpriteUI : public SpriteUI {
public:
    // No polygon yet: draws nothing until initWithUV. Autoreleased.
    static PolySpriteUI* create();
    // The four corners p0..p3 in texture space with y up; the triangles (0, 1, 2) and (0, 3, 2).
    static PolySpriteUI* create(const char* file, const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3);
    static PolySpriteUI* create(const char* file, const Vec2* texCoords, int n, const int* indices);

    bool initWithUV(const Vec2* texCoords, const int* indices, int n);
    void releasePoly();
    Vec2 getCenter() const;
    void translate(const Vec2& centre);

    int getVertexCount() const { return static_cast<int>(positions_.size()); }
    const std::vector<Vec2>& getPositions() const { return positions_; }
    const std::vector<Vec2>& getTexCoords() const { return texCoords_; }
    const std::vector<uint16_t>& getIndices() const { return indices_; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    PolySpriteUI() = default;
    void OnTextureFinish(SpriteFrame* frame) override;

private:
    std::vector<Vec2> positions_;
    std::vector<Vec2> texCoords_;
    std::vector<uint16_t> indices_;
    std::vector<V3F_C4B_T2F> vertices_;   // the draw's world-space copy
};

}  // namespace gx
