/*
 * Carries out the timed actions and the two containers that run other actions. The factories set
 * the duration and hand back an autoreleased object; startWithTarget then reads the node's current
 * state, and update writes a blend of that state and the goal for the given progress. Because the
 * state is read at the start and not at creation, an action that waits in a container begins from
 * whatever the node looks like by then. Spawn and Repeat override step instead: they pass frame
 * time to their retained children, which must be started before they are stepped.
 */
#include "engine/core/action_interval.h"

#include <algorithm>
#include <cmath>

#include "engine/nodes/animation.h"
#include "engine/nodes/node.h"
#include "engine/nodes/sprite.h"
#include "engine/nodes/sprite_frame.h"

namespace gx {
namespace {

// A negative duration becomes 0. The result belongs to the autorelease pool, so a caller that
// keeps it beyond the pool's next clear must retain it.
template <class T>
T* made(T* action, float duration) {
    action->setDuration(std::max(duration, 0.f));
    action->autorelease();
    return action;
}

// Working in float lets the value fall as well as rise: 200 to 100 at 0.25 gives 200 - 25 = 175.
// The result is not clamped, so t must stay in [0, 1] to keep it between the two bytes.
uint8_t lerpByte(uint8_t from, uint8_t to, float t) {
    return static_cast<uint8_t>(std::lround(from + (static_cast<float>(to) - from) * t));
}

}  // namespace

// ---- scale ----

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    auto* action = made(new ScaleTo(), duration);
    action->end_ = Vec2(scaleX, scaleY);
    return action;
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = Vec2(target->getScaleX(), target->getScaleY());
    delta_ = end_ - start_;
}

void ScaleTo::update(float progress) {
    if (!target_) return;
    target_->setScaleX(start_.x + delta_.x * progress);
    target_->setScaleY(start_.y + delta_.y * progress);
}

ScaleBy* ScaleBy::create(float duration, float scaleX, float scaleY) {
    auto* action = made(new ScaleBy(), duration);
    action->factors_ = Vec2(scaleX, scaleY);
    return action;
}

void ScaleBy::startWithTarget(Node* target) {
    // The goal has to be set before the base call, which derives delta_ from end_. A scale of 2
    // with factor 1.5 gives end 3 and delta 1.
    end_ = Vec2(target->getScaleX() * factors_.x, target->getScaleY() * factors_.y);
    ScaleTo::startWithTarget(target);
}

// ---- rotate ----

RotateTo* RotateTo::create(float duration, float degrees) {
    auto* action = made(new RotateTo(), duration);
    action->end_ = degrees;
    return action;
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // fmod keeps the sign, so the raw difference lies between -360 and 360 and one correction
    // brings it within half a turn. From 350 to 10 the difference is -340, which becomes +20; the
    // node then ends at 370, the same direction as 10 but not the same number.
    start_ = std::fmod(target->getRotation(), 360.f);
    delta_ = std::fmod(end_ - start_, 360.f);
    if (delta_ > 180) delta_ -= 360;
    if (delta_ < -180) delta_ += 360;
}

void RotateTo::update(float progress) {
    if (target_) target_->setRotation(start_ + delta_ * progress);
}

RotateBy* RotateBy::create(float duration, float degrees) {
    auto* action = made(new RotateBy(), duration);
    action->delta_ = degrees;
    return action;
}

// Unlike RotateTo, nothing is wrapped here: a delta of 720 makes two full turns.
void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = target->getRotation();
}

void RotateBy::update(float progress) {
    if (target_) target_->setRotation(start_ + delta_ * progress);
}

// ---- fade and tint ----

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    auto* action = made(new FadeTo(), duration);
    action->to_ = opacity;
    return action;
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->getOpacity();
}

void FadeTo::update(float progress) {
    if (target_) target_->setOpacity(lerpByte(from_, to_, progress));
}

// Only the goal is fixed; the fade begins at the node's current opacity, so a node already at 255
// shows no change.
FadeIn* FadeIn::create(float duration) {
    auto* action = made(new FadeIn(), duration);
    action->to_ = 255;
    return action;
}

