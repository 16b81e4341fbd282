/*
 * Turns setup data and animation timelines into a drawable pose. A Skeleton starts as a copy of
 * the setup pose; applyAnimation then samples timelines and blends bones, colours, attachments and
 * draw order on top of whatever the pose holds, so the order of several calls matters.
 * updateWorldTransform must follow a change to the bones, since computeWorldVertices reads only
 * the matrices it leaves. Bones, slots and setup attachments point into the SkeletonData, which
 * must outlive the Skeleton.
 */
#include "skeleton2d/skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gx {
namespace skel2d {
namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.f;

// Into [-180, 180]; most values already are, and skip the division.
float wrapDegrees(float degrees) {
    if (degrees >= -180.f && degrees <= 180.f) return degrees;
    // For 270: floor(450 / 360) = 1, giving -90.
    return degrees - 360.f * std::floor((degrees + 180.f) / 360.f);
}

// The key whose span holds `time`: the last key with times[key] <= time (-1 before the first).
int keyAt(const Timeline& timeline, float time) {
    const float* begin = timeline.times;
    const float* end = begin + timeline.keyCount;
    // upper_bound finds the first key later than `time`, so of several keys at the same time the
    // last wins: times 0, 1, 1, 2 at time 1 give key 2.
    return static_cast<int>(std::upper_bound(begin, end, time) - begin) - 1;
}

Color colorAt(const Timeline& timeline, float time) {
    float v[4];
    sampleTimeline(timeline, time, v);
    return Color{v[0], v[1], v[2], v[3]};
}

// Keys are relative to the setup pose, and alpha covers that share of the way from the current
// value. With setup rotation 30, key 20, current 0 and alpha 0.5 the bone ends at 25.
void applyBoneTimeline(const Timeline& timeline, Bone& bone, float time, float alpha) {
    float v[2];
    sampleTimeline(timeline, time, v);
    const BoneData& setup = *bone.data;
    switch (timeline.type) {
    case Timeline::Rotate:
        // Wrapping the difference takes the short way: from 170 to -170 it is +20, not -340, so
        // the result may leave [-180, 180].
        bone.rotation += wrapDegrees(setup.rotation + v[0] - bone.rotation) * alpha;
        break;
    case Timeline::Translate:
        bone.x += (setup.x + v[0] - bone.x) * alpha;
        bone.y += (setup.y + v[1] - bone.y) * alpha;
        break;
    case Timeline::Scale:
        // Scale keys multiply the setup scale where the other kinds add, so a key of 1 means the
        // setup scale.
        bone.scaleX += (setup.scaleX * v[0] - bone.scaleX) * alpha;
        bone.scaleY += (setup.scaleY * v[1] - bone.scaleY) * alpha;
        break;
    case Timeline::Shear:
        bone.shearX += (setup.shearX + v[0] - bone.shearX) * alpha;
        bone.shearY += (setup.shearY + v[1] - bone.shearY) * alpha;
        break;
    default:
        break;
    }
}

void applyDrawOrder(const Timeline& timeline, Skeleton& skeleton, float time) {
    // Needs a time at or after the first key, or the index would be -1; applyAnimation sees to
    // that.
    const int* order = timeline.drawOrders + static_cast<size_t>(keyAt(timeline, time)) * skeleton.slots().size();
    std::vector<int>& drawOrder = skeleton.drawOrder();
    for (size_t i = 0; i < drawOrder.size(); ++i) drawOrder[i] = order[0] < 0 ? static_cast<int>(i) : order[i];
}

}  // namespace

// Solves x(s) = p for s on the cubic from (0,0) to (1,1), then gives y(s). x is monotonic (its
// control points lie in [0, 1]): Newton's method from s = p converges in a few steps; where the
// slope is too flat for it, bisection finishes the job.
float Curve::apply(float p) const {
    // Holds the key's own value until the time of the next key.
    if (type == Stepped) return 0;
    if (type == Linear) return p;
    auto x = [this](float s) {
        const float inv = 1 - s;
        return 3 * inv * inv * s * cx1 + 3 * inv * s * s * cx2 + s * s * s;
    };
    float s = p;
    bool solved = false;
    for (int i = 0; i < 8 && !solved; ++i) {
        const float inv = 1 - s;
        const float error = x(s) - p;
        const float slope = 3 * inv * inv * cx1 + 6 * inv * s * (cx2 - cx1) + 3 * s * s * (1 - cx2);
        // Tested before the slope, so an exact start such as p = 0 is accepted even where the
        // curve is flat.
        if (std::fabs(error) < 1e-6f) solved = true;
        else if (slope < 1e-4f) break;
        else s = std::clamp(s - error / slope, 0.f, 1.f);
    }
    if (!solved) {
        // Also reached when eight Newton steps were not enough. 24 halvings narrow s to about
        // 6e-8.
        float lo = 0, hi = 1;
        for (int i = 0; i < 24; ++i) {
            s = (lo + hi) * 0.5f;
            if (x(s) < p) lo = s;
            else hi = s;
        }
    }
    const float inv = 1 - s;
    // The y control points are not limited, so the result may go below 0 or above 1 and overshoot
    // the next key.
    return 3 * inv * inv * s * cy1 + 3 * inv * s * s * cy2 + s * s * s;
}

