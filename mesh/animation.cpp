/*
 * Turns a play time into bone transforms. The time is wrapped into one cycle and looked up once in
 * the sorted key times shared by the tracks; the position found leads a track, through its own
 * index map, to its two surrounding keys, which are blended and written to the bone. Adding or
 * removing keys or tracks only marks the list dirty, and the next lookup rebuilds list and maps
 * together. A TimeIndex with a key position therefore holds good only until the keys change.
 */
#include "mesh/animation.h"

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"
#include "mesh/model_skeleton.h"

namespace gx {

Quaternion lerpQuaternion(const Quaternion& a, const Quaternion& b, float t) {
    if (t == 0.f) return a;
    if (t == 1.f) return b;
    const float u = 1.f - t;
    Quaternion q(a.w * u + b.w * t, a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t);
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Opposite inputs cancel out at t = 0.5; the test then avoids a division by zero.
    if (length > 1e-6f) q = Quaternion(q.w / length, q.x / length, q.y / length, q.z / length);
    return q;
}

// ---- tracks ----

namespace {
// Wraps a time into one cycle of the animation.
float wrapTime(float time, float length) {
    // A time equal to the length is kept, so the end pose can be reached: with length 2, time 2
    // stays 2, while 4 becomes 0 and 5 becomes 1.
    if (length <= 0.f || time <= length) return time;
    return time - std::trunc(time / length) * length;
}
}  // namespace

float AnimationTrack::getKeyFramesAtTime(const TimeIndex& index, KeyFrame** first, KeyFrame** second,
                                         unsigned short* firstIndex) const {
    *first = *second = nullptr;
    if (keys_.empty()) return 0.f;
    const float length = parent_->getLength();
    float time = index.time;
    size_t i = 0;
    // An indexed time must be wrapped already, as _getTimeIndex does; only the search below wraps
    // it here.
    if (index.hasKeyIndex() && index.key < keyIndexMap_.size()) {
        i = keyIndexMap_[index.key];
    } else {
        if (index.hasKeyIndex()) GXLOGE("timeIndex.getKeyIndex() < mKeyFrameIndexMap.size()");
        if (length <= 0.f) GXLOGE("Invalid animation length!");
        time = wrapTime(time, length);
        i = static_cast<size_t>(std::lower_bound(keys_.begin(), keys_.end(), time, KeyFrameTimeLess()) - keys_.begin());
    }
    float secondTime = 0.f;
    // Past its last key the track heads for its first key in the next cycle: with keys at 0.5 and
    // 1.5, length 2 and time 1.75, the second time is 2.5 and the fraction 0.25.
    if (i >= keys_.size()) {
        *second = keys_.front().get();
        secondTime = length + keys_.front()->time;
        i = keys_.size() - 1;
    } else {
        *second = keys_[i].get();
        secondTime = keys_[i]->time;
        // A time before the first key, or exactly on a key, leaves both results on the same key
        // with fraction 0.
        if (i > 0 && time < keys_[i]->time) --i;
    }
    *first = keys_[i].get();
    if (firstIndex) *firstIndex = static_cast<unsigned short>(i);
    const float firstTime = (*first)->time;
    if (firstTime == secondTime) return 0.f;
    return (time - firstTime) / (secondTime - firstTime);
}

KeyFrame* AnimationTrack::createKeyFrame(float time) {
    auto at = std::upper_bound(keys_.begin(), keys_.end(), time, KeyFrameTimeLess());
    KeyFrame* key = createKeyFrameImpl(time);
    // The track owns the key, so the returned pointer lasts until that key is removed.
    keys_.insert(at, std::unique_ptr<KeyFrame>(key));
    parent_->_keyFrameListChanged();
    return key;
}

void AnimationTrack::removeKeyFrame(size_t index) {
    if (index >= keys_.size()) return;
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
    parent_->_keyFrameListChanged();
}

void AnimationTrack::removeAllKeyFrames() {
    keys_.clear();
    parent_->_keyFrameListChanged();
}

void AnimationTrack::_collectKeyFrameTimes(std::vector<float>& times) const {
    for (const auto& key : keys_) times.push_back(key->time);
}

void AnimationTrack::_buildKeyFrameIndexMap(const std::vector<float>& times) {
    // Entry j counts the track's keys earlier than times[j]: for times 0, 1, 2 and own keys 0 and
    // 2 the map is 0, 1, 1, 2. The last entry serves times past the whole list.
    keyIndexMap_.assign(times.size() + 1, 0);
    size_t counted = 0;
    for (size_t j = 1; j <= times.size(); ++j) {
        while (counted < keys_.size() && keys_[counted]->time <= times[j - 1]) ++counted;
        keyIndexMap_[j] = counted;
    }
}

void NodeAnimationTrack::getInterpolatedKeyFrame(const TimeIndex& index, KeyFrame* out) const {
    // The caller must pass a TransformKeyFrame; without keys it is left unchanged.
    auto* result = static_cast<TransformKeyFrame*>(out);
    KeyFrame* a = nullptr;
    KeyFrame* b = nullptr;
    const float f = getKeyFramesAtTime(index, &a, &b);
    if (!a) return;
    const auto* k1 = static_cast<const TransformKeyFrame*>(a);
    const auto* k2 = static_cast<const TransformKeyFrame*>(b);
    if (f == 0.f) {
        result->rotation = k1->rotation;
        result->translation = k1->translation;
        result->scale = k1->scale;
        return;
    }
    result->rotation = lerpQuaternion(k1->rotation, k2->rotation, f);
    result->translation = k1->translation + (k2->translation - k1->translation) * f;
    result->scale = k1->scale + (k2->scale - k1->scale) * f;
}

void NodeAnimationTrack::applyToNode(ModelBone* bone, const TimeIndex& index, float weight) const {
    if (keys_.empty() || weight == 0.f || !bone) return;
    TransformKeyFrame key(index.time);
    getInterpolatedKeyFrame(index, &key);
    // The weight blends from no movement, no rotation and scale 1, so scale 3 at weight 0.5 gives
    // 2. The bone is overwritten, not added to.
    bone->position = key.translation * weight;
    bone->orientation = lerpQuaternion(Quaternion(1, 0, 0, 0), key.rotation, weight);
    const bool unitScale = key.scale == Vec3(1, 1, 1);
    bone->scale = (!unitScale && weight != 1.f) ? Vec3(1, 1, 1) + (key.scale - Vec3(1, 1, 1)) * weight : key.scale;
}

// ---- animations ----

NodeAnimationTrack* KAnimation::createNodeTrack(uint16_t handle, ModelBone* bone) {
    if (hasNodeTrack(handle)) return nullptr;
    auto* track = new NodeAnimationTrack(this, handle, bone);
    tracks_[handle].reset(track);
    _keyFrameListChanged();
    return track;
}

NodeAnimationTrack* KAnimation::getNodeTrack(uint16_t handle) const {
    auto found = tracks_.find(handle);
    return found == tracks_.end() ? nullptr : found->second.get();
}

void KAnimation::destroyNodeTrack(uint16_t handle) {
    tracks_.erase(handle);
    _keyFrameListChanged();
}

void KAnimation::destroyAllNodeTracks() {
    tracks_.clear();
    _keyFrameListChanged();
}

TimeIndex KAnimation::_getTimeIndex(float time) {
    // This may rebuild the index maps too, so the position found below matches them.
    const std::vector<float>& times = keyFrameTimes();
    time = wrapTime(time, length_);
    const size_t key = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), time) - times.begin());
    return TimeIndex(time, key);
}

void KAnimation::apply(ModelSkeleton* skeleton, float time, float weight, const std::vector<float>* blendMask) {
    const TimeIndex index = _getTimeIndex(time);
    for (const auto& [handle, track] : tracks_) {
        float w = weight;
        if (blendMask && handle < blendMask->size()) w = (*blendMask)[handle] * weight;
        track->applyToNode(skeleton->getBone(handle), index, w);
    }
}

void KAnimation::buildKeyFrameTimeList() {
    keyTimes_.clear();
    for (const auto& entry : tracks_) entry.second->_collectKeyFrameTimes(keyTimes_);
    std::sort(keyTimes_.begin(), keyTimes_.end());
    // unique drops only neighbouring duplicates, hence the sort first.
    keyTimes_.erase(std::unique(keyTimes_.begin(), keyTimes_.end()), keyTimes_.end());
    for (const auto& entry : tracks_) entry.second->_buildKeyFrameIndexMap(keyTimes_);
    keyListDirty_ = false;
}

}  // namespace gx
