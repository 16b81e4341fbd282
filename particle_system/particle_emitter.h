// Emitters: how many particles a technique creates from each per frame, and every new
// particle's start position, direction, speed, colour, life and size. Six kinds differ only in
// where particles start (and two in how the start direction is chosen).
//
// An emitter is itself a particle record (type 1): an emitter named by another one's
// emitted_name travels as a particle and emits from wherever it is.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "particle_system/particle.h"
#include "particle_system/particle_attribute.h"

namespace gx {

class DynamicAttribute;
class ParticleTechnique;

using ParticleName = CryStackStringT<char, 64>;

// Holds everything the kinds share: the settings, the dynamic attributes and a default for each
// InitParticle step. A kind changes its behaviour by overriding single steps, above all
// InitParticlePos, and adds its own keys through SetKindAttribute, GetKindAttribute and SaveKind,
// so a new common setting belongs here and not in a kind.
class ParticleEmitter : public Particle, public ParticleAttribute {
public:
    explicit ParticleEmitter(ParticleTechnique* parent, const char* type);
    ~ParticleEmitter() override;   // dynamic attributes go back to the data manager

    // Two functions share this name and the argument's static type picks one. Through a Particle
    // pointer only Particle::CopyAttributesTo runs and no emitter setting is copied; a
    // ParticleEmitter pointer selects the overload further down. This override also keeps the
    // Particle form visible, which the other declaration would otherwise hide.
    void CopyAttributesTo(Particle* other) const override { Particle::CopyAttributesTo(other); }
    virtual void SetParticleDirection(const Vec3& direction);
    virtual void InitParticle(Particle* p);
    // The default start position is the relative position itself, with no random part, so a kind
    // that keeps this step starts its particles on one spot.
    virtual void InitParticlePos(Particle* p) { p->position = relative_position_; }
    virtual void InitParticleColor(Particle* p);
    virtual void InitParticleVelocity(Particle* p);
    virtual void InitParticleDirection(Particle* p);
    virtual void InitParticleLiveTime(Particle* p);
    virtual void InitParticleDimensions(Particle* p);
    virtual void CopyAttributesTo(ParticleEmitter* other) const;
    void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    bool SetAttribute(unsigned key, const char* value) override;
    bool GetAttribute(const char* name, char* out, size_t size) const override;
    bool SetDynAttrib(unsigned key, DynamicAttribute* attribute) override;

    // The count of particles to create this frame (at most 65535).
    uint16_t GetEmissionCount(float dt);
    uint16_t GetLastCreateCount() const { return last_count_; }
    void ResetData();

    void SetCycleTime(float start, float end);
    void SetEmissionRate(float rate) { emission_rate_ = rate; }
    // Takes effect with the next InitParticlePos; particles that already have their position are
    // not moved.
    void SetRelativePosition(const Vec3& p) { relative_position_ = p; }
    void SetColor(const Color4F& start, const Color4F& end) {
        start_colour_ = start;
        end_colour_ = end;
    }
    void SetEmittedName(const char* name) { emitted_name_ = name; }
    void SetEmitted(bool emitted) { emitted_ = emitted; }
    void SetUseAllSize(bool all) { use_all_size_ = all; }
    void SetName(const char* name) { name_ = name; }
    // Changes the stored text only. Where particles start is decided by the C++ class, so giving a
    // box emitter the text "Point" still leaves it emitting from a box.
    void SetEmitterType(const char* type) { emitter_type_ = type; }
    void SetParent(ParticleTechnique* parent) { parent_ = parent; }
    void SetCycle(bool cycle) { is_cycle_ = cycle; }
    void SetForceEmit(bool force) { force_emit_ = force; }
    void SetLiveForever(bool forever) { live_forever_ = forever; }

