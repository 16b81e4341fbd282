/*
 * Turns a sprite frame and a centre rectangle into at most nine quads in node space and submits
 * them as one batch. Changes of frame, insets, size, colour and opacity end in rebuild(), which
 * recomputes the whole quad array, so draw() only transforms the cached quads and fills in the
 * draw key. The program is chosen apart from the geometry, from the texture's default program and
 * the effect. Without a frame the quad count stays zero and draw() returns at once.
 */
#include "engine/nodes/scale9_sprite.h"

#include <algorithm>

#include "engine/nodes/quad_util.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

// Texture coordinates of a part of a frame given in the frame's shown pixels (y down), for a
// frame stored as it is or rotated 90 degrees clockwise.
void partTexCoords(V3F_C4B_T2F_Quad& q, const SpriteFrame* frame, float x, float y, float w, float h) {
    const Texture2D* texture = frame->getTexture();
    const Rect& rect = frame->getRect();
    const float tw = static_cast<float>(texture->getPixelsWide());
    const float th = static_cast<float>(texture->getPixelsHigh());
    auto at = [&](float sx, float sy) {
        if (!frame->isRotated()) return Vec2((rect.origin.x + sx) / tw, (rect.origin.y + sy) / th);
        // In rotated storage, moving right in the shown picture goes down in the texture, and
        // moving down goes left. For a rectangle at (10, 20) shown as 30 x 40, the shown top left
        // (0, 0) maps to x = 10 + 40 - 0 = 50, y = 20, and the shown bottom left (0, 40) to x =
        // 10, y = 20.
        return Vec2((rect.origin.x + rect.size.height - sy) / tw, (rect.origin.y + sx) / th);
    };
    q.tl.texCoords = at(x, y);
    q.tr.texCoords = at(x + w, y);
    q.bl.texCoords = at(x, y + h);
    q.br.texCoords = at(x + w, y + h);
}

}  // namespace

Scale9Sprite* Scale9Sprite::create() {
    auto* sprite = new Scale9Sprite();
    sprite->Node::init();
    sprite->anchorPoint_ = Vec2(0.5f, 0.5f);
    sprite->autorelease();
    return sprite;
}

Scale9Sprite* Scale9Sprite::create(const std::string& filename, const Rect& capInsets) {
    SpriteFrame* frame = SpriteFrame::create(filename, Rect());
    if (!frame) return nullptr;
    const Texture2D* texture = frame->getTexture();
    const Rect whole(0, 0, static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()));
    // The size is known only once the texture is loaded, so the frame starts with an empty
    // rectangle and is widened to the whole texture here.
    frame->setRect(whole);
    frame->setOriginalSize(whole.size);
    return createWithSpriteFrame(frame, capInsets);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    auto* sprite = new Scale9Sprite();
    if (!sprite->initWithSpriteFrame(frame, capInsets)) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

