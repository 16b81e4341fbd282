// Key-frame animation of skeleton bones: an animation (KAnimation) holds one node track per
// animated bone; a track holds transform keys sorted by time and finds the two keys around a time.
//
// Searching is constant time per track when the caller passes a time index: the animation keeps
// the sorted list of every distinct key time of all its tracks, and each track maps a position in
// that list to its own first key at or after it. Both are rebuilt only after keys change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/types.h"

namespace gx {

class KAnimation;
class ModelBone;
class ModelSkeleton;

// The quaternion interpolation of this engine: component-wise, then normalised, so that a blend
// between two rotations is still a rotation.
Quaternion lerpQuaternion(const Quaternion& a, const Quaternion& b, float t);

struct KeyFrame {
    explicit KeyFrame(float t) : time(t) {}
    virtual ~KeyFrame() = default;
    float time;
};

struct TransformKeyFrame : KeyFrame {
    explicit TransformKeyFrame(float t) : KeyFrame(t) {}
    Vec3 translation{0, 0, 0};
    Vec3 scale{1, 1, 1};
    Quaternion rotation{1, 0, 0, 0};
};

struct KeyFrameTimeLess {
    bool operator()(const std::unique_ptr<KeyFrame>& a, float t) const { return a->time < t; }
    bool operator()(float t, const std::unique_ptr<KeyFrame>& b) const { return t < b->time; }
};

struct TimeIndex {
    static constexpr size_t kNoKeyIndex = static_cast<size_t>(-1);
    explicit TimeIndex(float t, size_t keyIndex = kNoKeyIndex) : time(t), key(keyIndex) {}
    bool hasKeyIndex() const { return key != kNoKeyIndex; }
    float time;
    size_t key;
};

enum InterpolationMode : int { IM_LINEAR = 0, IM_SPLINE = 1 };
enum RotationInterpolationMode : int { RIM_LINEAR = 0, RIM_SPHERICAL = 1 };

class AnimationTrack {
public:
    AnimationTrack(KAnimation* parent, uint16_t handle) : parent_(parent), handle_(handle) {}
    virtual ~AnimationTrack() = default;
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    // The keys around the time and the fraction between them (0 ... 1); null keys without any.
    virtual float getKeyFramesAtTime(const TimeIndex& index, KeyFrame** first, KeyFrame** second,
                                     unsigned short* firstIndex = nullptr) const;
    virtual void getInterpolatedKeyFrame(const TimeIndex& index, KeyFrame* out) const = 0;

    size_t getNumKeyFrames() const { return keys_.size(); }
    KeyFrame* getKeyFrame(size_t index) const { return index < keys_.size() ? keys_[index].get() : nullptr; }
    KeyFrame* createKeyFrame(float time);   // after keys of the same time
    void removeKeyFrame(size_t index);
    void removeAllKeyFrames();
    uint16_t getHandle() const { return handle_; }

    void _collectKeyFrameTimes(std::vector<float>& times) const;
    void _buildKeyFrameIndexMap(const std::vector<float>& times);

protected:
    virtual KeyFrame* createKeyFrameImpl(float time) = 0;

    std::vector<std::unique_ptr<KeyFrame>> keys_;
    KAnimation* parent_;
    uint16_t handle_;
    std::vector<size_t> keyIndexMap_;   // one more entry than the animation's key time list
};

class NodeAnimationTrack : public AnimationTrack {
public:
    NodeAnimationTrack(KAnimation* parent, uint16_t handle, ModelBone* bone = nullptr)
        : AnimationTrack(parent, handle), bone_(bone) {}

    void getInterpolatedKeyFrame(const TimeIndex& index, KeyFrame* out) const override;
    // Replaces the bone's position, orientation and scale by the interpolated key, weighted.
    void applyToNode(ModelBone* bone, const TimeIndex& index, float weight) const;
    ModelBone* getAssociatedNode() const { return bone_; }
    void setAssociatedNode(ModelBone* bone) { bone_ = bone; }
    TransformKeyFrame* getNodeKeyFrame(size_t index) const { return static_cast<TransformKeyFrame*>(getKeyFrame(index)); }

protected:
    KeyFrame* createKeyFrameImpl(float time) override { return new TransformKeyFrame(time); }

private:
    ModelBone* bone_;
};

class KAnimation {
public:
    KAnimation(std::string name, float length) : name_(std::move(name)), length_(length) {}
    KAnimation(const KAnimation&) = delete;
    KAnimation& operator=(const KAnimation&) = delete;

    const std::string& getName() const { return name_; }
    float getLength() const { return length_; }
    void setLength(float length) { length_ = length; }

    NodeAnimationTrack* createNodeTrack(uint16_t handle, ModelBone* bone = nullptr);   // null if it exists
    bool hasNodeTrack(uint16_t handle) const { return tracks_.count(handle) != 0; }
    NodeAnimationTrack* getNodeTrack(uint16_t handle) const;
    size_t getNumNodeTracks() const { return tracks_.size(); }
    const std::map<uint16_t, std::unique_ptr<NodeAnimationTrack>>& getNodeTracks() const { return tracks_; }
    void destroyNodeTrack(uint16_t handle);
    void destroyAllNodeTracks();

    void apply(ModelSkeleton* skeleton, float time, float weight = 1.f) { apply(skeleton, time, weight, nullptr); }
    // With a mask, bone h is applied with mask[h] x weight (bones past the mask with weight).
    void apply(ModelSkeleton* skeleton, float time, float weight, const std::vector<float>* blendMask);
    TimeIndex _getTimeIndex(float time);
    void _keyFrameListChanged() { keyListDirty_ = true; }
    const std::vector<float>& keyFrameTimes() {
        if (keyListDirty_) buildKeyFrameTimeList();
        return keyTimes_;
    }

    void setInterpolationMode(InterpolationMode mode) { interpolation_ = mode; }
    void setRotationInterpolationMode(RotationInterpolationMode mode) { rotationInterpolation_ = mode; }
    InterpolationMode getInterpolationMode() const { return interpolation_; }
    RotationInterpolationMode getRotationInterpolationMode() const { return rotationInterpolation_; }

private:
    void buildKeyFrameTimeList();

    std::string name_;
    float length_;
    std::map<uint16_t, std::unique_ptr<NodeAnimationTrack>> tracks_;
    InterpolationMode interpolation_ = IM_LINEAR;                  // stored only
    RotationInterpolationMode rotationInterpolation_ = RIM_LINEAR;   // stored only
    std::vector<float> keyTimes_;
    bool keyListDirty_ = false;
};

}  // namespace gx
