/*
 * Changes live particles frame by frame (colour, force, random drift, rotation, size, texture
 * frame, path, bounce, swirl, suction) and reads and writes the settings of these effects as
 * script attributes. ParticleAffector::ProcessParticles runs a clock that wraps at the system's
 * cycle time; inside the affect window it calls PreAffector once, then EffectParticle for each
 * active particle that passes IsFitParticle. Text settings enter through SetAttribute, which tries
 * the kind's own keys, the shared keys and then the dynamic attribute slots. An affector owns the
 * attributes in its slots, so assignments go through replace and copies are clones.
 * CopyAttributesTo casts its target unchecked, so both affectors must be of the same kind.
 */
#include "particle_system/particle_affector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "particle_system/dynamic_attribute.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// Leaves the element out when the attribute is fixed at the fallback. The fallback must therefore
// equal the default that EffectParticle uses for the same slot, or a saved and reloaded effect
// would behave differently.
void saveDyn(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element, const char* key, const DynamicAttribute* a,
             float fallback) {
    if (!IsFixedValue(a, fallback)) AddDynElement(doc, element, key, a);
}

// An unset attribute is reported as a fixed value at the fallback, so the caller sees the value
// that is in effect. The result is true in both cases, which lets the getters return it directly
// for a key they have matched.
bool getDyn(const DynamicAttribute* a, float fallback, char* out, size_t size) {
    if (a) {
        a->WriteInline(out, size);
    } else {
        CopyText((std::string("fixed:") + PH::ToString(fallback).c_str()).c_str(), out, size);
    }
    return true;
}

// The start vector is a private copy that the parse writes over, so whatever the parse does not
// write keeps its starting value. The setters pass the current value, or a chosen default, for
// this reason.
Vec3 parseOver(const char* text, Vec3 start) {
    PH::ParseVec3(text, start);
    return start;
}

// Normalises v in place and returns its length; a vector too short to normalise is left as is.
float normalise(Vec3& v) {
    const float length = glm::length(v);
    // The limit keeps the division away from zero. Callers get the length from before the scaling:
    // the elasticity squares it and the suction compares it with its capture distance.
    if (length > 1e-37f) v /= length;
    return length;
}

// Keys reach the setters already hashed, so the name is hashed with the same seed, 0, before the
// comparison. Getters receive the plain name and hash it the same way first.
bool sameKey(unsigned key, const char* name) { return key == hashString(name, 0); }

}  // namespace

// ---- base ----

ParticleAffector::ParticleAffector(ParticleTechnique* parent, const char* type, uint64_t weight)
    : type_(type), parent_(parent), weight_(weight) {}

// Puts an attribute into a slot that owns it and frees the one it held. Storing the pointer the
// slot already holds must do nothing, since otherwise the attribute would be freed and then kept.
void ParticleAffector::replace(DynamicAttribute*& slot, DynamicAttribute* a) {
    if (slot == a) return;
    if (slot) {
        // Attributes go back to the data manager while it exists; a plain delete serves when there
        // is no manager.
        if (ParticleDataManager* manager = ParticleDataManager::getInstance()) {
            manager->FreeDynamicAttribute(slot);
        } else {
            delete slot;
        }
    }
    slot = a;
}

// Falls back to the default cycle when the affector has no technique or the technique has no
// system, so callers need no null check of their own.
float ParticleAffector::SystemCycleTime() const {
    MyParticleSystem* system = parent_ ? parent_->GetParentSystem() : nullptr;
    return system ? system->GetCycleTotalTime() : MyParticleSystem::DEFAULT_CYCLETIME;
}

// An empty name names no emitter (and an empty element would not read back).
void ParticleAffector::AddEmitterToExclude(const char* name) {
    if (!name || !*name) return;
    // A name is kept once, however often it is added; a repeated exclude_emitter element therefore
    // changes nothing.
    for (const Name& n : exclude_) {
        if (n == name) return;
    }
    exclude_.emplace_back(name);
}

// The matching names are moved out and erased in one pass; a name that is not in the list leaves
// it unchanged.
void ParticleAffector::RemoveEmitterToExclude(const char* name) {
    exclude_.erase(std::remove_if(exclude_.begin(), exclude_.end(), [&](const Name& n) { return n == name; }),
                   exclude_.end());
}

// Clamped to 0 and to the current end, so the window cannot turn inside out. The order of calls
// matters: to move a window from 0..0.5 to 0.8..0.9 the end must be set first, because a start of
// 0.8 would be cut to 0.5.
void ParticleAffector::SetStartTime(float f) { affect_start_ = std::min(std::max(f, 0.f), affect_end_); }

// The mirror case of SetStartTime: clamped to 1 and to the current start. To move a window from
// 0.5..1 down to 0.1..0.2 the start must be set first, or the end stays at 0.5.
void ParticleAffector::SetEndTime(float f) { affect_end_ = std::max(std::min(f, 1.f), affect_start_); }

// Decides for one particle whether this affector may touch it. The exclusion goes by the name of
// the emitter that made the particle, so a particle without an emitter is not excluded; a particle
// whose life has run out is refused.
bool ParticleAffector::IsFitParticle(Particle* p) const {
    if (!enabled_) return false;
    if (!exclude_.empty() && p->emitter) {
        for (const Name& n : exclude_) {
            if (n == p->emitter->GetName()) return false;
        }
    }
    return p->time_to_live > 0;
}

// The clock runs modulo the effect cycle; a cycle of (almost) zero length keeps it at 0, so the
// window [start, end] x 0 always holds and nothing is divided by zero.
void ParticleAffector::ProcessParticles(float dt) {
    // A disabled affector returns before the clock is advanced, so its time stands still and goes
    // on from the same point when it is enabled again.
    if (!parent_ || !enabled_) return;
    const float cycle = SystemCycleTime();
    if (cycle < 0.00001f) {
        time_ = 0;
    } else {
        // The clock advances outside the window too, since that is how it gets into the window.
        // With a cycle of 2, a time of 1.9 and a step of 0.3 give 2.2, and taking off one whole
        // cycle leaves 0.2.
        time_ += dt;
        time_ -= std::trunc(time_ / cycle) * cycle;
    }
    // The window is stored as fractions of the cycle and both ends count as inside. With a cycle
    // of 2, a window of 0.25..0.5 is active from 0.5 to 1.0 seconds.
    if (time_ < affect_start_ * cycle || time_ > affect_end_ * cycle) return;
    // Runs once per active frame, before the first particle, so a kind can prepare values that its
    // EffectParticle calls share.
    PreAffector(dt);
    // The list is walked in place, so EffectParticle must not add or remove particles. An affector
    // that wants a particle gone ends its life instead, as the suction does.
    for (Particle* p : parent_->GetActiveList()) {
        if (IsFitParticle(p)) EffectParticle(p, dt);
    }
}

