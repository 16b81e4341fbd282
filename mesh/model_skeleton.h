// Skeletons of 3D models: a flat list of bones with absolute model-space poses (no parents) and
// named key-frame animations. A skeleton is a resource object shared by every entity that shows it;
// each entity owns a SkeletonInstance with its own bones (skeleton_instance.h).
//
// The skeleton file (little-endian chunks as in mesh files; strings end at a newline):
//   header    0x1000  no length: the version string "[Serializer_v1.10]"
//   bone      0x2000  handle u16, position 3f, orientation 4f (x y z w), scale 3f
//   animation 0x4000  name, length f, then its track chunks
//   track     0x4100  bone handle u16, then its key frame chunks
//   key frame 0x4110  time f, rotation 4f (x y z w), translation 3f, scale 3f
// A chunk of another kind ends the level it appears in. Broken files (bone handles above 255,
// repeated or with gaps, tracks of missing bones, times that are not numbers) fail with one log
// line ("SkeletonSerializer: <reason> (<name>)") and leave the skeleton empty.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/types.h"
#include "mesh/animation.h"
#include "mesh/serializer.h"
#include "resource/res_obj.h"
#include "resource/res_obj_manager.h"

namespace gx {

class AnimationStateSet;

class ModelBone {
public:
    explicit ModelBone(uint16_t h) : handle(h) {}
    void setBindingPose();

    uint16_t handle;
    Vec3 position{0, 0, 0};
    Vec3 scale{1, 1, 1};
    Quaternion orientation{1, 0, 0, 0};
    Vec3 bindInverseScale{1, 1, 1};
    Vec3 bindInversePosition{0, 0, 0};
    Quaternion bindInverseOrientation{1, 0, 0, 0};
};

class ModelSkeleton : public ResObj {
public:
    static constexpr unsigned kMaxBones = 256;

    ModelSkeleton(const char* name, ResObjManager* manager);
    ~ModelSkeleton() override;

    virtual ModelBone* createBone();                 // the next automatic handle
    virtual ModelBone* createBone(unsigned short handle);   // null (logged) when above 255 or in use
    virtual unsigned short getNumBones() const { return static_cast<unsigned short>(bones_.size()); }
    virtual ModelBone* getBone(unsigned short handle) const;   // null (logged) when out of range
    virtual KAnimation* createAnimation(const std::string& name, float length);   // null if it exists
    virtual KAnimation* getAnimation(const std::string& name) const;   // logs when missing
    virtual KAnimation* _getAnimationImpl(const std::string& name) const;
    virtual bool hasAnimation(const std::string& name) const { return _getAnimationImpl(name) != nullptr; }
    virtual void removeAnimation(const std::string& name);
    // Weights of the enabled states are normalised when they add up to more than 1; tracks replace
    // the bone values in the set's enabled order.
    virtual void setAnimationState(const AnimationStateSet& set);
    virtual void _initAnimationState(AnimationStateSet* set);
    virtual void _refreshAnimationState(AnimationStateSet* set);
    // One matrix per bone in handle order: the bone's pose relative to its binding pose.
    virtual void _getBoneMatrices(Mat4* out) const;
    virtual unsigned short getNumAnimations() const { return static_cast<unsigned short>(animations_.size()); }
    virtual KAnimation* getAnimation(unsigned short index) const;

    void setBindingPose();
    void clearAll();   // bones and animations

    void PresentImpl() override;
    void DepresentImpl() override { clearAll(); }

protected:
    std::vector<std::unique_ptr<ModelBone>> bones_;   // by handle
    unsigned short nextAutoHandle_ = 0;
    std::map<std::string, std::unique_ptr<KAnimation>> animations_;   // by name
};

class SkeletonSerializer : public Serializer {
public:
    static constexpr const char* kVersion = "[Serializer_v1.10]";
    enum ChunkID : uint16_t {
        SKELETON_HEADER = 0x1000,
        SKELETON_BONE = 0x2000,
        SKELETON_ANIMATION = 0x4000,
        SKELETON_ANIMATION_TRACK = 0x4100,
        SKELETON_ANIMATION_TRACK_KEYFRAME = 0x4110,
    };

    SkeletonSerializer();
    // False (logged, skeleton emptied) for a broken file.
    bool importSkeleton(ByteBuffer* buf, ModelSkeleton* skeleton);
    const std::string& error() const { return error_; }

protected:
    bool readBone(ByteBuffer* buf);
    bool readAnimation(ByteBuffer* buf);
    bool readAnimationTrack(ByteBuffer* buf, KAnimation* animation);
    bool readKeyFrame(ByteBuffer* buf, NodeAnimationTrack* track);

private:
    bool fail(const std::string& reason);
    // Reads the next chunk header when it has one of the ids; otherwise leaves the position.
    bool nextChunkIs(ByteBuffer* buf, uint16_t id);

    ModelSkeleton* skeleton_ = nullptr;
    std::string error_;
};

class Skeleton3DManager : public ResObjManager {
public:
    static Skeleton3DManager* getInstance();   // created on first use
    static Skeleton3DManager* getInstanceIfExists();
    // Drops the shared instance's own reference; not while a director's slot holds it (its purge does).
    static void releaseInstance();

    Skeleton3DManager();
    ~Skeleton3DManager() override;
    ResObj* Create(const char* name, unsigned int handle) override;
};

}  // namespace gx
