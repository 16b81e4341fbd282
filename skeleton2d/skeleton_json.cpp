/*
 * Builds a SkeletonData from JSON text, checking it on the way, and answers the by-name lookups on
 * the finished data. A JsonReader parses the whole text into a document, then reads the sections
 * in dependency order, turning names into indices and pointers as it goes. Unsupported features
 * are noted in the result and passed over; malformed content or a broken reference ends the read
 * with one error and no data. Names and arrays go to the data's arena, while attachments point at
 * regions of the atlas, which must therefore outlive the data.
 */
#include "skeleton2d/skeleton_json.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "skeleton2d/atlas.h"

namespace gx {
namespace skel2d {

// ---- lookups of the data ----

namespace {
// Linear search, first match wins, -1 for a null name or no match. The reader also passes a span
// of just the items read so far, to find duplicates and earlier parents.
template <typename T>
int findByName(const Span<T>& items, const char* name) {
    if (!name) return -1;
    for (int i = 0; i < items.count; ++i) {
        if (std::strcmp(items[i].name, name) == 0) return i;
    }
    return -1;
}
}  // namespace

int SkeletonData::findBone(const char* name) const { return findByName(bones, name); }
int SkeletonData::findSlot(const char* name) const { return findByName(slots, name); }
int SkeletonData::findEvent(const char* name) const { return findByName(events, name); }
const Skin* SkeletonData::findSkin(const char* name) const {
    int i = findByName(skins, name);
    // The pointer is into the data's own array and stays good as long as the data does.
    return i < 0 ? nullptr : &skins[i];
}
const Animation* SkeletonData::findAnimation(const char* name) const {
    int i = findByName(animations, name);
    return i < 0 ? nullptr : &animations[i];
}

namespace {

using Value = rapidjson::Value;

// An unknown name still yields a usable mode; `known` lets the caller record it as skipped.
BlendMode blendFromName(const char* name, bool& known) {
    static const struct {
        const char* name;
        BlendMode mode;
    } kModes[] = {{"normal", BlendMode::Normal}, {"additive", BlendMode::Additive},
                  {"multiply", BlendMode::Multiply}, {"screen", BlendMode::Screen}};
    for (const auto& entry : kModes) {
        // The comma sets `known` first and then returns the mode.
        if (std::strcmp(entry.name, name) == 0) return known = true, entry.mode;
    }
    known = false;
    return BlendMode::Normal;
}

// Accepts both cases; -1 marks a character that is not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "rrggbb" or "rrggbbaa".
bool parseColor(const char* text, Color& out) {
    size_t length = std::strlen(text);
    if (length != 6 && length != 8) return false;
    // Alpha stays 1 when the text has just six digits.
    float channels[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < length / 2; ++i) {
        int hi = hexDigit(text[i * 2]), lo = hexDigit(text[i * 2 + 1]);
        // `out` is written after the loop, so a bad digit leaves the caller's colour untouched.
        if (hi < 0 || lo < 0) return false;
        // Two digits make one channel: "ff8000" gives 255/255 = 1, 128/255 = about 0.502, and 0.
        channels[i] = static_cast<float>(hi * 16 + lo) / 255.f;
    }
    out = Color{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

// One reader serves one read: the counters and data_ belong to that file. Helpers return false
// once the error is set, and by then data_ is gone, so a caller must return at once and not touch
// the data again.
class JsonReader {
public:
    JsonReader(const Atlas& atlas, SkeletonReadResult& result, const SkeletonJsonLimits& limits)
        : atlas_(atlas), result_(result), limits_(limits) {}

    std::unique_ptr<SkeletonData> read(const char* text, size_t size) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseIterativeFlag>(text, size);   // iterative: no recursion on deep input
        if (doc.HasParseError()) {
            size_t offset = std::min(doc.GetErrorOffset(), size);
            int line = 1 + static_cast<int>(std::count(text, text + offset, '\n'));
            return fail("malformed JSON at line " + std::to_string(line) + ": " +
                        rapidjson::GetParseError_En(doc.GetParseError()));
        }
        if (!doc.IsObject()) return fail("the file is not a JSON object");
        // Made after parsing succeeds; the section readers and the arena helpers all need it.
        data_ = std::make_unique<SkeletonData>();
        // The order matters: slots look up bones, skins look up slots, and animations look up
        // bones, slots and events. || stops at the first failure.
        if (!readHeader(doc) || !readBones(doc) || !readSlots(doc) || !readSkins(doc) || !readEvents(doc) ||
            !readAnimations(doc))
            return nullptr;
        skipMembers(doc, {"ik", "transform", "path"}, "constraints");
        // Set here alone, so ok stays false on each failing path.
        result_.ok = true;
        // data_ is a member, so it has to be moved out explicitly.
        return std::move(data_);
    }

private:
    // Returns nullptr so that read() can return the call directly as an empty unique_ptr. Dropping
    // data_ also drops its arena and what was read so far.
    std::nullptr_t fail(const std::string& what) {
        result_.error = what;
        data_.reset();
        return nullptr;
    }
    // The same for helpers that return bool, so that an error can be set and returned in one
    // expression.
    bool failed(const std::string& what) {
        fail(what);
        return false;
    }
    // A feature used by hundreds of keys is listed once; the search is linear, over a list of
    // distinct messages.
    void skip(const std::string& what) {
        if (std::find(result_.skipped.begin(), result_.skipped.end(), what) == result_.skipped.end())
            result_.skipped.push_back(what);
    }
    // Looks at presence alone: the members' contents are not checked, so even a malformed one does
    // not stop the read.
    void skipMembers(const Value& object, std::initializer_list<const char*> names, const char* kind) {
        for (const char* name : names) {
            if (object.HasMember(name)) skip(std::string(kind) + " '" + name + "'");
        }
    }
    // The JSON document is local to read(), so a name kept in the data must go through the arena
    // and not point into the document.
    const char* name(const Value& value) { return copyName(data_->arena, value.GetString(), value.GetStringLength()); }
    template <typename T>
    bool alloc(Span<T>& span, int count) {
        return allocSpan(data_->arena, span, count) || failed("out of memory");
    }
    // Null therefore means failure alone, with the error already set, and callers can test the
    // pointer without looking at the count.
    template <typename T>
    T* allocArray(int count) {
        Span<T> span;
        if (!alloc(span, std::max(count, 1))) return nullptr;   // never null for an empty timeline
        return span.items;
    }

    // A number member, `fallback` when absent; false (with the error set) when it is not a finite number.
    bool number(const Value& object, const char* key, float fallback, float& out, const std::string& where) {
        auto it = object.FindMember(key);
        if (it == object.MemberEnd()) return out = fallback, true;
        if (!it->value.IsNumber()) return failed(where + ": '" + key + "' is not a number");
        double v = it->value.GetDouble();
        // The bound also keeps later casts to int defined, since 1e9 is below the int maximum of
        // 2147483647.
        if (!std::isfinite(v) || std::fabs(v) > 1e9) return failed(where + ": '" + key + "' is out of range");
        out = static_cast<float>(v);
        return true;
    }
    // A string member; null when absent. False when it is there and not a string.
    bool string(const Value& object, const char* key, const Value*& out, const std::string& where) {
        out = nullptr;
        auto it = object.FindMember(key);
        // An explicit null counts as absent. Attachment keys use this: "name": null clears the
        // slot.
        if (it == object.MemberEnd() || it->value.IsNull()) return true;
        if (!it->value.IsString()) return failed(where + ": '" + key + "' is not a string");
        out = &it->value;
        return true;
    }
    // An absent colour leaves `out` as the caller had it, which is opaque white for a fresh Color.
    bool color(const Value& object, const char* key, Color& out, const std::string& where) {
        const Value* text = nullptr;
        if (!string(object, key, text, where)) return false;
        if (text && !parseColor(text->GetString(), out)) return failed(where + ": bad colour '" + text->GetString() + "'");
        return true;
    }
    // The pointer is into the parsed document, so it must not be kept beyond the read. `object`
    // has to be a JSON object.
    const Value* member(const Value& object, const char* key) {
        auto it = object.FindMember(key);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    bool readHeader(const Value& doc) {
        const Value* skeleton = member(doc, "skeleton");
        // The header is optional; width and height then stay 0.
        if (!skeleton) return true;
        if (!skeleton->IsObject()) return failed("'skeleton' is not an object");
        const Value* version = nullptr;
        if (!string(*skeleton, "spine", version, "skeleton")) return false;
        // The first character decides: "3.8" passes quietly, while "4.1" is listed as skipped.
        // Reading goes on the same way for both.
        if (version && version->GetString()[0] >= '4') skip(std::string("version ") + version->GetString() + " (read as 3.x)");
        return number(*skeleton, "width", 0, data_->width, "skeleton") &&
               number(*skeleton, "height", 0, data_->height, "skeleton");
    }

    bool readBones(const Value& doc) {
        const Value* bones = member(doc, "bones");
        // Unlike the other sections this one is required, and an empty array is refused too.
        if (!bones || !bones->IsArray() || bones->Empty()) return failed("no 'bones' array");
        // Checked before the allocation, so an oversized file is turned away without reserving
        // memory for it.
        if (static_cast<int>(bones->Size()) > limits_.maxBones)
            return failed(std::to_string(bones->Size()) + " bones (limit " + std::to_string(limits_.maxBones) + ")");
        if (!alloc(data_->bones, static_cast<int>(bones->Size()))) return false;
        for (int i = 0; i < data_->bones.count; ++i) {
            const Value& b = (*bones)[i];
            if (!b.IsObject() || !b.HasMember("name") || !b["name"].IsString())
                return failed("bone " + std::to_string(i) + " has no name");
            BoneData& bone = data_->bones[i];
            bone.index = i;
            bone.name = name(b["name"]);
            const std::string where = std::string("bone '") + bone.name + "'";
            // The span covers bones 0 to i - 1, so the bone is not compared with itself.
            if (findByName(Span<BoneData>{data_->bones.items, i}, bone.name) >= 0) return failed(where + " is defined twice");
            const Value* parent = nullptr;
            if (!string(b, "parent", parent, where)) return false;
            if (parent) {
                // Searching just the earlier bones gives the parent-first order that
                // updateWorldTransform relies on. Bone 3 can name bones 0 to 2; naming itself or a
                // later bone fails, which also rules out cycles. Without a parent the index stays
                // -1, and there may be several such roots.
                bone.parent = findByName(Span<BoneData>{data_->bones.items, i}, parent->GetString());
                if (bone.parent < 0)
                    return failed(where + ": parent '" + parent->GetString() +
                                  "' is not a bone defined before it (unknown bone or a cycle)");
            }
            const Value* transform = nullptr;
            if (!string(b, "transform", transform, where)) return false;
            // Other modes are noted and the bone still inherits its parent's full matrix.
            if (transform && std::strcmp(transform->GetString(), "normal") != 0)
                skip(std::string("bone transform mode '") + transform->GetString() + "' (read as normal)");
            // Scales fall back to 1 and the rest to 0, so a bone with just a name sits unturned at
            // its parent's origin.
            if (!number(b, "length", 0, bone.length, where) || !number(b, "x", 0, bone.x, where) ||
                !number(b, "y", 0, bone.y, where) || !number(b, "rotation", 0, bone.rotation, where) ||
                !number(b, "scaleX", 1, bone.scaleX, where) || !number(b, "scaleY", 1, bone.scaleY, where) ||
                !number(b, "shearX", 0, bone.shearX, where) || !number(b, "shearY", 0, bone.shearY, where))
                return false;
        }
        return true;
    }

    bool readSlots(const Value& doc) {
        const Value* slots = member(doc, "slots");
        // A skeleton without slots is accepted; it has bones to pose but nothing to draw.
        if (!slots) return true;
        if (!slots->IsArray()) return failed("'slots' is not an array");
        if (static_cast<int>(slots->Size()) > limits_.maxSlots)
            return failed(std::to_string(slots->Size()) + " slots (limit " + std::to_string(limits_.maxSlots) + ")");
        if (!alloc(data_->slots, static_cast<int>(slots->Size()))) return false;
        for (int i = 0; i < data_->slots.count; ++i) {
            const Value& s = (*slots)[i];
            if (!s.IsObject() || !s.HasMember("name") || !s["name"].IsString())
                return failed("slot " + std::to_string(i) + " has no name");
            SlotData& slot = data_->slots[i];
            slot.index = i;
            slot.name = name(s["name"]);
            const std::string where = std::string("slot '") + slot.name + "'";
            if (findByName(Span<SlotData>{data_->slots.items, i}, slot.name) >= 0) return failed(where + " is defined twice");
            const Value* bone = nullptr;
            if (!string(s, "bone", bone, where)) return false;
            // A missing bone name takes the same path as an unknown one and is reported with empty
            // quotes.
            slot.bone = bone ? data_->findBone(bone->GetString()) : -1;
            if (slot.bone < 0) return failed(where + ": unknown bone '" + (bone ? bone->GetString() : "") + "'");
            const Value* attachment = nullptr;
            const Value* blend = nullptr;
            if (!color(s, "color", slot.color, where) || !string(s, "attachment", attachment, where) ||
                !string(s, "blend", blend, where))
                return false;
            // Kept as a name, because skins are read later and the choice depends on the skin in
            // use. The Skeleton resolves it, and a name found in no skin leaves the slot empty.
            if (attachment) slot.attachmentName = name(*attachment);
            if (blend) {
                bool known = false;
                slot.blend = blendFromName(blend->GetString(), known);
                if (!known) skip(std::string("blend mode '") + blend->GetString() + "' (drawn normal)");
            }
            // The second colour is passed over and the slot keeps its plain one.
            if (s.HasMember("dark")) skip("two-colour tint");
        }
        return true;
    }

    // Skins: the array form ([{name, attachments: {slot: {name: {...}}}}]) or the older object form
    // ({skin: {slot: {name: {...}}}}).
    bool readSkins(const Value& doc) {
        const Value* skins = member(doc, "skins");
        if (!skins) return true;
        // Both forms are reduced to pairs of pointers into the document, so the code below handles
        // them alike.
        std::vector<std::pair<const Value*, const Value*>> list;   // name, slot map
        if (skins->IsArray()) {
            for (const Value& skin : skins->GetArray()) {
                if (!skin.IsObject() || !skin.HasMember("name") || !skin["name"].IsString())
                    return failed("a skin has no name");
                const Value* attachments = member(skin, "attachments");
                // Stands in for a missing "attachments", making the skin empty rather than an
                // error. It is static because the list keeps its address after the loop body ends.
                static const Value kEmpty(rapidjson::kObjectType);
                list.emplace_back(&skin["name"], attachments ? attachments : &kEmpty);
                skipMembers(skin, {"bones", "ik", "transform", "path"}, "skin constraints");
            }
        } else if (skins->IsObject()) {
            for (const auto& skin : skins->GetObject()) list.emplace_back(&skin.name, &skin.value);
        } else {
            return failed("'skins' is neither an array nor an object");
        }
        // Allocated once at full size, so the address stored in defaultSkin below stays valid
        // while the rest are filled.
        if (!alloc(data_->skins, static_cast<int>(list.size()))) return false;
        for (size_t i = 0; i < list.size(); ++i) {
            Skin& skin = data_->skins[static_cast<int>(i)];
            skin.name = name(*list[i].first);
            if (!readSkin(*list[i].second, skin)) return false;
            // The default skin also stays in the list, so it can be chosen by name. If two skins
            // carry this name, the later one is used here.
            if (std::strcmp(skin.name, "default") == 0) data_->defaultSkin = &skin;
        }
        return true;
    }

    bool readSkin(const Value& slots, Skin& skin) {
        const std::string where = std::string("skin '") + skin.name + "'";
        if (!slots.IsObject()) return failed(where + " is not an object");
        // Gathered in a vector first, because skipped attachment types make the final count
        // unknown until the end.
        std::vector<SkinEntry> entries;
        for (const auto& slotEntry : slots.GetObject()) {
            const int slot = data_->findSlot(slotEntry.name.GetString());
            // A misspelt slot name fails the whole file instead of silently losing its
            // attachments.
            if (slot < 0) return failed(where + ": unknown slot '" + slotEntry.name.GetString() + "'");
            if (!slotEntry.value.IsObject()) return failed(where + ": slot '" + slotEntry.name.GetString() + "' is not an object");
            for (const auto& att : slotEntry.value.GetObject()) {
                // Counts over all the skins of the file, and skipped types count as well.
                if (++attachmentCount_ > limits_.maxAttachments) return failed("more than " + std::to_string(limits_.maxAttachments) + " attachments");
                RegionAttachment* attachment = nullptr;
                if (!readAttachment(att.name, att.value, where, attachment)) return false;
                // A skipped type leaves the pointer null and gets no entry, so looking it up later
                // finds nothing in this skin.
                if (attachment) entries.push_back(SkinEntry{slot, attachment->name, attachment});
            }
        }
        if (!alloc(skin.entries, static_cast<int>(entries.size()))) return false;
        std::copy(entries.begin(), entries.end(), skin.entries.items);
        return true;
    }

    // Null (and true) for attachment types we do not draw.
    bool readAttachment(const Value& key, const Value& a, const std::string& skinWhere, RegionAttachment*& out) {
        out = nullptr;
        const std::string where = skinWhere + ": attachment '" + key.GetString() + "'";
        if (!a.IsObject()) return failed(where + " is not an object");
        const Value* type = nullptr;
        if (!string(a, "type", type, where)) return false;
        // A missing type means "region".
        if (type && std::strcmp(type->GetString(), "region") != 0) {
            skip(std::string("attachment type '") + type->GetString() + "'");
            return true;
        }
        RegionAttachment* r = allocArray<RegionAttachment>(1);
        if (!r) return false;
        const Value* nameValue = nullptr;
        const Value* path = nullptr;
        if (!string(a, "name", nameValue, where) || !string(a, "path", path, where)) return false;
        // The name is the key in the skin's map, because slots and attachment keys refer to it;
        // the "name" member serves just to find the image.
        r->name = name(key);
        // The atlas region is looked up by "path", else by "name", else by the key. Key "hat" with
        // name "hat-red" and no path uses region "hat-red".
        r->path = path ? name(*path) : nameValue ? name(*nameValue) : r->name;
        if (!number(a, "x", 0, r->x, where) || !number(a, "y", 0, r->y, where) ||
            !number(a, "rotation", 0, r->rotation, where) || !number(a, "scaleX", 1, r->scaleX, where) ||
            !number(a, "scaleY", 1, r->scaleY, where) || !number(a, "width", 32, r->width, where) ||
            !number(a, "height", 32, r->height, where) || !color(a, "color", r->color, where))
            return false;
        // Must come before placeRegion, which reads the region's sizes and texture coordinates.
        r->region = atlas_.findRegion(r->path);
        if (!r->region) return failed(where + ": region '" + r->path + "' is not in the atlas");
        placeRegion(*r);
        out = r;
        return true;
    }

    // The quad in the bone's space: the attachment's rectangle, trimmed as the packed region was,
    // turned and moved by the attachment's own transform.
    static void placeRegion(RegionAttachment& r) {
        const AtlasRegion& region = *r.region;
        // A region with no original size counts as 1 wide, which avoids a division by zero; the
        // height is treated the same way.
        const float ow = region.originalWidth > 0 ? static_cast<float>(region.originalWidth) : 1.f;
        const float oh = region.originalHeight > 0 ? static_cast<float>(region.originalHeight) : 1.f;
        // Bone units per pixel of the untrimmed image, with the attachment's scale included.
        const float sx = r.width / ow * r.scaleX, sy = r.height / oh * r.scaleY;
        // Starts from the untrimmed rectangle centred on the origin, then moves in by the trimmed
        // margin. An original of 64 x 64 trimmed to 64 x 48 at offset (0, 8), shown at 128 x 128
        // with scale 1, has sx = sy = 2. That gives left -64, bottom -64 + 16 = -48, right 64 and
        // top -48 + 96 = 48.
        const float left = -r.width / 2 * r.scaleX + region.offsetX * sx;
        const float bottom = -r.height / 2 * r.scaleY + region.offsetY * sy;
        const float right = left + region.width * sx, top = bottom + region.height * sy;
        const float radians = r.rotation * 3.14159265358979323846f / 180.f;
        const float cs = std::cos(radians), sn = std::sin(radians);
        // Corner order bottom-left, top-left, top-right, bottom-right; the texture coordinates
        // below must keep to it.
        const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
        for (int i = 0; i < 4; ++i) {
            const float lx = corners[i * 2], ly = corners[i * 2 + 1];
            // Scale is already in the corners, so this turns and then moves. At 90 degrees the
            // corner (64, 48) goes to (-48, 64), plus x and y.
            r.offset[i * 2] = lx * cs - ly * sn + r.x;
            r.offset[i * 2 + 1] = lx * sn + ly * cs + r.y;
        }
        // A rotated region is stored turned a quarter clockwise: the picture's bottom-left corner
        // is at the packed rectangle's top-left.
        const float u = region.u, v = region.v, u2 = region.u2, v2 = region.v2;
        // v is the top edge of the packed rectangle and v2 the bottom one, so the bottom-left
        // corner takes v2.
        const float straight[8] = {u, v2, u, v, u2, v, u2, v2};
        // The same four page corners, each shifted one place along. The positions need no such
        // change, as the region's width and height are those before rotation.
        const float turned[8] = {u, v, u2, v, u2, v2, u, v2};
        std::copy(region.rotate ? turned : straight, (region.rotate ? turned : straight) + 8, r.uvs);
    }

    bool readEvents(const Value& doc) {
        const Value* events = member(doc, "events");
        if (!events) return true;
        if (!events->IsObject()) return failed("'events' is not an object");
        // One entry per member; the loop below advances i in step with it.
        if (!alloc(data_->events, static_cast<int>(events->MemberCount()))) return false;
        int i = 0;
        for (const auto& e : events->GetObject()) {
            EventData& event = data_->events[i++];
            event.name = name(e.name);
            const std::string where = std::string("event '") + event.name + "'";
            if (!e.value.IsObject()) return failed(where + " is not an object");
            float intValue = 0;
            const Value* text = nullptr;
            if (!number(e.value, "int", 0, intValue, where) || !number(e.value, "float", 0, event.floatValue, where) ||
                !string(e.value, "string", text, where))
                return false;
            // Numbers are read as float and cut towards zero, so 2.7 becomes 2.
            event.intValue = static_cast<int>(intValue);
            // Without a string the event keeps the empty default, so stringValue is not null.
            if (text) event.stringValue = name(*text);
        }
        return true;
    }

    // ---- animations ----

    bool readAnimations(const Value& doc) {
        const Value* animations = member(doc, "animations");
        if (!animations) return true;
        if (!animations->IsObject()) return failed("'animations' is not an object");
        // The attachment and key limits elsewhere count over the whole file; this one bounds how
        // many animations share them.
        if (static_cast<int>(animations->MemberCount()) > limits_.maxAnimations) return failed("too many animations");
        if (!alloc(data_->animations, static_cast<int>(animations->MemberCount()))) return false;
        int i = 0;
        for (const auto& a : animations->GetObject()) {
            Animation& animation = data_->animations[i++];
            animation.name = name(a.name);
            if (!readAnimation(a.value, animation)) return false;
        }
        return true;
    }

    bool readAnimation(const Value& a, Animation& animation) {
        const std::string where = std::string("animation '") + animation.name + "'";
        if (!a.IsObject()) return failed(where + " is not an object");
        // Each reader appends what it understands, so the timelines end up grouped: bones, slots,
        // draw order, events. They are applied in that order.
        std::vector<Timeline> timelines;
        if (!readBoneTimelines(a, where, timelines) || !readSlotTimelines(a, where, timelines) ||
            !readDrawOrder(a, where, timelines) || !readEventTimeline(a, where, timelines))
            return false;
        skipMembers(a, {"ik", "transform", "paths", "path", "deform", "ffd"}, "timelines");
        if (!alloc(animation.timelines, static_cast<int>(timelines.size()))) return false;
        // Copies the Timeline structs alone; their key arrays are already in the arena and are
        // shared, not duplicated.
        std::copy(timelines.begin(), timelines.end(), animation.timelines.items);
        for (size_t i = 0; i < timelines.size(); ++i) {
            const Timeline& t = timelines[i];
            // Times do not decrease, so the last key is the latest. Timelines ending at 0.5 and
            // 1.2 give a duration of 1.2; without keys it stays 0. Event and draw-order keys count
            // too.
            if (t.keyCount > 0) animation.duration = std::max(animation.duration, t.times[t.keyCount - 1]);
            // The index holds for animation.timelines as well, because the copy keeps the order.
            if (t.type == Timeline::Event) animation.eventTimeline = static_cast<int>(i);
        }
        return true;
    }

    // The keys array of a timeline: times checked (finite, in order) and curves read.
    bool beginTimeline(const Value& keys, Timeline& t, int stride, const std::string& where) {
        if (!keys.IsArray()) return failed(where + " is not an array");
        const int count = static_cast<int>(std::min<size_t>(keys.Size(), static_cast<size_t>(INT32_MAX)));
        // The per-timeline test runs first, so the count is already bounded when it is added to
        // the running total.
        if (count > limits_.maxKeysPerTimeline || keysTotal_ + count > limits_.maxKeysTotal)
            return failed(where + ": " + std::to_string(keys.Size()) + " keys (limit " +
                          std::to_string(limits_.maxKeysPerTimeline) + " per timeline, " +
                          std::to_string(limits_.maxKeysTotal) + " per file)");
        keysTotal_ += count;
        t.keyCount = count;
        t.stride = stride;
        if (!(t.times = allocArray<float>(count)) || !(t.curves = allocArray<Curve>(count))) return false;
        // Stride 0 is for attachments, draw order and events, whose keys hold no numbers to
        // interpolate; values then stays null.
        if (stride > 0 && !(t.values = allocArray<float>(count * stride))) return false;
        for (int i = 0; i < count; ++i) {
            const Value& key = keys[i];
            const std::string keyWhere = where + " key " + std::to_string(i);
            if (!key.IsObject()) return failed(keyWhere + " is not an object");
            if (!number(key, "time", 0, t.times[i], keyWhere)) return false;
            // Equal times are allowed and make a jump, as keyAt picks the last of them. A key
            // without "time" reads as 0, so it passes as the first key or after others at 0.
            if (t.times[i] < 0 || (i > 0 && t.times[i] < t.times[i - 1]))
                return failed(keyWhere + ": time " + std::to_string(t.times[i]) + " is before the previous key");
            if (!curve(key, t.curves[i], keyWhere)) return false;
        }
        return true;
    }

    // "curve": "stepped" | "linear" | [cx1, cy1, cx2, cy2] | cx1 with "c2", "c3", "c4".
    bool curve(const Value& key, Curve& out, const std::string& where) {
        // Linear unless the key says otherwise.
        out = Curve();
        const Value* c = member(key, "curve");
        if (!c) return true;
        // Fallback control points (0, 0) and (1, 1). With the number form, "curve": 0.25 alone
        // gives 0.25, 0, 1, 1.
        float v[4] = {0, 0, 1, 1};
        if (c->IsString()) {
            if (std::strcmp(c->GetString(), "stepped") == 0) out.type = Curve::Stepped;
            else if (std::strcmp(c->GetString(), "linear") != 0) return failed(where + ": unknown curve '" + c->GetString() + "'");
            return true;
        }
        if (c->IsArray()) {
            if (c->Size() != 4) return failed(where + ": a bezier curve has 4 numbers");
            for (int i = 0; i < 4; ++i) {
                if (!(*c)[i].IsNumber() || !std::isfinite((*c)[i].GetDouble())) return failed(where + ": bad curve");
                v[i] = static_cast<float>((*c)[i].GetDouble());
            }
        } else if (c->IsNumber()) {
            if (!number(key, "curve", 0, v[0], where) || !number(key, "c2", 0, v[1], where) ||
                !number(key, "c3", 1, v[2], where) || !number(key, "c4", 1, v[3], where))
                return false;
        } else {
            return failed(where + ": bad curve");
        }
        out.type = Curve::Bezier;
        // x must stay in [0, 1], or the curve could turn back in time and Curve::apply could not
        // solve it. y is left free, which lets a value overshoot.
        out.cx1 = std::clamp(v[0], 0.f, 1.f), out.cy1 = v[1];
        out.cx2 = std::clamp(v[2], 0.f, 1.f), out.cy2 = v[3];
        return true;
    }

    bool readBoneTimelines(const Value& a, const std::string& where, std::vector<Timeline>& out) {
        const Value* bones = member(a, "bones");
        if (!bones) return true;
        if (!bones->IsObject()) return failed(where + ": 'bones' is not an object");
        // The fallback fills in a missing x or y with the value that changes nothing: 0 where the
        // key is added to the setup pose, 1 for scale, where it is multiplied.
        static const struct {
            const char* name;
            Timeline::Type type;
            int stride;
            float fallback;
        } kKinds[] = {{"rotate", Timeline::Rotate, 1, 0}, {"translate", Timeline::Translate, 2, 0},
                      {"scale", Timeline::Scale, 2, 1}, {"shear", Timeline::Shear, 2, 0}};
        for (const auto& bone : bones->GetObject()) {
            const int index = data_->findBone(bone.name.GetString());
            const std::string boneWhere = where + ": bone '" + bone.name.GetString() + "'";
            if (index < 0) return failed(where + ": unknown bone '" + bone.name.GetString() + "'");
            if (!bone.value.IsObject()) return failed(boneWhere + " is not an object");
            for (const auto& timeline : bone.value.GetObject()) {
                const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) {
                    return std::strcmp(k.name, timeline.name.GetString()) == 0;
                });
                // An unsupported kind is dropped by itself; the bone's other timelines are still
                // read.
                if (kind == std::end(kKinds)) {
                    skip(std::string("bone timeline '") + timeline.name.GetString() + "'");
                    continue;
                }
                Timeline t;
                t.type = kind->type;
                t.target = index;
                const std::string tWhere = boneWhere + " " + kind->name;
                if (!beginTimeline(timeline.value, t, kind->stride, tWhere)) return false;
                for (int i = 0; i < t.keyCount; ++i) {
                    const Value& key = timeline.value[i];
                    // Values are packed key after key: with stride 2, key 3 starts at element 6.
                    float* v = t.values + i * kind->stride;
                    const std::string keyWhere = tWhere + " key " + std::to_string(i);
                    if (kind->stride == 1) {
                        // The angle may be stored under either name; "angle" wins when both are
                        // there, and a key with neither means 0, the setup rotation.
                        const char* field = key.HasMember("angle") ? "angle" : "value";
                        if (!number(key, field, 0, v[0], keyWhere)) return false;
                    } else if (!number(key, "x", kind->fallback, v[0], keyWhere) ||
                               !number(key, "y", kind->fallback, v[1], keyWhere)) {
                        return false;
                    }
                }
                out.push_back(t);
            }
        }
        return true;
    }

    bool readSlotTimelines(const Value& a, const std::string& where, std::vector<Timeline>& out) {
        const Value* slots = member(a, "slots");
        if (!slots) return true;
        if (!slots->IsObject()) return failed(where + ": 'slots' is not an object");
        for (const auto& slot : slots->GetObject()) {
            const int index = data_->findSlot(slot.name.GetString());
            const std::string slotWhere = where + ": slot '" + slot.name.GetString() + "'";
            if (index < 0) return failed(where + ": unknown slot '" + slot.name.GetString() + "'");
            if (!slot.value.IsObject()) return failed(slotWhere + " is not an object");
            for (const auto& timeline : slot.value.GetObject()) {
                const char* kind = timeline.name.GetString();
                Timeline t;
                t.target = index;
                const std::string tWhere = slotWhere + " " + kind;
                if (std::strcmp(kind, "color") == 0) {
                    t.type = Timeline::Color;
                    if (!beginTimeline(timeline.value, t, 4, tWhere)) return false;
                    for (int i = 0; i < t.keyCount; ++i) {
                        // A new Color for each key, so one without "color" is opaque white and
                        // does not repeat the previous key.
                        Color c;
                        if (!color(timeline.value[i], "color", c, tWhere + " key " + std::to_string(i))) return false;
                        float* v = t.values + i * 4;
                        v[0] = c.r, v[1] = c.g, v[2] = c.b, v[3] = c.a;
                    }
                } else if (std::strcmp(kind, "attachment") == 0) {
                    t.type = Timeline::Attachment;
                    if (!beginTimeline(timeline.value, t, 0, tWhere)) return false;
                    if (!(t.names = allocArray<const char*>(t.keyCount))) return false;
                    for (int i = 0; i < t.keyCount; ++i) {
                        const Value* n = nullptr;
                        if (!string(timeline.value[i], "name", n, tWhere + " key " + std::to_string(i))) return false;
                        // Just the name is stored: the attachment is looked up when the key is
                        // applied, since it depends on the skin. Null clears the slot.
                        t.names[i] = n ? name(*n) : nullptr;
                    }
                } else {
                    // Noted by kind, not by slot, so the same kind on many slots gives one
                    // message.
                    skip(std::string("slot timeline '") + kind + "'");
                    continue;
                }
                out.push_back(t);
            }
        }
        return true;
    }

    // Each key moves some slots by an offset from their setup place; the others keep their order
    // in the remaining places. Stored as the full order per key.
    bool readDrawOrder(const Value& a, const std::string& where, std::vector<Timeline>& out) {
        const Value* keys = member(a, "drawOrder");
        // Both spellings are accepted, the first one preferred.
        if (!keys) keys = member(a, "draworder");
        if (!keys) return true;
        Timeline t;
        t.type = Timeline::DrawOrder;
        const std::string tWhere = where + ": drawOrder";
        if (!beginTimeline(*keys, t, 0, tWhere)) return false;
        const int slotCount = data_->slots.count;
        if (!(t.drawOrders = allocArray<int>(std::max(1, t.keyCount * slotCount)))) return false;
        // Scratch list of the slots a key does not move, reused from key to key through the `kept`
        // count.
        std::vector<int> unchanged(static_cast<size_t>(slotCount));
        for (int k = 0; k < t.keyCount; ++k) {
            int* order = t.drawOrders + static_cast<size_t>(k) * slotCount;
            const Value* offsets = member((*keys)[k], "offsets");
            const std::string keyWhere = tWhere + " key " + std::to_string(k);
            if (!offsets) {
                // Marks the setup order, so the rest of the row need not be filled; applyDrawOrder
                // tests this first entry. Without slots there is no entry to mark.
                if (slotCount > 0) order[0] = -1;
                continue;
            }
            if (!offsets->IsArray()) return failed(keyWhere + ": 'offsets' is not an array");
            // -1 marks a place not yet taken. All of them are replaced before the key is done, so
            // a full row does not look like the marker above.
            std::fill(order, order + slotCount, -1);
            // `original` walks the slots in setup order, and `kept` counts those set aside as
            // unmoved.
            int original = 0, kept = 0;
            for (const Value& o : offsets->GetArray()) {
                const Value* slotName = nullptr;
                float offset = 0;
                if (!o.IsObject() || !string(o, "slot", slotName, keyWhere) || !number(o, "offset", 0, offset, keyWhere))
                    return failed(keyWhere + ": bad offset");
                const int slot = slotName ? data_->findSlot(slotName->GetString()) : -1;
                if (slot < 0) return failed(keyWhere + ": unknown slot '" + (slotName ? slotName->GetString() : "") + "'");
                // The walk goes forward once, so entries must be in ascending slot order. This
                // also refuses a slot listed twice, as `original` has already passed it.
                if (slot < original) return failed(keyWhere + ": offsets are not in slot order");
                while (original != slot) unchanged[kept++] = original++;
                // `original` equals the slot's setup index here. With four slots, moving slot 0 by
                // 2 gives place 2.
                const int place = original + static_cast<int>(offset);
                // Also refuses two slots sent to the same place, which would lose one of them.
                if (place < 0 || place >= slotCount || order[place] != -1)
                    return failed(keyWhere + ": slot '" + slotName->GetString() + "' moves outside the order");
                order[place] = original++;
            }
            while (original < slotCount) unchanged[kept++] = original++;
            // Fills the free places from the back with the unmoved slots, keeping their order. In
            // the example 1, 2 and 3 remain, giving 1, 2, 0, 3. Each moved slot uses one place, so
            // the free places match `kept` exactly.
            for (int i = slotCount - 1; i >= 0; --i) {
                if (order[i] == -1) order[i] = unchanged[--kept];
            }
        }
        out.push_back(t);
        return true;
    }

    bool readEventTimeline(const Value& a, const std::string& where, std::vector<Timeline>& out) {
        const Value* keys = member(a, "events");
        if (!keys) return true;
        Timeline t;
        t.type = Timeline::Event;
        const std::string tWhere = where + ": events";
        if (!beginTimeline(*keys, t, 0, tWhere)) return false;
        if (!(t.events = allocArray<EventKey>(t.keyCount))) return false;
        for (int i = 0; i < t.keyCount; ++i) {
            const Value& key = (*keys)[i];
            const std::string keyWhere = tWhere + " key " + std::to_string(i);
            const Value* eventName = nullptr;
            if (!string(key, "name", eventName, keyWhere)) return false;
            const int event = eventName ? data_->findEvent(eventName->GetString()) : -1;
            // Events must be declared in the file's "events" section; a key cannot introduce a new
            // one.
            if (event < 0) return failed(keyWhere + ": unknown event '" + (eventName ? eventName->GetString() : "") + "'");
            const EventData& e = data_->events[event];
            EventKey& k = t.events[i];
            // Repeated in the key itself, because collectEvents works from the events array and
            // hands out pointers to these keys.
            k.time = t.times[i];
            k.event = event;
            float intValue = 0;
            const Value* text = nullptr;
            // A key overrides the event's declared values one by one; what it leaves out comes
            // from the declaration. The string below works the same way and shares the declared
            // pointer.
            if (!number(key, "int", static_cast<float>(e.intValue), intValue, keyWhere) ||
                !number(key, "float", e.floatValue, k.floatValue, keyWhere) || !string(key, "string", text, keyWhere))
                return false;
            k.intValue = static_cast<int>(intValue);
            k.stringValue = text ? name(*text) : e.stringValue;
        }
        out.push_back(t);
        return true;
    }

    const Atlas& atlas_;
    SkeletonReadResult& result_;
    // A copy, so the reader does not depend on the caller's object.
    SkeletonJsonLimits limits_;
    // Set between a successful parse and the end of the read; null after a failure.
    std::unique_ptr<SkeletonData> data_;
    // Keys so far over all the timelines of the file, checked against maxKeysTotal.
    int keysTotal_ = 0;
    int attachmentCount_ = 0;
};

}  // namespace

std::unique_ptr<SkeletonData> readSkeletonJson(const char* text, size_t size, const Atlas& atlas,
                                               SkeletonReadResult& result, const SkeletonJsonLimits& limits) {
    // Clears what an earlier read left, so a reused result does not mix old messages with new
    // ones. After a failure `skipped` may still list what was passed over before the error.
    result = SkeletonReadResult();
    if (!text) {
        result.error = "no text";
        return nullptr;
    }
    // A new reader for each call, so its counters start at zero.
    return JsonReader(atlas, result, limits).read(text, size);
}

}  // namespace skel2d
}  // namespace gx
