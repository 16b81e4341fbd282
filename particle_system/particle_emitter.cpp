/*
 * Decides how many particles an emitter releases per step, gives each new one its starting state,
 * and maps the script keys of five emitter shapes to fields. GetEmissionCount turns elapsed time
 * into a count. InitParticle then fills one particle through overridable steps, where the position
 * step may leave a point that the direction step reads. Key tables drive reading, querying and
 * saving alike, and a shape's own keys are tried before the shared ones. Each emitter owns its
 * dynamic attributes and gives them back to the data manager's free list while that manager
 * exists.
 */
#include "particle_system/particle_emitter.h"

#include <tinyxml2.h>

#include <cmath>

#include "particle_system/dynamic_attribute.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

constexpr float kDefaultAngle = 20, kDefaultVelocity = 30, kDefaultLiveTime = 3, kDefaultSize = 64;

// Truncates a particle count to 16 bits: 3.9 gives 3, a negative rate gives 0 and 70000 gives
// 65535. The limits are tested before the cast because converting an out-of-range float to an
// integer is undefined.
uint16_t toCount(float r) {
    if (!(r > 0)) return 0;   // also NaN
    return r >= 65535.f ? 65535 : static_cast<uint16_t>(r);
}

// The dynamic keys of every emitter, with their defaults and the slot they fill.
struct DynKey {
    const char* name;
    float fallback;
    // A pointer to member, so that one static table serves all emitters: this->*(k->slot) picks
    // the field of the emitter at hand.
    DynamicAttribute* ParticleEmitter::*slot;
};

}  // namespace

// Holds the keys shared by all shapes in two lists: plain values with their conversion functions,
// and dynamic attributes, which need ownership handling and so go through replace().
struct EmitterKeys {
    using E = ParticleEmitter;
    // Returns the first entry and puts the number of entries in count. Callers advance the pointer
    // while counting down to zero, so a new entry in the array is picked up by copying, setting
    // and querying without further edits; the destructor and SaveScript name their attributes
    // themselves.
    static const DynKey* dynKeys(size_t& count) {
        static const DynKey keys[] = {
            {"live_time", kDefaultLiveTime, &E::live_time_}, {"angle", kDefaultAngle, &E::angle_},
            {"all_xyz", kDefaultSize, &E::size_},           {"width", kDefaultSize, &E::width_},
            {"height", kDefaultSize, &E::height_},          {"depth", kDefaultSize, &E::depth_},
            {"velocity", kDefaultVelocity, &E::velocity_},
        };
        count = sizeof keys / sizeof keys[0];
        return keys;
    }
    // Each row gives a key, a setter from text, a getter to text and a test that is true when the
    // value need not be saved. Rows without a getter are shorthands for values that another row
    // already reports, such as emitter_start_time for the first half of cycle_time.
    static const KeyTable<E>& table() {
        static const KeyTable<E> keys{
            {"name", [](E& e, const char* t) { e.name_ = t; }, [](const E& e) { return ValueText(e.name_.c_str()); },
             nullptr},
            {"direction",
             [](E& e, const char* t) {
                 Vec3 v(1, 0, 0);
                 ParticleHelper::ParseVec3(t, v);
                 // The setter is used instead of a plain assignment because direction_ and up_
                 // have to be derived again. The getter reports direction_given_, so "0 5 0" comes
                 // back as written although direction_ is (0, 1, 0).
                 e.SetParticleDirection(v);
             },
             [](const E& e) { return ParticleHelper::ToString(e.direction_given_); },
             [](const E& e) { return ParticleHelper::IsEqual(e.direction_given_, Vec3(1, 0, 0)); }},
            {"position",
             [](E& e, const char* t) {
                 Vec3 v(1, 0, 0);
                 ParticleHelper::ParseVec3(t, v);
                 e.relative_position_ = v;
             },
             [](const E& e) { return ParticleHelper::ToString(e.relative_position_); },
             [](const E& e) {
                 // The position emitter uses this same key for its list of points, so a kind can
                 // keep the offset out of its saved element through WritesRelativePosition().
                 return !e.WritesRelativePosition() || ParticleHelper::IsEqual(e.relative_position_, Vec3(0));
             }},
            {"cycle_time",
             [](E& e, const char* t) {
                 Vec2 v(0, 1);
                 ParticleHelper::ParseVec2(t, v);
                 e.SetCycleTime(v.x, v.y);
             },
             [](const E& e) { return ParticleHelper::ToString(Vec2(e.cycle_start_, e.cycle_end_)); },
             [](const E& e) {
                 // The window is left out when it spans the whole system cycle, which is what the
                 // constructor sets. With a cycle of 2, a window of 0 to 2 is dropped and 0 to 1
                 // is kept.
                 return ParticleHelper::IsEqual(e.cycle_start_, 0.f) &&
                        ParticleHelper::IsEqual(e.cycle_end_, e.SystemCycleTime());
             }},
            {"emitter_start_time", [](E& e, const char* t) { e.SetCycleTime(ParticleHelper::ParseFloat(t), e.cycle_end_); },
             nullptr, nullptr},
            {"emitter_end_time", [](E& e, const char* t) { e.SetCycleTime(e.cycle_start_, ParticleHelper::ParseFloat(t)); },
             nullptr, nullptr},
            {"emission_rate", [](E& e, const char* t) { e.emission_rate_ = ParticleHelper::ParseFloat(t); },
             [](const E& e) { return ParticleHelper::ToString(e.emission_rate_); },
             [](const E& e) { return ParticleHelper::IsEqual(e.emission_rate_, 10.f); }},
            {"force_emit", [](E& e, const char* t) { e.force_emit_ = ParticleHelper::ParseBool(t); },
             [](const E& e) { return ParticleHelper::ToString(e.force_emit_); },
             [](const E& e) { return !e.force_emit_; }},
            {"live_forever", [](E& e, const char* t) { e.live_forever_ = ParticleHelper::ParseBool(t); },
             [](const E& e) { return ParticleHelper::ToString(e.live_forever_); },
             [](const E& e) { return !e.live_forever_; }},
            {"emitted_name", [](E& e, const char* t) { e.emitted_name_ = t; },
             [](const E& e) { return ValueText(e.emitted_name_.c_str()); },
             [](const E& e) { return e.emitted_name_.empty(); }},
            {"start_color", [](E& e, const char* t) { ParticleHelper::ParseColor(t, e.start_colour_); },
             [](const E& e) { return ParticleHelper::ToString(e.start_colour_); },
             [](const E& e) { return ParticleHelper::IsEqual(e.start_colour_, Color4F(1, 1, 1, 1)); }},
            {"end_color", [](E& e, const char* t) { ParticleHelper::ParseColor(t, e.end_colour_); },
             [](const E& e) { return ParticleHelper::ToString(e.end_colour_); },
             [](const E& e) { return ParticleHelper::IsEqual(e.end_colour_, Color4F(1, 1, 1, 1)); }},
            {"emitter_color",
             [](E& e, const char* t) {
                 ParticleHelper::ParseColor(t, e.start_colour_);
                 // Equal colours make InitParticleColor take its constant branch, so this key
                 // switches off the random mix.
                 e.end_colour_ = e.start_colour_;
             },
             nullptr, nullptr},
            {"is_cycle",
             [](E& e, const char* t) {
                 e.is_cycle_ = ParticleHelper::ParseBool(t);
                 // Also wakes an emitter that GetEmissionCount has switched off at the end of a
                 // single run or after a burst.
                 if (e.is_cycle_) e.enabled = true;
             },
             [](const E& e) { return ParticleHelper::ToString(e.is_cycle_); }, [](const E& e) { return e.is_cycle_; }},
            {"use_all_size", [](E& e, const char* t) { e.use_all_size_ = ParticleHelper::ParseBool(t); },
             [](const E& e) { return ParticleHelper::ToString(e.use_all_size_); },
             [](const E&) { return true; }},   // written with the sizes below
        };
        return keys;
    }
};