const RegionAttachment* Skin::find(int slot, const char* name) const {
    for (const SkinEntry& entry : entries) {
        if (entry.slot == slot && std::strcmp(entry.name, name) == 0) return entry.attachment;
    }
    return nullptr;
}

void sampleTimeline(const Timeline& timeline, float time, float* out) {
    const int stride = timeline.stride;
    int key = keyAt(timeline, time);
    if (key < 0) key = 0;
    const float* v0 = timeline.values + static_cast<size_t>(key) * stride;
    // At or past the last key its values hold, and its curve is not used. The timeline must have
    // at least one key.
    if (key + 1 >= timeline.keyCount) {
        std::copy(v0, v0 + stride, out);
        return;
    }
    const float t0 = timeline.times[key], t1 = timeline.times[key + 1];
    // Before the first key the fraction is negative and clamps to 0. Keys with equal times would
    // divide by zero, hence the test.
    const float linear = t1 > t0 ? std::clamp((time - t0) / (t1 - t0), 0.f, 1.f) : 1.f;
    const float p = timeline.curves[key].apply(linear);
    const float* v1 = v0 + stride;
    for (int i = 0; i < stride; ++i) {
        float delta = v1[i] - v0[i];
        // From 170 to -170 the halfway value is 180, not 0.
        if (timeline.type == Timeline::Rotate) delta = wrapDegrees(delta);   // the short way round
        out[i] = v0[i] + delta * p;
    }
}

void computeWorldVertices(const RegionAttachment& attachment, const Bone& bone, float out[8]) {
    for (int i = 0; i < 4; ++i) {
        const float x = attachment.offset[i * 2], y = attachment.offset[i * 2 + 1];
        out[i * 2] = bone.a * x + bone.b * y + bone.worldX;
        out[i * 2 + 1] = bone.c * x + bone.d * y + bone.worldY;
    }
}

void applyAnimation(const Animation& animation, Skeleton& skeleton, float time, float alpha) {
    std::vector<Bone>& bones = skeleton.bones();
    std::vector<Slot>& slots = skeleton.slots();
    for (const Timeline& timeline : animation.timelines) {
        // Before its first key a timeline leaves the pose as it is. This also keeps keyAt from
        // returning -1 in the cases below.
        if (timeline.keyCount == 0 || time < timeline.times[0]) continue;
        switch (timeline.type) {
        case Timeline::Rotate:
        case Timeline::Translate:
        case Timeline::Scale:
        case Timeline::Shear:
            applyBoneTimeline(timeline, bones[timeline.target], time, alpha);
            break;
        case Timeline::Color: {
            Slot& slot = slots[timeline.target];
            Color c = colorAt(timeline, time);
            slot.color.r += (c.r - slot.color.r) * alpha;
            slot.color.g += (c.g - slot.color.g) * alpha;
            slot.color.b += (c.b - slot.color.b) * alpha;
            slot.color.a += (c.a - slot.color.a) * alpha;
            break;
        }
        case Timeline::Attachment:
            // Attachments cannot be blended, so they switch at once at whatever weight above 0.
            if (alpha > 0) {
                const char* name = timeline.names[keyAt(timeline, time)];
                // Resolved by name on each call, so the same key shows the current skin's
                // attachment; a name found in no skin empties the slot.
                slots[timeline.target].attachment = name ? skeleton.getAttachment(timeline.target, name) : nullptr;
            }
            break;
        case Timeline::DrawOrder:
            if (alpha > 0) applyDrawOrder(timeline, skeleton, time);
            break;
        case Timeline::Event:
            break;
        }
    }
}

void collectEvents(const Animation& animation, float lastTime, float currentTime, std::vector<const EventKey*>& out) {
    if (animation.eventTimeline < 0) return;
    {
        const Timeline& timeline = animation.timelines[animation.eventTimeline];
        for (int i = 0; i < timeline.keyCount; ++i) {
            const float t = timeline.events[i].time;
            // Open at the start and closed at the end: calls for (0.2, 0.5] and (0.5, 0.8] give a
            // key at 0.5 once. `out` is appended to, not cleared.
            if ((t > lastTime || (lastTime < 0 && t >= 0)) && t <= currentTime) out.push_back(&timeline.events[i]);
        }
    }
}

