/*
 * Plays a sheet animation on a sprite by working out the frame from elapsed time. init requests
 * the sheet and setResource, on its arrival, adopts the animation, deriving the timing data that
 * step uses to pick frames and detect the end of a cycle. A name changed while loading is only
 * stored, and setResource then looks it up. Afterimages run on a second path: the target sprite
 * calls onDraw, which samples its quad by the same play clock and submits the stored quads. Both
 * paths need startWithTarget first, and the draw registration must be removed before the sprite
 * reference is dropped.
 */
#include "csprite/res_sprite_animate.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "csprite/res_csprite.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/quad_util.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

constexpr float kActionDuration = 10.f;        // never reached: isDone is the done flag
// Lies so far before any play time that the capture interval has always passed: after a switch, 0
// - (-10000) exceeds 0.09, so the next draw captures at once.
constexpr float kCaptureAfterChange = -10000.f;
constexpr const char* kFirstAnimation = "*";

}  // namespace

ResSpriteAnimate* ResSpriteAnimate::create(const char* sheetFile, const char* animName) {
    if (!sheetFile || !*sheetFile || !animName || !*animName) return nullptr;
    auto* action = new ResSpriteAnimate();
    action->init(sheetFile, animName);
    action->autorelease();
    return action;
}

ResSpriteAnimate* ResSpriteAnimate::create() {
    auto* action = new ResSpriteAnimate();
    action->initWithDuration(kActionDuration);
    action->autorelease();
    return action;
}

bool ResSpriteAnimate::init(const char* sheetFile, const char* animName) {
    if (!sheetFile || !*sheetFile || !animName || !*animName) return false;
    // The old request is cancelled before the new one is made, so that its answer is not taken for
    // the new sheet's.
    dropSheet();
    releaseAnimation();
    animName_ = animName;
    currentFrame_ = -1;
    firstCycle_ = true;
    done_ = false;
    playTime_ = 0;
    initWithDuration(kActionDuration);
    ResObj* sheet = nullptr;
    loading_ = true;
    requestId_ = ResCspriteManager::getInstance()->AsyncLoad(sheetFile, this, &sheet, 2, 0xFFFFFFFFu, false);
    sheet_ = static_cast<ResCsprite*>(sheet);
    if (sheet_) sheet_->retain();
    return true;
}

ResSpriteAnimate* ResSpriteAnimate::clone() const {
    if (!sheet_) return nullptr;
    ResSpriteAnimate* copy = create(sheet_->GetResName(), animName_.c_str());
    if (!copy) return nullptr;
    // The copy has no animation yet, so this only stores the ratio; adopt turns it into a frame
    // rate when the sheet arrives.
    copy->setSpeedUpRatio(ratio_);
    copy->customCycleTime_ = customCycleTime_;
    copy->ghosting_ = ghosting_;   // taken up when the copy starts on a target
    copy->captureInterval_ = captureInterval_;
    copy->ghostCount_ = ghostCount_;
    copy->startAlpha_ = startAlpha_;
    copy->endAlpha_ = endAlpha_;
    return copy;
}

void ResSpriteAnimate::dropSheet() {
    ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists();
    // requestId_ is nonzero only while an answer is pending, since setResource clears it. The
    // cancel comes before the release because it still needs the sheet pointer. With the manager
    // gone, the pointer is only forgotten, not released.
    if (sheet_ && requestId_ && manager) manager->CancelAsyncLoad(sheet_, requestId_);
    if (sheet_ && manager) sheet_->release();
    sheet_ = nullptr;
    requestId_ = 0;
    loading_ = false;
}

ResSpriteAnimate::~ResSpriteAnimate() {
    // drawTarget_ is not retained by itself and relies on sprite_'s reference, so it must be
    // unregistered before that reference goes.
    unregisterDraw();
    if (sprite_) sprite_->release();
    dropSheet();
    releaseAnimation();
}