// Copies the shared settings; the overrides call this first and then add their own. The window is
// assigned directly, because the setters would clamp each end against the old window of the
// target. The clock, type, parent and weight of the target stay as they are.
void ParticleAffector::CopyAttributesTo(ParticleAffector* other) const {
    other->name_ = name_;
    other->exclude_ = exclude_;
    other->affect_start_ = affect_start_;
    other->affect_end_ = affect_end_;
    other->enabled_ = enabled_;
}

// Takes ownership of the attribute only when it returns true. For a key without a slot nothing is
// stored and the attribute remains the caller's to free.
bool ParticleAffector::SetDynAttrib(unsigned key, DynamicAttribute* attribute) {
    DynamicAttribute** slot = DynSlot(key);
    if (!slot) return false;
    replace(*slot, attribute);
    return true;
}

namespace {

// The keys that all kinds share. An entry holds the key, the setter from text, the getter to text
// and a test for the default value, which spares SaveScript from writing a value that need not be
// stored.
const KeyTable<ParticleAffector>& baseKeys() {
    using A = ParticleAffector;
    // Built on the first call and shared by all affectors afterwards, which is why the functions
    // take the affector as an argument instead of capturing it.
    static const KeyTable<A> keys{
        {"name", [](A& a, const char* t) { a.SetName(t); }, [](const A& a) { return ValueText(a.GetName()); }, nullptr},
        {"affect_start", [](A& a, const char* t) { a.SetStartTime(PH::ParseFloat(t)); },
         [](const A& a) { return PH::ToString(a.GetStartTime()); },
         [](const A& a) { return PH::IsEqual(a.GetStartTime(), 0.f); }},
        {"affect_end", [](A& a, const char* t) { a.SetEndTime(PH::ParseFloat(t)); },
         [](const A& a) { return PH::ToString(a.GetEndTime()); },
         [](const A& a) { return PH::IsEqual(a.GetEndTime(), 1.f); }},
        {"affect_enable", [](A& a, const char* t) { a.SetEnable(PH::ParseBool(t)); },
         [](const A& a) { return PH::ToString(a.IsEnabled()); }, [](const A&) { return true; }},
        {"exclude_emitter", [](A& a, const char* t) { a.AddEmitterToExclude(t); }, nullptr, nullptr},
        {"exclude_list",
         [](A& a, const char* t) {
             // The names are collected first and handed over together, so the list is set as a
             // whole, whereas exclude_emitter adds a single name to what is there.
             std::vector<ParticleAffector::Name> names;
             ForEachSegment(t, [&](const char* s) { names.emplace_back(s); });
             a.SetEmittersToExclude(names);
         },
         [](const A& a) {
             std::string text;
             for (const auto& n : a.GetExcludeList()) text += std::string(n.c_str()) + "|";
             return ValueText(text.c_str());
         },
         [](const A&) { return true; }},   // written as exclude_emitter elements
    };
    return keys;
}

}  // namespace

// The kind comes first, so it can intercept a key before the general handling. The rotation relies
// on this to refresh its cached speed, which a plain store into a slot would miss. False means
// that nobody knew the key.
bool ParticleAffector::SetAttribute(unsigned key, const char* value) {
    if (SetKindAttribute(key, value)) return true;
    if (baseKeys().Set(*this, key, value)) return true;
    // The slot is looked up before the value is parsed, so that no attribute is created for an
    // unknown key.
    if (DynamicAttribute** slot = DynSlot(key)) {
        SetDynAttrib(key, ParseDynamicAttribute(value));
        (void)slot;
        return true;
    }
    return false;
}

bool ParticleAffector::GetAttribute(const char* name, char* out, size_t size) const {
    return GetKindAttribute(name, out, size) || baseKeys().Get(*this, name, out, size);
}

// Shared settings come first, then one exclude_emitter element per name, then the settings of the
// kind.
void ParticleAffector::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    baseKeys().Save(*this, doc, element);
    for (const Name& n : exclude_) AddTextElement(doc, element, "exclude_emitter", n.c_str());
    SaveKind(doc, element);
}

// ---- Colour ----

void ParticleColourAffector::EffectParticle(Particle* p, float) {
    // The colour track is keyed by age fraction, 0 at birth and 1 at death. With entries at 0 and
    // 0.5, an age of 0.25 lies between them and gives t = 0.25 / 0.5 = 0.5, an even mix of the two
    // colours.
    const float a = p->AgeFraction();
    auto next = colours_.upper_bound(a);   // first entry whose time > a
    auto entry = next == colours_.begin() ? next : std::prev(next);
    auto after = std::next(entry);
    // With no later entry there is nothing to blend towards: from the last entry on, the particle
    // keeps that colour until it dies.
    if (after == colours_.end()) {
        p->colour = entry->second;
        return;
    }
    const float span = after->first - entry->first;
    const float t = span != 0 ? (a - entry->first) / span : 0.f;
    const Color4F& c0 = entry->second;
    const Color4F& c1 = after->second;
    p->colour = Color4F(c0.r + (c1.r - c0.r) * t, c0.g + (c1.g - c0.g) * t, c0.b + (c1.b - c0.b) * t,
                        c0.a + (c1.a - c0.a) * t);
}

// Takes one entry of the form time, blank, colour. Text that is null or has no blank is dropped
// without adding an entry.
void ParticleColourAffector::AddColourText(const char* text) {
    const char* blank = text ? std::strchr(text, ' ') : nullptr;
    if (!blank) return;
    // Opaque white is the starting value that the parse writes over.
    Color4F colour(1, 1, 1, 1);
    PH::ParseColor(blank + 1, colour);
    AddColour(PH::ParseFloat(text), colour);
}

void ParticleColourAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    static_cast<ParticleColourAffector*>(other)->colours_ = colours_;
}

