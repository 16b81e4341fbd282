/*
 * Plays whole child effects at the visual particles, from a small pool of child systems, instead
 * of writing vertices. CreateChildren fills the pool with hidden children; Draw gives one to a
 * particle on its first drawing and then moves it along; ParticleExpired resets and hides it for
 * the next particle. chain_index on the particle links the two, and FindFreeSlot takes a hidden
 * child to be free.
 */
#include "particle_system/emitted_ps_renderer.h"

#include <algorithm>
#include <cstring>

#include "engine/base/log.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle.h"
#include "particle_system/particle_helper.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// Shared by all renderers, because making a child effect can run CreateChildren of a renderer
// inside it. Each increment needs its decrement, or later effects would be refused.
int g_nesting = 0;   // child effects being made right now, one inside the other

}  // namespace

EmittedPSParticleRenderer::EmittedPSParticleRenderer(ParticleTechnique* technique, const char* type)
    : ParticleRenderer(technique, type, kEmittedPS) {}

EmittedPSParticleRenderer::~EmittedPSParticleRenderer() { Clear(); }

void EmittedPSParticleRenderer::ApplyKey(const char* name, const char* value) {
    if (std::strcmp(name, "ps_template") == 0) {
        SetPSTemplate(value);
    } else if (std::strcmp(name, "ps_angle") == 0) {
        SetZRotation(PH::ParseFloat(value));
    } else if (std::strcmp(name, "ps_scale") == 0) {
        Vec3 scale(1, 1, 1);
        PH::ParseVec3(value, scale);
        setPSScale(scale);
    }
}

void EmittedPSParticleRenderer::SetPSTemplate(const char* name) {
    const char* own = GetTechnique() && GetTechnique()->GetParentSystem() ? GetTechnique()->GetParentSystem()->GetTemplateName() : "";
    // The effect's own name is refused, as the effect would contain itself; loops through other
    // effects are stopped by kMaxNesting.
    if (!name || std::strcmp(name, ps_template_.c_str()) == 0 || std::strcmp(name, own) == 0) return;
    ps_template_ = name;
    Clear();
    has_template_ = !ps_template_.empty();
    if (has_template_) CreateChildren();
}

bool EmittedPSParticleRenderer::IsReady() const {
    for (const MyParticleSystem* child : children_) {
        if (!child->IsReady()) return false;
    }
    return true;
}

void EmittedPSParticleRenderer::SetZRotation(float radians) {
    ps_angle_ = radians;
    for (MyParticleSystem* child : children_) child->SetZRotation(ps_angle_);
}

void EmittedPSParticleRenderer::setPSScale(const Vec3& scale) {
    ps_scale_ = scale;
    // Only x and y are applied; each child keeps its own z scale.
    for (MyParticleSystem* child : children_) child->SetParticleSystemScale(scale.x, scale.y, child->GetParticleSystemScale().z);
}

void EmittedPSParticleRenderer::NotifyParticleQuota(size_t quota) {
    // A quota of 50 becomes 20. A smaller quota later removes no children, as CreateChildren only
    // adds.
    ParticleRenderer::NotifyParticleQuota(std::min(quota, kMaxChildren));
    if (has_template_) CreateChildren();
}

void EmittedPSParticleRenderer::CreateChildren() {
    ParticleTechnique* t = GetTechnique();
    MyParticleSystem* parent = t ? t->GetParentSystem() : nullptr;
    if (IsTemplate() || !parent) return;
    // The outermost effect and two levels below it may make children; the next level finds the
    // count at 3 and is refused.
    if (g_nesting >= kMaxNesting) {
        logFormat(LogLevel::Error, "particle", "effect '%s': child effect '%s' nested more than %d deep, not played",
                  parent->GetTemplateName(), ps_template_.c_str(), kMaxNesting);
        return;
    }
    ++g_nesting;
    // Tops up the pool: with 8 children and a quota of 20, 12 are made. A failed Create ends the
    // loop, which might otherwise never finish.
    while (children_.size() < GetQuota()) {
        MyParticleSystem* child = MyParticleSystem::Create(ps_template_.c_str());
        if (!child) break;
        // The list's own reference, given back by release in Clear.
        child->retain();
        child->unscheduleUpdate();   // the parent's update drives it
        child->setEmittedPS(true);
        child->SetCycle(parent->IsCycle());
        child->SetZRotation(ps_angle_);
        child->SetParticleSystemScale(ps_scale_.x, ps_scale_.y, child->GetParticleSystemScale().z);
        child->SetEnabled(false);   // hidden and disabled until a particle takes it
        parent->addChild(child);
        children_.push_back(child);
    }
    --g_nesting;
}

