/*
 * Draws particles as 3D models taken from a pool with one record per unit of quota. Init builds
 * the pool, Draw assigns a free record to a particle the first time it is drawn, and
 * UpdateParticleSystem scrolls the texture of records already assigned. The link between the two
 * sides is the particle's chain_index, which must lie inside entities_ to count as assigned.
 * ParticleExpired and ResetData hand records back, while Clear destroys the models themselves.
 * Animation requests are only marked as dirty and are applied later, once the first model's mesh
 * can take them.
 */
#include "particle_system/entity_renderer.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "mesh/ent3d.h"
#include "mesh/model_mesh.h"
#include "particle_system/dynamic_attribute.h"
#include "particle_system/particle.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_helper.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// Accepts null. The manager takes the attribute back while it exists; without one the attribute is
// deleted directly, so attributes can still be freed after the manager is gone.
void freeAttribute(DynamicAttribute* attribute) {
    if (!attribute) return;
    if (ParticleDataManager* manager = ParticleDataManager::getInstance()) {
        manager->FreeDynamicAttribute(attribute);
    } else {
        delete attribute;
    }
}

// A width of 32 over a default of 64 gives 0.5; a default of zero gives 1 instead of dividing by
// zero.
float ratio(float size, float byDefault) { return byDefault != 0 ? size / byDefault : 1.f; }

}  // namespace

EntityParticleRenderer::EntityParticleRenderer(ParticleTechnique* technique, const char* type)
    : ParticleRenderer(technique, type, kEntity) {}

EntityParticleRenderer::~EntityParticleRenderer() {
    Clear();
    freeAttribute(scroll_u_);
    freeAttribute(scroll_v_);
}

// The slot is a reference to one of the two owned members, so the old attribute has to be freed
// before its pointer is overwritten.
void EntityParticleRenderer::SetScroll(DynamicAttribute*& slot, const char* text) {
    freeAttribute(slot);
    slot = ParseDynamicAttribute(text);
}

void EntityParticleRenderer::ApplyKey(const char* name, const char* value) {
    if (std::strcmp(name, "mesh_name") == 0) {
        SetMeshName(value);
    } else if (std::strcmp(name, "scroll_u") == 0) {
        SetScroll(scroll_u_, value);
    } else if (std::strcmp(name, "scroll_v") == 0) {
        SetScroll(scroll_v_, value);
    } else if (std::strcmp(name, "entity_axis") == 0) {
        Vec3 axis(1, 0, 0);
        PH::ParseVec3(value, axis);
        // Stored at unit length: a parsed (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero
        // vector has no direction, so it falls back to the member's initial axis.
        const float length = glm::length(axis);
        entity_axis_ = length > 0 ? axis / length : Vec3(0, -1, 0);
    } else if (std::strcmp(name, "u_cycle") == 0 || std::strcmp(name, "v_cycle") == 0) {
        (name[0] == 'u' ? u_cycle_ : v_cycle_) = PH::ParseBool(value);
        // Wrap modes live in the models, so models that already exist must be given the new ones.
        for (Entity& e : entities_) ApplySettings(e);
    } else if (std::strcmp(name, "offset_u") == 0) {
        offset_u_ = PH::ParseFloat(value);
    } else if (std::strcmp(name, "offset_v") == 0) {
        offset_v_ = PH::ParseFloat(value);
    } else if (std::strcmp(name, "anim_loop") == 0) {
        SetAnimLoop(PH::ParseBool(value));
    }
}

// Null counts as an empty name. A template only records the name and path, since it holds no
// models to load a mesh into.
void EntityParticleRenderer::SetMeshName(const char* name) {
    mesh_name_ = name ? name : "";
    const ParticleDataManager* manager = ParticleDataManager::getInstance();
    const std::string root = manager ? manager->GetMeshRootPath() : "assets/effect/mesh/";
    mesh_path_ = mesh_name_.empty() ? "" : (root + mesh_name_.c_str()).c_str();
    if (IsTemplate()) return;
    for (Entity& e : entities_) {
        if (!mesh_name_.empty()) e.model->SetMesh(mesh_path_.c_str());
    }
    // A new mesh may bring another skeleton, so the animation has to be enabled again.
    anim_dirty_ = true;
}