FadeOut* FadeOut::create(float duration) {
    auto* action = made(new FadeOut(), duration);
    action->to_ = 0;
    return action;
}

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue) {
    auto* action = made(new TintTo(), duration);
    action->to_ = Color3B{red, green, blue};
    return action;
}

void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->getColor();
}

void TintTo::update(float progress) {
    if (!target_) return;
    target_->setColor(Color3B{lerpByte(from_.r, to_.r, progress), lerpByte(from_.g, to_.g, progress),
                              lerpByte(from_.b, to_.b, progress)});
}

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
    auto* action = made(new TintBy(), duration);
    action->delta_[0] = deltaRed;
    action->delta_[1] = deltaGreen;
    action->delta_[2] = deltaBlue;
    return action;
}

void TintBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    const Color3B color = target->getColor();
    from_[0] = color.r;
    from_[1] = color.g;
    from_[2] = color.b;
}

void TintBy::update(float progress) {
    if (!target_) return;
    uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        // The sum can leave the byte range and is clamped before the cast, which would otherwise
        // wrap 300 to 44. A channel at 200 with delta 100 reaches 255 at progress 0.55 and stays
        // there.
        const long value = std::lround(from_[i] + delta_[i] * progress);
        channel[i] = static_cast<uint8_t>(std::clamp(value, 0L, 255L));
    }
    target_->setColor(Color3B{channel[0], channel[1], channel[2]});
}

// ---- spawn ----

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    // The entries must not be null. Each is retained here and released in the destructor; an empty
    // list gives a duration of 0.
    float longest = 0;
    for (FiniteTimeAction* action : actions) {
        action->retain();
        longest = std::max(longest, action->getDuration());
    }
    auto* spawn = made(new Spawn(), longest);
    spawn->actions_ = actions;
    return spawn;
}

Spawn::~Spawn() {
    for (FiniteTimeAction* action : actions_) action->release();
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Clearing the flags lets the same spawn run again, and sizes the list that stop and step
    // index.
    finished_.assign(actions_.size(), false);
    for (FiniteTimeAction* action : actions_) action->startWithTarget(target);
}

void Spawn::stop() {
    for (size_t i = 0; i < actions_.size(); ++i) {
        // Children that ended earlier were already stopped in step, so only the others are stopped
        // here.
        if (!finished_[i]) actions_[i]->stop();
    }
    ActionInterval::stop();
}

void Spawn::step(float dt) {
    // The children keep their own time, but elapsed_ is still counted because an enclosing Repeat
    // works out its leftover time from it.
    elapsed_ += dt;
    for (size_t i = 0; i < actions_.size(); ++i) {
        if (finished_[i]) continue;
        actions_[i]->step(dt);
        if (!actions_[i]->isDone()) continue;
        actions_[i]->stop();
        finished_[i] = true;
    }
}

// Decided by the children, not by elapsed_. With no children the test is true at once.
bool Spawn::isDone() const { return std::all_of(finished_.begin(), finished_.end(), [](bool f) { return f; }); }

// ---- repeat ----

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
    auto* repeat = made(new Repeat(), action->getDuration() * static_cast<float>(times));
    action->retain();
    repeat->inner_ = action;
    repeat->times_ = times;
    return repeat;
}

Repeat::~Repeat() { inner_->release(); }

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    count_ = 0;
    // With zero times the inner action is never started, and isDone is true straight away.
    innerRunning_ = times_ > 0;
    if (innerRunning_) inner_->startWithTarget(target);
}

void Repeat::stop() {
    // After the last run the inner action has already been stopped; the flag prevents a second
    // stop.
    if (innerRunning_) inner_->stop();
    innerRunning_ = false;
    ActionInterval::stop();
}