// The parent may be null; the cycle helpers then fall back to defaults. The cycle end is read from
// the parent's system once, at construction.
ParticleEmitter::ParticleEmitter(ParticleTechnique* parent, const char* type)
    : emitter_type_(type), parent_(parent) {
    // The parameter hides the inherited member of the same name, hence the explicit this.
    this->type = PT_EMITTER;
    cycle_end_ = SystemCycleTime();
}

// Gives back each owned attribute. getInstance() is asked because it yields null when there is no
// manager, whereas the shared accessor would create one just for this; without a manager the
// attributes are deleted directly. A new dynamic slot has to be added to this list as well as to
// dynKeys().
ParticleEmitter::~ParticleEmitter() {
    ParticleDataManager* manager = ParticleDataManager::getInstance();
    for (DynamicAttribute** slot : {&live_time_, &angle_, &velocity_, &width_, &height_, &depth_, &size_}) {
        if (!*slot) continue;
        if (manager) {
            manager->FreeDynamicAttribute(*slot);
        } else {
            delete *slot;
        }
        *slot = nullptr;
    }
}

// Takes ownership of the new attribute and releases the old one. Storing the same pointer again
// must return early, or the slot would be left holding an attribute that was just freed. Null
// empties the slot.
void ParticleEmitter::replace(DynamicAttribute*& slot, DynamicAttribute* a) {
    if (slot == a) return;
    if (slot) {
        if (ParticleDataManager* manager = ParticleDataManager::getInstance()) {
            manager->FreeDynamicAttribute(slot);
        } else {
            delete slot;
        }
    }
    slot = a;
}

// Falls back to DEFAULT_CYCLETIME for an emitter without a technique or a technique without a
// system, so callers need no null checks.
float ParticleEmitter::SystemCycleTime() const {
    MyParticleSystem* system = parent_ ? parent_->GetParentSystem() : nullptr;
    return system ? system->GetCycleTotalTime() : MyParticleSystem::DEFAULT_CYCLETIME;
}

float ParticleEmitter::CyclePhase() const {
    MyParticleSystem* system = parent_ ? parent_->GetParentSystem() : nullptr;
    return system ? system->GetCyclePhase() : 0.f;
}

// Swapping keeps start <= end, which the window test in GetEmissionCount relies on: a call with
// (3, 1) stores 1 to 3.
void ParticleEmitter::SetCycleTime(float start, float end) {
    if (start > end) std::swap(start, end);
    cycle_start_ = start;
    cycle_end_ = end;
}