    // The emitter takes over the attribute given here: its destructor hands the attributes back to
    // the data manager, so one attribute must not sit in two emitters or in two slots. These
    // setters go through replace() instead of assigning, because the slot may already hold an
    // attribute.
    void SetDynAngle(DynamicAttribute* a) { replace(angle_, a); }
    void SetDynVelocity(DynamicAttribute* a) { replace(velocity_, a); }
    void SetDynLiveTime(DynamicAttribute* a) { replace(live_time_, a); }
    void SetDynWidth(DynamicAttribute* a) { replace(width_, a); }
    void SetDynHeight(DynamicAttribute* a) { replace(height_, a); }
    void SetDynDepth(DynamicAttribute* a) { replace(depth_, a); }
    void SetDynSize(DynamicAttribute* a) { replace(size_, a); }
    // Null until the matching attribute has been set, so test the result before using it. The
    // emitter keeps ownership.
    DynamicAttribute* GetDynAngle() const { return angle_; }
    DynamicAttribute* GetDynVelocity() const { return velocity_; }
    DynamicAttribute* GetDynLiveTime() const { return live_time_; }
    DynamicAttribute* GetDynWidth() const { return width_; }
    DynamicAttribute* GetDynHeight() const { return height_; }
    DynamicAttribute* GetDynDepth() const { return depth_; }
    DynamicAttribute* GetDynSize() const { return size_; }

    bool IsEmitted() const { return emitted_; }
    bool IsForceEmit() const { return force_emit_; }
    bool IsLiveForever() const { return live_forever_; }
    bool IsCycle() const { return is_cycle_; }
    // The pointer leads into the emitter's own string: it goes stale when the name is set again or
    // the emitter is destroyed. Copy the text to keep it.
    const char* GetEmittedName() const { return emitted_name_.c_str(); }
    const char* GetName() const { return name_.c_str(); }
    const char* GetEmitterType() const { return emitter_type_.c_str(); }
    ParticleTechnique* GetParent() const { return parent_; }
    const Vec3& GetDirection() const { return direction_; }
    const Vec3& GetUp() const { return up_; }
    const Vec3& GetRelativePosition() const { return relative_position_; }
    float GetEmissionRate() const { return emission_rate_; }
    float GetCycleStart() const { return cycle_start_; }
    float GetCycleEnd() const { return cycle_end_; }
    const Color4F& GetStartColor() const { return start_colour_; }
    const Color4F& GetEndColor() const { return end_colour_; }
    bool IsUseAllSize() const { return use_all_size_; }
    float GetRemainder() const { return remainder_; }
    float GetEmitterTime() const { return emitter_time_; }

    // a = UnitRandom x angle(phase, 20) degrees.
    void GenerateAngle(float& angle);
    // frac(since_start_time / cycle_total_time) of the parent system; 0 without one.
    float CyclePhase() const;
    float SystemCycleTime() const;

protected:
    // Takes the slot by reference, so it can deal with the old attribute and store the new one in
    // a single call, whichever slot it is.
    static void replace(DynamicAttribute*& slot, DynamicAttribute* a);
    // The keys of a kind, after the common keys; Save writes them after the common ones.
    virtual bool SetKindAttribute(unsigned key, const char* value) {
        (void)key;
        (void)value;
        // False means that the key is not one of this kind's. A kind without keys of its own, such
        // as the point emitter, can leave this as it is.
        return false;
    }
    virtual bool GetKindAttribute(const char* name, char* out, size_t size) const {
        (void)name;
        (void)out;
        (void)size;
        // False goes with an untouched out buffer, so its content must not be read after a failed
        // lookup.
        return false;
    }
    virtual void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
        (void)doc;
        (void)element;
    }
    // Lets a kind keep its relative position out of the saved file when the key would mean
    // something else on reading.
    virtual bool WritesRelativePosition() const { return true; }

