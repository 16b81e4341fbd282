/*
 * Runs one particle technique: it owns the emitters, affectors, renderer and particle records, and
 * moves them through each frame. A visual particle is a node spliced between the free and active
 * lists, while an emitter that is itself emitted sits in the active list and in the list of copies
 * in flight. Update must build the pools first, because the later steps take records from them,
 * and it expires before it emits so that freed records can be reused at once. Drawing is a
 * separate pass that reads the active list left by the last update. Copying and saving rebuild or
 * write the same parts in an order that keeps the affectors' order.
 */
#include "particle_system/particle_technique.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/log.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_renderer.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// Turns a count read from a file into a quota: -5 gives 0, and 200000 with a limit of 100000 gives
// 100000. The sign is tested before the cast, since a negative int would become a huge size_t.
size_t clampCount(int value, size_t limit) {
    if (value <= 0) return 0;
    return std::min(static_cast<size_t>(value), limit);
}

}  // namespace

ParticleTechnique::ParticleTechnique(MyParticleSystem* parent) : parent_system_(parent) { Node::init(); }

ParticleTechnique::~ParticleTechnique() {
    DestoryAllEmitter();
    DestoryAllAffector();
    DestoryRender();
    // emitted_pool_ is the owner of the emitter copies. The free and in-flight lists only point at
    // them, so deleting through those as well would free a copy twice.
    for (auto& [name, copies] : emitted_pool_) {
        for (ParticleEmitter* copy : copies) delete copy;
    }
}

// A technique without a parent system counts as a template too.
bool ParticleTechnique::IsTemplate() const { return !parent_system_ || parent_system_->IsTemplate(); }

// ---- parts ----

ParticleEmitter* ParticleTechnique::CreateEmitter(const char* type) {
    assert(type && *type && "the emitter type is empty!");
    ParticleEmitter* emitter = ParticleDataManager::SharedParticleDataMgr()->CreateEmitter(type, this);
    // A null from the factory is not stored, so the loops over emitters_ can dereference every
    // entry without a check.
    if (emitter) emitters_.push_back(emitter);
    emitted_ready_ = false;
    return emitter;
}

ParticleEmitter* ParticleTechnique::GetEmitter(const char* name) const {
    const int index = IndexOfEmitter(name);
    return index < 0 ? nullptr : emitters_[static_cast<size_t>(index)];
}

ParticleEmitter* ParticleTechnique::GetEmitter(size_t index) const {
    assert(index < emitters_.size() && "Emitter index out of bounds!");
    return index < emitters_.size() ? emitters_[index] : nullptr;
}

