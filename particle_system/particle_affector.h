// Affectors: each frame, after emission and before motion, each affector of a technique (in
// weight order) changes the live particles it fits: colour, size, rotation, texture frame,
// velocity or position. Eleven kinds; their formulas work on the particle record in place and
// allocate nothing per frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "particle_system/particle.h"
#include "particle_system/particle_attribute.h"
#include "particle_system/simple_spline.h"

namespace gx {

class DynamicAttribute;
class ParticleTechnique;

// Holds what the kinds share: the clock, the affect window, the exclude list and the enabled flag.
// A kind adds its formula in EffectParticle and its own keys through SetKindAttribute,
// GetKindAttribute and SaveKind; these four are pure virtual, so a new kind must supply them all,
// and it needs a factory in ParticleDataManager to be created by name. parent_ is borrowed: the
// defaulted destructor leaves it alone.
class ParticleAffector : public ParticleAttribute {
public:
    using Name = CryStackStringT<char, 64>;

    ParticleAffector(ParticleTechnique* parent, const char* type, uint64_t weight);
    ~ParticleAffector() override = default;

    bool SetAttribute(unsigned key, const char* value) override;
    bool GetAttribute(const char* name, char* out, size_t size) const override;
    void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    virtual void EffectParticle(Particle* p, float dt) = 0;
    virtual void CopyAttributesTo(ParticleAffector* other) const;
    // Kinds narrow this test by putting their own condition first and then calling the base
    // version; an override without the base call would lose the checks shared by all kinds.
    virtual bool IsFitParticle(Particle* p) const;
    // A no-op unless overridden. ParticleRotationAffector and ParticleTexAnimAffector do so, and
    // both carry a start setting, an angle and a frame.
    virtual void InitParticle(Particle* p) { (void)p; }
    // Receives the time step but no particle, so it suits work whose result is the same for the
    // whole set. ParticleSuctionAffector is the kind that overrides it.
    virtual void PreAffector(float dt) { (void)dt; }
    // Vortex passes 5, Suction 6, Deflector 9 and PathFollower 10, while Colour, LinearForce,
    // Randomiser, Rotation, Scale and Elasticity pass 0. Between equal weights the number settles
    // no order, so a kind that must run before or after another needs a weight of its own.
    virtual uint64_t GetAffectorWeight() const { return weight_; }
    // Rewinds the clock only; settings, the exclude list and the enabled flag survive. An override
    // that has more state to clear should still set time_ back.
    virtual void ResetData() { time_ = 0; }

    void ProcessParticles(float dt);

    // Stores the pointer and tells neither the old nor the new technique, so moving an affector
    // between techniques takes more than this call.
    void SetParent(ParticleTechnique* parent) { parent_ = parent; }
    ParticleTechnique* GetParent() const { return parent_; }
    void SetName(const char* name) { name_ = name; }
    // Points into name_, so the text must not be kept past the next SetName or the end of the
    // affector.
    const char* GetName() const { return name_.c_str(); }
    void SetType(const char* type) { type_ = type; }
    const char* GetType() const { return type_.c_str(); }
    void AddEmitterToExclude(const char* name);
    void RemoveEmitterToExclude(const char* name);
    // Replaces the whole list and keeps the names as given, duplicates included.
    void SetEmittersToExclude(const std::vector<Name>& names) { exclude_ = names; }
    const std::vector<Name>& GetExcludeList() const { return exclude_; }
    void SetStartTime(float f);
    void SetEndTime(float f);
    float GetStartTime() const { return affect_start_; }
    float GetEndTime() const { return affect_end_; }
    // Flips the flag and nothing else: time_ keeps its value, so use ResetData as well when the
    // affector has to start over.
    void SetEnable(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }
    float GetTime() const { return time_; }

protected:
    // Keys of the kind; the base keys are tried after them.
    virtual bool SetKindAttribute(unsigned key, const char* value) = 0;
    virtual bool GetKindAttribute(const char* name, char* out, size_t size) const = 0;
    virtual void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const = 0;
    // Replaces an owned attribute; the old one goes back to the data manager.
    static void replace(DynamicAttribute*& slot, DynamicAttribute* a);
    // Leaves the slot null. Each kind that owns dynamic attributes has to call this from its own
    // destructor, because the base destructor is defaulted and knows nothing of the slots; a slot
    // left out there would not find its way back to the data manager.
    static void release(DynamicAttribute*& slot) { replace(slot, nullptr); }
    // A dynamic key as inline text or a dyn element: the kind's own slot for the key, or null.
    virtual DynamicAttribute** DynSlot(unsigned key) {
        (void)key;
        // Kinds without dynamic keys keep this answer. A kind that adds an owned slot needs three
        // things together: the override here, a release in its destructor and a copy in
        // CopyAttributesTo.
        return nullptr;
    }
    bool SetDynAttrib(unsigned key, DynamicAttribute* attribute) override;
    float SystemCycleTime() const;