    friend struct EmitterKeys;
    // The unit form used for calculation, while direction_given_ is the form for the file. Both
    // must be set together, or a saved effect would point elsewhere than the running one.
    Vec3 direction_{1, 0, 0};
    // The direction as given, written back: the unit vector rounded to the file's two decimals
    // would not normalise to itself again, and a file read and written would keep changing.
    Vec3 direction_given_{1, 0, 0};
    // Must stay perpendicular to direction_, since ParticleHelper::Deviant turns the direction
    // about this axis. An up parallel to the direction would leave it unturned whatever the angle;
    // the defaults (1, 0, 0) and (0, 1, 0) keep the rule.
    Vec3 up_{0, 1, 0};
    Vec3 relative_position_{0, 0, 0};
    float emission_rate_ = 10;
    float cycle_start_ = 0, cycle_end_;
    bool is_cycle_ = true;
    bool force_emit_ = false;
    bool live_forever_ = false;
    float remainder_ = 0;
    float emitter_time_ = 0;
    // Both ends start as opaque white, so particles are untinted until SetColor gives a range.
    Color4F start_colour_{1, 1, 1, 1}, end_colour_{1, 1, 1, 1};
    ParticleName emitter_type_;
    ParticleName name_;
    uint16_t last_count_ = 0;
    // The link to the emitted emitter is a name and not a pointer. SetName on the target does not
    // update this text, so both have to be changed together.
    ParticleName emitted_name_;
    bool emitted_ = false;
    bool use_all_size_ = false;
    DynamicAttribute* live_time_ = nullptr;
    DynamicAttribute* angle_ = nullptr;
    DynamicAttribute* velocity_ = nullptr;
    DynamicAttribute* width_ = nullptr;
    DynamicAttribute* height_ = nullptr;
    DynamicAttribute* depth_ = nullptr;
    DynamicAttribute* size_ = nullptr;
    // Not owned, and it may be null: CyclePhase then answers 0.
    ParticleTechnique* parent_;
};

// Overrides no step, so its particles start at the relative position with the common direction,
// and it has no keys beyond the common ones.
class ParticlePointEmitter : public ParticleEmitter {
public:
    explicit ParticlePointEmitter(ParticleTechnique* parent) : ParticleEmitter(parent, "Point") {}
};