void ResSpriteAnimate::setResource(ResObj* sheet, void*) {
    loading_ = false;
    requestId_ = 0;
    if (!sheet || !sheet->IsOk()) return;
    // A single-image sheet has just one animation, whatever name was asked for, so the first one
    // is taken.
    const bool single = static_cast<ResCsprite*>(sheet)->GetResCspriteType() == ResCsprite::kTypeImage;
    Animation* animation = findAnimation(single ? kFirstAnimation : animName_.c_str());
    if (animation) adopt(animation);
}

Animation* ResSpriteAnimate::findAnimation(const char* name) const {
    if (!sheet_ || !sheet_->IsOk()) return nullptr;
    if (std::string(name) == kFirstAnimation) return sheet_->GetFirstAnimation();
    return sheet_->GetAnimationByName(name);
}

void ResSpriteAnimate::releaseAnimation() {
    if (animation_) animation_->release();
    animation_ = nullptr;
}

// The one place that starts an animation from its first frame.
void ResSpriteAnimate::adopt(Animation* animation) {
    assignRetained(animation_, animation);
    duration_ = animation->getDuration();
    frameCount_ = static_cast<int>(animation->getFrames().size());
    // A zero duration gives rate 0, which keeps evenly timed playback on frame 0 instead of
    // dividing by zero.
    framesPerSecond_ = duration_ > 0 ? ratio_ * frameCount_ / duration_ : 0;
    done_ = false;
    endTimes_.clear();
    // An empty table means even timing, and frameForTime chooses its method by that. With delays
    // of 1, 2 and 1 units at 0.1 s per unit, the end times are 0.1, 0.3 and 0.4.
    if (animation->isCustomTime()) {
        float units = 0;
        endTimes_.reserve(animation->getFrames().size());
        for (const AnimationFrame* frame : animation->getFrames()) {
            units += frame->getDelayUnits();
            endTimes_.push_back(units * animation->getDelayPerUnit());
        }
    }
}

int ResSpriteAnimate::changeAnimation(const char* name) {
    if (!name) return kChangeMissing;
    releaseAnimation();
    animName_ = name;
    // The sheet is not there to search yet; setResource will look up the name just stored.
    if (loading_) return kChangeStored;
    Animation* animation = findAnimation(name);
    if (!animation) {
        hideFrame();
        return kChangeMissing;
    }
    adopt(animation);
    // No frame counts as shown now, so the next step shows one even if its index equals the old
    // animation's, and does not take the change for a wrap.
    currentFrame_ = -1;
    firstCycle_ = true;
    playTime_ = 0;
    lastCapture_ = kCaptureAfterChange;
    return kChanged;
}

void ResSpriteAnimate::useExternIndex(bool on, int index) {
    externOn_ = on;
    externIndex_ = index;
}

void ResSpriteAnimate::setSpeedUpRatio(float ratio) {
    ratio_ = ratio > 0 ? ratio : 1.f;
    // The ratio scales all the play time so far, not just what follows: one second in, going from
    // 1 to 2 selects the frame for two seconds.
    framesPerSecond_ = duration_ > 0 ? ratio_ * frameCount_ / duration_ : 0;
}

const char* ResSpriteAnimate::getResName() const { return sheet_ ? sheet_->GetResName() : ""; }

bool ResSpriteAnimate::isHaveAnimation(const char* name) const { return name && findAnimation(name) != nullptr; }

void ResSpriteAnimate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Must precede the assignment below, which may free the old sprite while drawTarget_ still
    // points to it.
    unregisterDraw();
    assignRetained(sprite_, dynamic_cast<Sprite*>(target));
    // Registers the drawing that had to wait for a sprite, for instance when ghosting was switched
    // on before the start or copied by clone.
    if (ghosting_) setGhostingEffect(true);
}

void ResSpriteAnimate::stop() {
    unregisterDraw();
    if (sprite_) sprite_->release();
    sprite_ = nullptr;
    ActionInterval::stop();
}

