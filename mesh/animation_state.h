// Playback bookkeeping of skeleton animations: one AnimationState per animation (time, length,
// loop, weight, enabled, optional per-bone blend mask) and the set of them an entity owns. The set
// counts its changes in a dirty frame number and keeps its enabled states in the order they were
// enabled, which is the order they are applied in.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gx {

class AnimationStateSet;

class AnimationState {
public:
    AnimationState(std::string name, AnimationStateSet* parent, float time, float length, float weight = 1.f,
                   bool enabled = false);
    virtual ~AnimationState() = default;

    const std::string& getAnimationName() const { return name_; }
    float getTimePosition() const { return time_; }
    // Looping: wrapped into 0 ... length; not looping: clamped to it.
    void setTimePosition(float time);
    float getLength() const { return length_; }
    void setLength(float length) { length_ = length; }
    float getWeight() const { return weight_; }
    void setWeight(float weight);
    void addTime(float dt) { setTimePosition(time_ + dt); }
    bool hasEnded() const { return time_ >= length_ && !loop_; }
    bool getEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool getLoop() const { return loop_; }
    void setLoop(bool loop) { loop_ = loop; }
    void copyStateFrom(const AnimationState& other);
    bool operator==(const AnimationState& other) const;
    bool operator!=(const AnimationState& other) const { return !(*this == other); }

    void createBlendMask(size_t count, float weight = 1.f);   // only when there is none
    void destroyBlendMask() { blendMask_.reset(); }
    void setBlendMaskEntry(size_t boneHandle, float weight);
    bool hasBlendMask() const { return blendMask_ != nullptr; }
    const std::vector<float>* getBlendMask() const { return blendMask_.get(); }

private:
    friend class AnimationStateSet;
    void notifyParentDirty();

    std::unique_ptr<std::vector<float>> blendMask_;
    std::string name_;
    AnimationStateSet* parent_;
    float time_;
    float length_;
    float weight_;
    bool enabled_;
    bool loop_ = true;
};

class AnimationStateSet {
public:
    AnimationStateSet() = default;
    AnimationStateSet(const AnimationStateSet& other);
    AnimationStateSet& operator=(const AnimationStateSet&) = delete;

    // Null (logged) when a state of that name exists.
    AnimationState* createAnimationState(const std::string& name, float time, float length, float weight = 1.f,
                                         bool enabled = false);
    AnimationState* getAnimationState(const std::string& name) const;   // null (logged) when missing
    bool hasAnimationState(const std::string& name) const { return states_.count(name) != 0; }
    void removeAnimationState(const std::string& name);
    void removeAllAnimationStates();
    const std::list<AnimationState*>& GetEnabledAnimationStateList() const { return enabled_; }
    size_t size() const { return states_.size(); }
    uint32_t getDirtyFrameNumber() const { return dirtyFrame_; }

    void _notifyDirty() { ++dirtyFrame_; }
    void _notifyAnimationStateEnabled(AnimationState* state, bool enabled);

private:
    uint32_t dirtyFrame_ = ~0u;
    std::map<std::string, std::unique_ptr<AnimationState>> states_;
    std::list<AnimationState*> enabled_;
};

}  // namespace gx
