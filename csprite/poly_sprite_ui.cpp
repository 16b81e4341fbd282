/*
 * Draws a textured polygon from texture coordinates and a triangle list supplied by the caller.
 * initWithUV checks and stores the geometry with all positions at zero; OnTextureFinish later
 * scales the coordinates by the picture's size and moves the anchor to the polygon's centre. draw
 * transforms the positions on the CPU and submits world-space vertices. The geometry must
 * therefore be set before the picture arrives, or the positions stay at zero until the next
 * OnTextureFinish.
 */
#include "csprite/poly_sprite_ui.h"

#include <algorithm>
#include <cassert>

#include "engine/base/log.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {

PolySpriteUI* PolySpriteUI::create() {
    auto* sprite = new PolySpriteUI();
    sprite->init();
    sprite->autorelease();
    return sprite;
}

PolySpriteUI* PolySpriteUI::create(const char* file, const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3) {
    // The corners have y up while v runs down, hence 1 - y; OnTextureFinish flips it back. Corner
    // (0.25, 0.75) is stored as (0.25, 0.25) and lands at (50, 75) on a 200 x 100 picture.
    const Vec2 uv[4] = {{p0.x, 1 - p0.y}, {p1.x, 1 - p1.y}, {p2.x, 1 - p2.y}, {p3.x, 1 - p3.y}};
    const int indices[6] = {0, 1, 2, 0, 3, 2};
    return create(file, uv, 4, indices);
}

PolySpriteUI* PolySpriteUI::create(const char* file, const Vec2* texCoords, int n, const int* indices) {
    auto* sprite = new PolySpriteUI();
    sprite->init();
    // The geometry exists before the picture, which may come at once from a settled sheet.
    if (!sprite->initWithUV(texCoords, indices, n) || !sprite->initWithResFile(file)) {
        // autorelease() has not been called yet, so the reference from new is dropped by hand.
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

bool PolySpriteUI::initWithUV(const Vec2* texCoords, const int* indices, int n) {
    // Emptied before the checks, so a refused call leaves no polygon and draw() returns early.
    releasePoly();
    if (!texCoords || !indices || n < 3) {
        logFormat(LogLevel::Error, kDefaultLogTag, "PolySpriteUI: %d vertices, a polygon needs at least 3", n);
        return false;
    }
    // The caller's array must hold this many entries, since no length is passed: 5 vertices take 3
    // x 3 = 9 indices.
    const size_t indexCount = 3 * static_cast<size_t>(n - 2);
    for (size_t i = 0; i < indexCount; ++i) {
        if (indices[i] < 0 || indices[i] >= n) {
            logFormat(LogLevel::Error, kDefaultLogTag, "PolySpriteUI: index %d at %d is not below the %d vertices",
                      indices[i], static_cast<int>(i), n);
            return false;
        }
    }
    // The highest index is n - 1, so 65536 vertices still fit: 65535 is the largest uint16_t.
    if (n > 65536) return false;   // 16-bit indices
    texCoords_.assign(texCoords, texCoords + n);
    indices_.reserve(indexCount);
    for (size_t i = 0; i < indexCount; ++i) indices_.push_back(static_cast<uint16_t>(indices[i]));
    positions_.assign(size_t(n), Vec2(0, 0));
    return true;
}

void PolySpriteUI::releasePoly() {
    positions_.clear();
    texCoords_.clear();
    indices_.clear();
    vertices_.clear();
}

Vec2 PolySpriteUI::getCenter() const {
    if (positions_.empty()) return Vec2(0, 0);
    Vec2 low = positions_[0], high = positions_[0];
    for (const Vec2& p : positions_) {
        low = Vec2(std::min(low.x, p.x), std::min(low.y, p.y));
        high = Vec2(std::max(high.x, p.x), std::max(high.y, p.y));
    }
    return Vec2((low.x + high.x) / 2, (low.y + high.y) / 2);
}

void PolySpriteUI::translate(const Vec2& centre) {
    if (!texture_) return;
    const Size size = texture_->getContentSize();
    if (size.width <= 0 || size.height <= 0) return;
    // The anchor is a fraction of the texture: centre (50, 25) on a 200 x 100 picture gives (0.25,
    // 0.25).
    setAnchorPoint(Vec2(centre.x / size.width, centre.y / size.height));
}

void PolySpriteUI::OnTextureFinish(SpriteFrame* frame) {
    SpriteUI::OnTextureFinish(frame);
    if (!texture_) return;   // no picture has ever come
    const Size size = texture_->getContentSize();
    for (size_t i = 0; i < positions_.size(); ++i)
        positions_[i] = Vec2(texCoords_[i].x * size.width, (1 - texCoords_[i].y) * size.height);
    // The node spans the texture, so that the anchor is a fraction of the polygon's space.
    setContentSize(size);
    translate(getCenter());
}

void PolySpriteUI::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
    if (positions_.empty()) return;
    assert(programState_ && "No shader program set for this node");
    if (!programState_) return;
    const Color4B color{255, 255, 255, 255};
    vertices_.resize(positions_.size());
    for (size_t i = 0; i < positions_.size(); ++i) {
        const glm::vec4 world = transform * glm::vec4(positions_[i].x, positions_[i].y, 0, 1);
        vertices_[i].vertices = Vec3(world.x, world.y, world.z);
        vertices_[i].colors = color;
        vertices_[i].texCoords = texCoords_[i];
    }
    DrawKey key;
    key.programState = programState_;
    // Without a picture the key carries handle 0; the positions are then still zero, so the
    // triangles cover no area.
    key.texture = texture_ ? texture_->getHandle() : 0;
    key.alphaTexture = texture_ && texture_->getAlphaTexture() ? texture_->getAlphaTexture()->getHandle() : 0;
    key.blend = blend_;
    renderer->addTriangles(key, vertices_.data(), vertices_.size(), indices_.data(), indices_.size());
}

}  // namespace gx