void ParticleEmitter::SetParticleDirection(const Vec3& v) {
    direction_given_ = v;
    direction_ = ParticleHelper::Normalise(v, Vec3(1, 0, 0));   // a zero vector keeps a usable direction
    // up_ is the reference vector for RandomDeviant and must be rebuilt whenever direction_
    // changes.
    up_ = ParticleHelper::Perpendicular(direction_);
}

// A clock per emitter; the delta is reduced modulo the cycle first. A cycle of (almost) zero
// length emits nothing and is never divided by.
uint16_t ParticleEmitter::GetEmissionCount(float dt) {
    // Cleared first so that every early return leaves a count of zero rather than that of the
    // previous step.
    last_count_ = 0;
    if (!enabled) return 0;
    const float cycle = SystemCycleTime();
    const bool hasCycle = cycle >= 0.00001f;
    // Removes whole cycles from a long step, so a stall does not release a flood: with a cycle of
    // 2 and a step of 5, trunc(2.5) * 2 = 4 is taken off and 1 remains.
    if (hasCycle) dt -= std::trunc(dt / cycle) * cycle;
    emitter_time_ += dt;
    // A forced emitter fires once: when its clock reaches cycle_start_ it releases emission_rate_
    // particles as an absolute number, not per second, and switches itself off until ResetData.
    // This comes before the cycle length test, so a burst does not depend on a usable cycle.
    if (force_emit_) {
        if (emitter_time_ < cycle_start_) return 0;
        last_count_ = toCount(emission_rate_);
        enabled = false;
        return last_count_;
    }
    if (!hasCycle) return 0;
    uint16_t count = 0;
    if (cycle_start_ <= emitter_time_ && emitter_time_ <= cycle_end_) {
        // The fraction is carried over so that low rates still emit. At rate 10 and steps of 0.016
        // each step adds 0.16; six steps reach 0.96 and give nothing, the seventh reaches 1.12,
        // gives one particle and keeps 0.12.
        const float r = remainder_ + emission_rate_ * dt;
        count = toCount(r);
        remainder_ = r - count;
        last_count_ = count;
    }
    if (emitter_time_ > cycle) {
        if (is_cycle_) {
            // The clock restarts at zero and the overshoot is dropped, while remainder_ survives,
            // so a fraction earned in one cycle counts in the next.
            emitter_time_ = 0;
        } else {
            enabled = false;
        }
    }
    return count;
}

// Restarts the clock and the fraction and switches the emitter on again; configured values and the
// attributes stay as they are.
void ParticleEmitter::ResetData() {
    enabled = true;
    last_count_ = 0;
    emitter_time_ = 0;
    remainder_ = 0;
}

// Fills in a particle taken for emission. The order matters: the circle and sphere emitters derive
// the direction from the point that InitParticlePos has just stored, and InitParticleVelocity
// multiplies the direction that the step before it has set.
void ParticleEmitter::InitParticle(Particle* p) {
    p->emitter = this;
    p->live_forever = live_forever_;
    p->tex_left = 0;
    p->tex_top = 0;
    p->tex_right = 1;
    p->tex_bottom = 1;
    p->chain_index = -1;
    InitParticlePos(p);
    InitParticleDirection(p);
    InitParticleVelocity(p);
    InitParticleColor(p);
    InitParticleLiveTime(p);
    InitParticleDimensions(p);
}

// Spreads particles inside the cone by taking a random fraction of the attribute's angle at the
// current cycle phase, instead of putting them all at its edge.
void ParticleEmitter::GenerateAngle(float& angle) {
    angle = ParticleHelper::UnitRandom() * AttributeCalculate(angle_, CyclePhase(), kDefaultAngle);
}

void ParticleEmitter::InitParticleDirection(Particle* p) {
    float angle = 0;
    GenerateAngle(angle);
    // A zero angle uses the exact direction and skips the random turn.
    p->direction = angle == 0 ? direction_ : ParticleHelper::RandomDeviant(angle, up_, direction_);
}

// Speed has no field of its own here: it is stored as the length of direction. A unit direction
// with velocity 30 and a system scale of 2 ends up 60 long. It must therefore run exactly once,
// after the direction is set.
void ParticleEmitter::InitParticleVelocity(Particle* p) {
    MyParticleSystem* system = parent_ ? parent_->GetParentSystem() : nullptr;
    const float scaleSpeed = system ? system->GetScaleSpeed() : 1.f;
    p->direction *= AttributeCalculate(velocity_, CyclePhase(), kDefaultVelocity) * scaleSpeed;
}

// Each channel draws its own random number, so a particle can get the red of one end and the blue
// of the other, not just a shade on the straight line between the two colours.
void ParticleEmitter::InitParticleColor(Particle* p) {
    if (ParticleHelper::IsEqual(start_colour_, end_colour_)) {
        p->colour = start_colour_;
        return;
    }
    auto pick = [](float a, float b) { return a + ParticleHelper::UnitRandom() * (b - a); };
    p->colour.r = pick(start_colour_.r, end_colour_.r);
    p->colour.g = pick(start_colour_.g, end_colour_.g);
    p->colour.b = pick(start_colour_.b, end_colour_.b);
    p->colour.a = pick(start_colour_.a, end_colour_.a);
}

