// One posable instance of a SkeletonData: bones with their local pose and world transforms, slots
// with their colour and attachment, and the draw order. Poses come from animations (applyAnimation
// here, or an AnimationState); updateWorldTransform turns the local pose into world transforms,
// parents first.
//
// World transform of a bone: the 2x3 affine map [a b worldX; c d worldY] from the bone's space to
// the skeleton's space (the skeleton's own position and scale included).
#pragma once

#include <vector>

#include "skeleton2d/skeleton_data.h"

namespace gx {
namespace skel2d {

struct Bone {
    const BoneData* data = nullptr;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};

struct Slot {
    const SlotData* data = nullptr;
    Color color;
    const RegionAttachment* attachment = nullptr;
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData* data);

    const SkeletonData* getData() const { return data_; }
    std::vector<Bone>& bones() { return bones_; }
    const std::vector<Bone>& bones() const { return bones_; }
    std::vector<Slot>& slots() { return slots_; }
    const std::vector<Slot>& slots() const { return slots_; }
    // Slot indices in drawing order (back to front).
    std::vector<int>& drawOrder() { return drawOrder_; }
    const std::vector<int>& drawOrder() const { return drawOrder_; }

    Bone* findBone(const char* name);
    Slot* findSlot(const char* name);

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();   // colours, setup attachments, draw order

    // The skin whose attachments the slots show; the default skin is searched after it. False when
    // there is no skin of that name (the skin is then unchanged).
    bool setSkin(const char* name);
    const RegionAttachment* getAttachment(int slot, const char* name) const;
    // False when the slot or the attachment does not exist; a null name clears the slot.
    bool setAttachment(const char* slot, const char* name);

    void updateWorldTransform();

    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    Color color;

private:
    void resolveSetupAttachments();

    const SkeletonData* data_;
    const Skin* skin_ = nullptr;
    std::vector<Bone> bones_;
    std::vector<Slot> slots_;
    std::vector<int> drawOrder_;
    std::vector<const RegionAttachment*> setupAttachments_;   // per slot, for the current skin
};

// The attachment's quad corners (bottom-left, top-left, top-right, bottom-right) in the skeleton's
// space, as x, y pairs.
void computeWorldVertices(const RegionAttachment& attachment, const Bone& bone, float out[8]);

// Poses `skeleton` with `animation` at `time` (seconds, already wrapped into the animation): each
// keyed value moves from the current pose towards the animation's by `alpha` (1 = replace).
// Attachment and draw-order keys apply when alpha is above 0. Events are not fired here.
void applyAnimation(const Animation& animation, Skeleton& skeleton, float time, float alpha);

// The event keys of `animation` with lastTime < time <= currentTime (lastTime < 0 includes the
// keys at 0), in order. Times are within the animation; a wrap is given as two calls.
void collectEvents(const Animation& animation, float lastTime, float currentTime, std::vector<const EventKey*>& out);

// The value of a one- or two-value timeline at `time` (before the first key: the first key's
// values), into out[0..stride). Exposed for tests and tools.
void sampleTimeline(const Timeline& timeline, float time, float* out);

}  // namespace skel2d
}  // namespace gx