void EmittedPSParticleRenderer::Clear() {
    for (MyParticleSystem* child : children_) {
        child->removeFromParent();
        child->release();
    }
    children_.clear();
    cursor_ = 0;
}

int EmittedPSParticleRenderer::FindFreeSlot() {
    const int count = static_cast<int>(children_.size());
    for (int looked = 0; looked < count; ++looked) {
        // The search goes on from where the last one stopped: with 3 children, cursor_ 2 and child
        // 2 visible, a hidden child 0 is returned and cursor_ becomes 1.
        const int i = cursor_;
        cursor_ = (cursor_ + 1) % count;
        if (!children_[static_cast<size_t>(i)]->isVisible()) return i;
    }
    return -1;
}

// Called from the technique's update: children are nodes, not vertices.
void EmittedPSParticleRenderer::Draw(const ParticleList& active, const Mat4&) {
    if (!has_template_ || children_.empty()) return;
    const ParticleTechnique* t = GetTechnique();
    const Mat4 derived = t ? t->GetDerivedTransform() : Mat4(1.f);
    const int local = t ? t->GetLocalSpace() : 1;
    for (Particle* p : active) {
        if (!p->IsVisual()) continue;
        if (p->chain_index < 0 || p->chain_index >= static_cast<int>(children_.size())) {
            const int slot = FindFreeSlot();
            if (slot < 0) break;   // every child is taken this frame
            p->chain_index = slot;
            children_[static_cast<size_t>(slot)]->SetEnabled(true);
        }
        MyParticleSystem* child = children_[static_cast<size_t>(p->chain_index)];
        child->setVisible(true);
        const Vec3 world = Vec3(derived * Vec4(p->position, 1.f));
        // With a derived transform that only moves by (10, 0, 0), a particle at (1, 2, 3) puts its
        // child at (1, 2, 3) for 0 and at (11, 2, 3) for 1. Other values pass the whole matrix, so
        // the child takes its rotation and scale too.
        if (local == 0) {
            child->setPosition(p->position.x, p->position.y, p->position.z);
        } else if (local == 1) {
            child->setPosition(world.x, world.y, world.z);
        } else {
            Mat4 m = derived;
            m[3] = Vec4(world, 1.f);
            child->SetNodeToParentTransform(m);
        }
    }
}

void EmittedPSParticleRenderer::Retire(MyParticleSystem* child) const {
    child->ResetData();
    child->unscheduleUpdate();   // ResetData schedules instances; a child stays driven by its parent
    child->SetEnabled(false);
}

void EmittedPSParticleRenderer::ParticleExpired(Particle* p) {
    if (p->chain_index >= 0 && p->chain_index < static_cast<int>(children_.size())) {
        Retire(children_[static_cast<size_t>(p->chain_index)]);
    }
    // A particle object used again has to ask for a new slot instead of steering the child given
    // up here.
    p->chain_index = -1;
}

void EmittedPSParticleRenderer::ResetData() {
    for (MyParticleSystem* child : children_) Retire(child);
    cursor_ = 0;
}

void EmittedPSParticleRenderer::setVisible(bool visible) {
    // Showing is left to Draw, which reveals only children that have a visual particle; the rest
    // of the pool stays hidden.
    if (visible) return;
    for (MyParticleSystem* child : children_) {
        if (child->isVisible()) child->setVisible(false);
    }
}

}  // namespace gx