// Both times start equal, so the remaining time can be measured against the total as it runs down.
void ParticleEmitter::InitParticleLiveTime(Particle* p) {
    p->total_time_to_live = p->time_to_live = AttributeCalculate(live_time_, CyclePhase(), kDefaultLiveTime);
}

void ParticleEmitter::InitParticleDimensions(Particle* p) {
    const float phase = CyclePhase();
    if (use_all_size_) {
        // Calculated once and shared, so the three dimensions are equal even if the attribute
        // would give a different value on a second call.
        p->width = p->height = p->depth = AttributeCalculate(size_, phase, kDefaultSize);
        return;
    }
    p->width = AttributeCalculate(width_, phase, kDefaultSize);
    p->height = AttributeCalculate(height_, phase, kDefaultSize);
    p->depth = AttributeCalculate(depth_, phase, kDefaultSize);
}

// Copies the configuration but not parent_, so the copy stays with its own technique. Shape
// overrides call this first and then cast other to their own type, so both emitters must be of the
// same kind.
void ParticleEmitter::CopyAttributesTo(ParticleEmitter* other) const {
    Particle::CopyAttributesTo(other);
    other->emitter_type_ = emitter_type_;
    other->name_ = name_;
    other->direction_ = direction_;
    other->direction_given_ = direction_given_;
    other->up_ = up_;
    other->relative_position_ = relative_position_;
    other->emission_rate_ = emission_rate_;
    other->start_colour_ = start_colour_;
    other->end_colour_ = end_colour_;
    other->cycle_start_ = cycle_start_;
    other->cycle_end_ = cycle_end_;
    other->is_cycle_ = is_cycle_;
    other->force_emit_ = force_emit_;
    other->live_forever_ = live_forever_;
    other->emitted_name_ = emitted_name_;
    other->emitted_ = emitted_;
    other->use_all_size_ = use_all_size_;
    // The copy starts its own run: clock and carried fraction begin at zero, whereas the enabled
    // flag is taken over from the source.
    other->remainder_ = 0;
    other->emitter_time_ = 0;
    other->enabled = enabled;
    size_t count = 0;
    for (const DynKey* k = EmitterKeys::dynKeys(count); count; ++k, --count) {
        // Cloned rather than shared, because each emitter frees its own attributes and a shared
        // pointer would be freed twice.
        replace(other->*(k->slot), CloneDynamicAttribute(this->*(k->slot)));
    }
}

// The key is hashString(name, 0). The shape's own keys are asked first, so a shape can take over a
// shared key, as the position emitter does with "position". The result is false if no list knows
// the key.
bool ParticleEmitter::SetAttribute(unsigned key, const char* value) {
    if (SetKindAttribute(key, value)) return true;
    if (EmitterKeys::table().Set(*this, key, value)) return true;
    size_t count = 0;
    for (const DynKey* k = EmitterKeys::dynKeys(count); count; ++k, --count) {
        if (hashString(k->name, 0) == key) {
            replace(this->*(k->slot), ParseDynamicAttribute(value));
            return true;
        }
    }
    return false;
}

// On true the emitter owns the attribute and has released the earlier one; on false nothing was
// stored and the caller still has to dispose of it.
bool ParticleEmitter::SetDynAttrib(unsigned key, DynamicAttribute* attribute) {
    size_t count = 0;
    for (const DynKey* k = EmitterKeys::dynKeys(count); count; ++k, --count) {
        if (hashString(k->name, 0) == key) {
            replace(this->*(k->slot), attribute);
            return true;
        }
    }
    return false;
}

// Searches in the same order as SetAttribute, but takes the name and hashes it here. An unknown
// name returns false without writing to out through the dynamic keys.
bool ParticleEmitter::GetAttribute(const char* name, char* out, size_t size) const {
    if (GetKindAttribute(name, out, size)) return true;
    if (EmitterKeys::table().Get(*this, name, out, size)) return true;
    const uint32_t key = hashString(name, 0);
    size_t count = 0;
    for (const DynKey* k = EmitterKeys::dynKeys(count); count; ++k, --count) {
        if (hashString(k->name, 0) != key) continue;
        if (const DynamicAttribute* a = this->*(k->slot)) {
            a->WriteInline(out, size);
        } else {
            // An empty slot reports the default as a fixed attribute, so the caller sees the value
            // an unset key stands for.
            CopyText((std::string("fixed:") + ParticleHelper::ToString(k->fallback).c_str()).c_str(), out, size);
        }
        return true;
    }
    return false;
}

