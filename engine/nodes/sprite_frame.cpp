/*
 * Builds autoreleased sprite frames, either from an image file through the texture cache or from a
 * texture already in hand. Each frame retains its texture until it is given another one or
 * destroyed.
 */
#include "engine/nodes/sprite_frame.h"

#include "engine/render/texture2d.h"
#include "engine/render/texture_cache.h"

namespace gx {

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    return texture ? createWithTexture(texture, rect) : nullptr;
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
    // The short form describes an untrimmed frame: no offset, and the original size equal to the
    // rectangle's.
    return createWithTexture(texture, rect, false, Vec2(0, 0), rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize) {
    auto* frame = new SpriteFrame();
    frame->setTexture(texture);
    frame->rect_ = rect;
    frame->rotated_ = rotated;
    frame->offset_ = offset;
    frame->originalSize_ = originalSize;
    frame->autorelease();
    return frame;
}

SpriteFrame* SpriteFrame::clone() const {
    // The copy shares the texture instead of duplicating pixels. The factory has no parameters for
    // the flags, segment type and inner rectangles, so they are copied one by one below.
    SpriteFrame* copy = createWithTexture(texture_, rect_, rotated_, offset_, originalSize_);
    copy->mirrored_ = mirrored_;
    copy->centre_ = centre_;
    copy->segmentType_ = segmentType_;
    copy->innerRects_ = innerRects_;
    return copy;
}

SpriteFrame::~SpriteFrame() {
    if (texture_) texture_->release();
}

void SpriteFrame::setTexture(Texture2D* texture) { assignRetained(texture_, texture); }

}  // namespace gx
