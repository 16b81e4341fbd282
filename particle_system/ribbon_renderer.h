// "RibbonTrail": each visual particle (at most 10 at a time) drags a trail. A trail is a chain:
// a fixed ring of max_element elements (position, colour, width, two texture coordinates); the
// newest element is the head, the oldest the tail. Every frame the chain grows towards its
// particle in steps of ribbon_length / max_element, its elements fade by ribbon_change_color and
// thin by ribbon_change_width per second, and the buffer gets two vertices per element (one on
// each side of the trail) joined by two triangles per segment. Targets are kept in world space,
// so the technique draws ribbons with the identity transform.
//
// When a ribbon particle dies it lingers 0.3 s while its trail is eaten from the old end, at
// max_element / 0.3 elements per second (at least one per frame), so a full chain is gone
// just as the particle goes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "particle_system/particle_render_buffer.h"
#include "particle_system/particle_renderer.h"

namespace gx {

class RibbonParticleRenderer : public ParticleRenderer {
public:
    static constexpr unsigned kMaxChains = 10;
    static constexpr float kFadeSeconds = 0.3f;
    static constexpr unsigned kEmpty = ~0u;

    struct ChainSegment {
        unsigned start = 0;
        unsigned head = kEmpty;
        unsigned tail = kEmpty;
    };
    struct RibbonElement {
        Color4F colour{1, 1, 1, 1};
        Vec3 position{0, 0, 0};
        Vec2 uv_a{0, 0};
        Vec2 uv_b{0, 0};
        float width = 0;
    };

    RibbonParticleRenderer(ParticleTechnique* technique, const char* type);

    void Draw(const ParticleList& active, const Mat4& transform) override;
    void NotifyParticleQuota(size_t quota) override;
    void SetMaterialTexture(const char* name) override;
    void SetMaterialType(int type) override;
    void ParticleExpired(Particle* p) override;
    void ResetData() override;
    void UpdateParticleSystem(const ParticleList& active, float dt) override;
    bool FadeOutParticle(Particle* p, float dt) override;
    void Recomplie() override;
    bool IsReady() const override { return buffer_ && buffer_->getTexture(); }
    void LeaveScene() override {
        if (buffer_) buffer_->SetTexturePath("");
    }
    void EnterScene() override {
        if (buffer_ && !buffer_->getTexture() && !buffer_->IsLoading()) buffer_->SetTexturePath(GetTexturePath());
    }

    unsigned GetChainCount() const { return chain_count_; }
    unsigned GetMaxElement() const { return max_element_; }
    float GetRibbonLength() const { return ribbon_length_; }
    unsigned GetElementCount(unsigned chain) const;
    bool IsChainInUse(unsigned chain) const { return chain < kMaxChains && in_use_[chain]; }
    size_t GetVertexCount() const { return vertex_count_; }
    size_t GetIndexCount() const { return index_count_; }
    ParticleRenderBuffer* GetBuffer() const { return buffer_.get(); }

protected:
    void ApplyKey(const char* name, const char* value) override;

private:
    void AddElement(unsigned chain, const Vec3& position);
    bool RemoveElement(unsigned chain);
    void ClearChain(unsigned chain);
    unsigned Older(unsigned chain, unsigned index) const;   // the next element towards the tail
    void Rebuild();
    void Grow(unsigned chain);
    void UpdateTexCoords(unsigned chain);
    void Fade(unsigned chain, float dt);
    void WriteVertices(unsigned chain);

    std::vector<ChainSegment> chains_;
    int uv_dir_ = 0;
    Color4F colour_{1, 1, 1, 1};
    Color4F change_colour_{0, 0, 0, 1};
    std::vector<RibbonElement> elements_;
    unsigned max_element_ = 50;
    unsigned chain_count_ = 1;
    float ribbon_length_ = 128;
    float ribbon_width_ = 16;
    float change_width_ = 0;
    float element_length_ = 128.f / 50.f;
    bool dirty_ = true;
    Vec3 targets_[kMaxChains];
    uint8_t in_use_[kMaxChains] = {};
    float fade_debt_[kMaxChains] = {};   // elements owed to the fade, carried between frames
    size_t vertex_count_ = 0;
    size_t index_count_ = 0;
    size_t vertex_capacity_ = 0;
    size_t index_capacity_ = 0;
    std::unique_ptr<ParticleRenderBuffer> buffer_;   // instances only
};

}  // namespace gx