// Writes the shared plain keys, then the dynamic ones, then those of the shape. Dynamic attributes
// that are fixed at their default are left out, which ties the saved scripts to the kDefault
// constants: changing one changes how existing scripts read.
void ParticleEmitter::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    EmitterKeys::table().Save(*this, doc, element);
    auto dyn = [&](const char* key, const DynamicAttribute* a, float fallback) {
        if (!IsFixedValue(a, fallback)) AddDynElement(doc, element, key, a);
    };
    dyn("live_time", live_time_, kDefaultLiveTime);
    dyn("angle", angle_, kDefaultAngle);
    // Only the sizes in use are written. The table skips use_all_size, so it is added here next to
    // the value it governs; with it on, separate width, height and depth settings do not reach the
    // script.
    if (use_all_size_) {
        AddTextElement(doc, element, "use_all_size", "true");
        dyn("all_xyz", size_, kDefaultSize);
    } else {
        dyn("width", width_, kDefaultSize);
        dyn("height", height_, kDefaultSize);
        dyn("depth", depth_, kDefaultSize);
    }
    dyn("velocity", velocity_, kDefaultVelocity);
    SaveKind(doc, element);
}

// ---- Box ----

template <class T>
const KeyTable<T>& kindTable();

// Rebuilds the three axes from the size and direction, and has to run after either changes. The
// axes are half as long as the box because InitParticlePos scales them by random factors on both
// sides of the centre: a depth of 30 along (0, 0, 1) gives a z axis of (0, 0, 15).
void ParticleBoxEmitter::UpdateAxes() {
    box_dir_ = ParticleHelper::Normalise(box_dir_, Vec3(0, 0, 1));
    box_up_ = ParticleHelper::Perpendicular(box_dir_);
    x_axis_ = glm::cross(box_up_, box_dir_) * (size_box_.x / 2);
    y_axis_ = box_up_ * (size_box_.y / 2);
    z_axis_ = box_dir_ * (size_box_.z / 2);
}

void ParticleBoxEmitter::SetSize(const Vec3& size) {
    size_box_ = size;
    UpdateAxes();
}

void ParticleBoxEmitter::SetBoxDir(const Vec3& dir) {
    box_dir_ = dir;
    UpdateAxes();
}

void ParticleBoxEmitter::InitParticlePos(Particle* p) {
    const float r1 = ParticleHelper::SymmetricRandom();
    const float r2 = ParticleHelper::SymmetricRandom();
    const float r3 = ParticleHelper::SymmetricRandom();
    p->position = relative_position_ + x_axis_ * r1 + y_axis_ * r2 + z_axis_ * r3;
}

void ParticleBoxEmitter::CopyAttributesTo(ParticleEmitter* other) const {
    ParticleEmitter::CopyAttributesTo(other);
    auto* box = static_cast<ParticleBoxEmitter*>(other);
    // Assigned directly because SetSize on the next step rebuilds the axes from it; in the
    // opposite order the copy would keep axes for its old direction.
    box->box_dir_ = box_dir_;
    box->SetSize(size_box_);
}

// The box_width, box_height and box_depth keys replace one component and keep the other two, so
// they may come in any order, but a later size key overrides all three.
template <>
const KeyTable<ParticleBoxEmitter>& kindTable<ParticleBoxEmitter>() {
    using B = ParticleBoxEmitter;
    static const KeyTable<B> keys{
        {"size",
         [](B& b, const char* t) {
             Vec3 v(0);
             ParticleHelper::ParseVec3(t, v);
             b.SetSize(v);
         },
         [](const B& b) { return ParticleHelper::ToString(b.GetSize()); },
         [](const B& b) { return ParticleHelper::IsEqual(b.GetSize(), Vec3(0)); }},
        {"box_width", [](B& b, const char* t) { b.SetSize(Vec3(ParticleHelper::ParseFloat(t), b.GetSize().y, b.GetSize().z)); },
         nullptr, nullptr},
        {"box_height", [](B& b, const char* t) { b.SetSize(Vec3(b.GetSize().x, ParticleHelper::ParseFloat(t), b.GetSize().z)); },
         nullptr, nullptr},
        {"box_depth", [](B& b, const char* t) { b.SetSize(Vec3(b.GetSize().x, b.GetSize().y, ParticleHelper::ParseFloat(t))); },
         nullptr, nullptr},
        {"box_dir",
         [](B& b, const char* t) {
             Vec3 v(0);
             ParticleHelper::ParseVec3(t, v);
             b.SetBoxDir(v);
         },
         [](const B& b) { return ParticleHelper::ToString(b.GetBoxDir()); },
         [](const B& b) { return ParticleHelper::IsEqual(b.GetBoxDir(), Vec3(0, 0, 1)); }},
    };
    return keys;
}

bool ParticleBoxEmitter::SetKindAttribute(unsigned key, const char* value) {
    return kindTable<ParticleBoxEmitter>().Set(*this, key, value);
}
bool ParticleBoxEmitter::GetKindAttribute(const char* name, char* out, size_t size) const {
    return kindTable<ParticleBoxEmitter>().Get(*this, name, out, size);
}
void ParticleBoxEmitter::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    kindTable<ParticleBoxEmitter>().Save(*this, doc, element);
}

// ---- Circle ----