bool ParticleColourAffector::SetKindAttribute(unsigned key, const char* value) {
    if (sameKey(key, "time_colour")) {
        AddColourText(value);
    } else if (sameKey(key, "time_colour_list")) {
        // The list form replaces the whole track, while time_colour adds to it. Without the clear,
        // setting a list twice would mix the old entries with the new.
        colours_.clear();
        ForEachSegment(value, [this](const char* s) { AddColourText(s); });
    } else {
        return false;
    }
    return true;
}

// Only the list key can be read back. The text uses the same form that the setter takes: time,
// blank, colour, and a bar after each entry.
bool ParticleColourAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    if (!sameKey(hashString(name, 0), "time_colour_list")) return false;
    std::string text;
    for (const auto& [time, colour] : colours_) {
        text += std::string(PH::ToString(time).c_str()) + " " + PH::ToString(colour).c_str() + "|";
    }
    CopyText(text.c_str(), out, size);
    return true;
}

// Saves one time_colour element per entry, which SetKindAttribute adds back one at a time.
void ParticleColourAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    for (const auto& [time, colour] : colours_) {
        const std::string text = std::string(PH::ToString(time).c_str()) + " " + PH::ToString(colour).c_str();
        AddTextElement(doc, element, "time_colour", text.c_str());
    }
}

// ---- LinearForce ----

void ParticleLinearForceAffector::SetForceVector(const Vec3& v) { force_vector_ = PH::Normalise(v, Vec3(0)); }

void ParticleLinearForceAffector::EffectParticle(Particle* p, float dt) {
    // The stored vector is only a direction, as SetForceVector normalises it; the strength comes
    // from the attribute at the particle's present age, 100 by default.
    const Vec3 f = force_vector_ * AttributeCalculate(dyn_force_, p->AgeFraction(), 100.f);
    // Mode 1 treats the force as an acceleration, and the step is cut to the life that is left.
    // Other modes average the velocity with the force and ignore dt, so their effect depends on
    // the frame rate. For a velocity of (0,10,0), a force of (0,-100,0) and dt 0.02, mode 1 gives
    // (0,8,0) and averaging gives (0,-45,0).
    if (force_application_ == 1) {
        p->direction += f * std::min(dt, p->time_to_live);
    } else {
        p->direction = (p->direction + f) * 0.5f;
    }
}

void ParticleLinearForceAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleLinearForceAffector*>(other);
    o->SetForceVector(force_vector_);
    o->SetForceApplication(force_application_);
    // A clone is needed because both affectors free what their slots hold; a shared pointer would
    // be freed twice.
    o->SetDynForce(CloneDynamicAttribute(dyn_force_));
}

// Holds the script keys of the linear force. The key strings are part of the file format and are
// matched exactly as spelled, so changing one stops existing scripts from setting that field.
struct LinearForceKeys {
    using L = ParticleLinearForceAffector;
    static const KeyTable<L>& table() {
        static const KeyTable<L> keys{
            {"force_vector", [](L& l, const char* t) { l.SetForceVector(parseOver(t, l.force_vector_)); },
             [](const L& l) { return PH::ToString(l.force_vector_); },
             [](const L& l) { return PH::IsEqual(l.force_vector_, Vec3(0, -1, 0)); }},
            {"froce_app", [](L& l, const char* t) { l.force_application_ = PH::ParseInt(t); },
             [](const L& l) { return PH::ToString(l.force_application_); },
             [](const L& l) { return l.force_application_ == 1; }},
        };
        return keys;
    }
};

// Only tells where the attribute lives; the base class does the parsing, storing and freeing
// through this address.
DynamicAttribute** ParticleLinearForceAffector::DynSlot(unsigned key) {
    return sameKey(key, "dyn_force") ? &dyn_force_ : nullptr;
}
bool ParticleLinearForceAffector::SetKindAttribute(unsigned key, const char* value) {
    return LinearForceKeys::table().Set(*this, key, value);
}
bool ParticleLinearForceAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    // The attribute is not in the key table, so it is answered here, with the same default of 100
    // as in EffectParticle and SaveKind. The three must change together.
    if (sameKey(hashString(name, 0), "dyn_force")) return getDyn(dyn_force_, 100.f, out, size);
    return LinearForceKeys::table().Get(*this, name, out, size);
}
void ParticleLinearForceAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    LinearForceKeys::table().Save(*this, doc, element);
    saveDyn(doc, element, "dyn_force", dyn_force_, 100.f);
}

// ---- Randomiser ----

void ParticleRandomiserAffector::EffectParticle(Particle* p, float dt) {
    // The deviation is a share of the technique's default particle size, drawn anew for each axis
    // and call. With a deviation of 1, a default width of 100 and dt 0.02, x changes by at most 2
    // either way.
    const Vec3 d = Vec3(PH::RangeRandom(-max_deviation_.x, max_deviation_.x) * parent_->GetDefaultWidth(),
                        PH::RangeRandom(-max_deviation_.y, max_deviation_.y) * parent_->GetDefaultHeight(),
                        PH::RangeRandom(-max_deviation_.z, max_deviation_.z) * parent_->GetDefaultDepth()) *
                   dt;
    // The same random offset either bends the velocity, and so builds up over the particle's life,
    // or shifts the position once and leaves the velocity alone.
    if (random_direction_) {
        p->direction += d;
    } else {
        p->position += d;
    }
}

void ParticleRandomiserAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleRandomiserAffector*>(other);
    o->random_direction_ = random_direction_;
    o->max_deviation_ = max_deviation_;
}

struct RandomiserKeys {
    using R = ParticleRandomiserAffector;
    // The single axis keys have a setter only: they change one component of max_deviation, and the
    // full vector is the form that is read back.
    static const KeyTable<R>& table() {
        static const KeyTable<R> keys{
            {"is_random_direction", [](R& r, const char* t) { r.random_direction_ = PH::ParseBool(t); },
             [](const R& r) { return PH::ToString(r.random_direction_); }, [](const R& r) { return r.random_direction_; }},
            {"max_deviation", [](R& r, const char* t) { r.max_deviation_ = parseOver(t, r.max_deviation_); },
             [](const R& r) { return PH::ToString(r.max_deviation_); },
             [](const R& r) { return PH::IsEqual(r.max_deviation_, Vec3(1, 1, 1)); }},
            {"max_deviation_x", [](R& r, const char* t) { r.max_deviation_.x = PH::ParseFloat(t); }, nullptr, nullptr},
            {"max_deviation_y", [](R& r, const char* t) { r.max_deviation_.y = PH::ParseFloat(t); }, nullptr, nullptr},
            {"max_deviation_z", [](R& r, const char* t) { r.max_deviation_.z = PH::ParseFloat(t); }, nullptr, nullptr},
        };
        return keys;
    }
};

