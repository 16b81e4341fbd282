// "EmittedPS": every visual particle carries a complete child effect (ps_template) that plays
// where the particle is. At most 20 children are made per renderer, once per quota change; each
// is a child node of the parent system, driven by the parent's update (never scheduled by
// itself), and is reused through its visibility: a particle takes a hidden child when first
// drawn (its slot, in chain_index) and gives it back, reset and hidden, when it expires.
//
// Child effects may carry child effects of their own, but only kMaxNesting deep: an effect whose
// children name it again (directly or through others) would otherwise make children forever.
#pragma once

#include <vector>

#include "foundation/cry_stack_string.h"
#include "particle_system/particle_renderer.h"

namespace gx {

class MyParticleSystem;

class EmittedPSParticleRenderer : public ParticleRenderer {
public:
    static constexpr size_t kMaxChildren = 20;
    static constexpr int kMaxNesting = 3;

    EmittedPSParticleRenderer(ParticleTechnique* technique, const char* type);
    ~EmittedPSParticleRenderer() override;

    void Draw(const ParticleList& active, const Mat4& transform) override;
    void NotifyParticleQuota(size_t quota) override;
    void ParticleExpired(Particle* p) override;
    void ResetData() override;
    void setVisible(bool visible) override;
    bool IsReady() const override;
    void LeaveScene() override { Clear(); }
    void EnterScene() override {
        if (has_template_ && children_.empty()) CreateChildren();
    }

    bool CanRender() const { return has_template_; }
    void SetPSTemplate(const char* name);
    const char* GetPSTemplate() const { return ps_template_.c_str(); }
    void SetZRotation(float radians);   // every child's, as MyParticleSystem::SetZRotation
    void setPSScale(const Vec3& scale);
    size_t GetChildCount() const { return children_.size(); }
    MyParticleSystem* GetChild(size_t i) const { return children_[i]; }
    // Removes every child from its parent and lets it go.
    void Clear();

protected:
    void ApplyKey(const char* name, const char* value) override;

private:
    void CreateChildren();
    int FindFreeSlot();
    void Retire(MyParticleSystem* child) const;

    std::vector<MyParticleSystem*> children_;   // retained
    CryStackStringT<char, 64> ps_template_;
    Vec3 ps_scale_{1, 1, 1};
    float ps_angle_ = 0;
    int cursor_ = 0;
    bool has_template_ = false;
};

}  // namespace gx