void ParticleCircleEmitter::SetNormal(const Vec3& normal) {
    // A zero normal has no direction to turn to, so the call leaves the previous orientation and
    // normal in place.
    const Vec3 n = ParticleHelper::Normalise(normal, Vec3(0));
    if (n == Vec3(0)) return;
    const Vec3 up(0, 1, 0);
    const float d = glm::dot(up, n);
    // orientation_ turns +Y onto the normal. Near either pole the cross product below is close to
    // zero and cannot be normalised, so both are handled apart; this also keeps the argument of
    // acos within -1 to 1.
    if (d >= 1.f - 1e-6f) {
        orientation_ = Quaternion(1, 0, 0, 0);
    } else if (d <= -1.f + 1e-6f) {
        // For a normal pointing down, a half turn about X takes +Y to -Y.
        orientation_ = glm::angleAxis(3.14159265f, Vec3(1, 0, 0));
    } else {
        // For the normal (1, 0, 0) the dot product is 0, the angle is 90 degrees and the axis is
        // (0, 0, -1), which turns +Y onto +X.
        orientation_ = glm::angleAxis(std::acos(d), glm::normalize(glm::cross(up, n)));
    }
    // Kept as given, not normalised, because this is the value that is saved and copied.
    normal_ = normal;
}

void ParticleCircleEmitter::InitParticlePos(Particle* p) {
    if (random_) {
        angle_deg_ = ParticleHelper::UnitRandom() * 360.f;
    } else {
        // The step is added before the angle is used, so starting from 0 with a step of 10 the
        // first particle sits at 10 degrees. The sequence reaches 360 and then goes on at 10,
        // since 370 is wrapped.
        angle_deg_ += step_;
        if (angle_deg_ > 360.f) angle_deg_ -= 360.f;
    }
    const float a = angle_deg_ * kDegreesToRadians;
    const float u = x_radius_ * std::cos(a), v = z_radius_ * std::sin(a);
    // Type 2 lays the ellipse in the XY plane, 1 in XZ and any other value in YZ, before
    // orientation_ is applied. The unrotated point is kept for InitParticleDirection.
    circle_point_ = axis_type_ == 2 ? Vec3(u, v, 0) : axis_type_ == 1 ? Vec3(u, 0, v) : Vec3(0, u, v);
    p->position = relative_position_ + orientation_ * circle_point_;
}

// With auto direction, particles leave straight outwards from the centre, without the random cone.
// The point is divided by its length so that the velocity step starts from a unit vector; when
// both radii are zero there is no outward direction and the shared behaviour applies.
void ParticleCircleEmitter::InitParticleDirection(Particle* p) {
    const float length = glm::length(circle_point_);
    if (!auto_direction_ || !(length > 0)) {
        ParticleEmitter::InitParticleDirection(p);
        return;
    }
    p->direction = orientation_ * (circle_point_ / length);
}

void ParticleCircleEmitter::CopyAttributesTo(ParticleEmitter* other) const {
    ParticleEmitter::CopyAttributesTo(other);
    auto* c = static_cast<ParticleCircleEmitter*>(other);
    c->SetRandom(random_);
    c->SetStep(step_);
    c->SetRadius(x_radius_, z_radius_);
    c->SetNormal(normal_);
    // This is the running angle, so the copy continues the stepping from where the source stands.
    c->SetAngle(angle_deg_);
    c->SetAutoDirection(auto_direction_);
    c->SetAxisType(axis_type_);
}

struct CircleKeys {
    using C = ParticleCircleEmitter;
    // circle_radius sets both radii at once, and each single-radius key keeps the other one, so
    // the last key read wins.
    static const KeyTable<C>& table() {
        static const KeyTable<C> keys{
            {"circle_random", [](C& c, const char* t) { c.random_ = ParticleHelper::ParseBool(t); },
             [](const C& c) { return ParticleHelper::ToString(c.random_); }, [](const C& c) { return c.random_; }},
            {"circle_step", [](C& c, const char* t) { c.step_ = ParticleHelper::ParseFloat(t); },
             [](const C& c) { return ParticleHelper::ToString(c.step_); },
             [](const C& c) { return ParticleHelper::IsEqual(c.step_, 10.f); }},
            {"circle_angle", [](C& c, const char* t) { c.angle_deg_ = ParticleHelper::ParseFloat(t); },
             [](const C& c) { return ParticleHelper::ToString(c.angle_deg_); },
             [](const C& c) { return ParticleHelper::IsEqual(c.angle_deg_, 0.f); }},
            {"circle_normal",
             [](C& c, const char* t) {
                 Vec3 v(0, 1, 0);
                 ParticleHelper::ParseVec3(t, v);
                 c.SetNormal(v);
             },
             [](const C& c) { return ParticleHelper::ToString(c.normal_); },
             [](const C& c) { return ParticleHelper::IsEqual(c.normal_, Vec3(0, 1, 0)); }},
            {"circle_x_radius", [](C& c, const char* t) { c.SetRadius(ParticleHelper::ParseFloat(t), c.z_radius_); },
             [](const C& c) { return ParticleHelper::ToString(c.x_radius_); },
             [](const C& c) { return ParticleHelper::IsEqual(c.x_radius_, 32.f); }},
            {"circle_z_radius", [](C& c, const char* t) { c.SetRadius(c.x_radius_, ParticleHelper::ParseFloat(t)); },
             [](const C& c) { return ParticleHelper::ToString(c.z_radius_); },
             [](const C& c) { return ParticleHelper::IsEqual(c.z_radius_, 32.f); }},
            {"circle_radius",
             [](C& c, const char* t) {
                 const float r = ParticleHelper::ParseFloat(t);
                 c.SetRadius(r, r);
             },
             nullptr, nullptr},
            {"circle_auto_dir", [](C& c, const char* t) { c.auto_direction_ = ParticleHelper::ParseBool(t); },
             [](const C& c) { return ParticleHelper::ToString(c.auto_direction_); },
             [](const C& c) { return !c.auto_direction_; }},
            {"axis_type", [](C& c, const char* t) { c.axis_type_ = ParticleHelper::ParseInt(t); },
             [](const C& c) { return ParticleHelper::ToString(c.axis_type_); },
             [](const C& c) { return c.axis_type_ == 2; }},
        };
        return keys;
    }
};