bool ParticleRandomiserAffector::SetKindAttribute(unsigned key, const char* value) {
    return RandomiserKeys::table().Set(*this, key, value);
}
bool ParticleRandomiserAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    return RandomiserKeys::table().Get(*this, name, out, size);
}
void ParticleRandomiserAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    RandomiserKeys::table().Save(*this, doc, element);
}

// ---- Rotation ----

void ParticleRotationAffector::SetRotSpeed(DynamicAttribute* a) {
    replace(rot_speed_, a);
    // An attribute that is not a curve is sampled once, here, and all particles share that speed.
    // Assigning rot_speed_ without this step would leave the old speed in use. A null attribute
    // and a curve both store 0; the curve is read per particle instead.
    fixed_speed_ = a && a->GetType() != DAT_CURVED ? a->GetValue(0) : 0.f;
}

// Sets the first angle, in degrees; EffectParticle only adds to it from then on.
void ParticleRotationAffector::InitParticle(Particle* p) {
    p->rotation = AttributeCalculate(rot_start_angle_, p->AgeFraction(), 0.f);
}

void ParticleRotationAffector::EffectParticle(Particle* p, float dt) {
    // Only a curve depends on the age and has to be evaluated for each particle; otherwise the
    // value cached by SetRotSpeed is used.
    const bool curve = rot_speed_ && rot_speed_->GetType() == DAT_CURVED;
    p->rotation += (curve ? rot_speed_->GetValue(p->AgeFraction()) : fixed_speed_) * dt;
    // Brings the angle back after a full turn: 350 degrees plus a step of 20 gives 370, stored as
    // 10.
    if (p->rotation > 360.f) p->rotation -= 360.f;
}

void ParticleRotationAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleRotationAffector*>(other);
    o->SetRotSpeed(CloneDynamicAttribute(rot_speed_));
    o->SetRotStartAngle(CloneDynamicAttribute(rot_start_angle_));
}

// Replaces the slot lookup of the base class so that a new speed passes through SetRotSpeed, which
// keeps fixed_speed_ in step with the attribute. As in the base, ownership is taken only when the
// result is true.
bool ParticleRotationAffector::SetDynAttrib(unsigned key, DynamicAttribute* attribute) {
    if (sameKey(key, "rot_speed")) {
        SetRotSpeed(attribute);
    } else if (sameKey(key, "rot_start_angle")) {
        SetRotStartAngle(attribute);
    } else {
        return false;
    }
    return true;
}

bool ParticleRotationAffector::SetKindAttribute(unsigned key, const char* value) {
    // The key is checked before parsing, because an attribute parsed for a foreign key would be
    // refused by SetDynAttrib and left without an owner.
    if (!sameKey(key, "rot_speed") && !sameKey(key, "rot_start_angle")) return false;
    return SetDynAttrib(key, ParseDynamicAttribute(value));
}
bool ParticleRotationAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    const uint32_t key = hashString(name, 0);
    if (sameKey(key, "rot_speed")) return getDyn(rot_speed_, 0.f, out, size);
    if (sameKey(key, "rot_start_angle")) return getDyn(rot_start_angle_, 0.f, out, size);
    return false;
}
void ParticleRotationAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    saveDyn(doc, element, "rot_speed", rot_speed_, 0.f);
    saveDyn(doc, element, "rot_start_angle", rot_start_angle_, 0.f);
}

// ---- Scale ----

void ParticleScaleAffector::EffectParticle(Particle* p, float dt) {
    // Growth is cut to the remaining life, so the last step does not count time the particle no
    // longer lives.
    const float s = std::min(dt, p->time_to_live);
    const float a = p->AgeFraction();
    // The attribute is either the size itself, in fixed mode, or a rate of growth per second. A
    // width of 10 with a value of 64 and a step of 0.5 becomes 64 in fixed mode and 10 + 32 = 42
    // otherwise.
    auto apply = [&](float& dimension, DynamicAttribute* attribute) {
        const float v = AttributeCalculate(attribute, a, 64.f);
        dimension = fixed_ ? v : dimension + v * s;
    };
    if (xyz_scale_) {
        // A missing overall attribute still scales, at the default of 64, whereas in the branch
        // below an axis without an attribute is left alone. The attribute is evaluated separately
        // for each dimension.
        apply(p->width, dyn_xyz_);
        apply(p->height, dyn_xyz_);
        apply(p->depth, dyn_xyz_);
    } else {
        if (dyn_x_) apply(p->width, dyn_x_);
        if (dyn_y_) apply(p->height, dyn_y_);
        if (dyn_z_) apply(p->depth, dyn_z_);
    }
    // A negative rate shrinks the particle; the size stops at zero instead of turning negative.
    p->width = std::max(p->width, 0.f);
    p->height = std::max(p->height, 0.f);
    p->depth = std::max(p->depth, 0.f);
}

void ParticleScaleAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleScaleAffector*>(other);
    o->xyz_scale_ = xyz_scale_;
    o->fixed_ = fixed_;
    replace(o->dyn_x_, CloneDynamicAttribute(dyn_x_));
    replace(o->dyn_y_, CloneDynamicAttribute(dyn_y_));
    replace(o->dyn_z_, CloneDynamicAttribute(dyn_z_));
    // The overall attribute is copied only while it is in use; otherwise the target's slot is
    // emptied, so nothing from its earlier settings stays behind.
    replace(o->dyn_xyz_, xyz_scale_ ? CloneDynamicAttribute(dyn_xyz_) : nullptr);
}

// The axis flags of the format are whether the axis attribute is set.
DynamicAttribute** ParticleScaleAffector::DynSlot(unsigned key) {
    if (sameKey(key, "scale_x")) return &dyn_x_;
    if (sameKey(key, "scale_y")) return &dyn_y_;
    if (sameKey(key, "scale_z")) return &dyn_z_;
    if (sameKey(key, "scale_xyz")) return &dyn_xyz_;
    return nullptr;
}

