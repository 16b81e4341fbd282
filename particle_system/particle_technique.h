// A technique: one fixed pool of particle records, the emitters that create particles, the
// affectors (ascending weight) that change them and the renderer that draws them.
//
// Per frame (Update): prepare the pools, expire, emit, affect, move, let the renderer update.
// Nothing is allocated per frame once the pools exist: records are one contiguous vector sized
// to the quota, the lists move nodes by splicing, emitted-emitter copies are made once per quota
// and list nodes come from the pool allocator.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/nodes/node.h"
#include "foundation/cry_stack_string.h"
#include "foundation/vector_map.h"
#include "particle_system/particle.h"
#include "particle_system/particle_technique_fwd.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace gx {

class MyParticleSystem;
class ParticleAffector;
class ParticleRenderer;

class ParticleTechnique : public Node {
public:
    using Name = CryStackStringT<char, 64>;
    // Bounds on counts read from files, so that a bad file cannot take all memory.
    static constexpr size_t kMaxParticleQuota = 100000;
    static constexpr size_t kMaxEmitterQuota = 1024;

    explicit ParticleTechnique(MyParticleSystem* parent);
    ~ParticleTechnique() override;

    void setVisible(bool visible) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    virtual void Update(float dt);
    virtual void CopyAttributesTo(ParticleTechnique* other) const;
    virtual void getPosForZOrder(float* x, float* y) const;
    virtual void updatePosition() {}
    virtual void updateContentSize() {}

    void ResetData();

    // Emitters (owned, in file order).
    ParticleEmitter* CreateEmitter(const char* type);   // null when no factory knows the type
    ParticleEmitter* GetEmitter(const char* name) const;
    ParticleEmitter* GetEmitter(size_t index) const;
    int IndexOfEmitter(const char* name) const;
    size_t GetNumEmitter() const { return emitters_.size(); }
    bool IsExistEmitter(const char* name) const { return IndexOfEmitter(name) >= 0; }
    void DestoryEmitter(ParticleEmitter* emitter);
    void DestoryEmitter(size_t index);
    void DestoryEmitter(const char* name);
    void DestoryAllEmitter();

    // Affectors (owned, ascending weight). sorted: inserted before the first affector whose weight
    // is not below its own (the reader); otherwise appended (copies).
    ParticleAffector* CreateAffector(const char* type, size_t* index = nullptr, bool sorted = true);
    ParticleAffector* GetAffector(const char* name) const;
    ParticleAffector* GetAffector(size_t index) const;
    int IndexOfAffector(const char* name) const;
    size_t GetNumAffector() const { return affectors_.size(); }
    bool IsExistAffector(const char* name) const { return IndexOfAffector(name) >= 0; }
    void DestoryAffector(ParticleAffector* affector);
    void DestoryAffector(size_t index);
    void DestoryAffector(const char* name);
    void DestoryAllAffector();

    ParticleRenderer* CreateRender(const char* type, bool notifyQuota);
    void SetRender(ParticleRenderer* renderer, bool notifyQuota);
    ParticleRenderer* GetRender() const { return renderer_; }
    void DestoryRender();

    void SetVisualParticleQuota(size_t quota);
    void SetEmittedEmitterQuota(size_t quota);
    void SetStopEmitted(bool stop) { stop_emitted_ = stop; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }
    void NotityLocalSpace(int local);
    void SetTechAxis(const Vec3& axis);
    void SetTechAngle(float degrees);
    void setPosition(float x, float y, float z);
    const Vec3& GetTechPosition() const { return position3_; }
    void SetDefaultWidth(float w) { default_width_ = w; }
    void SetDefaultHeight(float h) { default_height_ = h; }
    void SetDefaultDepth(float d) { default_depth_ = d; }
    void SetDiffRenderQueue(int id) { diff_group_id_ = id; }
    void SetName(const char* name) { name_ = name; }
    const char* GetName() const { return name_.c_str(); }
    bool HasLiveForeverEmitter() const;

    const ParticleList& GetActiveList() const { return active_list_; }
    size_t GetActiveNum() const { return active_list_.size(); }
    size_t GetFreeNum() const { return free_list_.size(); }
    size_t GetVisualParticleQuota() const { return particle_quota_; }
    size_t GetEmittedEmitterQuota() const { return emitter_quota_; }
    size_t GetPooledEmitterCount() const;
    size_t GetActiveEmittedCount() const { return active_emitted_.size(); }
    MyParticleSystem* GetParentSystem() const { return parent_system_; }
    void SetParentSystem(MyParticleSystem* parent) { parent_system_ = parent; }
    const Mat4& GetDerivedTransform() const { return derived_transform_; }
    const Vec3& GetDerivedPos() const { return derived_position_; }
    bool IsLocalSpace() const { return is_local_ != 0; }
    int GetLocalSpace() const { return is_local_; }
    bool IsTemplate() const;
    float GetUpdateLastTime() const { return update_last_time_; }
    float GetDefaultWidth() const { return default_width_; }
    float GetDefaultHeight() const { return default_height_; }
    float GetDefaultDepth() const { return default_depth_; }
    const Vec3& GetTechAxis() const { return tech_axis_; }
    float GetTechAngle() const { return tech_angle_; }
    int GetDiffRenderQueue() const { return diff_group_id_; }
    // The engine renderer of the frame being visited (for the particle renderer's quads).
    Renderer* GetDrawRenderer() const { return draw_renderer_; }
    const Mat4& GetModelView() const { return model_view_; }

    bool SetAttribute(unsigned key, const char* value);
    bool GetAttribute(const char* name, char* out, size_t size) const;
    void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const;

private:
    friend struct TechniqueKeys;
    void PreparePools();
    void ReturnEmitterParticle(ParticleList::iterator at);
    void Expire(float dt);
    void EmitParticles(float dt);
    void ExecuteTriggerEmitters(ParticleEmitter* emitter, unsigned count, float dt);
    void ApplyMotion(float dt);
    void RefreshLocalTransform();

    Vec3 tech_axis_{1, 0, 0};
    Mat4 local_transform_{1.f};
    float tech_angle_ = 0;
    Mat4 derived_transform_{1.f};
    Vec3 derived_position_{0, 0, 0};
    Vec3 position3_{0, 0, 0};
    bool local_dirty_ = true;
    size_t particle_quota_ = 50;
    size_t emitter_quota_ = 0;
    float default_width_ = 64, default_height_ = 64, default_depth_ = 64;
    float update_last_time_ = 0.0167f;
    int diff_group_id_ = 0;
    Name name_;
    MyParticleSystem* parent_system_;
    ParticleRenderer* renderer_ = nullptr;
    std::vector<ParticleEmitter*> emitters_;
    std::vector<ParticleAffector*> affectors_;
    ParticleList active_list_;
    ParticleList free_list_;
    std::vector<Particle> particle_pool_;
    VectorMap<Name, std::vector<ParticleEmitter*>> emitted_pool_;
    VectorMap<Name, EmitterList> free_emitted_;
    EmitterList active_emitted_;
    bool stop_emitted_ = false;
    bool emitted_ready_ = false;
    bool enabled_ = true;
    int is_local_ = 1;
    Mat4 model_view_{1.f};
    Renderer* draw_renderer_ = nullptr;
};

}  // namespace gx