bool ParticleCircleEmitter::SetKindAttribute(unsigned key, const char* value) {
    return CircleKeys::table().Set(*this, key, value);
}
bool ParticleCircleEmitter::GetKindAttribute(const char* name, char* out, size_t size) const {
    return CircleKeys::table().Get(*this, name, out, size);
}
void ParticleCircleEmitter::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    CircleKeys::table().Save(*this, doc, element);
}

// ---- Line ----

void ParticleLineEmitter::SetLine(const Vec3& start, const Vec3& vector) {
    // Keeps the end point and unit vector in step with the line and restarts the stepping at the
    // start. A zero vector gives a zero unit_, so stepped particles then stay at the start point.
    start_ = start;
    line_ = vector;
    end_ = start + vector;
    unit_ = ParticleHelper::Normalise(vector, Vec3(0));
    current_ = start;
}

void ParticleLineEmitter::InitParticlePos(Particle* p) {
    if (randomized_) {
        p->position = relative_position_ + start_ + line_ * ParticleHelper::UnitRandom();
        return;
    }
    // Steps before placing: on a line of length 1 with increment 0.5 the particles land at 0.5 and
    // 1, then at 0.5 again.
    current_ += unit_ * increment_;
    p->position = relative_position_ + current_;
    const Vec3 offset = current_ - end_;
    // Returns to the start once the point is on the end or past it; the dot product with unit_
    // turns positive beyond the end. On a line of length 1.2 with increment 0.5 the last point is
    // 1.5, so a particle can land past the end by less than one step.
    if (glm::dot(offset, offset) < 0.000001f || glm::dot(offset, unit_) > 0) current_ = start_;
}

void ParticleLineEmitter::CopyAttributesTo(ParticleEmitter* other) const {
    ParticleEmitter::CopyAttributesTo(other);
    auto* l = static_cast<ParticleLineEmitter*>(other);
    // Goes through SetLine so the derived fields are rebuilt; the copy therefore begins stepping
    // at the start, wherever the source has got to.
    l->SetLine(start_, line_);
    l->SetRandomized(randomized_);
    l->SetIncrement(increment_);
}

struct LineKeys {
    using L = ParticleLineEmitter;
    // Both point keys go through SetLine with the other value unchanged, so end_ and unit_ cannot
    // fall out of step with the script, whichever key comes first.
    static const KeyTable<L>& table() {
        static const KeyTable<L> keys{
            {"start_point",
             [](L& l, const char* t) {
                 Vec3 v(0);
                 ParticleHelper::ParseVec3(t, v);
                 l.SetLine(v, l.line_);
             },
             [](const L& l) { return ParticleHelper::ToString(l.start_); }, nullptr},
            {"line_direction",
             [](L& l, const char* t) {
                 Vec3 v(0);
                 ParticleHelper::ParseVec3(t, v);
                 l.SetLine(l.start_, v);
             },
             [](const L& l) { return ParticleHelper::ToString(l.line_); }, nullptr},
            {"is_randomized", [](L& l, const char* t) { l.randomized_ = ParticleHelper::ParseBool(t); },
             [](const L& l) { return ParticleHelper::ToString(l.randomized_); }, [](const L& l) { return l.randomized_; }},
            {"increment", [](L& l, const char* t) { l.increment_ = ParticleHelper::ParseFloat(t); },
             [](const L& l) { return ParticleHelper::ToString(l.increment_); },
             [](const L& l) { return ParticleHelper::IsEqual(l.increment_, 0.5f); }},
        };
        return keys;
    }
};

bool ParticleLineEmitter::SetKindAttribute(unsigned key, const char* value) {
    return LineKeys::table().Set(*this, key, value);
}
bool ParticleLineEmitter::GetKindAttribute(const char* name, char* out, size_t size) const {
    return LineKeys::table().Get(*this, name, out, size);
}
void ParticleLineEmitter::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    LineKeys::table().Save(*this, doc, element);
}

// ---- Position ----

void ParticlePositionEmitter::InitParticlePos(Particle* p) {
    if (points_.empty()) return;   // the particle keeps its previous position
    size_t index;
    if (random_) {
        index = static_cast<size_t>(ParticleHelper::UnitRandom() * static_cast<float>(points_.size()));
        // Guards against a random value of 1 or rounding up to the size: with 4 points, 0.6 gives
        // index 2, and 1.0 would give 4, which is brought back to 3.
        if (index >= points_.size()) index = points_.size() - 1;
    } else {
        // Checked before use, so the cursor both wraps after the last point and stays valid if the
        // list has become shorter.
        if (cursor_ >= points_.size()) cursor_ = 0;
        index = cursor_++;
    }
    p->position = relative_position_ + points_[index];
}

