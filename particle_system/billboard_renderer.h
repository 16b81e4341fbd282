// "Billboard": one quad per visual particle, written into a render buffer of quota x 4 vertices
// and drawn as quads. The quad's axes by billboard_type:
//
//   0 point                 faces the camera (the camera's first two columns, negated)
//   1 oriented_common       y along the common direction, x across it as seen by the camera
//   2 oriented_self         y along the particle's own direction
//   3 perpendicular_common  the quad lies across the common direction, x from the common up
//   4 perpendicular_self    the quad lies across the particle's direction
//
// billboard_origin picks the point of the quad that sits on the particle (centre by default);
// a particle's rotation turns both axes about their normal.
#pragma once

#include <memory>

#include "particle_system/particle_render_buffer.h"
#include "particle_system/particle_renderer.h"

namespace gx {

class Particle;

class BillboardParticleRenderer : public ParticleRenderer {
public:
    enum Type { kPoint = 0, kOrientedCommon = 1, kOrientedSelf = 2, kPerpendicularCommon = 3, kPerpendicularSelf = 4 };

    BillboardParticleRenderer(ParticleTechnique* technique, const char* type);

    void Draw(const ParticleList& active, const Mat4& transform) override;
    void NotifyParticleQuota(size_t quota) override;
    void SetMaterialTexture(const char* name) override;
    void SetMaterialType(int type) override;
    void Recomplie() override;
    bool IsReady() const override { return buffer_ && buffer_->getTexture(); }
    void LeaveScene() override {
        if (buffer_) buffer_->SetTexturePath("");
    }
    void EnterScene() override {
        if (buffer_ && !buffer_->getTexture() && !buffer_->IsLoading()) buffer_->SetTexturePath(GetTexturePath());
    }

    // Fills the buffer from the active list as Draw does (without drawing); the quads written.
    size_t Fill(const ParticleList& active, const Mat4& camera);

    int GetBillboardType() const { return billboard_type_; }
    int GetOrigin() const { return origin_; }
    const Vec3& GetCommonDir() const { return common_dir_; }
    const Vec3& GetCommonUpDir() const { return common_up_dir_; }
    ParticleRenderBuffer* GetBuffer() const { return buffer_.get(); }
    size_t GetLastQuadCount() const { return index_count_ / 6; }

protected:
    void ApplyKey(const char* name, const char* value) override;

private:
    void PreDraw(const Mat4& camera);
    void ComputeAxes(const Particle* p);
    void InjectParticle(const Particle& p, V3F_C4B_T2F* v);

    int billboard_type_ = kPoint;
    int origin_ = 4;   // center
    int rotation_type_ = 0;
    Vec3 common_dir_{0, 0, 1};
    Vec3 common_up_dir_{0, -1, 0};
    Vec3 cur_common_dir_{0, 0, 1};
    Vec3 cur_common_up_{0, -1, 0};
    std::unique_ptr<ParticleRenderBuffer> buffer_;   // instances only
    Mat4 camera_{1.f};
    Vec3 camera_dir_{0, 0, 1};
    Vec3 camera_pos_{0, 0, 0};
    Vec3 x_axis_{-1, 0, 0};
    Vec3 y_axis_{0, -1, 0};
    size_t vertex_count_ = 0;
    size_t index_count_ = 0;
};

}  // namespace gx
