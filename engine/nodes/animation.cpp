/*
 * Builds reference-counted animations out of timed sprite frames and works out their length.
 * Factories return autoreleased objects; an animation retains its AnimationFrame wrappers, each of
 * which holds a SpriteFrame, and the destructors give those references back. Frame delays are in
 * units, and delayPerUnit_ scales the units into a duration.
 */
#include "engine/nodes/animation.h"

#include "engine/nodes/sprite_frame.h"
#include "engine/render/texture2d.h"
#include "engine/render/texture_cache.h"

namespace gx {

AnimationFrame* AnimationFrame::create(SpriteFrame* frame, float delayUnits) {
    auto* animationFrame = new AnimationFrame();
    animationFrame->setSpriteFrame(frame);
    animationFrame->delayUnits_ = delayUnits;
    animationFrame->autorelease();
    return animationFrame;
}

AnimationFrame::~AnimationFrame() {
    if (frame_) frame_->release();
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame) { assignRetained(frame_, frame); }

// The copy shares the sprite frame but has its own delay.
AnimationFrame* AnimationFrame::clone() const { return create(frame_, delayUnits_); }

Animation* Animation::create() {
    auto* animation = new Animation();
    animation->autorelease();
    return animation;
}

Animation* Animation::create(const std::vector<AnimationFrame*>& frames, float delayPerUnit, unsigned loops) {
    Animation* animation = create();
    for (AnimationFrame* frame : frames) animation->addFrame(frame);
    animation->delayPerUnit_ = delayPerUnit;
    animation->loops_ = loops;
    return animation;
}

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delay, unsigned loops) {
    Animation* animation = create();
    for (SpriteFrame* frame : frames) animation->addSpriteFrame(frame);
    animation->delayPerUnit_ = delay;
    animation->loops_ = loops;
    return animation;
}

Animation* Animation::clone() const {
    Animation* copy = create();
    // Each wrapper is cloned, so replacing a sprite frame in the copy leaves this animation as it
    // is.
    for (const AnimationFrame* frame : frames_) copy->addFrame(frame->clone());
    copy->delayPerUnit_ = delayPerUnit_;
    copy->loops_ = loops_;
    copy->restoreOriginalFrame_ = restoreOriginalFrame_;
    copy->loopType_ = loopType_;
    copy->customTime_ = customTime_;
    return copy;
}

Animation::~Animation() {
    for (AnimationFrame* frame : frames_) frame->release();
}

void Animation::addFrame(AnimationFrame* frame) {
    // Keeps an autoreleased wrapper, such as the one from addSpriteFrame, alive beyond its pool;
    // the destructor has the matching release.
    frame->retain();
    frames_.push_back(frame);
}

void Animation::addSpriteFrame(SpriteFrame* frame) { addFrame(AnimationFrame::create(frame, 1)); }

bool Animation::addSpriteFrameWithFile(const std::string& filename) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    // A failed load adds no frame; otherwise a single frame covers the full texture.
    if (!texture) return false;
    addSpriteFrame(SpriteFrame::createWithTexture(
        texture, Rect(0, 0, static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()))));
    return true;
}

float Animation::getTotalDelayUnits() const {
    float total = 0;
    for (const AnimationFrame* frame : frames_) total += frame->getDelayUnits();
    return total;
}

float Animation::getDuration() const {
    // Units of 1, 2 and 1 with delayPerUnit_ 0.25 give 4 * 0.25 = 1 for one pass; loops_ plays no
    // part, and an animation without frames gives 0.
    return getTotalDelayUnits() * delayPerUnit_;
}

}  // namespace gx