struct ScaleKeys {
    using S = ParticleScaleAffector;
    static const KeyTable<S>& table() {
        static const KeyTable<S> keys{
            {"is_all_scale", [](S& s, const char* t) { s.xyz_scale_ = PH::ParseBool(t); },
             [](const S& s) { return PH::ToString(s.xyz_scale_); }, [](const S& s) { return s.xyz_scale_; }},
            {"scale_fixed", [](S& s, const char* t) { s.fixed_ = PH::ParseBool(t); },
             [](const S& s) { return PH::ToString(s.fixed_); }, [](const S& s) { return !s.fixed_; }},
        };
        return keys;
    }
};

bool ParticleScaleAffector::SetKindAttribute(unsigned key, const char* value) {
    return ScaleKeys::table().Set(*this, key, value);
}
bool ParticleScaleAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    const uint32_t key = hashString(name, 0);
    // The cast is needed only because DynSlot is not const; the slot is read here and not changed.
    if (DynamicAttribute** slot = const_cast<ParticleScaleAffector*>(this)->DynSlot(key)) {
        return getDyn(*slot, 64.f, out, size);
    }
    return ScaleKeys::table().Get(*this, name, out, size);
}
void ParticleScaleAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    ScaleKeys::table().Save(*this, doc, element);
    // Only the attributes of the active mode are saved: in overall mode the axis attributes are
    // left out, and the other way round.
    if (xyz_scale_) {
        saveDyn(doc, element, "scale_xyz", dyn_xyz_, 64.f);
        return;
    }
    // An enabled axis is written even at the default: being set is what enables it.
    if (dyn_x_) AddDynElement(doc, element, "scale_x", dyn_x_);
    if (dyn_y_) AddDynElement(doc, element, "scale_y", dyn_y_);
    if (dyn_z_) AddDynElement(doc, element, "scale_z", dyn_z_);
}

// ---- TextureAnimator ----

ParticleTexAnimAffector::ParticleTexAnimAffector(ParticleTechnique* parent)
    : ParticleAffector(parent, "TextureAnimator", 0) {
    // Creates the single full frame, so the frame table is not empty even before any setting is
    // read; EffectParticle indexes it without a check.
    SetGrid(1, 1);
}

// Rebuilds the frame table row by row, in texture coordinates from 0 to 1. With 2 rows and 4
// columns, frame 5 is row 1, column 1: left 0.25, top 0.5, right 0.5, bottom 1. A count below 1 is
// raised to 1.
void ParticleTexAnimAffector::SetGrid(int rows, int cols) {
    row_num_ = std::max(rows, 1);
    col_num_ = std::max(cols, 1);
    // Bounded so that a huge count in a file cannot take all memory.
    row_num_ = std::min(row_num_, 256);
    col_num_ = std::min(col_num_, 256);
    frames_.clear();
    for (int i = 0; i < row_num_; ++i) {
        for (int j = 0; j < col_num_; ++j) {
            FloatRect r;
            r.left = static_cast<float>(j) / col_num_;
            r.top = static_cast<float>(i) / row_num_;
            r.right = static_cast<float>(j + 1) / col_num_;
            r.bottom = static_cast<float>(i + 1) / row_num_;
            frames_.push_back(r);
        }
    }
    // All cells count as frames again, which discards an earlier SetAnimNum. The grid must
    // therefore be set before the frame count.
    num_tex_ = static_cast<unsigned>(frames_.size());
    // The cast turns a negative start frame into a huge number, so this one comparison catches
    // both ends of the range.
    if (static_cast<unsigned>(start_frame_) >= num_tex_) start_frame_ = 0;
}

// Limits the animation to the first n cells, for a grid whose last cells are unused. The count
// stays between 1 and the table size: with 8 cells, 12 becomes 8 and 0 becomes 1.
void ParticleTexAnimAffector::SetAnimNum(int n) {
    num_tex_ = static_cast<unsigned>(std::min(std::max(n, 1), static_cast<int>(frames_.size())));
    if (static_cast<unsigned>(start_frame_) >= num_tex_) start_frame_ = 0;
}

void ParticleTexAnimAffector::InitParticle(Particle* p) {
    if (random_start_) {
        // The cast drops the fraction, so the small subtraction aims at results from 0 to num_tex_
        // - 1. For large counts float rounding can swallow it; FrameIndex reduces the start frame
        // modulo the count, so a value equal to the count shows frame 0.
        p->anim_frame = static_cast<int>(PH::RangeRandom(0.f, static_cast<float>(num_tex_) - 0.000001f));
    } else {
        p->anim_frame = start_frame_;
    }
}

// Every input is kept from reaching outside the table: a time step that is zero, negative or not
// a number shows the start frame; a negative or undefined elapsed life counts as 0; the frame
// counter saturates instead of overflowing; the start frame is reduced modulo the count.
unsigned ParticleTexAnimAffector::FrameIndex(const Particle& p) const {
    // The count is bounded by the table as well as by num_tex_ and is at least 1, which the
    // subtraction and the modulo below depend on.
    const unsigned count = std::max(1u, std::min(num_tex_, static_cast<unsigned>(frames_.size())));
    uint64_t f = 0;
    const float elapsed = p.ElapsedLife();
    if (time_step_ > 0 && elapsed > 0) {
        // The frame follows from the elapsed life alone, with no counter to keep. An elapsed life
        // of 0.5 and a step of 0.2 give 2.5, so f is 2; with a start frame of 3 and 4 frames the
        // result is (2 + 3) % 4 = 1.
        const double steps = static_cast<double>(elapsed) / time_step_;
        f = steps >= 4294967295.0 ? 4294967295u : static_cast<uint64_t>(steps);
    }
    // Type 1 plays the frames once and then holds; other types run on and loop through the modulo.
    // The limit applies before the start frame is added, so with 4 frames and a start of 1 the
    // animation comes to rest on frame 0.
    if (anim_type_ == 1) f = std::min<uint64_t>(f, count - 1);
    // A particle that was given no start frame carries -1 and begins at frame 0.
    const uint64_t start = p.anim_frame > 0 ? static_cast<uint64_t>(p.anim_frame) : 0;
    return static_cast<unsigned>((f + start) % count);
}