void EntityParticleRenderer::SetAnimName(const char* name) {
    anim_name_ = name ? name : "";
    anim_dirty_ = true;
}

void EntityParticleRenderer::SetAnimLoop(bool loop) {
    anim_loop_ = loop;
    anim_dirty_ = true;
}

// ---- models ----

void EntityParticleRenderer::Clear() {
    for (Entity& e : entities_) {
        if (e.visible) Hide(e);
    }
    entities_.clear();
    cursor_ = 0;
}

// Gives every record a new model but leaves the visible flags and scroll of existing records
// alone, so call it on an empty pool, as NotifyParticleQuota and EnterScene do.
void EntityParticleRenderer::Init(size_t count) {
    entities_.resize(count);
    for (Entity& e : entities_) {
        e.model = std::make_unique<Ent3D>();
        if (!mesh_name_.empty()) e.model->SetMesh(mesh_path_.c_str());
        ApplySettings(e);
    }
    anim_dirty_ = true;
    cursor_ = 0;
}

// With an empty texture path the model keeps the texture it has.
void EntityParticleRenderer::ApplySettings(Entity& e) const {
    if (!e.model) return;
    if (*GetTexturePath()) e.model->SetMaterialTexture(GetTexturePath());
    e.model->SetMaterialType(static_cast<MaterialType>(GetMaterialType()));
    e.model->SetWrapS(u_cycle_ ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    e.model->SetWrapT(v_cycle_ ? GL_REPEAT : GL_CLAMP_TO_EDGE);
}

void EntityParticleRenderer::NotifyParticleQuota(size_t quota) {
    ParticleRenderer::NotifyParticleQuota(quota);
    if (IsTemplate()) return;
    Clear();
    Init(quota);
}

void EntityParticleRenderer::SetMaterialTexture(const char* name) {
    ParticleRenderer::SetMaterialTexture(name);
    if (IsTemplate()) return;
    for (Entity& e : entities_) {
        if (*GetTexturePath()) e.model->SetMaterialTexture(GetTexturePath());
    }
}

void EntityParticleRenderer::SetMaterialType(int type) {
    ParticleRenderer::SetMaterialType(type);
    for (Entity& e : entities_) e.model->SetMaterialType(static_cast<MaterialType>(type));
}

void EntityParticleRenderer::Recomplie() {
    for (Entity& e : entities_) e.model->setupVBO();
}

// Once the first model's skeleton is there, every model plays the animation.
void EntityParticleRenderer::ApplyAnimation() {
    // The flag stays set until a loaded mesh with a skeleton is found, so Draw and
    // UpdateParticleSystem can call this each frame and the request waits for loading to finish.
    if (!anim_dirty_ || entities_.empty()) return;
    ModelMesh* mesh = entities_[0].model->GetMesh();
    if (!mesh || !mesh->IsOk() || !mesh->HasSkeleton()) return;
    for (Entity& e : entities_) e.model->SetAnimationEnable(anim_name_.c_str(), true, anim_loop_);
    anim_dirty_ = false;
}

bool EntityParticleRenderer::CanRender() const {
    if (entities_.empty()) return false;
    const Ent3D& first = *entities_[0].model;
    return first.getTexture() && first.GetMesh() && first.GetMesh()->IsOk();
}

// Stricter than CanRender, which looks at the first model only: here one model that is not ready
// is enough to return false.
bool EntityParticleRenderer::IsReady() const {
    if (!CanRender()) return false;
    for (const Entity& e : entities_) {
        if (!e.model->isReady()) return false;
    }
    return true;
}

size_t EntityParticleRenderer::GetVisibleCount() const {
    size_t n = 0;
    for (const Entity& e : entities_) n += e.visible ? 1 : 0;
    return n;
}

// From the cursor, the first record not in use; -1 when every record was looked at once.
int EntityParticleRenderer::FindFreeSlot() {
    const int count = static_cast<int>(entities_.size());
    for (int looked = 0; looked < count; ++looked) {
        const int i = cursor_;
        // Moving on even past a taken record spreads reuse around the pool. With 4 records and the
        // cursor at 3, record 3 is looked at and the cursor wraps to 0.
        cursor_ = (cursor_ + 1) % count;
        if (!entities_[static_cast<size_t>(i)].visible) return i;
    }
    return -1;
}

// Zeroes the scroll so that the next particle to take this record does not inherit it.
void EntityParticleRenderer::Hide(Entity& e) const {
    e.visible = false;
    e.u = e.v = 0;
    e.model->SetTextureOffsetUV(0, 0);
}

// ---- the frame ----

void EntityParticleRenderer::UpdateParticleSystem(const ParticleList& active, float dt) {
    ApplyAnimation();
    for (Particle* p : active) {
        // A particle that has not been drawn yet holds no record, so it has nothing to scroll.
        if (!p->IsVisual() || p->chain_index < 0 || p->chain_index >= static_cast<int>(entities_.size())) continue;
        Entity& e = entities_[static_cast<size_t>(p->chain_index)];
        const float age = p->AgeFraction();
        // Speed times time is accumulated: 0.5 per second over 0.1 s adds 0.05. The constant
        // offset is added only when the sum is sent to the model, so it never builds up.
        e.u += AttributeCalculate(scroll_u_, age, 0.f) * dt;
        e.v += AttributeCalculate(scroll_v_, age, 0.f) * dt;
        e.model->SetTextureOffsetUV(e.u + offset_u_, e.v + offset_v_);
    }
}

void EntityParticleRenderer::Draw(const ParticleList& active, const Mat4& transform) {
    ApplyAnimation();
    if (!CanRender()) return;
    const ParticleTechnique* t = GetTechnique();
    const bool world = t && !t->IsLocalSpace();
    Mat4 rotationOnly = t ? t->GetDerivedTransform() : Mat4(1.f);
    // Column 3 of a glm matrix holds the translation; resetting it leaves the technique's rotation
    // and scale.
    rotationOnly[3] = Vec4(0, 0, 0, 1);
    const float dt = t ? t->GetUpdateLastTime() : 0.f;
    for (Particle* p : active) {
        if (!p->IsVisual()) continue;
        if (p->chain_index < 0 || p->chain_index >= static_cast<int>(entities_.size())) {
            const int slot = FindFreeSlot();
            if (slot < 0) break;   // every model is taken this frame
            p->chain_index = slot;
            // Hide left the model at offset zero and the update skipped this particle, so the
            // constant offsets are sent here for its first frame.
            entities_[static_cast<size_t>(slot)].model->SetTextureOffsetUV(offset_u_, offset_v_);
        }
        Entity& e = entities_[static_cast<size_t>(p->chain_index)];
        e.visible = true;
        const Vec3 scale(ratio(p->width, t ? t->GetDefaultWidth() : 64.f), ratio(p->height, t ? t->GetDefaultHeight() : 64.f),
                         ratio(p->depth, t ? t->GetDefaultDepth() : 64.f));
        // Read right to left: scale, then turn about the axis, then move. The factor turns degrees
        // into radians, so 90 becomes about 1.571.
        Mat4 m = glm::translate(Mat4(1.f), p->position) * glm::rotate(Mat4(1.f), p->rotation * 0.017453f, entity_axis_) *
                 glm::scale(Mat4(1.f), scale);
        e.model->SetBlendColor(p->colour);
        // Multiplied on the left, so the technique's rotation and scale act on the particle's
        // position as well as on its model.
        if (world) m = rotationOnly * m;
        if (e.model->PreDraw(dt)) e.model->Draw(transform * m);
    }
}

// Resetting the index makes the particle take a new record if it is drawn again; an index outside
// the pool is reset without touching any record.
void EntityParticleRenderer::ParticleExpired(Particle* p) {
    if (p->chain_index >= 0 && p->chain_index < static_cast<int>(entities_.size())) {
        Hide(entities_[static_cast<size_t>(p->chain_index)]);
    }
    p->chain_index = -1;
}

// Frees every record but keeps the models, so a restart needs no new Init.
void EntityParticleRenderer::ResetData() {
    for (Entity& e : entities_) {
        Hide(e);
        e.model->ResetData();
    }
    cursor_ = 0;
}

}  // namespace gx
