// Renderers turn a technique's live visual particles into drawing. Each technique has one,
// made by type name through the data manager's factories:
//
//   "Billboard"   BillboardParticleRenderer  quads in a ParticleRenderBuffer
//   "Entity"      EntityParticleRenderer     one skinned model (Ent3D) per particle slot
//   "EmittedPS"   EmittedPSParticleRenderer  one child effect per particle slot
//   "RibbonTrail" RibbonParticleRenderer     trails of connected segments, indexed buffer
//
// The base holds what every kind shares: texture name and path, material type, the quota, the
// add-power ratio, and the kind's own keys as read (written back unchanged, so an effect file
// keeps them). Each kind reads its keys into its own fields through ApplyKey.
//
// Templates never draw: a renderer whose technique belongs to a template stores its settings
// only and creates no buffers, models or child effects.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/base/types.h"
#include "foundation/cry_stack_string.h"
#include "mesh/ent3d.h"
#include "particle_system/particle_attribute.h"
#include "particle_system/particle_technique_fwd.h"

namespace gx {

class ParticleRenderer : public ParticleAttribute {
public:
    enum Kind { kBillboard = 0, kEntity = 1, kEmittedPS = 2, kRibbonTrail = 3 };

    ParticleRenderer(ParticleTechnique* technique, const char* type, Kind kind);
    ~ParticleRenderer() override;

    bool SetAttribute(unsigned key, const char* value) override;
    bool GetAttribute(const char* name, char* out, size_t size) const override;
    bool SetDynAttrib(unsigned key, DynamicAttribute* attribute) override;
    void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
    virtual void CopyAttributesTo(ParticleRenderer* other) const;
    virtual void Draw(const ParticleList& active, const Mat4& transform) = 0;
    virtual void NotifyParticleQuota(size_t quota) { quota_ = quota; }
    virtual void NotityLocalSpace(int local) { (void)local; }
    // Stores the name and builds the path under the texture root; kinds load it.
    virtual void SetMaterialTexture(const char* name);
    virtual void ParticleExpired(Particle* p) { (void)p; }
    virtual void SetMaterialType(int type) { mat_type_ = type; }
    virtual void ResetData() {}
    virtual void UpdateParticleSystem(const ParticleList& active, float dt) {
        (void)active;
        (void)dt;
    }
    // True keeps an expiring particle alive for a fade-out.
    virtual bool FadeOutParticle(Particle* p, float dt) {
        (void)p;
        (void)dt;
        return false;
    }
    virtual void Recomplie() {}
    // Whether everything the renderer draws with has arrived (textures, models, child effects);
    // until then it draws nothing, and a game may wait for it before showing the effect.
    virtual bool IsReady() const { return true; }
    // The system leaves or joins the running scene. A system out of the scene lets its sheets,
    // models and child effects go (the resource managers are destroyed at shutdown while the
    // scene still lives) and asks for them again when it comes back.
    virtual void LeaveScene() {}
    virtual void EnterScene() {}
    virtual void setVisible(bool visible) { (void)visible; }

    // The kind that decides the technique's drawing path (Kind).
    int getType() const { return kind_; }
    const char* GetRendererType() const { return type_.c_str(); }
    const char* GetTextureName() const { return texture_name_.c_str(); }
    const char* GetTexturePath() const { return texture_path_.c_str(); }
    int GetMaterialType() const { return mat_type_; }
    float GetAddPowerRatio() const { return add_power_ratio_; }
    void SetAddPowerRatio(float ratio) { add_power_ratio_ = ratio; }
    size_t GetQuota() const { return quota_; }
    ParticleTechnique* GetTechnique() const { return technique_; }
    void SetTechnique(ParticleTechnique* technique) { technique_ = technique; }
    bool IsTemplate() const;

protected:
    // A key of the kind's own list was read (value never null); the kind takes it into its fields.
    virtual void ApplyKey(const char* name, const char* value) {
        (void)name;
        (void)value;
    }
    // The ratio the material uniform gets: 1 for ordinary alpha blending, add_power_ratio for
    // additive light.
    float MaterialRatio() const { return mat_type_ == MT_ADDITIVE ? add_power_ratio_ : 1.f; }

private:
    bool SetStoredKey(unsigned key, const char* value);

    CryStackStringT<char, 64> type_;
    Kind kind_;
    ParticleTechnique* technique_;
    CryStackStringT<char, 64> texture_name_;
    CryStackStringT<char, 256> texture_path_;
    int mat_type_ = 0;
    size_t quota_ = 0;
    float add_power_ratio_ = 0;
    // The kind's own keys, as read: (name, text), in the kind's key order.
    std::vector<std::pair<const char*, std::string>> stored_;
};

// The key names of a renderer kind ("Billboard", ...) that it stores; null for unknown kinds.
const char* const* RendererKindKeys(const char* type);

}  // namespace gx
