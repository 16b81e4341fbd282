// Renderers turn a technique's live visual particles into drawing.
//
// For now every kind ("Billboard", "RibbonTrail", "Entity", "EmittedPS") draws through one plain
// quad path: a camera-facing quad per particle at the particle's position, size, rotation,
// colour and texture rectangle, with the kind's own keys stored and written back unchanged so
// that effect files keep them. The kinds' own drawing (oriented billboards, trails, models,
// child effects) replaces this path where it is built; until then getType() reports 0.
//
// Textures: an instance loads texture_name from the texture root through the engine's texture
// cache (SetMaterialTexture). SetSpriteFrame is the one place where a frame of a sprite sheet is
// plugged in instead: it sets the texture and the frame's part of it (uv_ratio).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/render/render_types.h"
#include "foundation/cry_stack_string.h"
#include "particle_system/particle_attribute.h"
#include "particle_system/particle_technique_fwd.h"

namespace gx {

class GLProgramState;
class Renderer;
class SpriteFrame;
class Texture2D;

enum MaterialType { MT_ALPHA_BLEND = 0, MT_ADDITIVE = 1 };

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
    virtual void Draw(const ParticleList& active, const Mat4& transform);
    virtual void NotifyParticleQuota(size_t quota);
    virtual void NotityLocalSpace(int local) { (void)local; }
    virtual void SetMaterialTexture(const char* name);
    virtual void ParticleExpired(Particle* p) { (void)p; }
    virtual void SetMaterialType(int type);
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
    virtual void setVisible(bool visible) { (void)visible; }

    // The kind that decides the technique's drawing path; 0 while every kind draws quads.
    int getType() const { return kBillboard; }
    int GetDeclaredKind() const { return kind_; }
    const char* GetRendererType() const { return type_.c_str(); }
    const char* GetTextureName() const { return texture_name_.c_str(); }
    const char* GetTexturePath() const { return texture_path_.c_str(); }
    int GetMaterialType() const { return mat_type_; }
    float GetAddPowerRatio() const { return add_power_ratio_; }
    void SetAddPowerRatio(float ratio);
    size_t GetQuota() const { return quota_; }
    ParticleTechnique* GetTechnique() const { return technique_; }
    void SetTechnique(ParticleTechnique* technique) { technique_ = technique; }

    // The sheet seam: show this frame's texture rectangle (texture and uv_ratio).
    void SetSpriteFrame(SpriteFrame* frame);
    Texture2D* GetTexture() const { return texture_; }
    const Vec2& GetUVRatio() const { return uv_ratio_; }
    // Quads written by the last Draw.
    size_t GetLastQuadCount() const { return last_quads_; }

private:
    bool IsTemplate() const;
    void SetTexture(Texture2D* texture);
    void UpdateMaterial();
    bool SetStoredKey(unsigned key, const char* value);
    void WriteQuad(const Particle& p, const Mat4& transform, V3F_C4B_T2F_Quad& quad) const;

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
    int origin_ = 4;   // billboard_origin: center
    Texture2D* texture_ = nullptr;           // retained
    GLProgramState* program_ = nullptr;      // retained
    BlendFunc blend_ = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    Vec2 uv_ratio_{1, 1};
    Vec2 uv_origin_{0, 0};
    std::vector<V3F_C4B_T2F_Quad> quads_;    // quota quads, sized once per quota change
    size_t last_quads_ = 0;
};

// The key names of a renderer kind ("Billboard", ...) that it stores; null for unknown kinds.
const char* const* RendererKindKeys(const char* type);

}  // namespace gx
