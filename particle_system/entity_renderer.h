// "Entity": every visual particle is drawn as a 3D model (Ent3D, skinned on the processor when
// its mesh has a skeleton). The renderer owns quota model records; a particle takes one (its slot,
// in chain_index) when first drawn and gives it back when it expires. Each model plays the
// animation "action" once the first model's skeleton has loaded, scales by the particle's size
// over the technique's default size, turns by the particle's rotation about entity_axis, takes
// the particle's colour as its blend colour, and scrolls its texture by scroll_u / scroll_v
// (units per second over the particle's life) plus the constant offsets.
#pragma once

#include <memory>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "particle_system/particle_renderer.h"

namespace gx {

class DynamicAttribute;
class Ent3D;

class EntityParticleRenderer : public ParticleRenderer {
public:
    struct Entity {
        std::unique_ptr<Ent3D> model;
        float u = 0, v = 0;   // accumulated texture scroll
        bool visible = false;
    };

    EntityParticleRenderer(ParticleTechnique* technique, const char* type);
    ~EntityParticleRenderer() override;

    void Draw(const ParticleList& active, const Mat4& transform) override;
    void NotifyParticleQuota(size_t quota) override;
    void SetMaterialTexture(const char* name) override;
    void SetMaterialType(int type) override;
    void ParticleExpired(Particle* p) override;
    void ResetData() override;
    void UpdateParticleSystem(const ParticleList& active, float dt) override;
    void Recomplie() override;
    bool IsReady() const override;
    void LeaveScene() override { Clear(); }
    void EnterScene() override {
        if (entities_.empty() && !IsTemplate()) Init(GetQuota());
    }

    // There is a model, the first one has its texture and its mesh is loaded.
    bool CanRender() const;
    void SetMeshName(const char* name);
    void SetAnimName(const char* name);
    void SetAnimLoop(bool loop);
    const char* GetMeshPath() const { return mesh_path_.c_str(); }
    size_t GetModelCount() const { return entities_.size(); }
    const Entity& GetEntity(size_t i) const { return entities_[i]; }
    const Vec3& GetEntityAxis() const { return entity_axis_; }
    size_t GetVisibleCount() const;

protected:
    void ApplyKey(const char* name, const char* value) override;

private:
    void Clear();
    void Init(size_t count);
    void ApplySettings(Entity& e) const;
    void ApplyAnimation();
    int FindFreeSlot();
    void SetScroll(DynamicAttribute*& slot, const char* text);
    void Hide(Entity& e) const;

    CryStackStringT<char, 64> mesh_name_;
    CryStackStringT<char, 256> mesh_path_;
    std::vector<Entity> entities_;
    DynamicAttribute* scroll_u_ = nullptr;   // owned
    DynamicAttribute* scroll_v_ = nullptr;   // owned
    bool u_cycle_ = true, v_cycle_ = true;
    float offset_u_ = 0, offset_v_ = 0;
    int cursor_ = 0;
    Vec3 entity_axis_{0, -1, 0};
    bool anim_loop_ = false;
    CryStackStringT<char, 64> anim_name_{"action"};
    bool anim_dirty_ = true;
};

}  // namespace gx
