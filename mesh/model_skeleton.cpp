/*
 * Keeps a skeleton's bones and animations, poses the bones from weighted animation states, and
 * reads both from a chunked file. Presenting runs SkeletonSerializer, which fills the skeleton
 * through createBone and createAnimation and finally takes the loaded pose as the binding pose.
 * For each frame, setAnimationState has to run before _getBoneMatrices, since the matrices are
 * computed from whatever pose the bones hold at that moment. The nested chunk readers share
 * error_: its first entry stops all their loops, and importSkeleton then empties the skeleton.
 */
#include "mesh/model_skeleton.h"

#include <cassert>
#include <cmath>

#include "engine/base/log.h"
#include "mesh/animation_state.h"

namespace gx {

// Stores the inverse of the current pose, so it must run after position, scale and orientation are
// set. A scale component of 0 would give an infinite inverse.
void ModelBone::setBindingPose() {
    bindInversePosition = -position;
    bindInverseScale = Vec3(1.f / scale.x, 1.f / scale.y, 1.f / scale.z);
    bindInverseOrientation = glm::inverse(orientation);
}

ModelSkeleton::ModelSkeleton(const char* name, ResObjManager* manager) : ResObj(name, manager) {}

ModelSkeleton::~ModelSkeleton() = default;

ModelBone* ModelSkeleton::createBone() { return createBone(nextAutoHandle_); }

// Handles may be given in any order and leave null slots: handle 5 in an empty skeleton makes six
// slots, of which 0 to 4 are null, and the next automatic handle becomes 6. Bones are held by
// pointer, so growing the table does not move those already handed out.
ModelBone* ModelSkeleton::createBone(unsigned short handle) {
    if (handle >= kMaxBones) {
        GXLOGE("Exceeded the maximum number of bones per skeleton Skeleton::createBone");
        return nullptr;
    }
    if (handle < bones_.size() && bones_[handle]) {
        GXLOGE("A bone with the handle already exists Skeleton::createBone");
        return nullptr;
    }
    if (bones_.size() <= handle) bones_.resize(handle + 1u);
    bones_[handle] = std::make_unique<ModelBone>(handle);
    if (handle >= nextAutoHandle_) nextAutoHandle_ = static_cast<unsigned short>(handle + 1);
    return bones_[handle].get();
}

ModelBone* ModelSkeleton::getBone(unsigned short handle) const {
    if (handle >= bones_.size()) {
        GXLOGE("Index out of bounds");
        return nullptr;
    }
    // A gap within the range gives null without a log line, so callers need a null check even for
    // handles below getNumBones.
    return bones_[handle].get();
}

// The skeleton owns the animation; the returned pointer lasts until removeAnimation or clearAll.
KAnimation* ModelSkeleton::createAnimation(const std::string& name, float length) {
    if (animations_.count(name)) {
        GXLOGE("An animation with the name already exists Skeleton::createAnimation");
        return nullptr;
    }
    auto& slot = animations_[name];
    slot = std::make_unique<KAnimation>(name, length);
    return slot.get();
}

KAnimation* ModelSkeleton::getAnimation(const std::string& name) const {
    KAnimation* animation = _getAnimationImpl(name);
    if (!animation) GXLOGE("No animation entry found named Skeleton::getAnimation");
    return animation;
}

// The quiet lookup, for callers to whom a missing name is normal, such as setAnimationState.
KAnimation* ModelSkeleton::_getAnimationImpl(const std::string& name) const {
    auto found = animations_.find(name);
    return found == animations_.end() ? nullptr : found->second.get();
}

void ModelSkeleton::removeAnimation(const std::string& name) { animations_.erase(name); }

// The index follows the map's name order, so adding or removing an animation can shift the others.
// Each call walks from the start.
KAnimation* ModelSkeleton::getAnimation(unsigned short index) const {
    if (index >= animations_.size()) return nullptr;
    auto at = animations_.begin();
    std::advance(at, index);
    return at->second.get();
}

// The first pass adds up the weights, the second applies the animations. Weights 0.9 and 0.6 total
// 1.5, so the factor is 2/3 and they become 0.6 and 0.4; a total of 0.5 is left as it is. States
// whose animation this skeleton lacks are left out of both passes, so they do not dilute the rest.
void ModelSkeleton::setAnimationState(const AnimationStateSet& set) {
    float total = 0.f;
    for (const AnimationState* state : set.GetEnabledAnimationStateList()) {
        if (_getAnimationImpl(state->getAnimationName())) total += state->getWeight();
    }
    const float factor = total > 1.f ? 1.f / total : 1.f;
    for (const AnimationState* state : set.GetEnabledAnimationStateList()) {
        KAnimation* animation = _getAnimationImpl(state->getAnimationName());
        if (!animation) continue;
        animation->apply(this, state->getTimePosition(), state->getWeight() * factor,
                         state->hasBlendMask() ? state->getBlendMask() : nullptr);
    }
}

void ModelSkeleton::_initAnimationState(AnimationStateSet* set) {
    set->removeAllAnimationStates();
    for (unsigned short i = 0; i < getNumAnimations(); ++i) {
        KAnimation* animation = getAnimation(i);
        set->createAnimationState(animation->getName(), 0.f, animation->getLength());
    }
}

// Brings an existing set up to date without restarting it: a state at time 1.8 whose animation now
// lasts 1.5 is moved to 1.5, and new animations get a state at time 0. States without an animation
// here are left in the set.
void ModelSkeleton::_refreshAnimationState(AnimationStateSet* set) {
    for (unsigned short i = 0; i < getNumAnimations(); ++i) {
        KAnimation* animation = getAnimation(i);
        if (set->hasAnimationState(animation->getName())) {
            AnimationState* state = set->getAnimationState(animation->getName());
            state->setLength(animation->getLength());
            state->setTimePosition(std::min(state->getTimePosition(), animation->getLength()));
        } else {
            set->createAnimationState(animation->getName(), 0.f, animation->getLength());
        }
    }
}

// `out` needs room for getNumBones() matrices. Gaps get an identity matrix so that a matrix's
// index remains its bone's handle.
void ModelSkeleton::_getBoneMatrices(Mat4* out) const {
    for (const auto& bone : bones_) {
        if (!bone) {
            *out++ = Mat4(1.f);
            continue;
        }
        const Vec3 s = bone->scale;
        const Quaternion q = bone->orientation * bone->bindInverseOrientation;
        // The matrix moves a vertex to the bone's bind origin, scales and rotates it, then moves
        // it to the current position. With scale 1 and no rotation, a bone bound at (0, 2, 0) and
        // now at (0, 3, 0) gives the translation (0, 1, 0).
        const Vec3 t = bone->position + q * (s * bone->bindInversePosition);
        Mat4 m = glm::mat4_cast(q);
        m[0] *= s.x;
        m[1] *= s.y;
        m[2] *= s.z;
        m[3] = Vec4(t, 1.f);
        *out++ = m;
    }
}

void ModelSkeleton::setBindingPose() {
    for (auto& bone : bones_) {
        if (bone) bone->setBindingPose();
    }
}

// Frees the bones and animations, so pointers obtained from this skeleton are dead afterwards.
void ModelSkeleton::clearAll() {
    bones_.clear();
    animations_.clear();
    nextAutoHandle_ = 0;
}

void ModelSkeleton::PresentImpl() {
    if (!data_.empty()) {
        SkeletonSerializer serializer;
        serializer.importSkeleton(&data_, this);
    }
    data_.destroy();
}

// ---- the file reader ----

SkeletonSerializer::SkeletonSerializer() { version_ = kVersion; }

// Keeps only the first reason, since later failures are usually its consequences. It returns false
// so that readers can write `return fail(...)`.
bool SkeletonSerializer::fail(const std::string& reason) {
    if (error_.empty()) {
        error_ = reason;
        GXLOGE("SkeletonSerializer: %s (%s)", reason.c_str(), skeleton_ ? skeleton_->GetResName() : "");
    }
    return false;
}

// Reads the header and, if the id differs, steps back its 6 bytes so that the enclosing level can
// read that chunk itself. After an error it answers false, which ends the loops of all levels.
bool SkeletonSerializer::nextChunkIs(ByteBuffer* buf, uint16_t id) {
    if (!error_.empty() || remaining(buf) < STREAM_OVERHEAD_SIZE) return false;
    if (readChunk(buf) == id) return true;
    skip(buf, -static_cast<long long>(STREAM_OVERHEAD_SIZE));
    return false;
}

bool SkeletonSerializer::importSkeleton(ByteBuffer* buf, ModelSkeleton* skeleton) {
    skeleton_ = skeleton;
    error_.clear();
    skeleton->clearAll();
    readFileHeader(buf);   // the version is not checked: older writers differ only in the string
    // The readers' results are not needed here because error_ carries any failure. Each pass
    // consumes at least the 6 header bytes, so the loop ends.
    while (error_.empty() && remaining(buf) >= STREAM_OVERHEAD_SIZE) {
        // Other top-level chunks: the header is consumed, the content is read as chunks.
        const uint16_t id = readChunk(buf);
        if (id == SKELETON_BONE) readBone(buf);
        else if (id == SKELETON_ANIMATION) readAnimation(buf);
    }
    // Bones may be stored in any order, so gaps can be judged only once all are read: handles 0
    // and 2 make three slots, and slot 1 is reported.
    for (unsigned short h = 0; error_.empty() && h < skeleton->getNumBones(); ++h) {
        if (!skeleton->getBone(h)) fail("bone handles are not contiguous: no bone " + std::to_string(h));
    }
    if (!error_.empty()) {
        skeleton->clearAll();
        return false;
    }
    // Has to wait until all bones are read, as it turns their file poses into the binding pose.
    skeleton->setBindingPose();
    return true;
}

bool SkeletonSerializer::readBone(ByteBuffer* buf) {
    uint16_t handle = 0;
    float v[10];   // position 3, orientation 4, scale 3
    if (!readShorts(buf, &handle, 1) || !readFloats(buf, v, 10)) return fail("bone past the end of the data");
    for (float f : v) {
        if (!std::isfinite(f)) return fail("bone " + std::to_string(handle) + " with a value that is not a number");
    }
    if (handle >= ModelSkeleton::kMaxBones) return fail("bone handle " + std::to_string(handle) + " above 255");
    ModelBone* bone = skeleton_->createBone(handle);
    // The range was tested above, so null can only mean that the handle is in use.
    if (!bone) return fail("bone handle " + std::to_string(handle) + " given twice");
    bone->position = Vec3(v[0], v[1], v[2]);
    // The file stores x, y, z, w in v[3] to v[6], while the constructor takes w first.
    bone->orientation = Quaternion(v[6], v[3], v[4], v[5]);
    bone->scale = Vec3(v[7], v[8], v[9]);
    return true;
}

bool SkeletonSerializer::readAnimation(ByteBuffer* buf) {
    const std::string name = readString(buf);
    float length = 0;
    if (!readFloats(buf, &length, 1)) return fail("animation past the end of the data");
    if (!std::isfinite(length) || length < 0.f) return fail("animation '" + name + "' with a bad length");
    KAnimation* animation = skeleton_->createAnimation(name, length);
    if (!animation) return fail("animation '" + name + "' given twice");
    while (nextChunkIs(buf, SKELETON_ANIMATION_TRACK)) readAnimationTrack(buf, animation);
    return error_.empty();
}

bool SkeletonSerializer::readAnimationTrack(ByteBuffer* buf, KAnimation* animation) {
    uint16_t handle = 0;
    if (!readShorts(buf, &handle, 1)) return fail("track past the end of the data");
    // A track's bone must come earlier in the file than its animation. The range test goes first
    // because getBone logs an out-of-range handle.
    if (handle >= skeleton_->getNumBones() || !skeleton_->getBone(handle)) {
        return fail("track of bone " + std::to_string(handle) + ", which the skeleton lacks");
    }
    NodeAnimationTrack* track = animation->createNodeTrack(handle, skeleton_->getBone(handle));
    if (!track) return fail("two tracks of bone " + std::to_string(handle) + " in '" + animation->getName() + "'");
    while (nextChunkIs(buf, SKELETON_ANIMATION_TRACK_KEYFRAME)) readKeyFrame(buf, track);
    return error_.empty();
}

bool SkeletonSerializer::readKeyFrame(ByteBuffer* buf, NodeAnimationTrack* track) {
    float v[11];   // time, rotation 4, translation 3, scale 3
    if (!readFloats(buf, v, 11)) return fail("key frame past the end of the data");
    for (float f : v) {
        if (!std::isfinite(f)) return fail("key frame with a value that is not a number");
    }
    // The cast relies on a node track creating TransformKeyFrame objects.
    auto* key = static_cast<TransformKeyFrame*>(track->createKeyFrame(v[0]));
    key->rotation = Quaternion(v[4], v[1], v[2], v[3]);
    key->translation = Vec3(v[5], v[6], v[7]);
    key->scale = Vec3(v[8], v[9], v[10]);
    return true;
}

// ---- the manager ----

namespace {
Skeleton3DManager* g_skeletonManager = nullptr;
}

Skeleton3DManager* Skeleton3DManager::getInstance() {
    if (!g_skeletonManager) new Skeleton3DManager();
    return g_skeletonManager;
}

Skeleton3DManager* Skeleton3DManager::getInstanceIfExists() { return g_skeletonManager; }

void Skeleton3DManager::releaseInstance() {
    Skeleton3DManager* instance = g_skeletonManager;
    // With the global already null, the destructor's own comparison does not match and leaves any
    // newer manager registered.
    g_skeletonManager = nullptr;
    if (instance) instance->release();
}

Skeleton3DManager::Skeleton3DManager() {
    if (g_skeletonManager) {
        GXLOGE("Skeleton3DManager:Attempted to allocate a second instance of a singleton.");
        assert(!"Skeleton3DManager:Attempted to allocate a second instance of a singleton.");
    }
    g_skeletonManager = this;
}

Skeleton3DManager::~Skeleton3DManager() {
    DestroyAll();
    if (g_skeletonManager == this) g_skeletonManager = nullptr;
}

ResObj* Skeleton3DManager::Create(const char* name, unsigned int handle) {
    auto* skeleton = new ModelSkeleton(name, this);
    skeleton->SetHandle(handle);
    AddResource(skeleton);
    return skeleton;
}

}  // namespace gx