// Frame of the elapsed time; the current one when the time falls in no later or earlier frame.
int ResSpriteAnimate::frameForTime() const {
    // Even timing: 8 frames over 0.8 s at ratio 1 give 10 frames per second, so 0.95 s is tick 9,
    // and 9 % 8 selects frame 1.
    if (endTimes_.empty()) {
        if (frameCount_ <= 0) return currentFrame_;
        return static_cast<int>(static_cast<int64_t>(playTime_ * framesPerSecond_) % frameCount_);
    }
    const float t = duration_ > 0 ? std::fmod(playTime_ * ratio_, duration_) : 0;
    const int count = static_cast<int>(endTimes_.size());
    const float currentEnd = currentFrame_ >= 0 && currentFrame_ < count ? endTimes_[size_t(currentFrame_)] : 0;
    // Frame i runs from the previous end time up to, but not including, its own. With ends 0.1,
    // 0.3 and 0.4 and frame 0 current, t = 0.25 searches forward and finds frame 1. After a wrap
    // to t = 0.05 with frame 2 current, the second loop searches from the start and finds frame 0.
    if (t >= currentEnd) {
        for (int i = currentFrame_ + 1; i < count; ++i)
            if (endTimes_[size_t(i)] > t) return i;
        return currentFrame_;
    }
    for (int i = 0; i < currentFrame_; ++i)
        if (endTimes_[size_t(i)] > t) return i;
    return currentFrame_;
}

void ResSpriteAnimate::step(float dt) {
    playTime_ += dt;
    elapsed_ = playTime_;
    if (!animation_ || !sprite_ || done_) return;
    int n = externOn_ ? externIndex_ : frameForTime();
    if (n == currentFrame_) return;
    // A falling index is the sign that a cycle has ended, so frameForTime must return indices
    // within one cycle.
    const bool wrapped = n < currentFrame_;
    bool show = false;
    bool endEvent = false;
    if (externOn_) {
        show = n >= 0 && n < frameCount_;
    } else {
        switch (animation_->getLoopType()) {
            case kRepeat:
                endEvent = wrapped && firstCycle_;
                show = true;
                break;
            case kOnce:
                endEvent = wrapped && firstCycle_;
                if (wrapped) done_ = true;
                show = !wrapped;
                break;
            case kHold:
                // Time keeps running past the end, so later steps wrap again and are pinned to the
                // last frame each time; firstCycle_ keeps the end event from repeating.
                if (wrapped) n = frameCount_ - 1;
                endEvent = wrapped && firstCycle_;
                show = true;
                break;
            default:
                break;
        }
    }
    // Cleared before the callback, so that a callback which restarts the animation can set it
    // again for the new run.
    if (endEvent) firstCycle_ = false;
    if (endEvent && endCallback_) {
        // The callback may switch the animation or stop the action: nothing else this step.
        EndCallback callback = endCallback_;
        // Calling a copy lets the callback replace endCallback_ while it runs, and the extra
        // reference keeps the action alive if the callback drops the last other one.
        retain();
        callback();
        release();
        return;
    }
    if (show) {
        showFrame(n);
    } else {
        hideFrame();
    }
}

void ResSpriteAnimate::showFrame(int index) {
    currentFrame_ = index;
    SpriteFrame* frame = animation_->getFrames()[size_t(index)]->getSpriteFrame();
    sprite_->setSpriteFrame(frame);
    if (frame->getTexture() != shownTexture_) {
        // Stored quads carry texture coordinates of the old texture, but a draw uses one texture
        // for the whole ring.
        if (ghosting_) recapture_ = true;
        shownTexture_ = frame->getTexture();
    }
}

void ResSpriteAnimate::hideFrame() {
    if (sprite_) sprite_->clearDisplayFrame();
}

// ---- afterimages ----

void ResSpriteAnimate::setGhostParam(float interval, int count, int endAlpha, int startAlpha) {
    captureInterval_ = interval;
    // At least one entry, because the ring index is taken modulo this count.
    ghostCount_ = std::max(1, count);
    endAlpha_ = std::clamp(endAlpha, 0, 255);
    startAlpha_ = std::clamp(startAlpha, 0, 255);
    // Restarting resizes the ring to the new count and discards the captured images.
    if (ghosting_) setGhostingEffect(true);
}

