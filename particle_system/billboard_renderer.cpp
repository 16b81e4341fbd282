/*
 * Turns each visual particle into a coloured, textured quad in a render buffer and draws them in
 * one call. NotifyParticleQuota must have made the buffer before Fill or Draw can do anything.
 * Draw calls Fill, which runs PreDraw once to bring the camera and the common directions into the
 * particles' space, then InjectParticle for each quad. The axes and the vertex and index counts
 * are members shared by these steps, so one fill has to end before the next begins.
 */
#include "particle_system/billboard_renderer.h"

#include <algorithm>
#include <cstring>

#include "particle_system/my_particle_system.h"
#include "particle_system/particle.h"
#include "particle_system/particle_helper.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// The position of a name is the value stored in billboard_type_, so the order has to match enum
// Type.
const char* const kTypeNames[] = {"point", "oriented_common", "oriented_self", "perpendicular_common",
                                  "perpendicular_self"};
const char* const kOriginNames[] = {"top_left",    "top_center", "top_right",     "center_left",  "center",
                                    "center_right", "bottom_left", "bottom_center", "bottom_right"};

// x0, x1, y0, y1 of each origin in units of width and height.
const float kOrigins[9][4] = {
    {0, 1, 0, 1},      {-.5f, .5f, 0, 1},      {-1, 0, 0, 1},        // top row
    {0, 1, -.5f, .5f}, {-.5f, .5f, -.5f, .5f}, {-1, 0, -.5f, .5f},   // centre row
    {0, 1, -1, 0},     {-.5f, .5f, -1, 0},     {-1, 0, -1, 0},       // bottom row
};

// The index of `value` in names, or `fallback`.
template <size_t N>
int nameIndex(const char* const (&names)[N], const char* value, int fallback) {
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(value, names[i]) == 0) return static_cast<int>(i);
    }
    return fallback;
}

// A zero vector comes back unchanged, as dividing by its length would give NaN axes.
Vec3 normalised(const Vec3& v) {
    const float length = glm::length(v);
    return length > 0 ? v / length : v;
}

uint8_t toByte(float v) { return static_cast<uint8_t>(std::min(1.f, std::max(0.f, v)) * 255.f + 0.5f); }

}  // namespace

BillboardParticleRenderer::BillboardParticleRenderer(ParticleTechnique* technique, const char* type)
    : ParticleRenderer(technique, type, kBillboard) {}

void BillboardParticleRenderer::ApplyKey(const char* name, const char* value) {
    if (std::strcmp(name, "billboard_type") == 0) {
        billboard_type_ = nameIndex(kTypeNames, value, kPoint);
    } else if (std::strcmp(name, "billboard_origin") == 0) {
        origin_ = nameIndex(kOriginNames, value, 0);
    } else if (std::strcmp(name, "billboard_rot_type") == 0) {
        rotation_type_ = std::strcmp(value, "texcoord") == 0 ? 1 : 0;
    } else if (std::strcmp(name, "billboard_common_dir") == 0) {
        PH::ParseVec3(value, common_dir_);
    } else if (std::strcmp(name, "billboard_common_up_dir") == 0) {
        PH::ParseVec3(value, common_up_dir_);
    }
}

void BillboardParticleRenderer::NotifyParticleQuota(size_t quota) {
    ParticleRenderer::NotifyParticleQuota(quota);
    if (IsTemplate()) return;
    // Made on the first call only. Type and texture are handed over here because the setters
    // forward them only once a buffer exists.
    if (!buffer_) {
        buffer_ = std::make_unique<ParticleRenderBuffer>(false);
        buffer_->SetMaterialType(GetMaterialType());
        buffer_->SetTexturePath(GetTexturePath());
    }
    buffer_->NotitySizeChange(quota * 4, quota * 6);
}

void BillboardParticleRenderer::SetMaterialTexture(const char* name) {
    ParticleRenderer::SetMaterialTexture(name);
    if (buffer_) buffer_->SetTexturePath(GetTexturePath());
}

void BillboardParticleRenderer::SetMaterialType(int type) {
    ParticleRenderer::SetMaterialType(type);
    if (buffer_) buffer_->SetMaterialType(type);
}

void BillboardParticleRenderer::Recomplie() {
    if (buffer_) buffer_->setupVBO();
}

// Camera and common directions in the space the particles live in.
void BillboardParticleRenderer::PreDraw(const Mat4& camera) {
    const ParticleTechnique* t = GetTechnique();
    const Mat4 derived = t ? t->GetDerivedTransform() : Mat4(1.f);
    // For local-space particles the inverse carries the camera into their space, where the common
    // directions already are. Otherwise the camera stays and the directions are transformed, with
    // w = 0 to keep the translation out.
    if (!t || t->IsLocalSpace()) {
        camera_ = glm::inverse(derived) * camera;
        cur_common_dir_ = common_dir_;
        cur_common_up_ = common_up_dir_;
    } else {
        camera_ = camera;
        cur_common_dir_ = Vec3(derived * Vec4(common_dir_, 0.f));
        cur_common_up_ = Vec3(derived * Vec4(common_up_dir_, 0.f));
    }
    camera_pos_ = Vec3(camera_[3]);
    camera_dir_ = Vec3(camera_ * Vec4(0, 0, 1, 0));
    vertex_count_ = 0;
    index_count_ = 0;
    // These two types have the same axes for every particle, so they are worked out once. Null is
    // allowed because neither case reads p; InjectParticle tests the exact opposite for the other
    // types.
    if (billboard_type_ == kPoint || billboard_type_ == kPerpendicularCommon) ComputeAxes(nullptr);
}