void ParticleTexAnimAffector::EffectParticle(Particle* p, float) {
    const FloatRect& r = frames_[FrameIndex(*p)];
    p->tex_left = r.left;
    p->tex_top = r.top;
    p->tex_right = r.right;
    p->tex_bottom = r.bottom;
}

void ParticleTexAnimAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleTexAnimAffector*>(other);
    // The grid comes first because it rebuilds the table and resets the frame count; SetAnimNum
    // then clamps against the new table.
    o->SetGrid(row_num_, col_num_);
    o->SetAnimNum(static_cast<int>(num_tex_));
    o->SetTimeStep(time_step_);
    o->SetAnimType(anim_type_);
    o->SetStartFrame(start_frame_);
    o->SetRandomStart(random_start_);
}

// Script keys of the texture animation. Both grid keys go through SetGrid and so reset the frame
// count, which means that a script must give row_num and col_num before anim_num and start_frame.
struct TexAnimKeys {
    using T = ParticleTexAnimAffector;
    static const KeyTable<T>& table() {
        static const KeyTable<T> keys{
            {"time_step", [](T& a, const char* t) { a.time_step_ = PH::ParseFloat(t); },
             [](const T& a) { return PH::ToString(a.time_step_); },
             [](const T& a) { return PH::IsEqual(a.time_step_, 0.2f); }},
            {"row_num", [](T& a, const char* t) { a.SetGrid(PH::ParseInt(t), a.col_num_); },
             [](const T& a) { return PH::ToString(a.row_num_); }, [](const T& a) { return a.row_num_ == 1; }},
            {"col_num", [](T& a, const char* t) { a.SetGrid(a.row_num_, PH::ParseInt(t)); },
             [](const T& a) { return PH::ToString(a.col_num_); }, [](const T& a) { return a.col_num_ == 1; }},
            {"anim_num", [](T& a, const char* t) { a.SetAnimNum(PH::ParseInt(t)); },
             [](const T& a) { return PH::ToString(static_cast<int>(a.num_tex_)); },
             [](const T& a) { return a.num_tex_ == a.frames_.size(); }},
            {"amin_type", [](T& a, const char* t) { a.anim_type_ = PH::ParseInt(t); },
             [](const T& a) { return PH::ToString(a.anim_type_); }, [](const T& a) { return a.anim_type_ == 1; }},
            {"start_frame",
             [](T& a, const char* t) {
                 const int n = PH::ParseInt(t);
                 // Checked against the frame count at this moment; a number outside it falls back
                 // to frame 0, also when a larger grid follows later in the script.
                 a.start_frame_ = n >= 0 && static_cast<unsigned>(n) < a.num_tex_ ? n : 0;
             },
             [](const T& a) { return PH::ToString(a.start_frame_); }, [](const T& a) { return a.start_frame_ == 0; }},
            {"random_start", [](T& a, const char* t) { a.random_start_ = PH::ParseBool(t); },
             [](const T& a) { return PH::ToString(a.random_start_); }, [](const T& a) { return !a.random_start_; }},
        };
        return keys;
    }
};

bool ParticleTexAnimAffector::SetKindAttribute(unsigned key, const char* value) {
    return TexAnimKeys::table().Set(*this, key, value);
}
bool ParticleTexAnimAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    return TexAnimKeys::table().Get(*this, name, out, size);
}
void ParticleTexAnimAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    TexAnimKeys::table().Save(*this, doc, element);
}

// ---- PathFollower ----

void PathFollowerAffector::EffectParticle(Particle* p, float) {
    // Without points there is no path, and the particle keeps its own motion.
    if (spline_.GetNumPoints() == 0) return;
    // The age fraction is the place on the path: the particle starts at the first end at birth and
    // reaches the other at death. The position is overwritten, not moved, so other displacement is
    // lost while this affector is active.
    p->position = spline_.Interpolate(std::min(std::max(p->AgeFraction(), 0.f), 1.f));
}

void PathFollowerAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<PathFollowerAffector*>(other);
    o->spline_.Clear();
    // The 16-bit index has to be able to reach the point count for the loop to end, which is why
    // SetKindAttribute stops adding at 65535 points.
    for (unsigned short i = 0; i < spline_.GetNumPoints(); ++i) o->spline_.AddPoint(spline_.GetPoint(i));
}

bool PathFollowerAffector::SetKindAttribute(unsigned key, const char* value) {
    // Point indices are 16-bit: further points are ignored.
    auto add = [this](const char* text) {
        if (spline_.GetNumPoints() < 65535) spline_.AddPoint(parseOver(text, Vec3(0)));
    };
    if (sameKey(key, "pf_pos")) {
        add(value);
    } else if (sameKey(key, "pf_pos_list")) {
        // The list form starts a new path, while pf_pos appends one point to the existing path.
        spline_.Clear();
        ForEachSegment(value, add);
    } else {
        return false;
    }
    return true;
}

// Answers only the list key, as points followed by a bar, the form SetKindAttribute splits again.
bool PathFollowerAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    if (!sameKey(hashString(name, 0), "pf_pos_list")) return false;
    std::string text;
    for (unsigned short i = 0; i < spline_.GetNumPoints(); ++i) {
        text += std::string(PH::ToString(spline_.GetPoint(i)).c_str()) + "|";
    }
    CopyText(text.c_str(), out, size);
    return true;
}

void PathFollowerAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    for (unsigned short i = 0; i < spline_.GetNumPoints(); ++i) {
        AddTextElement(doc, element, "pf_pos", PH::ToString(spline_.GetPoint(i)).c_str());
    }
}

// ---- Elasticity ----

void ParticleElasticityAffector::EffectParticle(Particle* p, float dt) {
    // A young particle flies freely until it has lived for time_start_ seconds.
    if (p->ElapsedLife() < time_start_) return;
    Vec3 v = parent_->IsLocalSpace() ? p->position : parent_->GetDerivedPos() - p->position;
    // The offset is drawn anew in each call, so particles are pulled towards a cloud around the
    // target and do not all meet in one point.
    v += Vec3(PH::SymmetricRandom(), PH::SymmetricRandom(), PH::SymmetricRandom()) * offset_radius_;
    const float length = normalise(v);
    // The pull grows with the square of the distance, as v itself is a unit vector by now. With a
    // factor of 0.0075 and a distance of 100, m is 75, and dt 0.02 adds 1.5 to the velocity.
    const float m = distance_factor_ * length * length;
    // Damps a particle that is fast and not moving along the pull. The factor applies once per
    // call and is not scaled by dt: at 0.95 a speed of 100 drops to 95.
    if (glm::length(p->direction) > reverse_limit_ && glm::dot(p->direction, v) <= 0) p->direction *= reverse_factor_;
    p->direction += v * (m * dt);
}

void ParticleElasticityAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleElasticityAffector*>(other);
    o->reverse_limit_ = reverse_limit_;
    o->distance_factor_ = distance_factor_;
    o->time_start_ = time_start_;
    o->reverse_factor_ = reverse_factor_;
    o->offset_radius_ = offset_radius_;
}

struct ElasticityKeys {
    using E = ParticleElasticityAffector;
    static const KeyTable<E>& table() {
        static const KeyTable<E> keys{
            {"reverse_limit", [](E& e, const char* t) { e.reverse_limit_ = PH::ParseFloat(t); },
             [](const E& e) { return PH::ToString(e.reverse_limit_); },
             [](const E& e) { return PH::IsEqual(e.reverse_limit_, 32.f); }},
            {"distance_factor", [](E& e, const char* t) { e.distance_factor_ = PH::ParseFloat(t); },
             [](const E& e) { return PH::ToString(e.distance_factor_); },
             [](const E& e) { return PH::IsEqual(e.distance_factor_, 0.0075f); }},
            {"time_start", [](E& e, const char* t) { e.time_start_ = PH::ParseFloat(t); },
             [](const E& e) { return PH::ToString(e.time_start_); },
             [](const E& e) { return PH::IsEqual(e.time_start_, 0.4f); }},
            {"reverse_factor", [](E& e, const char* t) { e.reverse_factor_ = PH::ParseFloat(t); },
             [](const E& e) { return PH::ToString(e.reverse_factor_); },
             [](const E& e) { return PH::IsEqual(e.reverse_factor_, 0.95f); }},
            {"offset_radius", [](E& e, const char* t) { e.offset_radius_ = PH::ParseFloat(t); },
             [](const E& e) { return PH::ToString(e.offset_radius_); },
             [](const E& e) { return PH::IsEqual(e.offset_radius_, 48.f); }},
        };
        return keys;
    }
};

bool ParticleElasticityAffector::SetKindAttribute(unsigned key, const char* value) {
    return ElasticityKeys::table().Set(*this, key, value);
}
bool ParticleElasticityAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    return ElasticityKeys::table().Get(*this, name, out, size);
}
void ParticleElasticityAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    ElasticityKeys::table().Save(*this, doc, element);
}

// ---- Deflector ----

void ParticleDeflectorAffector::SetPlane(const Vec3& point, const Vec3& normal) {
    plane_point_ = point;
    // A zero normal has no direction and would make the divisions below fail, so a default
    // replaces it. The normal is kept as given for reading, saving and copying; the unit normal is
    // derived for the calculation.
    plane_normal_ = glm::dot(normal, normal) > 0 ? normal : Vec3(0, -1, 0);
    const float length = glm::length(plane_normal_);
    unit_normal_ = plane_normal_ / length;
    // Chosen so that dot(unit normal, x) + distance is the signed distance of x from the plane.
    // For the point (0,-100,0) and the normal (0,2,0) it is 200 / 2 = 100, and a particle at y =
    // -90 lies 10 in front.
    plane_distance_ = -glm::dot(plane_normal_, plane_point_) / length;
}

void ParticleDeflectorAffector::EffectParticle(Particle* p, float dt) {
    const float b = AttributeCalculate(bounce_, p->AgeFraction(), 1.f);
    const Vec3 step = p->direction * dt;
    // A particle that hardly moves in this frame cannot cross the plane in any useful sense and is
    // left alone.
    if (glm::length(step) < 0.000001f) return;
    // c is the signed distance now and d its change over this step; their sum tells on which side
    // the particle would end up.
    const float c = glm::dot(unit_normal_, p->position) + plane_distance_;
    const float d = glm::dot(unit_normal_, step);
    // Nothing happens while the particle stays in front of the plane. One that is already behind
    // it is let go as well, so the plane works from the side its normal points to.
    if (c + d > 0 || c < -0.000001f) return;
    const float t = c / -d;
    // The part of the step up to the plane: with c = 10 and d = -20, t is 0.5 and half of the step
    // is used.
    const Vec3 hit = step * t;
    p->position += hit;
    // The unused rest of the step is taken backwards along the path, scaled by the bounce.
    p->position += (hit - step) * b;
    // Turns round the part of the velocity along the normal and keeps the rest. With the normal
    // (0,1,0), (10,-20,0) becomes (10,20,0), and a bounce of 0.5 then makes it (5,10,0).
    p->direction = p->direction - unit_normal_ * (2 * glm::dot(p->direction, unit_normal_));
    p->direction *= b;
}

void ParticleDeflectorAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleDeflectorAffector*>(other);
    // Goes through SetPlane so that the unit normal and the distance of the target are derived
    // again from the copied plane.
    o->SetPlane(plane_point_, plane_normal_);
    o->SetBounce(CloneDynamicAttribute(bounce_));
}

// Both plane keys call SetPlane with the other half unchanged, because the derived unit normal and
// distance depend on both; writing the fields directly would leave them stale.
struct DeflectorKeys {
    using D = ParticleDeflectorAffector;
    static const KeyTable<D>& table() {
        static const KeyTable<D> keys{
            {"plane_point", [](D& d, const char* t) { d.SetPlane(parseOver(t, d.plane_point_), d.plane_normal_); },
             [](const D& d) { return PH::ToString(d.plane_point_); },
             [](const D& d) { return PH::IsEqual(d.plane_point_, Vec3(0)); }},
            {"plane_normal", [](D& d, const char* t) { d.SetPlane(d.plane_point_, parseOver(t, Vec3(0, 1, 0))); },
             [](const D& d) { return PH::ToString(d.plane_normal_); },
             [](const D& d) { return PH::IsEqual(d.plane_normal_, Vec3(0, -1, 0)); }},
        };
        return keys;
    }
};