void ResSpriteAnimate::setGhostingEffect(bool on) {
    writeIndex_ = 0;
    captured_ = 0;
    ring_.assign(size_t(ghostCount_), V3F_C4B_T2F_Quad{});
    drawn_.clear();
    lastCapture_ = 0;
    ghosting_ = on;
    unregisterDraw();
    if (on && sprite_) {
        drawTarget_ = sprite_;
        drawTarget_->setExtraDraw(this);
    }
}

void ResSpriteAnimate::unregisterDraw() {
    // Another drawer may have taken the sprite's slot since, and it must not be removed.
    if (drawTarget_ && drawTarget_->getExtraDraw() == this) drawTarget_->setExtraDraw(nullptr);
    drawTarget_ = nullptr;
}

void ResSpriteAnimate::capture(V3F_C4B_T2F_Quad& out, const Mat4& transform) const {
    quad::transform(transform, drawTarget_->getQuad(), out);
    quad::setColor(out, Color4B{drawTarget_->getColor().r, drawTarget_->getColor().g, drawTarget_->getColor().b,
                                drawTarget_->getOpacity()});
}

void ResSpriteAnimate::onDraw(Renderer* renderer, const Mat4& transform) {
    if (!ghosting_ || !drawTarget_) {
        unregisterDraw();
        return;
    }
    Texture2D* texture = drawTarget_->getTexture();
    if (recapture_) {
        // The ring fills from index 0, so the first captured_ entries are the ones in use. All of
        // them move to the sprite's present position.
        for (int i = 0; i < captured_; ++i) capture(ring_[size_t(i)], transform);
        recapture_ = false;
    }
    if (texture && playTime_ - lastCapture_ > captureInterval_) {
        captured_ = std::min(captured_ + 1, ghostCount_);
        capture(ring_[size_t(writeIndex_)], transform);
        writeIndex_ = (writeIndex_ + 1) % ghostCount_;
        lastCapture_ = playTime_;
    }
    drawn_.clear();
    if (captured_ == 0 || !texture) return;
    // Oldest first: entry 0 while the ring is filling, else the next one to be overwritten.
    const uint8_t stepAlpha = static_cast<uint8_t>((endAlpha_ - startAlpha_) / captured_);
    // The byte arithmetic wraps modulo 256, so fading downwards works too. From 0 to 155 with 4
    // images the step is 38, giving 38, 76, 114 and 152; from 200 to 100 it is -25, stored as 231,
    // and 200 + 231 wraps to 175.
    uint8_t alpha = static_cast<uint8_t>(startAlpha_);
    const int oldest = captured_ < ghostCount_ ? 0 : writeIndex_;
    for (int k = 0; k < captured_; ++k) {
        V3F_C4B_T2F_Quad quad = ring_[size_t((oldest + k) % ghostCount_)];
        alpha = static_cast<uint8_t>(alpha + stepAlpha);
        quad.tl.colors.a = quad.tr.colors.a = quad.bl.colors.a = quad.br.colors.a = alpha;
        drawn_.push_back(quad);
    }
    DrawKey key;
    key.programState = drawTarget_->getGLProgramState();
    key.texture = texture->getHandle();
    key.alphaTexture = texture->getAlphaTexture() ? texture->getAlphaTexture()->getHandle() : 0;
    key.blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    renderer->addQuads(key, drawn_.data(), drawn_.size());
}

// ---- helpers ----

Sprite* ResSpriteAnimate::getGhostSprite(int index) const {
    if (!animation_) return nullptr;
    // Before a frame has been shown currentFrame_ is -1, and frame 0 stands in.
    int frame = index == 0 ? std::max(currentFrame_, 0) : index;
    if (frame < 0 || frame >= frameCount_) return nullptr;
    return Sprite::createWithSpriteFrame(animation_->getFrames()[size_t(frame)]->getSpriteFrame());
}

Sprite* ResSpriteAnimate::getGhostSpriteByName(const char* name, int index) const {
    Animation* animation = name ? findAnimation(name) : nullptr;
    // Here index 0 is the animation's real first frame, not the one on show as in getGhostSprite.
    if (!animation || index < 0 || size_t(index) >= animation->getFrames().size()) return nullptr;
    return Sprite::createWithSpriteFrame(animation->getFrames()[size_t(index)]->getSpriteFrame());
}

}  // namespace gx
