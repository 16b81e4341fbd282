// The setup data of one skeleton as its JSON file describes it: bones, slots, skins of region
// attachments, events and animations made of timelines. Read once (skeleton_json.h), shared by
// every Skeleton made from it, never changed afterwards. Everything lives in the data's arena.
#pragma once

#include <cstdint>
#include <memory>

#include "skeleton2d/arena.h"

namespace gx {
namespace skel2d {

struct AtlasRegion;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};

enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };

struct BoneData {
    int index = 0;
    const char* name = "";
    int parent = -1;   // always an earlier bone: bones are in parent-first order
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

struct SlotData {
    int index = 0;
    const char* name = "";
    int bone = 0;
    Color color;
    const char* attachmentName = nullptr;   // the setup attachment; null for none
    BlendMode blend = BlendMode::Normal;
};

// A textured quad fixed to a slot's bone.
struct RegionAttachment {
    const char* name = "";
    const char* path = "";
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;
    const AtlasRegion* region = nullptr;
    // The quad's corners bottom-left, top-left, top-right, bottom-right: positions in the bone's
    // space and texture coordinates in the page.
    float offset[8] = {};
    float uvs[8] = {};
};

struct SkinEntry {
    int slot = 0;
    const char* name = "";
    RegionAttachment* attachment = nullptr;
};

struct Skin {
    const char* name = "";
    Span<SkinEntry> entries;
    const RegionAttachment* find(int slot, const char* name) const;
};

struct EventData {
    const char* name = "";
    int intValue = 0;
    float floatValue = 0;
    const char* stringValue = "";
};

// How a key moves to the next one.
struct Curve {
    enum Type : uint8_t { Linear = 0, Stepped = 1, Bezier = 2 };
    uint8_t type = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;   // bezier control points, x within [0, 1]
    // The eased fraction for a linear fraction p in [0, 1].
    float apply(float p) const;
};

struct EventKey {
    float time = 0;
    int event = 0;   // index in SkeletonData::events
    int intValue = 0;
    float floatValue = 0;
    const char* stringValue = "";
};

struct Timeline {
    enum Type : uint8_t { Rotate, Translate, Scale, Shear, Color, Attachment, DrawOrder, Event };
    Type type = Rotate;
    int target = 0;                 // the bone or slot index
    int keyCount = 0;
    float* times = nullptr;         // keyCount, non-decreasing
    float* values = nullptr;        // keyCount x stride: angle; x, y; or r, g, b, a
    int stride = 0;
    Curve* curves = nullptr;        // keyCount (the last is unused)
    const char** names = nullptr;   // attachment keys; null entries clear the slot
    int* drawOrders = nullptr;      // keyCount x slot count; a key whose first entry is -1 is the setup order
    EventKey* events = nullptr;
};

struct Animation {
    const char* name = "";
    float duration = 0;
    Span<Timeline> timelines;
    int eventTimeline = -1;   // the index of the event timeline; -1 for none
};

class SkeletonData {
public:
    SkeletonData() = default;
    SkeletonData(const SkeletonData&) = delete;
    SkeletonData& operator=(const SkeletonData&) = delete;

    int findBone(const char* name) const;   // -1 when absent
    int findSlot(const char* name) const;
    int findEvent(const char* name) const;
    const Skin* findSkin(const char* name) const;
    const Animation* findAnimation(const char* name) const;

    DataArena arena;
    Span<BoneData> bones;
    Span<SlotData> slots;
    Span<Skin> skins;
    const Skin* defaultSkin = nullptr;
    Span<EventData> events;
    Span<Animation> animations;
    float width = 0, height = 0;
};

}  // namespace skel2d
}  // namespace gx