// ---- Skeleton ----

Skeleton::Skeleton(const SkeletonData* data) : data_(data) {
    // Same indices as in the data, which parent links, timeline targets and findBone rely on.
    // Pointers from findBone point into this vector and break if it is resized.
    bones_.resize(static_cast<size_t>(data->bones.count));
    for (int i = 0; i < data->bones.count; ++i) {
        bones_[i].data = &data->bones[i];
        bones_[i].parent = data->bones[i].parent;
    }
    slots_.resize(static_cast<size_t>(data->slots.count));
    for (int i = 0; i < data->slots.count; ++i) slots_[i].data = &data->slots[i];
    drawOrder_.resize(slots_.size());
    // Must precede setToSetupPose, which copies these pointers into the slots.
    resolveSetupAttachments();
    setToSetupPose();
}

Bone* Skeleton::findBone(const char* name) {
    int index = data_->findBone(name);
    return index < 0 ? nullptr : &bones_[index];
}

Slot* Skeleton::findSlot(const char* name) {
    int index = data_->findSlot(name);
    return index < 0 ? nullptr : &slots_[index];
}

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

// Leaves the world matrices as they were until the next updateWorldTransform.
void Skeleton::setBonesToSetupPose() {
    for (Bone& bone : bones_) {
        const BoneData& s = *bone.data;
        bone.x = s.x, bone.y = s.y, bone.rotation = s.rotation;
        bone.scaleX = s.scaleX, bone.scaleY = s.scaleY, bone.shearX = s.shearX, bone.shearY = s.shearY;
    }
}

void Skeleton::setSlotsToSetupPose() {
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        slot.color = slot.data->color;
        slot.attachment = setupAttachments_[i];
        drawOrder_[i] = static_cast<int>(i);
    }
}

// Looked up once per skin rather than every time the pose is reset.
void Skeleton::resolveSetupAttachments() {
    setupAttachments_.resize(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) {
        const char* name = slots_[i].data->attachmentName;
        setupAttachments_[i] = name ? getAttachment(static_cast<int>(i), name) : nullptr;
    }
}

bool Skeleton::setSkin(const char* name) {
    const Skin* skin = data_->findSkin(name);
    if (!skin) return false;
    skin_ = skin;
    // Needs the new skin_ in place, because the lookup goes through getAttachment.
    resolveSetupAttachments();
    // Changing skin also resets slot colours, attachments set by hand or by animation, and the
    // draw order.
    setSlotsToSetupPose();
    return true;
}

const RegionAttachment* Skeleton::getAttachment(int slot, const char* name) const {
    if (skin_) {
        if (const RegionAttachment* found = skin_->find(slot, name)) return found;
    }
    return data_->defaultSkin ? data_->defaultSkin->find(slot, name) : nullptr;
}

bool Skeleton::setAttachment(const char* slotName, const char* name) {
    int slot = data_->findSlot(slotName);
    if (slot < 0) return false;
    if (!name) {
        slots_[slot].attachment = nullptr;
        return true;
    }
    const RegionAttachment* attachment = getAttachment(slot, name);
    // The slot keeps the attachment it had.
    if (!attachment) return false;
    slots_[slot].attachment = attachment;
    return true;
}

// Local matrix of a bone: [cos(r + shx) * sx, cos(r + 90 + shy) * sy; sin(r + shx) * sx, sin(r + 90 + shy) * sy]
// at (x, y); the world matrix is the parent's times the local one.
void Skeleton::updateWorldTransform() {
    // One forward pass is enough because a parent comes before its children in the data.
    for (Bone& bone : bones_) {
        const float rx = (bone.rotation + bone.shearX) * kDegToRad;
        const float ry = (bone.rotation + 90.f + bone.shearY) * kDegToRad;
        const float la = std::cos(rx) * bone.scaleX, lb = std::cos(ry) * bone.scaleY;
        const float lc = std::sin(rx) * bone.scaleX, ld = std::sin(ry) * bone.scaleY;
        if (bone.parent < 0) {
            // The skeleton's scale acts after the bone's rotation, on the rows: scaleX = -1
            // mirrors the whole figure, children included.
            bone.a = la * scaleX, bone.b = lb * scaleX;
            bone.c = lc * scaleY, bone.d = ld * scaleY;
            bone.worldX = bone.x * scaleX + x;
            bone.worldY = bone.y * scaleY + y;
            continue;
        }
        const Bone& p = bones_[bone.parent];
        // For a parent at (10, 0) turned by 90 degrees (a = 0, b = -1, c = 1, d = 0), a child at
        // (5, 0) lands at (10, 5).
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
    }
}

}  // namespace skel2d
}  // namespace gx