class ParticleBoxEmitter : public ParticleEmitter {
public:
    explicit ParticleBoxEmitter(ParticleTechnique* parent) : ParticleEmitter(parent, "Box") {}
    void InitParticlePos(Particle* p) override;
    void CopyAttributesTo(ParticleEmitter* other) const override;
    void SetSize(const Vec3& size);
    void SetBoxDir(const Vec3& dir);
    const Vec3& GetSize() const { return size_box_; }
    const Vec3& GetBoxDir() const { return box_dir_; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    void UpdateAxes();
    // Zero by default: until a size is given the box has no extent and amounts to a point.
    Vec3 size_box_{0, 0, 0};
    Vec3 box_dir_{0, 0, 1};
    Vec3 box_up_{0, 1, 0};
    // Derived from the size, the direction and the up vector above. Code that changes one of those
    // must bring these up to date too, or particles keep filling the former box.
    Vec3 x_axis_{0, 0, 0}, y_axis_{0, 0, 0}, z_axis_{0, 0, 0};
};

// An ellipse when the two radii differ. It overrides the direction step as well as the position
// step, so auto_direction_ can replace the common direction.
class ParticleCircleEmitter : public ParticleEmitter {
public:
    explicit ParticleCircleEmitter(ParticleTechnique* parent) : ParticleEmitter(parent, "Circle") {}
    void InitParticlePos(Particle* p) override;
    void InitParticleDirection(Particle* p) override;
    void CopyAttributesTo(ParticleEmitter* other) const override;
    void SetNormal(const Vec3& normal);
    // A negative radius selects the default of 32 instead of being clamped to 0, and each axis is
    // judged alone: SetRadius(-1, 5) gives 32 and 5. Zero is accepted and flattens the circle
    // along that axis.
    void SetRadius(float x, float z) {
        x_radius_ = x < 0 ? 32.f : x;
        z_radius_ = z < 0 ? 32.f : z;
    }
    void SetRandom(bool random) { random_ = random; }
    void SetStep(float step) { step_ = step; }
    // In degrees. Multiply by kDegreesToRadians before passing it to a sine or cosine.
    void SetAngle(float angle) { angle_deg_ = angle; }
    void SetAutoDirection(bool automatic) { auto_direction_ = automatic; }
    void SetAxisType(int type) { axis_type_ = type; }
    float GetAngle() const { return angle_deg_; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    friend struct CircleKeys;
    bool random_ = true;
    float step_ = 10;
    float angle_deg_ = 0;
    Vec3 normal_{0, 1, 0};
    // The identity turn, which fits the default normal (0, 1, 0): the circle's radii lie along x
    // and z, so a circle facing up needs no rotation. The normal and this turn have to change
    // together.
    Quaternion orientation_{1, 0, 0, 0};
    float x_radius_ = 32, z_radius_ = 32;
    bool auto_direction_ = false;
    int axis_type_ = 2;
    Vec3 circle_point_{0, 0, 0};
};

class ParticleLineEmitter : public ParticleEmitter {
public:
    explicit ParticleLineEmitter(ParticleTechnique* parent) : ParticleEmitter(parent, "Line") {}
    void InitParticlePos(Particle* p) override;
    void CopyAttributesTo(ParticleEmitter* other) const override;
    // The second argument is an offset from start, not an end point: start (1, 0, 0) with vector
    // (0, 4, 0) describes a line ending at (1, 4, 0).
    void SetLine(const Vec3& start, const Vec3& vector);
    void SetRandomized(bool randomized) { randomized_ = randomized; }
    void SetIncrement(float increment) { increment_ = increment; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    friend struct LineKeys;
    Vec3 start_{0, 0, 0};
    Vec3 line_{0, 0, 0};
    // The end and the unit vector follow from start_ and line_. Set them through SetLine, as
    // changing one field alone would leave the others describing a different line.
    Vec3 end_{0, 0, 0};
    Vec3 unit_{0, 0, 0};
    Vec3 current_{0, 0, 0};
    bool randomized_ = true;
    float increment_ = 0.5f;
};

class ParticlePositionEmitter : public ParticleEmitter {
public:
    explicit ParticlePositionEmitter(ParticleTechnique* parent) : ParticleEmitter(parent, "Position") {}
    void InitParticlePos(Particle* p) override;
    void CopyAttributesTo(ParticleEmitter* other) const override;
    // Appends without touching cursor_, so points can be added while emission is under way.
    // Duplicates are kept.
    void AddPoint(const Vec3& p) { points_.push_back(p); }
    void SetPoints(const std::vector<Vec3>& points) {
        points_ = points;
        // The old index may lie beyond a shorter list: with the cursor at 5 and three new points
        // it would read past the end. A new list therefore starts from its first point.
        cursor_ = 0;
    }
    void SetRandom(bool random) { random_ = random; }
    const std::vector<Vec3>& GetPoints() const { return points_; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    // Its `position` key adds a point, so its relative position cannot be written back.
    bool WritesRelativePosition() const override { return false; }

private:
    // May be empty, as it is until a point is added, so code that picks a point must check the
    // size before indexing or taking a remainder by it.
    std::vector<Vec3> points_;
    bool random_ = true;
    size_t cursor_ = 0;
};

// Like the circle, it overrides both the position and the direction step, with auto_direction_ as
// the switch between its own direction and the common one.
class ParticleSphereEmitter : public ParticleEmitter {
public:
    explicit ParticleSphereEmitter(ParticleTechnique* parent) : ParticleEmitter(parent, "Sphere") {}
    void InitParticlePos(Particle* p) override;
    void InitParticleDirection(Particle* p) override;
    void CopyAttributesTo(ParticleEmitter* other) const override;
    void SetRadius(float radius) { radius_ = radius; }
    void SetAutoDirection(bool automatic) { auto_direction_ = automatic; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    friend struct SphereKeys;
    float radius_ = 64;
    Vec3 surface_{0, 0, 0};
    bool auto_direction_ = false;
};

}  // namespace gx