DynamicAttribute** ParticleDeflectorAffector::DynSlot(unsigned key) {
    return sameKey(key, "plane_bounce") ? &bounce_ : nullptr;
}
bool ParticleDeflectorAffector::SetKindAttribute(unsigned key, const char* value) {
    return DeflectorKeys::table().Set(*this, key, value);
}
bool ParticleDeflectorAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    if (sameKey(hashString(name, 0), "plane_bounce")) return getDyn(bounce_, 1.f, out, size);
    return DeflectorKeys::table().Get(*this, name, out, size);
}
void ParticleDeflectorAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    DeflectorKeys::table().Save(*this, doc, element);
    saveDyn(doc, element, "plane_bounce", bounce_, 1.f);
}

// ---- Vortex ----

void ParticleVortexAffector::EffectParticle(Particle* p, float dt) {
    // Works on a copy, since normalise changes its argument and axis_ has to stay as it was
    // written for saving.
    Vec3 axis = axis_;
    // Without a usable axis there is no rotation. The negated comparison also turns away a length
    // that is not a number.
    if (!(normalise(axis) > 1e-37f)) return;
    // The attribute is in degrees per second: 60 with dt 0.5 turns the particle by 30 degrees in
    // this step.
    const float angle = AttributeCalculate(rot_speed_, p->AgeFraction(), 60.f) * dt * kDegreesToRadians;
    const Quaternion q = glm::angleAxis(angle, axis);
    // In local space the origin is the centre of the vortex. In world space the particle is moved
    // relative to the technique, turned and moved back, as the quaternion turns about the origin
    // only.
    if (parent_->IsLocalSpace()) {
        p->position = q * p->position;
    } else {
        const Vec3 centre = parent_->GetDerivedPos();
        p->position = centre + q * (p->position - centre);
    }
    // The velocity turns by the same angle, so the particle keeps its heading relative to the
    // swirl.
    p->direction = q * p->direction;
}

void ParticleVortexAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleVortexAffector*>(other);
    o->axis_ = axis_;
    replace(o->rot_speed_, CloneDynamicAttribute(rot_speed_));
}

struct VortexKeys {
    using V = ParticleVortexAffector;
    static const KeyTable<V>& table() {
        static const KeyTable<V> keys{
            {"vortex_vec", [](V& v, const char* t) { v.axis_ = parseOver(t, v.axis_); },
             [](const V& v) { return PH::ToString(v.axis_); }, [](const V& v) { return PH::IsEqual(v.axis_, Vec3(0, 0, 1)); }},
        };
        return keys;
    }
};

DynamicAttribute** ParticleVortexAffector::DynSlot(unsigned key) {
    return sameKey(key, "vortex_rot_speed") ? &rot_speed_ : nullptr;
}
bool ParticleVortexAffector::SetKindAttribute(unsigned key, const char* value) {
    return VortexKeys::table().Set(*this, key, value);
}
bool ParticleVortexAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    if (sameKey(hashString(name, 0), "vortex_rot_speed")) return getDyn(rot_speed_, 60.f, out, size);
    return VortexKeys::table().Get(*this, name, out, size);
}
void ParticleVortexAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    saveDyn(doc, element, "vortex_rot_speed", rot_speed_, 60.f);
    VortexKeys::table().Save(*this, doc, element);
}

// ---- Suction ----

void ParticleSuctionAffector::PreAffector(float) { working_ = position_; }

void ParticleSuctionAffector::EffectParticle(Particle* p, float dt) {
    const float f = AttributeCalculate(force_, p->AgeFraction(), 64.f);
    Vec3 v = working_ - p->position;
    const float length = normalise(v);
    // Within 8 units of the target the particle counts as swallowed, unless collide_visible_ keeps
    // it. A life of -1 also makes IsFitParticle refuse it to the affectors that run later in the
    // frame.
    if (length < 8 && !collide_visible_) {
        p->time_to_live = -1;   // expires in the next frame
        return;
    }
    // v is a unit vector, so the pull does not depend on the distance: a force of 64 with dt 0.02
    // gives 1.28 units.
    v *= f * dt;
    // Type 0 changes the velocity, so the particle gathers speed; other types move the position
    // directly and leave the velocity alone.
    if (suction_type_ != 0) {
        p->position += v;
    } else {
        p->direction += v;
    }
}

void ParticleSuctionAffector::CopyAttributesTo(ParticleAffector* other) const {
    ParticleAffector::CopyAttributesTo(other);
    auto* o = static_cast<ParticleSuctionAffector*>(other);
    // The target's old attribute is freed and a clone takes its place. The working position is not
    // copied, because PreAffector sets it again before each use.
    replace(o->force_, CloneDynamicAttribute(force_));
    o->position_ = position_;
    o->collide_visible_ = collide_visible_;
    o->suction_type_ = suction_type_;
}

struct SuctionKeys {
    using S = ParticleSuctionAffector;
    static const KeyTable<S>& table() {
        static const KeyTable<S> keys{
            {"suction_pos", [](S& s, const char* t) { s.position_ = parseOver(t, s.position_); },
             [](const S& s) { return PH::ToString(s.position_); }, [](const S& s) { return PH::IsEqual(s.position_, Vec3(0)); }},
            {"suction_cv", [](S& s, const char* t) { s.collide_visible_ = PH::ParseBool(t); },
             [](const S& s) { return PH::ToString(s.collide_visible_); }, [](const S& s) { return !s.collide_visible_; }},
            {"suction_type", [](S& s, const char* t) { s.suction_type_ = PH::ParseInt(t); },
             [](const S& s) { return PH::ToString(s.suction_type_); }, [](const S& s) { return s.suction_type_ == 1; }},
        };
        return keys;
    }
};

DynamicAttribute** ParticleSuctionAffector::DynSlot(unsigned key) {
    return sameKey(key, "suction_force") ? &force_ : nullptr;
}
bool ParticleSuctionAffector::SetKindAttribute(unsigned key, const char* value) {
    return SuctionKeys::table().Set(*this, key, value);
}
bool ParticleSuctionAffector::GetKindAttribute(const char* name, char* out, size_t size) const {
    // The default of 64 stands here, in EffectParticle and in SaveKind; the three must agree,
    // since a force fixed at that value is not written.
    if (sameKey(hashString(name, 0), "suction_force")) return getDyn(force_, 64.f, out, size);
    return SuctionKeys::table().Get(*this, name, out, size);
}
void ParticleSuctionAffector::SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    saveDyn(doc, element, "suction_force", force_, 64.f);
    SuctionKeys::table().Save(*this, doc, element);
}

}  // namespace gx
