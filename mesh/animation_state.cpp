/*
 * Keeps the playback values of animations and tells the owning set when they change. The set owns
 * its states by name and also lists the enabled ones by plain pointer, so both containers have to
 * be updated together. Enabling goes through the set, which maintains that list, while changes of
 * time or weight raise the dirty number only for an enabled state.
 */
#include "mesh/animation_state.h"

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"

namespace gx {

// Passing enabled here only sets the flag; the creator must put the state into the set's enabled
// list itself.
AnimationState::AnimationState(std::string name, AnimationStateSet* parent, float time, float length, float weight,
                               bool enabled)
    : name_(std::move(name)), parent_(parent), time_(time), length_(length), weight_(weight), enabled_(enabled) {}

void AnimationState::notifyParentDirty() {
    if (parent_) parent_->_notifyDirty();
}

void AnimationState::setTimePosition(float time) {
    if (time == time_) return;
    if (length_ <= 0.f) {
        time = 0.f;   // a zero-length animation has only one pose
    } else if (loop_) {
        // fmod keeps the sign, so negative times are shifted up: with length 2, time 5 gives 1 and
        // -0.5 gives 1.5. Exactly 2 gives 0.
        time = std::fmod(time, length_);
        if (time < 0.f) time += length_;
    } else {
        // Stopping exactly at the length is what lets hasEnded report true.
        time = std::clamp(time, 0.f, length_);
    }
    time_ = time;
    if (enabled_) notifyParentDirty();
}

void AnimationState::setWeight(float weight) {
    weight_ = weight;
    if (enabled_) notifyParentDirty();
}

void AnimationState::setEnabled(bool enabled) {
    enabled_ = enabled;
    // The set is told even when the flag did not change, so enabling a state again moves it to the
    // end of the list.
    if (parent_) parent_->_notifyAnimationStateEnabled(this, enabled);
}

// The name, the parent and the blend mask are not copied.
void AnimationState::copyStateFrom(const AnimationState& other) {
    time_ = other.time_;
    length_ = other.length_;
    weight_ = other.weight_;
    loop_ = other.loop_;
    if (enabled_ != other.enabled_) {
        setEnabled(other.enabled_);   // keeps the set's enabled list in step
    }
    notifyParentDirty();
}

bool AnimationState::operator==(const AnimationState& o) const {
    return name_ == o.name_ && time_ == o.time_ && length_ == o.length_ && weight_ == o.weight_ &&
           enabled_ == o.enabled_ && loop_ == o.loop_;
}

void AnimationState::createBlendMask(size_t count, float weight) {
    if (blendMask_) return;
    // A negative start weight becomes 0; setBlendMaskEntry stores its value unchecked.
    blendMask_ = std::make_unique<std::vector<float>>(count, weight >= 0.f ? weight : 0.f);
}

void AnimationState::setBlendMaskEntry(size_t boneHandle, float weight) {
    if (!blendMask_ || blendMask_->size() <= boneHandle) {
        GXLOGE("mBlendMask && mBlendMask->size() > boneHandle");
        return;
    }
    (*blendMask_)[boneHandle] = weight;
    if (enabled_) notifyParentDirty();
}

// ---- the set ----

AnimationStateSet::AnimationStateSet(const AnimationStateSet& other) : dirtyFrame_(other.dirtyFrame_) {
    for (const auto& [name, state] : other.states_) {
        auto copy = std::make_unique<AnimationState>(name, this, state->time_, state->length_, state->weight_,
                                                     state->enabled_);
        copy->loop_ = state->loop_;
        if (state->blendMask_) copy->blendMask_ = std::make_unique<std::vector<float>>(*state->blendMask_);
        states_[name] = std::move(copy);
    }
    // The list is rebuilt by name so that it points at the copies, in the original's enabling
    // order, and not at the other set's states.
    for (const AnimationState* state : other.enabled_) enabled_.push_back(states_[state->getAnimationName()].get());
}

AnimationState* AnimationStateSet::createAnimationState(const std::string& name, float time, float length,
                                                        float weight, bool enabled) {
    if (states_.count(name)) {
        GXLOGE("State for animation named AnimationStateSet::createAnimationState already exists.");
        return nullptr;
    }
    auto& slot = states_[name];
    // The map holds the state by pointer, so the returned address stays valid until the state is
    // removed.
    slot = std::make_unique<AnimationState>(name, this, time, length, weight, enabled);
    if (enabled) enabled_.push_back(slot.get());
    _notifyDirty();
    return slot.get();
}

AnimationState* AnimationStateSet::getAnimationState(const std::string& name) const {
    auto found = states_.find(name);
    if (found == states_.end()) {
        GXLOGE("No state found for animation named AnimationStateSet::getAnimationState");
        return nullptr;
    }
    return found->second.get();
}

void AnimationStateSet::removeAnimationState(const std::string& name) {
    auto found = states_.find(name);
    if (found == states_.end()) return;
    // The list entry goes first, because erasing the map entry destroys the state it points to.
    enabled_.remove(found->second.get());
    states_.erase(found);
    _notifyDirty();
}

void AnimationStateSet::removeAllAnimationStates() {
    states_.clear();
    enabled_.clear();
    _notifyDirty();
}

void AnimationStateSet::_notifyAnimationStateEnabled(AnimationState* state, bool enabled) {
    // Removing before adding keeps a state from being listed twice.
    enabled_.remove(state);
    if (enabled) enabled_.push_back(state);
    _notifyDirty();
}

}  // namespace gx