void Repeat::step(float dt) {
    elapsed_ += dt;
    float remaining = dt;
    while (count_ < times_) {
        inner_->step(remaining);
        if (!inner_->isDone()) return;
        auto* timed = dynamic_cast<ActionInterval*>(inner_);
        // An inner action of 0.4 seconds whose elapsed time reads 0.5 leaves 0.1 for the next run.
        // An action that is not an interval has no elapsed time, so it passes on nothing.
        remaining = timed ? std::max(0.f, timed->getElapsed() - timed->getDuration()) : 0.f;
        inner_->stop();
        innerRunning_ = false;
        if (++count_ >= times_) return;
        inner_->startWithTarget(target_);
        innerRunning_ = true;
        // A zero-length action runs once per step, so that a repeat never spins in one frame.
        if (inner_->getDuration() <= 0 && remaining <= 0) return;
    }
}

// ---- animate ----

Animate* Animate::create(Animation* animation) {
    // Callers must be ready for a null result.
    if (!animation || animation->getFrames().empty()) return nullptr;
    auto* animate = made(new Animate(), animation->getDuration() * static_cast<float>(std::max(1u, animation->getLoops())));
    animation->retain();
    animate->animation_ = animation;
    const float total = animation->getTotalDelayUnits();
    float at = 0;
    for (const AnimationFrame* frame : animation->getFrames()) {
        // The start is stored before the frame's own delay is added: delays of 1 and 3 units give
        // 0 and 0.25. If the total is 0, every start is 0 and frameAt picks the last frame.
        animate->splitTimes_.push_back(total > 0 ? at / total : 0.f);
        at += frame->getDelayUnits();
    }
    return animate;
}

Animate::~Animate() {
    animation_->release();
    if (originalFrame_) originalFrame_->release();
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // No real index equals -1, so the first update always sets a frame.
    currentFrame_ = -1;
    auto* sprite = dynamic_cast<Sprite*>(target);
    if (animation_->getRestoreOriginalFrame() && sprite) assignRetained(originalFrame_, sprite->getSpriteFrame());
}

void Animate::stop() {
    auto* sprite = dynamic_cast<Sprite*>(target_);
    // The frame is put back before the base stop, which clears target_.
    if (animation_->getRestoreOriginalFrame() && sprite && originalFrame_) sprite->setSpriteFrame(originalFrame_);
    if (originalFrame_) {
        originalFrame_->release();
        originalFrame_ = nullptr;
    }
    ActionInterval::stop();
}

int Animate::frameAt(float loopProgress) const {
    // Finds the first start later than the given time and steps back one. With starts 0, 0.25 and
    // 0.5, a time of 0.3 gives frame 1, and exactly 0.25 does too.
    auto after = std::upper_bound(splitTimes_.begin(), splitTimes_.end(), loopProgress);
    return std::max(0, static_cast<int>(after - splitTimes_.begin()) - 1);
}

void Animate::update(float progress) {
    auto* sprite = dynamic_cast<Sprite*>(target_);
    if (!sprite) return;
    const unsigned loops = std::max(1u, animation_->getLoops());
    // The whole part is the loop number and the rest is the position in it: progress 0.625 over 2
    // loops gives 1.25, so loop 1 at 0.25, which a ping-pong animation turns into 0.75. At
    // progress 1 a ping-pong with 2 loops therefore ends on its first frame.
    const float scaled = progress * static_cast<float>(loops);
    unsigned loop = static_cast<unsigned>(scaled);
    float within = scaled - static_cast<float>(loop);
    if (loop >= loops) {   // the very end shows the last frame of the last loop
        loop = loops - 1;
        within = 1.f;
    }
    // A backward loop runs time backwards, so that every frame keeps its length.
    if (animation_->getLoopType() == Animation::kLoopPingPong && loop % 2 == 1) within = 1.f - within;
    const int last = static_cast<int>(splitTimes_.size()) - 1;
    const int index = within >= 1.f ? last : frameAt(within);
    // The sprite is touched only when the index changes, so a frame set by other code in between
    // stays until then.
    if (index == currentFrame_) return;
    currentFrame_ = index;
    sprite->setSpriteFrame(animation_->getFrames()[static_cast<size_t>(index)]->getSpriteFrame());
}

}  // namespace gx