    Name type_;
    Name name_;
    std::vector<Name> exclude_;
    ParticleTechnique* parent_;
    float time_ = 0;
    float affect_start_ = 0;
    float affect_end_ = 1;
    bool enabled_ = true;
    // There is no public setter, so the place in the order is the one the kind's constructor
    // passed in.
    uint64_t weight_;
};

// Keeps its colours in a map sorted by time, so the neighbours of a given time can be found by
// lookup without sorting. Owns no dynamic attributes and therefore needs no destructor.
class ParticleColourAffector : public ParticleAffector {
public:
    explicit ParticleColourAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Colour", 0) {}
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;
    // The empty test comes first, so an affector without colours fits no particle. A formula that
    // runs only after this test can count on at least one entry.
    bool IsFitParticle(Particle* p) const override { return !colours_.empty() && ParticleAffector::IsFitParticle(p); }
    // Times are kept to the file's two decimals (and -0 is 0), so entries that would be written
    // alike are one entry already.
    void AddColour(float time, const Color4F& colour) {
        // Rounding makes the key: 0.333 and 0.334 become 33.3 and 33.4, both round to 33 and share
        // the key 0.33, and the later colour overwrites the earlier one. A time of -0.001 rounds
        // to -0, which the added 0.f turns into plain 0.
        colours_[static_cast<float>(std::round(static_cast<double>(time) * 100.0) / 100.0) + 0.f] = colour;
    }
    // Afterwards no particle fits until AddColour is called again.
    void ClearColours() { colours_.clear(); }
    const std::map<float, Color4F>& GetColours() const { return colours_; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    void AddColourText(const char* text);
    std::map<float, Color4F> colours_;   // built when settings change, never per frame
};

class ParticleLinearForceAffector : public ParticleAffector {
public:
    explicit ParticleLinearForceAffector(ParticleTechnique* parent) : ParticleAffector(parent, "LinearForce", 0) {}
    ~ParticleLinearForceAffector() override { release(dyn_force_); }
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;
    void SetForceVector(const Vec3& v);
    void SetForceApplication(int app) { force_application_ = app; }
    // Takes over the attribute and gives the previous one back, so the caller must not free it
    // later. Passing null drops the current one.
    void SetDynForce(DynamicAttribute* a) { replace(dyn_force_, a); }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    DynamicAttribute** DynSlot(unsigned key) override;

private:
    // Lets the struct reach the private fields. Functions in a KeyEntry are plain pointers that
    // get just a reference to the target, so without friendship they would need a public accessor
    // for each field.
    friend struct LinearForceKeys;
    Vec3 force_vector_{0, -1, 0};
    int force_application_ = 1;
    DynamicAttribute* dyn_force_ = nullptr;
};

class ParticleRandomiserAffector : public ParticleAffector {
public:
    explicit ParticleRandomiserAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Randomiser", 0) {}
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    friend struct RandomiserKeys;
    bool random_direction_ = true;
    Vec3 max_deviation_{1, 1, 1};
};

// Speed has two forms, an owned curve in rot_speed_ or a plain number in fixed_speed_, and
// SetRotSpeed decides between them. The start angle has one form, an owned attribute.
class ParticleRotationAffector : public ParticleAffector {
public:
    explicit ParticleRotationAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Rotation", 0) {}
    ~ParticleRotationAffector() override {
        release(rot_speed_);
        release(rot_start_angle_);
    }
    void EffectParticle(Particle* p, float dt) override;
    void InitParticle(Particle* p) override;
    void CopyAttributesTo(ParticleAffector* other) const override;
    // Anything but a curve is sampled once at 0 into the fixed speed.
    void SetRotSpeed(DynamicAttribute* a);
    // Unlike SetRotSpeed, this keeps the attribute whole whatever its type, with no sampling at
    // the time of the call.
    void SetRotStartAngle(DynamicAttribute* a) { replace(rot_start_angle_, a); }
    float GetFixedSpeed() const { return fixed_speed_; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    // Overridden here in place of DynSlot: a bare slot pointer would let a speed be stored
    // directly, without the choice between curve and fixed number that SetRotSpeed makes. As the
    // interface demands, true means the attribute was taken over, and false leaves it with the
    // caller.
    bool SetDynAttrib(unsigned key, DynamicAttribute* attribute) override;

private:
    DynamicAttribute* rot_speed_ = nullptr;
    DynamicAttribute* rot_start_angle_ = nullptr;
    // One number for the whole affector. Since a speed that is not a curve is sampled when it is
    // set, particles do not each get a sample of their own.
    float fixed_speed_ = 0;
};

class ParticleScaleAffector : public ParticleAffector {
public:
    explicit ParticleScaleAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Scale", 0) {}
    ~ParticleScaleAffector() override {
        release(dyn_x_);
        release(dyn_y_);
        release(dyn_z_);
        release(dyn_xyz_);
    }
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;
    // Reads the particle before the base test runs, so p must not be null.
    bool IsFitParticle(Particle* p) const override { return p->IsVisual() && ParticleAffector::IsFitParticle(p); }
    // Changes the flag only. The joint attribute and the three per-axis ones stay in their slots,
    // so switching back finds the earlier settings intact.
    void SetAllScale(bool all) { xyz_scale_ = all; }
    void SetFixed(bool fixed) { fixed_ = fixed; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    DynamicAttribute** DynSlot(unsigned key) override;

private:
    friend struct ScaleKeys;
    DynamicAttribute* dyn_x_ = nullptr;
    DynamicAttribute* dyn_y_ = nullptr;
    DynamicAttribute* dyn_z_ = nullptr;
    DynamicAttribute* dyn_xyz_ = nullptr;
    bool xyz_scale_ = true;
    bool fixed_ = false;
};

// The frame table, the frame count and the grid size describe one layout and have to agree;
// SetGrid is the call that brings all of them into line.
class ParticleTexAnimAffector : public ParticleAffector {
public:
    // The defaults span 0 to 1 both ways, which is the whole texture as a single frame.
    struct FloatRect {
        float left = 0, top = 0, right = 1, bottom = 1;
    };
    explicit ParticleTexAnimAffector(ParticleTechnique* parent);
    void EffectParticle(Particle* p, float dt) override;
    void InitParticle(Particle* p) override;
    void CopyAttributesTo(ParticleAffector* other) const override;
    bool IsFitParticle(Particle* p) const override { return p->IsVisual() && ParticleAffector::IsFitParticle(p); }
    // 0 becomes 1; rebuilds the frame table and sets the frame count to rows x columns.
    void SetGrid(int rows, int cols);
    void SetAnimNum(int n);
    // A frame outside the current count is ignored and the old start frame stays. With a 2 x 4
    // grid there are 8 frames, so 0 to 7 are taken and 8 or -1 are not. Call SetGrid first: while
    // num_tex_ still has its initial 1, only frame 0 gets through.
    void SetStartFrame(int n) {
        if (n >= 0 && static_cast<unsigned>(n) < num_tex_) start_frame_ = n;
    }
    void SetTimeStep(float step) { time_step_ = step; }
    void SetAnimType(int type) { anim_type_ = type; }
    void SetRandomStart(bool random) { random_start_ = random; }
    unsigned GetNumTex() const { return num_tex_; }
    // Refers to the live table, which SetGrid rebuilds, so references and iterators into it must
    // not be held across that call.
    const std::vector<FloatRect>& GetFrames() const { return frames_; }
    // The frame a particle shows; always an index into the frame table.
    unsigned FrameIndex(const Particle& p) const;

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    friend struct TexAnimKeys;
    // Must hold at least one entry before FrameIndex is used, since an empty table has no valid
    // index to return.
    std::vector<FloatRect> frames_;
    int anim_type_ = 1;
    float time_step_ = 0.2f;
    unsigned num_tex_ = 1;
    int start_frame_ = 0;
    bool random_start_ = false;
    int row_num_ = 1;
    int col_num_ = 1;
};

// Passes weight 10, one above the deflector's 9, which keeps the two apart in the order.
class PathFollowerAffector : public ParticleAffector {
public:
    explicit PathFollowerAffector(ParticleTechnique* parent) : ParticleAffector(parent, "PathFollower", 10) {}
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;
    void AddPoint(const Vec3& p) { spline_.AddPoint(p); }
    const SimpleSpline& GetSpline() const { return spline_; }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    SimpleSpline spline_;
};

// Its settings are plain numbers, so there is nothing to release and the inherited destructor is
// enough.
class ParticleElasticityAffector : public ParticleAffector {
public:
    explicit ParticleElasticityAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Elasticity", 0) {}
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;

private:
    friend struct ElasticityKeys;
    float reverse_limit_ = 32;
    float distance_factor_ = 0.0075f;
    float time_start_ = 0.4f;
    float reverse_factor_ = 0.95f;
    float offset_radius_ = 48;
};

class ParticleDeflectorAffector : public ParticleAffector {
public:
    explicit ParticleDeflectorAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Deflector", 9) {
        // Brings the derived plane values into step with the defaults. The arguments are
        // references to the very members SetPlane sets, so SetPlane has to work even when its
        // inputs change while it writes.
        SetPlane(plane_point_, plane_normal_);
    }
    ~ParticleDeflectorAffector() override { release(bounce_); }
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;
    // An all-zero normal becomes 0 -1 0.
    void SetPlane(const Vec3& point, const Vec3& normal);
    void SetBounce(DynamicAttribute* a) { replace(bounce_, a); }

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    DynamicAttribute** DynSlot(unsigned key) override;

private:
    friend struct DeflectorKeys;
    Vec3 plane_point_{0, 0, 0};
    Vec3 plane_normal_{0, -1, 0};
    // This and plane_distance_ depend on the point and the normal, so change the plane through
    // SetPlane and not field by field. The initial values agree: the default normal already has
    // length 1, and a plane through the origin has distance 0.
    Vec3 unit_normal_{0, -1, 0};
    float plane_distance_ = 0;
    DynamicAttribute* bounce_ = nullptr;
};

class ParticleVortexAffector : public ParticleAffector {
public:
    explicit ParticleVortexAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Vortex", 5) {}
    ~ParticleVortexAffector() override { release(rot_speed_); }
    void EffectParticle(Particle* p, float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    DynamicAttribute** DynSlot(unsigned key) override;

private:
    friend struct VortexKeys;
    // A rotation about this default axis turns x and y and leaves z as it is.
    Vec3 axis_{0, 0, 1};
    DynamicAttribute* rot_speed_ = nullptr;
};

// Weight 6 places it next to the vortex's 5 and clear of the deflector's 9.
class ParticleSuctionAffector : public ParticleAffector {
public:
    explicit ParticleSuctionAffector(ParticleTechnique* parent) : ParticleAffector(parent, "Suction", 6) {}
    ~ParticleSuctionAffector() override { release(force_); }
    void EffectParticle(Particle* p, float dt) override;
    void PreAffector(float dt) override;
    void CopyAttributesTo(ParticleAffector* other) const override;

protected:
    bool SetKindAttribute(unsigned key, const char* value) override;
    bool GetKindAttribute(const char* name, char* out, size_t size) const override;
    void SaveKind(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    DynamicAttribute** DynSlot(unsigned key) override;

private:
    friend struct SuctionKeys;
    DynamicAttribute* force_ = nullptr;
    Vec3 position_{0, 0, 0};
    Vec3 working_{0, 0, 0};
    bool collide_visible_ = false;
    int suction_type_ = 1;
};

}  // namespace gx
