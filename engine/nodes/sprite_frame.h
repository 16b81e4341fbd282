// A sprite frame: a rectangle of a texture, possibly stored rotated (90 degrees clockwise) and
// trimmed (the offset and the untrimmed size say where the rectangle sits in the full picture),
// plus the game's extensions: the mirrored flag (the frame is shown flipped horizontally), the
// centre flag, the segment type and inner rectangles (the stretchable parts of UI images).
// Rectangles are in texture pixels (one pixel per point); the rectangle's size is the size as
// shown, also for rotated frames.
#pragma once

#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/base/types.h"

namespace gx {

class Texture2D;

class SpriteFrame : public Ref {
public:
    static SpriteFrame* create(const std::string& filename, const Rect& rect);   // nullptr if unreadable
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);
    SpriteFrame* clone() const;   // autoreleased

    Texture2D* getTexture() const { return texture_; }
    void setTexture(Texture2D* texture);
    const Rect& getRect() const { return rect_; }
    void setRect(const Rect& rect) { rect_ = rect; }
    bool isRotated() const { return rotated_; }
    void setRotated(bool rotated) { rotated_ = rotated; }
    const Vec2& getOffset() const { return offset_; }
    void setOffset(const Vec2& offset) { offset_ = offset; }
    const Size& getOriginalSize() const { return originalSize_; }
    void setOriginalSize(const Size& size) { originalSize_ = size; }

    void setMirrored(bool mirrored) { mirrored_ = mirrored; }
    bool isMirrored() const { return mirrored_; }
    void setCentre(bool centre) { centre_ = centre; }
    bool isCentre() const { return centre_; }
    void setSegmentType(int type) { segmentType_ = type; }
    int getSegmentType() const { return segmentType_; }
    void addInnerRect(const Rect& rect) { innerRects_.push_back(rect); }
    const std::vector<Rect>& getInnerRects() const { return innerRects_; }
    void clearInnerRects() { innerRects_.clear(); }

protected:
    SpriteFrame() = default;
    ~SpriteFrame() override;

private:
    Texture2D* texture_ = nullptr;   // retained
    Rect rect_;
    bool rotated_ = false;
    Vec2 offset_{0, 0};
    Size originalSize_;
    bool mirrored_ = false;
    bool centre_ = false;
    int segmentType_ = 0;
    std::vector<Rect> innerRects_;
};

}  // namespace gx