void BillboardParticleRenderer::ComputeAxes(const Particle* p) {
    switch (billboard_type_) {
        case kPoint:
            x_axis_ = normalised(-Vec3(camera_[0]));
            y_axis_ = normalised(-Vec3(camera_[1]));
            break;
        case kOrientedCommon:
            // Used at its own length: a direction of length 2 doubles the quad's height. If the
            // camera's third column is parallel to it, the cross product is zero and the quad has
            // no width.
            y_axis_ = cur_common_dir_;
            x_axis_ = normalised(glm::cross(camera_dir_, y_axis_));
            break;
        case kOrientedSelf:
            y_axis_ = normalised(p->direction);
            x_axis_ = normalised(glm::cross(camera_dir_, y_axis_));
            break;
        case kPerpendicularCommon:
            // With the default direction (0, 0, 1) and up (0, -1, 0), x becomes (-1, 0, 0) and y
            // (0, -1, 0). Nothing is normalised, so the lengths of both vectors scale the quad.
            x_axis_ = glm::cross(cur_common_up_, cur_common_dir_);
            y_axis_ = glm::cross(cur_common_dir_, x_axis_);
            break;
        case kPerpendicularSelf:
            x_axis_ = normalised(glm::cross(cur_common_up_, p->direction));
            y_axis_ = normalised(glm::cross(p->direction, x_axis_));
            break;
    }
}

void BillboardParticleRenderer::InjectParticle(const Particle& p, V3F_C4B_T2F* v) {
    if (billboard_type_ != kPoint && billboard_type_ != kPerpendicularCommon) ComputeAxes(&p);
    // Turned as copies, because the members may serve the following particles too and would
    // otherwise add up their rotations.
    Vec3 x = x_axis_, y = y_axis_;
    if (p.rotation != 0) {
        const Vec3 normal = normalised(glm::cross(y, x));
        const Quaternion q = glm::angleAxis(p.rotation * 0.017453f, normal);
        x = q * x;
        y = q * y;
    }
    const float* o = kOrigins[origin_];
    const float x0 = o[0] * p.width, x1 = o[1] * p.width, y0 = o[2] * p.height, y1 = o[3] * p.height;
    const Vec2& ratio = buffer_->getRadioUV();
    const Vec2& origin = buffer_->getOriginUV();
    // Maps the particle's texture coordinates into the buffer's part of the texture: with origin.x
    // 0.25 and ratio.x 0.5, left 0 and right 1 become 0.25 and 0.75.
    const float ul = origin.x + p.tex_left * ratio.x, ur = origin.x + p.tex_right * ratio.x;
    const float vt = origin.y + p.tex_top * ratio.y, vb = origin.y + p.tex_bottom * ratio.y;
    const Color4B colour{toByte(p.colour.r), toByte(p.colour.g), toByte(p.colour.b), toByte(p.colour.a)};
    // The buffer holds quads as (tl, bl, tr, br); with the camera's negated axes k1 is top left.
    // k0 (ur, vt), k1 (ul, vt), k2 (ur, vb), k3 (ul, vb).
    const Vec3 k[4] = {x * x0 + y * y0, x * x1 + y * y0, x * x0 + y * y1, x * x1 + y * y1};
    const Vec2 uv[4] = {{ur, vt}, {ul, vt}, {ur, vb}, {ul, vb}};
    static const int kSlot[4] = {2, 0, 3, 1};   // k0 -> tr, k1 -> tl, k2 -> br, k3 -> bl
    for (int c = 0; c < 4; ++c) {
        V3F_C4B_T2F& out = v[kSlot[c]];
        out.vertices = p.position + k[c];
        out.colors = colour;
        out.texCoords = uv[c];
    }
}

size_t BillboardParticleRenderer::Fill(const ParticleList& active, const Mat4& camera) {
    if (!buffer_) return 0;
    PreDraw(camera);
    const size_t n = std::min(active.size(), GetQuota());
    V3F_C4B_T2F* vertices = buffer_->GetVertexData();
    const size_t capacity = buffer_->GetVertexCapacity();
    for (const Particle* p : active) {
        // Counts quads written, not particles looked at, so hidden ones use up no quota: with
        // quota 3 and five particles, the second hidden, the first, third and fourth are written.
        // The capacity test keeps all four vertices inside the buffer.
        if (vertex_count_ / 4 >= n || vertex_count_ + 4 > capacity) break;
        if (!p->IsVisual()) continue;
        InjectParticle(*p, vertices + vertex_count_);
        vertex_count_ += 4;
        index_count_ += 6;
    }
    return vertex_count_ / 4;
}

void BillboardParticleRenderer::Draw(const ParticleList& active, const Mat4& transform) {
    // Cleared before the early returns so that GetLastQuadCount gives 0 for a frame that draws
    // nothing.
    index_count_ = 0;
    if (!buffer_ || !buffer_->getTexture() || active.empty()) return;
    ParticleTechnique* t = GetTechnique();
    const MyParticleSystem* system = t ? t->GetParentSystem() : nullptr;
    Fill(active, system ? system->GetCurCameraTransform() : Mat4(1.f));
    if (index_count_ == 0) return;
    buffer_->DrawBuffer(t ? t->GetDrawRenderer() : nullptr, vertex_count_, index_count_, transform, MaterialRatio(),
                        true);
}

}  // namespace gx