// Returns the first match in file order, so a later emitter with the same name can't be reached by
// name. A null name on either side matches nothing and gives -1.
int ParticleTechnique::IndexOfEmitter(const char* name) const {
    for (size_t i = 0; i < emitters_.size(); ++i) {
        if (emitters_[i]->GetName() && name && std::strcmp(emitters_[i]->GetName(), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

void ParticleTechnique::DestoryEmitter(ParticleEmitter* emitter) {
    assert(emitter && "Emitter is null!");
    auto at = std::find(emitters_.begin(), emitters_.end(), emitter);
    // A pointer this technique does not hold is ignored and not deleted.
    if (at == emitters_.end()) return;
    // Particles it made keep no dangling pointer to it.
    for (Particle* p : active_list_) {
        if (p->emitter == emitter) p->emitter = nullptr;
    }
    emitters_.erase(at);
    delete emitter;
}

void ParticleTechnique::DestoryEmitter(size_t index) {
    assert(index < emitters_.size() && "Emitter index out of bounds!");
    if (index < emitters_.size()) DestoryEmitter(emitters_[index]);
}

void ParticleTechnique::DestoryEmitter(const char* name) {
    if (ParticleEmitter* emitter = GetEmitter(name)) DestoryEmitter(emitter);
}

void ParticleTechnique::DestoryAllEmitter() {
    // Walks the whole pool, free records included, so no visual record keeps a pointer to an
    // emitter deleted on the next line.
    for (Particle& p : particle_pool_) p.emitter = nullptr;
    for (ParticleEmitter* emitter : emitters_) delete emitter;
    emitters_.clear();
}

ParticleAffector* ParticleTechnique::CreateAffector(const char* type, size_t* index, bool sorted) {
    assert(type && *type && "the affector type is empty!");
    ParticleAffector* affector = ParticleDataManager::SharedParticleDataMgr()->CreateAffector(type, this);
    if (!affector) return nullptr;
    auto at = affectors_.end();
    if (sorted) {
        // With weights 1, 3, 3 in place, a new affector of weight 3 stops at index 1 and so goes
        // ahead of its equals. SaveScript relies on this.
        at = std::find_if(affectors_.begin(), affectors_.end(), [&](const ParticleAffector* a) {
            return a->GetAffectorWeight() >= affector->GetAffectorWeight();
        });
    }
    // The insertion can move the vector's storage, so the index is worked out from the iterator
    // that insert returns, not from the one found before.
    at = affectors_.insert(at, affector);
    if (index) *index = static_cast<size_t>(at - affectors_.begin());
    return affector;
}

ParticleAffector* ParticleTechnique::GetAffector(const char* name) const {
    const int index = IndexOfAffector(name);
    return index < 0 ? nullptr : affectors_[static_cast<size_t>(index)];
}

ParticleAffector* ParticleTechnique::GetAffector(size_t index) const {
    assert(index < affectors_.size() && "Affector index out of bounds!");
    return index < affectors_.size() ? affectors_[index] : nullptr;
}

int ParticleTechnique::IndexOfAffector(const char* name) const {
    for (size_t i = 0; i < affectors_.size(); ++i) {
        if (name && std::strcmp(affectors_[i]->GetName(), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

void ParticleTechnique::DestoryAffector(ParticleAffector* affector) {
    assert(affector && "Affector is null!");
    auto at = std::find(affectors_.begin(), affectors_.end(), affector);
    if (at == affectors_.end()) return;
    affectors_.erase(at);
    delete affector;
}

void ParticleTechnique::DestoryAffector(size_t index) {
    assert(index < affectors_.size() && "Affector index out of bounds!");
    if (index < affectors_.size()) DestoryAffector(affectors_[index]);
}

void ParticleTechnique::DestoryAffector(const char* name) {
    if (ParticleAffector* affector = GetAffector(name)) DestoryAffector(affector);
}

void ParticleTechnique::DestoryAllAffector() {
    for (ParticleAffector* affector : affectors_) delete affector;
    affectors_.clear();
}

ParticleRenderer* ParticleTechnique::CreateRender(const char* type, bool notifyQuota) {
    ParticleRenderer* renderer = ParticleDataManager::SharedParticleDataMgr()->CreateRenderer(type, this);
    if (renderer) SetRender(renderer, notifyQuota);
    return renderer;
}

// Takes ownership of the renderer and deletes the previous one. Null is accepted and leaves the
// technique without a renderer, in which case Update stops after preparing the pools.
void ParticleTechnique::SetRender(ParticleRenderer* renderer, bool notifyQuota) {
    // Without this test, setting the current renderer again would delete it and then store the
    // dead pointer.
    if (renderer == renderer_) return;
    DestoryRender();
    renderer_ = renderer;
    if (!renderer_) return;
    renderer_->SetTechnique(this);
    if (notifyQuota) renderer_->NotifyParticleQuota(particle_quota_);
}

void ParticleTechnique::DestoryRender() {
    delete renderer_;
    // Cleared so that a second call deletes null, which does nothing, and so that the null checks
    // elsewhere hold.
    renderer_ = nullptr;
}

// ---- settings ----

void ParticleTechnique::SetVisualParticleQuota(size_t quota) {
    // Only the number changes here; the pool itself grows in the next PreparePools. A lower quota
    // leaves the pool at its size, and EmitParticles holds back new particles until the live count
    // is below it.
    particle_quota_ = std::min(quota, kMaxParticleQuota);
    if (renderer_) renderer_->NotifyParticleQuota(particle_quota_);
}

void ParticleTechnique::SetEmittedEmitterQuota(size_t quota) { emitter_quota_ = std::min(quota, kMaxEmitterQuota); }

void ParticleTechnique::NotityLocalSpace(int local) {
    // The whole number is kept and handed on, not just a flag. In this class 0 means world space
    // and anything else means local.
    is_local_ = local;
    if (renderer_) renderer_->NotityLocalSpace(local);
}

void ParticleTechnique::SetTechAxis(const Vec3& axis) {
    tech_axis_ = axis;
    local_dirty_ = true;
}

void ParticleTechnique::SetTechAngle(float degrees) {
    tech_angle_ = degrees;
    local_dirty_ = true;
}

void ParticleTechnique::setPosition(float x, float y, float z) {
    // The position is held twice: the node keeps x and y, and position3_ keeps all three for the
    // local transform. Both have to be set together.
    Node::setPosition(Vec2(x, y));
    position3_ = Vec3(x, y, z);
    local_dirty_ = true;
}

void ParticleTechnique::getPosForZOrder(float* x, float* y) const {
    // This is the value worked out by the last Update that got past its early return, so a
    // position set since then does not show yet. Either pointer may be null.
    if (x) *x = derived_position_.x;
    if (y) *y = derived_position_.y;
}

bool ParticleTechnique::HasLiveForeverEmitter() const {
    return std::any_of(emitters_.begin(), emitters_.end(), [](const ParticleEmitter* e) { return e->IsLiveForever(); });
}

size_t ParticleTechnique::GetPooledEmitterCount() const {
    size_t total = 0;
    for (const auto& [name, copies] : emitted_pool_) total += copies.size();
    return total;
}

void ParticleTechnique::setVisible(bool visible) {
    Node::setVisible(visible);
    if (renderer_) renderer_->setVisible(visible);
}

// ---- the frame ----

void ParticleTechnique::RefreshLocalTransform() {
    // The setters for axis, angle and position only mark the transform dirty; it is rebuilt here
    // once, however many of them were called. Both Update and visit call this, so either may come
    // first.
    if (!local_dirty_) return;
    const float length = glm::length(tech_axis_);
    // A zero axis can't be normalised, as the division would give NaN, so the X axis stands in for
    // it.
    const Vec3 axis = length > 0 ? tech_axis_ / length : Vec3(1, 0, 0);
    // The rotation applies first, then the move. With 90 degrees about Z and a position of (10, 0,
    // 0), the point (1, 0, 0) turns to (0, 1, 0) and ends at (10, 1, 0).
    local_transform_ = glm::translate(Mat4(1.f), position3_) *
                       glm::mat4_cast(glm::angleAxis(tech_angle_ * kDegreesToRadians, axis));
    local_dirty_ = false;
}

void ParticleTechnique::Update(float dt) {
    PreparePools();
    update_last_time_ = dt;
    // Expire and the steps after it use renderer_ without a check, so this test must stay ahead of
    // them. An empty pool means a quota of 0 or a failed allocation.
    if (particle_pool_.empty() || !renderer_) return;
    RefreshLocalTransform();
    derived_transform_ = (parent_system_ ? parent_system_->GetWorldMatrix() : Mat4(1.f)) * local_transform_;
    derived_position_ = Vec3(derived_transform_[3]);
    Expire(dt);
    // Stopping emission only skips this step; particles already alive go on ageing, being affected
    // and moving.
    if (!stop_emitted_) EmitParticles(dt);
    for (ParticleAffector* affector : affectors_) affector->ProcessParticles(dt);
    ApplyMotion(dt);
    if (!active_list_.empty()) renderer_->UpdateParticleSystem(active_list_, dt);
    // Child effects are nodes, placed here rather than drawn as vertices.
    if (renderer_->getType() == ParticleRenderer::kEmittedPS && isVisible()) renderer_->Draw(active_list_, Mat4(1.f));
}

// Pools are built on first use (never in templates, which are not updated) and grow only up to
// the quotas. A list node the allocator cannot give leaves the technique without particles for
// the frame instead of ending the program.
void ParticleTechnique::PreparePools() {
    try {
        // Growing replaces the record vector, so every visual particle alive at that moment is
        // dropped. The lists hold pointers into the old storage and are emptied before assign
        // frees it.
        if (particle_pool_.size() < particle_quota_) {
            for (auto it = active_list_.begin(); it != active_list_.end();) {
                auto next = std::next(it);
                // Emitter copies are not in particle_pool_, so they go back to their own free
                // lists before the active list is cleared.
                if (!(*it)->IsVisual()) ReturnEmitterParticle(it);
                it = next;
            }
            active_list_.clear();
            free_list_.clear();
            particle_pool_.assign(particle_quota_, Particle());
            for (Particle& p : particle_pool_) free_list_.push_back(&p);
        }
        if (emitted_pool_.empty() && !emitted_ready_) {
            for (ParticleEmitter* e : emitters_) {
                // The subscript alone creates an empty entry for the name; the copies are added
                // further down.
                if (*e->GetEmittedName()) emitted_pool_[Name(e->GetEmittedName())];
            }
            for (ParticleEmitter* e : emitters_) {
                const bool named = *e->GetName() != '\0';
                // An emitter is marked as emitted when another emitter names it as what it emits.
                // If A emits B, B is marked, and EmitParticles then lets only B's copies emit, not
                // B itself. An emitter that names itself does not count.
                e->SetEmitted(named && std::any_of(emitters_.begin(), emitters_.end(), [&](const ParticleEmitter* o) {
                                  return o != e && std::strcmp(o->GetEmittedName(), e->GetName()) == 0;
                              }));
            }
            emitted_ready_ = true;
        }
        // The empty test also guards the division below against zero. With a quota of 10 and 3
        // names, each name gets 3 copies; the total stays at 9, so this test passes each frame,
        // but the loop below adds nothing more.
        if (emitted_pool_.empty() || GetPooledEmitterCount() >= emitter_quota_) return;
        // Each name grows to its share only, so a name without a model emitter cannot make the
        // others grow every frame.
        const size_t share = emitter_quota_ / emitted_pool_.size();
        for (auto& [name, copies] : emitted_pool_) {
            ParticleEmitter* model = GetEmitter(name.c_str());
            if (!model) continue;
            EmitterList& free = free_emitted_[name];
            while (copies.size() < share) {
                ParticleEmitter* copy = ParticleDataManager::SharedParticleDataMgr()->CreateEmitter(model->GetEmitterType(), this);
                if (!copy) break;
                model->CopyAttributesTo(copy);
                copy->SetEmitted(model->IsEmitted());
                // Each copy is entered twice: in the pool that will delete it, and in the free
                // list it is handed out from.
                copies.push_back(copy);
                free.push_back(copy);
            }
        }
    } catch (const std::bad_alloc&) {
        // The lists point into the pool, so they are emptied first. The empty pool makes Update
        // return early, and as its size is again below the quota the next frame tries once more.
        active_list_.clear();
        free_list_.clear();
        particle_pool_.clear();
        logFormat(LogLevel::Error, "particle", "technique '%s': no memory for %zu particles", name_.c_str(),
                  particle_quota_);
    }
}

// An emitter copy in flight goes back to its name's free list, reset.
void ParticleTechnique::ReturnEmitterParticle(ParticleList::iterator at) {
    // The cast holds only for entries that are not visual, which each caller checks first. The
    // iterator is erased at the end, so callers must fetch the next one before calling.
    auto* copy = static_cast<ParticleEmitter*>(*at);
    copy->ResetData();
    auto flying = std::find(active_emitted_.begin(), active_emitted_.end(), copy);
    assert(flying != active_emitted_.end() && "Emitter to be removed is 0!");
    if (flying != active_emitted_.end()) {
        EmitterList& free = free_emitted_[Name(copy->GetName())];
        // Splicing moves the existing node, so nothing is allocated on the way back.
        free.splice(free.end(), active_emitted_, flying);
    }
    active_list_.erase(at);
}

void ParticleTechnique::Expire(float dt) {
    for (auto it = active_list_.begin(); it != active_list_.end();) {
        // Taken before the entry can move: once spliced into the free list, stepping on from it
        // would walk that list instead.
        auto next = std::next(it);
        Particle* p = *it;
        // With 0.020 s left and a dt of 0.016, the particle drops to 0.004 and stays; on the next
        // frame 0.004 is less than dt, so the renderer is asked to fade it out. While that call
        // returns true the particle remains in the active list, and its time is not reduced here.
        if (p->live_forever || p->time_to_live >= dt) {
            p->time_to_live -= dt;
            // A particle that lives forever still counts down and starts again from its full
            // lifetime, so its remaining time does not stay below zero.
            if (p->live_forever && p->time_to_live < 0) p->time_to_live = p->total_time_to_live;
        } else if (!renderer_->FadeOutParticle(p, dt)) {
            renderer_->ParticleExpired(p);
            if (p->IsVisual()) {
                free_list_.splice(free_list_.end(), active_list_, it);
            } else {
                ReturnEmitterParticle(it);
            }
        }
        it = next;
    }
}

void ParticleTechnique::EmitParticles(float dt) {
    // Emitter copies in flight are in the active list too, so they use up the particle quota
    // although they take no record from free_list_. That is why capacity is bounded by both
    // figures.
    const size_t live = active_list_.size();
    size_t capacity = live < particle_quota_ ? particle_quota_ - live : 0;
    capacity = std::min(capacity, free_list_.size());
    // Every emitter's clock advances, even while the pool is full.
    unsigned total = 0;
    for (ParticleEmitter* e : emitters_) {
        if (!e->IsEmitted()) total += e->GetEmissionCount(dt);
    }
    for (ParticleEmitter* e : active_emitted_) total += e->GetEmissionCount(dt);
    if (capacity == 0 || total == 0) return;
    // When the emitters ask for more than fits, all are scaled alike. With room for 10 and
    // requests of 20 and 10, the factor is a third and the shares are 6 and 3; fractions are cut
    // off, so a slot may stay unused.
    const float factor = total > capacity ? static_cast<float>(capacity) / static_cast<float>(total) : 1.f;
    auto share = [&](ParticleEmitter* e) { return static_cast<unsigned>(e->GetLastCreateCount() * factor); };
    for (ParticleEmitter* e : emitters_) {
        if (!e->IsEmitted()) ExecuteTriggerEmitters(e, share(e), dt);
    }
    // Copies triggered now join active_emitted at its end; only those in flight before emit.
    const size_t flying = active_emitted_.size();
    // Triggering only appends to this list, so the iterator stays valid while the loop runs, and
    // the count taken above ends it before the new copies.
    auto it = active_emitted_.begin();
    for (size_t i = 0; i < flying && it != active_emitted_.end(); ++i) {
        ParticleEmitter* e = *it++;
        ExecuteTriggerEmitters(e, share(e), dt);
    }
}

void ParticleTechnique::ExecuteTriggerEmitters(ParticleEmitter* emitter, unsigned count, float dt) {
    // A count of 0 must return here, since the step below divides by it.
    if (count == 0 || !parent_system_) return;
    // Spreads the births over the frame. With 4 particles and a dt of 0.02 the step is 0.005, and
    // the particles are moved ahead by 0, 0.005, 0.010 and 0.015 s of travel.
    const float step = dt / static_cast<float>(count);
    float t = 0;
    const bool emitsEmitters = *emitter->GetEmittedName() != '\0';
    for (unsigned i = 0; i < count; ++i) {
        Particle* p;
        if (!emitsEmitters) {
            // An empty free list ends the whole batch; the particles already made stay.
            if (free_list_.empty()) return;
            active_list_.splice(active_list_.end(), free_list_, free_list_.begin());
            p = active_list_.back();
        } else {
            // Looked up with find, so a name without copies does not gain an empty entry.
            auto free = free_emitted_.find(Name(emitter->GetEmittedName()));
            if (free == free_emitted_.end() || free->second.empty()) return;
            ParticleEmitter* copy = free->second.front();
            // The copy goes into two lists, this one and the active list below, and
            // ReturnEmitterParticle has to take it out of both.
            active_emitted_.splice(active_emitted_.end(), free->second, free->second.begin());
            copy->type = PT_EMITTER;
            active_list_.push_back(copy);
            p = copy;
        }
        emitter->InitParticle(p);
        // In world space a visual particle is placed once, at birth, with the system's transform
        // of this frame, and does not follow the system later. The direction uses w = 0, so it is
        // turned and scaled but not shifted.
        if (is_local_ == 0 && p->IsVisual()) {
            p->position = Vec3(derived_transform_ * Vec4(p->position, 1.f));
            p->direction = Vec3(derived_transform_ * Vec4(p->direction, 0.f));
        }
        if (!emitter->IsForceEmit()) p->position += p->direction * t;
        for (ParticleAffector* affector : affectors_) {
            // Affectors run after placement and the head start, so they see the particle where it
            // will begin.
            if (affector->IsFitParticle(p)) affector->InitParticle(p);
        }
        t += step;
        // Comes last because the steps above may have changed the position, and the emitter has to
        // be given the final one.
        if (!p->IsVisual()) static_cast<ParticleEmitter*>(p)->SetRelativePosition(p->position);
    }
}

void ParticleTechnique::ApplyMotion(float dt) {
    for (Particle* p : active_list_) {
        if (!(p->time_to_live > 0)) continue;
        // The step is cut to the time left: with a dt of 0.05 and 0.02 s remaining, the particle
        // travels for 0.02 s only.
        p->position += p->direction * std::min(dt, p->time_to_live);
        if (!p->IsVisual()) static_cast<ParticleEmitter*>(p)->SetRelativePosition(p->position);
    }
}

// Empties the technique without any fade-out: every active entry goes back to the list it came
// from, and the pools are kept for reuse.
void ParticleTechnique::ResetData() {
    for (ParticleEmitter* e : emitters_) e->ResetData();
    for (auto it = active_list_.begin(); it != active_list_.end();) {
        auto next = std::next(it);
        if ((*it)->IsVisual()) {
            if (renderer_) renderer_->ParticleExpired(*it);
            free_list_.splice(free_list_.end(), active_list_, it);
        } else {
            ReturnEmitterParticle(it);
        }
        it = next;
    }
    for (ParticleAffector* a : affectors_) a->ResetData();
    if (renderer_) renderer_->ResetData();
}

// ---- drawing ----

void ParticleTechnique::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    // Once emission is stopped, a technique with an emitter that lives forever is hidden at once.
    // Others are still drawn until their last particles expire.
    if (!enabled_ || (stop_emitted_ && HasLiveForeverEmitter())) return;
    RefreshLocalTransform();
    // World-space particles are already placed, and so are ribbons (their targets are kept in
    // world space); local ones move with the system.
    const bool ribbon = renderer_ && renderer_->getType() == ParticleRenderer::kRibbonTrail;
    // Set before the visibility test, so GetModelView is current even while the system is hidden.
    model_view_ = is_local_ != 0 && !ribbon ? parentTransform * local_transform_ : Mat4(1.f);
    if (parent_system_ && !parent_system_->isVisible()) return;
    draw(renderer, model_view_, parentFlags);
}

void ParticleTechnique::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
    if (!enabled_ || (stop_emitted_ && HasLiveForeverEmitter())) return;
    // The emitted-system type is left out because Update already calls its Draw.
    if (!renderer_ || renderer_->getType() == ParticleRenderer::kEmittedPS || active_list_.empty()) return;
    // Set only for the length of this call, so GetDrawRenderer gives null at other times,
    // including during the Draw made from Update.
    draw_renderer_ = renderer;
    renderer_->Draw(active_list_, transform);
    draw_renderer_ = nullptr;
}

// ---- copies ----

void ParticleTechnique::CopyAttributesTo(ParticleTechnique* dst) const {
    dst->DestoryAllEmitter();
    dst->DestoryAllAffector();
    dst->DestoryRender();
    if (renderer_) {
        // The quota is not announced here, because SetVisualParticleQuota below passes it to the
        // new renderer. That call and NotityLocalSpace therefore have to come after the renderer
        // exists.
        if (ParticleRenderer* r = dst->CreateRender(renderer_->GetRendererType(), false)) renderer_->CopyAttributesTo(r);
    }
    dst->name_ = name_;
    dst->default_width_ = default_width_;
    dst->default_height_ = default_height_;
    dst->default_depth_ = default_depth_;
    dst->SetVisualParticleQuota(particle_quota_);
    dst->SetEmittedEmitterQuota(emitter_quota_);
    dst->SetTechAxis(tech_axis_);
    dst->SetTechAngle(tech_angle_);
    dst->diff_group_id_ = diff_group_id_;
    dst->setPosition(position3_.x, position3_.y, position3_.z);
    dst->enabled_ = enabled_;
    dst->NotityLocalSpace(is_local_);
    for (ParticleEmitter* e : emitters_) {
        if (ParticleEmitter* copy = dst->CreateEmitter(e->GetEmitterType())) e->CopyAttributesTo(copy);
    }
    for (ParticleAffector* a : affectors_) {
        // Appended, not sorted: the list is already in order, and sorted insertion would reverse
        // each run of equal weights.
        if (ParticleAffector* copy = dst->CreateAffector(a->GetType(), nullptr, false)) a->CopyAttributesTo(copy);
    }
}

// ---- keys ----

struct TechniqueKeys {
    using T = ParticleTechnique;
    // One row per attribute serves reading, querying and saving, so a new setting needs only a row
    // here. The last column mostly compares with the initial value of the member in the header, so
    // the two must be changed together. The table is built on the first call and shared by all
    // techniques.
    static const KeyTable<T>& table() {
        static const KeyTable<T> keys{
            {"name", [](T& t, const char* v) { t.name_ = v; }, [](const T& t) { return ValueText(t.name_.c_str()); },
             nullptr},
            {"particle_quota", [](T& t, const char* v) { t.SetVisualParticleQuota(clampCount(PH::ParseInt(v), T::kMaxParticleQuota)); },
             [](const T& t) { return PH::ToString(static_cast<int>(t.particle_quota_)); },
             [](const T& t) { return t.particle_quota_ == 50; }},
            {"emitter_quota", [](T& t, const char* v) { t.SetEmittedEmitterQuota(clampCount(PH::ParseInt(v), T::kMaxEmitterQuota)); },
             [](const T& t) { return PH::ToString(static_cast<int>(t.emitter_quota_)); },
             [](const T& t) { return t.emitter_quota_ == 0; }},
            {"tech_pos",
             [](T& t, const char* v) {
                 // Starts at the origin, so a component that the parser leaves alone is 0.
                 Vec3 p(0);
                 PH::ParseVec3(v, p);
                 t.setPosition(p.x, p.y, p.z);
             },
             [](const T& t) { return PH::ToString(t.position3_); },
             [](const T& t) { return PH::IsEqual(t.position3_, Vec3(0)); }},
            {"default_width", [](T& t, const char* v) { t.default_width_ = PH::ParseFloat(v); },
             [](const T& t) { return PH::ToString(t.default_width_); },
             [](const T& t) { return PH::IsEqual(t.default_width_, 64.f); }},
            {"default_height", [](T& t, const char* v) { t.default_height_ = PH::ParseFloat(v); },
             [](const T& t) { return PH::ToString(t.default_height_); },
             [](const T& t) { return PH::IsEqual(t.default_height_, 64.f); }},
            {"default_depth", [](T& t, const char* v) { t.default_depth_ = PH::ParseFloat(v); },
             [](const T& t) { return PH::ToString(t.default_depth_); },
             [](const T& t) { return PH::IsEqual(t.default_depth_, 64.f); }},
            {"tech_axis",
             [](T& t, const char* v) {
                 Vec3 a(1, 0, 0);
                 PH::ParseVec3(v, a);
                 t.SetTechAxis(a);
             },
             [](const T& t) { return PH::ToString(t.tech_axis_); },
             [](const T& t) { return PH::IsEqual(t.tech_axis_, Vec3(1, 0, 0)); }},
            {"tech_angle", [](T& t, const char* v) { t.SetTechAngle(PH::ParseFloat(v)); },
             [](const T& t) { return PH::ToString(t.tech_angle_); },
             [](const T& t) { return PH::IsEqual(t.tech_angle_, 0.f); }},
            {"is_local",
             [](T& t, const char* v) {
                 // A number (a sign counts, so that a negative value written reads back), else a bool.
                 const char* digits = (*v == '-' || *v == '+') ? v + 1 : v;
                 // "2" gives 2 and "-1" gives -1, as the sign is skipped only for the digit test;
                 // "true" goes to ParseBool. The cast is needed because isdigit is undefined for
                 // negative char values.
                 t.NotityLocalSpace(std::isdigit(static_cast<unsigned char>(*digits)) ? PH::ParseInt(v) : PH::ParseBool(v));
             },
             [](const T& t) { return PH::ToString(t.is_local_); }, [](const T& t) { return t.is_local_ == 1; }},
            {"diff_group_id", [](T& t, const char* v) { t.diff_group_id_ = PH::ParseInt(v); },
             [](const T& t) { return PH::ToString(t.diff_group_id_); }, [](const T& t) { return t.diff_group_id_ == 0; }},
            {"tech_enable", [](T& t, const char* v) { t.enabled_ = PH::ParseBool(v); },
             [](const T& t) { return PH::ToString(t.enabled_); }, [](const T&) { return true; }},
        };
        return keys;
    }
};

bool ParticleTechnique::SetAttribute(unsigned key, const char* value) {
    return TechniqueKeys::table().Set(*this, key, value);
}

bool ParticleTechnique::GetAttribute(const char* name, char* out, size_t size) const {
    return TechniqueKeys::table().Get(*this, name, out, size);
}

void ParticleTechnique::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    TechniqueKeys::table().Save(*this, doc, element);
    // Appends a typed child at the end, so the order of the calls below is the order in the file:
    // renderer, emitters, affectors.
    auto child = [&](const char* name, const char* type) {
        tinyxml2::XMLElement* e = doc->NewElement(name);
        e->SetAttribute("type", type);
        element->InsertEndChild(e);
        return e;
    };
    if (renderer_) renderer_->SaveScript(doc, child("render", renderer_->GetRendererType()));
    for (const ParticleEmitter* e : emitters_) e->SaveScript(doc, child("Emitter", e->GetEmitterType()));
    // The reader puts the newest of equal weights first, so each run of equal weights is written
    // in reverse: reading the file back gives this very order.
    for (size_t begin = 0; begin < affectors_.size();) {
        // For weights 1, 3 (a), 3 (b), 5 the file gets 1, b, a, 5. On reading, b is inserted first
        // and a then goes in front of it, which restores a, b.
        size_t end = begin;
        while (end < affectors_.size() && affectors_[end]->GetAffectorWeight() == affectors_[begin]->GetAffectorWeight()) {
            ++end;
        }
        // The decrement sits in the test, so the loop visits end - 1 down to begin and stops
        // correctly at 0 although the index is unsigned.
        for (size_t i = end; i-- > begin;) affectors_[i]->SaveScript(doc, child("Affector", affectors_[i]->GetType()));
        begin = end;
    }
}

}  // namespace gx