Scale9Sprite::~Scale9Sprite() {
    if (frame_) frame_->release();
    if (programState_) programState_->release();
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    if (!frame || !frame->getTexture()) return false;
    Node::init();
    anchorPoint_ = Vec2(0.5f, 0.5f);
    capInsets_ = capInsets;
    setSpriteFrame(frame);
    // Only initialisation takes over the frame's size; a later setSpriteFrame() keeps the content
    // size and stretches the new frame to it.
    setContentSize(frame->getRect().size);
    return true;
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    assignRetained(frame_, frame);
    const Texture2D* texture = frame->getTexture();
    chooseProgram();
    // The blend function follows the texture until setBlendFunc() is called; after that a frame
    // change leaves the caller's choice alone.
    if (!blendSet_) {
        blend_ = texture->drawsPremultiplied() ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
    rebuild();
}

void Scale9Sprite::setEffect(int effect) {
    effect_ = effect;
    // The effect changes the program and not the vertices, so no rebuild is needed.
    chooseProgram();
}

void Scale9Sprite::chooseProgram() {
    // Without a frame the effect is just remembered; setSpriteFrame() comes back here once there
    // is a texture to ask.
    if (!frame_) return;
    std::string name = frame_->getTexture()->getDefaultProgramName();
    if (effect_ == kEffectGray && name == GLProgram::SHADER_POSITION_TEXTURE_COLOR) {
        name = GLProgram::SHADER_POSITION_TEXTURE_GRAY;
    }
    assignRetained(programState_, GLProgramState::getOrCreateWithGLProgramName(name));
}

// This is the size of the frame's rectangle, not the untrimmed size that
// SpriteFrame::getOriginalSize() returns.
Size Scale9Sprite::getOriginalSize() const { return frame_ ? frame_->getRect().size : Size(); }

void Scale9Sprite::setCapInsets(const Rect& insets) {
    capInsets_ = insets;
    rebuild();
}

void Scale9Sprite::setScale9Enabled(bool enabled) {
    scale9Enabled_ = enabled;
    rebuild();
}

void Scale9Sprite::setContentSize(const Size& size) {
    Node::setContentSize(size);
    rebuild();
}

void Scale9Sprite::setOpacity(uint8_t opacity) {
    Node::setOpacity(opacity);
    rebuild();
}

void Scale9Sprite::setColor(const Color3B& color) {
    Node::setColor(color);
    rebuild();
}

void Scale9Sprite::rebuild() {
    quadCount_ = 0;
    if (!frame_) return;
    const Size frameSize = frame_->getRect().size;
    Rect insets = capInsets_;
    if (!scale9Enabled_) {
        // Insets that cover the whole frame leave the outer columns and rows with zero size; the
        // loop below skips those, so one quad remains.
        insets = Rect(0, 0, frameSize.width, frameSize.height);
    } else if (insets.size.width <= 0 || insets.size.height <= 0) {
        insets = frame_->isCentre() && !frame_->getInnerRects().empty()
                     ? frame_->getInnerRects().front()
                     : Rect(frameSize.width / 3, frameSize.height / 3, frameSize.width / 3, frameSize.height / 3);
    }
    usedInsets_ = insets;
    // Source columns and rows (frame pixels, y down) and where they go (node space, y up).
    const float srcX[4] = {0, insets.getMinX(), insets.getMaxX(), frameSize.width};
    const float srcY[4] = {0, insets.getMinY(), insets.getMaxY(), frameSize.height};
    const float left = srcX[1], right = frameSize.width - srcX[2];
    const float top = srcY[1], bottom = frameSize.height - srcY[2];
    // A content size smaller than the caps squeezes the caps instead of inverting the centre.
    const float sx = std::min(1.f, contentSize_.width / std::max(left + right, 1e-6f));
    const float sy = std::min(1.f, contentSize_.height / std::max(top + bottom, 1e-6f));
    // With a frame 30 wide, caps of 10 and a content width of 100, sx is 1 and the columns break
    // at 0, 10, 90 and 100. At a content width of 10, sx is 10 / 20 = 0.5 and the breaks are 0, 5,
    // 5 and 10, so the centre has no width.
    const float dstX[4] = {0, left * sx, contentSize_.width - right * sx, contentSize_.width};
    // These run from high to low because row 0 is the top of the frame while node space points up;
    // a row's bottom edge is therefore dstY[row + 1].
    const float dstY[4] = {contentSize_.height, contentSize_.height - top * sy, bottom * sy, 0};
    // Colour and opacity are baked into the vertices, which is why setColor() and setOpacity()
    // have to rebuild.
    const Color4B color = quad::vertexColor(color_, opacity_, frame_->getTexture()->drawsPremultiplied());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const float w = srcX[column + 1] - srcX[column];
            const float h = srcY[row + 1] - srcY[row];
            // A part without source pixels takes no slot, so the first quadCount_ entries are
            // always the filled ones.
            if (w <= 0 || h <= 0) continue;
            V3F_C4B_T2F_Quad& q = quads_[quadCount_++];
            // A stretched part samples from half a texel inside its edges, so that filtering
            // never smears the neighbouring part across the whole stretch.
            const float insetX = column == 1 && dstX[2] - dstX[1] > w && w > 1 ? 0.5f : 0.f;
            // The drawn height is dstY[1] - dstY[2] since the rows descend. A centre 10 pixels
            // high drawn 80 high samples from 0.5 to 9.5 of its own rows.
            const float insetY = row == 1 && dstY[1] - dstY[2] > h && h > 1 ? 0.5f : 0.f;
            partTexCoords(q, frame_, srcX[column] + insetX, srcY[row] + insetY, w - 2 * insetX, h - 2 * insetY);
            quad::setPositions(q, dstX[column], dstY[row + 1], dstX[column + 1], dstY[row]);
            quad::setColor(q, color);
        }
    }
}

void Scale9Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
    if (!frame_ || quadCount_ == 0 || !cullAndPick(renderer, transform)) return;
    // The transformed quads go into a local copy, so the cached ones stay in node space and can be
    // reused under another transform.
    V3F_C4B_T2F_Quad world[9];
    for (int i = 0; i < quadCount_; ++i) quad::transform(transform, quads_[i], world[i]);
    const Texture2D* texture = frame_->getTexture();
    DrawKey key;
    key.programState = programState_;
    key.texture = texture->getHandle();
    key.alphaTexture = texture->getAlphaTexture() ? texture->getAlphaTexture()->getHandle() : 0;
    key.blend = blend_;
    renderer->addQuads(key, world, static_cast<size_t>(quadCount_));
}

}  // namespace gx