void ParticlePositionEmitter::CopyAttributesTo(ParticleEmitter* other) const {
    ParticleEmitter::CopyAttributesTo(other);
    auto* e = static_cast<ParticlePositionEmitter*>(other);
    e->SetPoints(points_);
    e->SetRandom(random_);
}

// "position" appends, so repeated elements build the list one point at a time, while
// "position_list" replaces it. As kind keys are asked first, "position" never reaches the shared
// relative position through SetAttribute.
bool ParticlePositionEmitter::SetKindAttribute(unsigned key, const char* value) {
    static const uint32_t kPosition = hashString("position", 0), kList = hashString("position_list", 0),
                          kRandom = hashString("pos_random", 0);
    if (key == kPosition) {
        Vec3 v(0);
        ParticleHelper::ParseVec3(value, v);
        points_.push_back(v);
    } else if (key == kList) {
        points_.clear();
        // The old cursor belongs to the list just cleared, so in-order emission starts again at
        // the first new point.
        cursor_ = 0;
        ForEachSegment(value, [this](const char* segment) {
            Vec3 v(0);
            ParticleHelper::ParseVec3(segment, v);
            points_.push_back(v);
        });
    } else if (key == kRandom) {
        random_ = ParticleHelper::ParseBool(value);
    } else {
        return false;
    }
    return true;
}

bool ParticlePositionEmitter::GetKindAttribute(const char* name, char* out, size_t size) const {
    const uint32_t key = hashString(name, 0);
    if (key == hashString("pos_random", 0)) {
        CopyText(ParticleHelper::ToString(random_).c_str(), out, size);
        return true;
    }
    if (key == hashString("position_list", 0)) {
        std::string text;
        // Every point is followed by a bar, the last one too; an empty list gives empty text.
        for (const Vec3& p : points_) text += std::string(ParticleHelper::ToString(p).c_str()) + "|";
        CopyText(text.c_str(), out, size);
        return true;
    }
    return false;
}

// Writes one element per point in list order, which reading rebuilds by appending, so the order
// used for non-random emission is kept.
void ParticlePositionEmitter::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    if (!random_) AddTextElement(doc, element, "pos_random", "false");
    for (const Vec3& p : points_) AddTextElement(doc, element, "position", ParticleHelper::ToString(p).c_str());
}

// ---- Sphere ----

void ParticleSphereEmitter::InitParticlePos(Particle* p) {
    Vec3 v(ParticleHelper::SymmetricRandom(), ParticleHelper::SymmetricRandom(), ParticleHelper::SymmetricRandom());
    const float length = glm::length(v);
    // Scaling a random vector to unit length puts it on the sphere; the rare zero vector becomes
    // straight up to avoid dividing by zero. surface_ is kept as the outward direction for
    // InitParticleDirection.
    surface_ = length > 0 ? v / length : Vec3(0, 1, 0);
    p->position = relative_position_ + surface_ * radius_;
}

// With auto direction the deviation is taken around the outward normal instead of direction_, and
// the attribute's full angle is passed on rather than the random fraction that GenerateAngle
// makes.
void ParticleSphereEmitter::InitParticleDirection(Particle* p) {
    if (!auto_direction_) {
        ParticleEmitter::InitParticleDirection(p);
        return;
    }
    const float angle = AttributeCalculate(angle_, CyclePhase(), kDefaultAngle);
    p->direction = ParticleHelper::RandomDeviant(angle, up_, surface_);
}

void ParticleSphereEmitter::CopyAttributesTo(ParticleEmitter* other) const {
    ParticleEmitter::CopyAttributesTo(other);
    auto* s = static_cast<ParticleSphereEmitter*>(other);
    s->SetRadius(radius_);
    s->SetAutoDirection(auto_direction_);
}

struct SphereKeys {
    using S = ParticleSphereEmitter;
    // Scripts must spell the keys exactly as here, sphere_aotu_dir included; a changed spelling
    // would no longer match scripts already saved.
    static const KeyTable<S>& table() {
        static const KeyTable<S> keys{
            {"sphere_radius", [](S& s, const char* t) { s.radius_ = ParticleHelper::ParseFloat(t); },
             [](const S& s) { return ParticleHelper::ToString(s.radius_); },
             [](const S& s) { return ParticleHelper::IsEqual(s.radius_, 64.f); }},
            {"sphere_aotu_dir", [](S& s, const char* t) { s.auto_direction_ = ParticleHelper::ParseBool(t); },
             [](const S& s) { return ParticleHelper::ToString(s.auto_direction_); },
             [](const S& s) { return !s.auto_direction_; }},
        };
        return keys;
    }
};

bool ParticleSphereEmitter::SetKindAttribute(unsigned key, const char* value) {
    return SphereKeys::table().Set(*this, key, value);
}
bool ParticleSphereEmitter::GetKindAttribute(const char* name, char* out, size_t size) const {
    return SphereKeys::table().Get(*this, name, out, size);
}
void ParticleSphereEmitter::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    SphereKeys::table().Save(*this, doc, element);
}

}  // namespace gx
