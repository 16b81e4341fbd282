/*
 * Turns moving particles into fading strips of triangles. UpdateParticleSystem rebuilds the rings
 * if a key or the quota has changed, gives visual particles a chain while one is free and records
 * their targets; it then grows the chains in use and textures, fades and writes those with at
 * least two elements. Draw only submits the vertices and indices counted there, so it shows
 * nothing before an update. A particle's chain_index selects its ring, target, in-use mark and
 * fade debt alike, until ParticleExpired releases them.
 */
#include "particle_system/ribbon_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "particle_system/particle.h"
#include "particle_system/particle_helper.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// Truncates rather than rounds: 0.5 gives 127. NaN gives 0, since std::max keeps its first
// argument when the comparison fails.
uint8_t truncByte(float v) { return static_cast<uint8_t>(std::min(1.f, std::max(0.f, v)) * 255.f); }

float clamp01(float v) { return std::min(1.f, std::max(0.f, v)); }

}  // namespace

RibbonParticleRenderer::RibbonParticleRenderer(ParticleTechnique* technique, const char* type)
    : ParticleRenderer(technique, type, kRibbonTrail) {}

void RibbonParticleRenderer::ApplyKey(const char* name, const char* value) {
    if (std::strcmp(name, "ribbon_width") == 0) {
        ribbon_width_ = PH::ParseFloat(value);
    } else if (std::strcmp(name, "ribbon_length") == 0) {
        ribbon_length_ = std::max(32.f, PH::ParseFloat(value));
    } else if (std::strcmp(name, "ribbon_max_element") == 0) {
        // The upper bound keeps ten chains at 10 x 200 x 2 = 4000 vertices, within reach of the
        // 16-bit indices; the lower one keeps the divisor below away from zero.
        max_element_ = static_cast<unsigned>(std::clamp(PH::ParseInt(value), 5, 200));
    } else if (std::strcmp(name, "ribbon_uv_dir") == 0) {
        uv_dir_ = PH::ParseInt(value);
    } else if (std::strcmp(name, "ribbon_colour") == 0) {
        PH::ParseColor(value, colour_);
    } else if (std::strcmp(name, "ribbon_change_color") == 0) {
        PH::ParseColor(value, change_colour_);
    } else if (std::strcmp(name, "ribbon_change_width") == 0) {
        change_width_ = PH::ParseFloat(value);
    } else {
        return;
    }
    // Recomputed after each known key, so length and element count may come in any order: 128 / 50
    // gives a step of 2.56.
    element_length_ = ribbon_length_ / static_cast<float>(max_element_);
    // Any known key, even a colour, makes the next update rebuild the rings, which drops the
    // present trails.
    dirty_ = true;
}

void RibbonParticleRenderer::NotifyParticleQuota(size_t quota) {
    ParticleRenderer::NotifyParticleQuota(quota);
    chain_count_ = static_cast<unsigned>(std::min<size_t>(quota, kMaxChains));
    dirty_ = true;
    if (IsTemplate() || buffer_) return;
    buffer_ = std::make_unique<ParticleRenderBuffer>(true);
    buffer_->SetMaterialType(GetMaterialType());
    buffer_->SetTexturePath(GetTexturePath());
}

void RibbonParticleRenderer::SetMaterialTexture(const char* name) {
    ParticleRenderer::SetMaterialTexture(name);
    if (buffer_) buffer_->SetTexturePath(GetTexturePath());
}

void RibbonParticleRenderer::SetMaterialType(int type) {
    ParticleRenderer::SetMaterialType(type);
    if (buffer_) buffer_->SetMaterialType(type);
}

void RibbonParticleRenderer::Recomplie() {
    if (buffer_) buffer_->setupVBO();
}

// ---- chains ----

unsigned RibbonParticleRenderer::GetElementCount(unsigned chain) const {
    if (chain >= chains_.size() || chains_[chain].head == kEmpty) return 0;
    const ChainSegment& c = chains_[chain];
    // A wrapped chain counts both its parts: with 50 slots, head 48 and tail 1 give 1 + 50 - 48 +
    // 1 = 4 (slots 48, 49, 0, 1).
    return c.tail >= c.head ? c.tail - c.head + 1 : c.tail + max_element_ - c.head + 1;
}

// Indices are local to a ring, so callers add the chain's start. The chain number is not needed,
// as all rings have the same size.
unsigned RibbonParticleRenderer::Older(unsigned, unsigned index) const { return (index + 1) % max_element_; }

// The head moves down through the ring, so older elements follow at higher indices, modulo the
// ring size. The chain must be below chains_.size(); it is not checked here.
void RibbonParticleRenderer::AddElement(unsigned chain, const Vec3& position) {
    ChainSegment& c = chains_[chain];
    if (c.head == kEmpty) {
        c.head = c.tail = max_element_ - 1;
    } else {
        c.head = c.head == 0 ? max_element_ - 1 : c.head - 1;
        if (c.head == c.tail) c.tail = c.tail == 0 ? max_element_ - 1 : c.tail - 1;   // drop the oldest
    }
    RibbonElement& e = elements_[c.start + c.head];
    e.position = position;
    e.colour = colour_;
    e.width = ribbon_width_;
    e.uv_a = e.uv_b = Vec2(0, 0);
}

bool RibbonParticleRenderer::RemoveElement(unsigned chain) {
    ChainSegment& c = chains_[chain];
    if (c.head == kEmpty || c.head == c.tail) return false;
    c.tail = c.tail == 0 ? max_element_ - 1 : c.tail - 1;
    return true;
}

void RibbonParticleRenderer::ClearChain(unsigned chain) {
    if (chain >= chains_.size()) return;
    chains_[chain].head = chains_[chain].tail = kEmpty;
    in_use_[chain] = 0;
    fade_debt_[chain] = 0;
}

void RibbonParticleRenderer::Rebuild() {
    elements_.assign(static_cast<size_t>(chain_count_) * max_element_, RibbonElement{});
    chains_.assign(chain_count_, ChainSegment{});
    for (unsigned i = 0; i < chain_count_; ++i) chains_[i].start = i * max_element_;
    std::fill(std::begin(in_use_), std::end(in_use_), 0);
    std::fill(std::begin(fade_debt_), std::end(fade_debt_), 0.f);
    const size_t vertices = static_cast<size_t>(chain_count_) * max_element_ * 2;
    // Six indices per element leave one quad to spare in each chain, as n elements make n - 1
    // quads.
    const size_t indices = static_cast<size_t>(chain_count_) * max_element_ * 6;
    if (buffer_ && (vertices != vertex_capacity_ || indices != index_capacity_)) {
        buffer_->NotitySizeChange(vertices, indices);
        vertex_capacity_ = vertices;
        index_capacity_ = indices;
    }
    dirty_ = false;
}

// ---- the frame ----

void RibbonParticleRenderer::Grow(unsigned chain) {
    const ChainSegment& c = chains_[chain];
    const Vec3& target = targets_[chain];
    if (c.head == kEmpty) {
        AddElement(chain, target);
        return;
    }
    const Vec3 head = elements_[c.start + c.head].position;
    const float d = glm::length(target - head);
    // Written so that a NaN distance returns too, before it can reach the cast to int below.
    if (!(d >= element_length_)) return;
    const Vec3 u = (target - head) / d;
    // The head stays at least one step behind the target: a distance of 3.9 steps adds two
    // elements, 2 and 1 steps short of it. The cap stops a long jump from adding more than the
    // ring can hold.
    const float steps = std::min(std::trunc(d / element_length_) - 1.f, static_cast<float>(max_element_ - 1));
    for (int m = static_cast<int>(steps); m >= 1; --m) AddElement(chain, target - u * (static_cast<float>(m) * element_length_));
}

void RibbonParticleRenderer::UpdateTexCoords(unsigned chain) {
    const ChainSegment& c = chains_[chain];
    float total = 0;
    for (unsigned i = c.head; i != c.tail; i = Older(chain, i)) {
        total += glm::length(elements_[c.start + Older(chain, i)].position - elements_[c.start + i].position);
    }
    // Scales t to run from 0 at the head to 1 at the tail: segments of 2 and 6 give 0, 0.25 and 1.
    // A chain of almost no length is not divided by; its t stays near 0.
    const float f = total > 0.001f ? 1.f / total : total;
    float s = 0;
    for (unsigned i = c.head;; i = Older(chain, i)) {
        RibbonElement& e = elements_[c.start + i];
        if (i != c.head) s += glm::length(e.position - elements_[c.start + (i + max_element_ - 1) % max_element_].position);
        const float t = s * f;
        if (uv_dir_ == 0) {
            e.uv_a = Vec2(0, t);
            e.uv_b = Vec2(1, t);
        } else if (uv_dir_ == 1) {
            e.uv_a = Vec2(t, 0);
            e.uv_b = Vec2(t, 1);
        }
        if (i == c.tail) break;
    }
}

// Widths stop at 0: a negative width would turn the trail inside out and widen it again.
void RibbonParticleRenderer::Fade(unsigned chain, float dt) {
    const ChainSegment& c = chains_[chain];
    for (unsigned i = c.head;; i = Older(chain, i)) {
        RibbonElement& e = elements_[c.start + i];
        e.colour = Color4F(clamp01(e.colour.r - change_colour_.r * dt), clamp01(e.colour.g - change_colour_.g * dt),
                           clamp01(e.colour.b - change_colour_.b * dt), clamp01(e.colour.a - change_colour_.a * dt));
        // Applied to the stored element each frame, so no age is kept: a width of 16 thinning by 4
        // per second is 12 after one second.
        e.width = std::max(0.f, e.width - change_width_ * dt);
        if (i == c.tail) break;
    }
}

void RibbonParticleRenderer::WriteVertices(unsigned chain) {
    const ChainSegment& c = chains_[chain];
    // Below three elements the two vertices of a pair coincide, so the segment covers no area.
    const bool wide = GetElementCount(chain) >= 3;
    V3F_C4B_T2F* vertices = buffer_->GetVertexData();
    uint16_t* indices = buffer_->GetIndexData();
    bool first = true;
    for (unsigned i = c.head, previous = c.head;; previous = i, i = Older(chain, i)) {
        const RibbonElement& e = elements_[c.start + i];
        const Vec3& older = elements_[c.start + Older(chain, i)].position;
        const Vec3& newer = elements_[c.start + previous].position;
        const Vec3 tangent = i == c.head ? older - e.position : i == c.tail ? e.position - newer : older - newer;
        Vec3 side(0);
        if (wide) {
            // Crossing with z puts the side in the xy plane, at right angles to the trail. A
            // tangent along z gives length 0, and the side then stays zero instead of being
            // divided by it.
            const Vec3 across = glm::cross(tangent, Vec3(0, 0, 1));
            const float length = glm::length(across);
            if (length > 0) side = across / length * (e.width * 0.5f);
        }
        const Color4B colour{truncByte(e.colour.r), truncByte(e.colour.g), truncByte(e.colour.b), truncByte(e.colour.a)};
        vertices[vertex_count_++] = V3F_C4B_T2F{e.position - side, colour, e.uv_a};
        vertices[vertex_count_++] = V3F_C4B_T2F{e.position + side, colour, e.uv_b};
        // The first pair of a chain makes no quad, which keeps separate chains from being joined.
        if (!first) {
            // The previous pair starts four vertices back: at the third element of the first chain
            // the count is 6, b is 2, and the triangles are 2 3 4 and 3 5 4.
            const auto b = static_cast<uint16_t>(vertex_count_ - 4);
            const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                      static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 3),
                                      static_cast<uint16_t>(b + 2)};
            std::copy(quad, quad + 6, indices + index_count_);
            index_count_ += 6;
        }
        first = false;
        if (i == c.tail) break;
    }
}

void RibbonParticleRenderer::UpdateParticleSystem(const ParticleList& active, float dt) {
    if (!buffer_ || !buffer_->getTexture()) return;
    if (dirty_) Rebuild();
    const ParticleTechnique* t = GetTechnique();
    const bool local = t && t->IsLocalSpace();
    for (Particle* p : active) {
        if (!p->IsVisual()) continue;
        if (p->chain_index < 0 || p->chain_index >= static_cast<int>(chain_count_)) {
            const uint8_t* free = std::find(in_use_, in_use_ + chain_count_, 0);
            if (free == in_use_ + chain_count_) break;   // every chain is taken this frame
            p->chain_index = static_cast<int>(free - in_use_);
        }
        const auto chain = static_cast<unsigned>(p->chain_index);
        targets_[chain] = local ? Vec3(t->GetDerivedTransform() * Vec4(p->position, 1.f)) : p->position;
        // The mark outlasts the frame: ClearChain or Rebuild drops it, not the particle's absence
        // from the list.
        in_use_[chain] = 1;
    }
    for (unsigned chain = 0; chain < chain_count_; ++chain) {
        if (!in_use_[chain]) ClearChain(chain);
    }
    vertex_count_ = 0;
    index_count_ = 0;
    for (unsigned chain = 0; chain < chain_count_; ++chain) {
        if (!in_use_[chain]) continue;
        Grow(chain);
        if (GetElementCount(chain) < 2) continue;
        UpdateTexCoords(chain);
        Fade(chain, dt);
        WriteVertices(chain);
    }
}

void RibbonParticleRenderer::Draw(const ParticleList&, const Mat4& transform) {
    if (!buffer_ || vertex_count_ == 0 || index_count_ == 0) return;
    ParticleTechnique* t = GetTechnique();
    buffer_->DrawBuffer(t ? t->GetDrawRenderer() : nullptr, vertex_count_, index_count_, transform, MaterialRatio(),
                        false);
}

// The trail is eaten from its old end over the fade, so a full chain is gone as the particle goes.
bool RibbonParticleRenderer::FadeOutParticle(Particle* p, float dt) {
    if (p->chain_index >= 0 && p->chain_index < static_cast<int>(chains_.size())) {
        const auto chain = static_cast<unsigned>(p->chain_index);
        fade_debt_[chain] += static_cast<float>(max_element_) * dt / kFadeSeconds;
        // With 50 elements and dt 0.016 the debt is 2.67: two elements go and 0.67 is carried, so
        // the next frame's 3.33 takes three. RemoveElement refuses the last element, which ends
        // the loop early.
        unsigned remove = std::max(1u, static_cast<unsigned>(fade_debt_[chain]));
        fade_debt_[chain] = std::max(0.f, fade_debt_[chain] - static_cast<float>(remove));
        while (remove-- > 0 && RemoveElement(chain)) {
        }
    }
    p->time_to_live -= dt;
    return p->time_to_live >= -kFadeSeconds;
}

void RibbonParticleRenderer::ParticleExpired(Particle* p) {
    if (p->chain_index >= 0) ClearChain(static_cast<unsigned>(p->chain_index));
    // With -1 the particle must look for a free chain at its next update, rather than write into
    // one that another particle may hold by then.
    p->chain_index = -1;
}

void RibbonParticleRenderer::ResetData() {
    for (unsigned chain = 0; chain < chains_.size(); ++chain) ClearChain(chain);
    // With both counts at zero Draw returns at once until an update writes new vertices.
    vertex_count_ = 0;
    index_count_ = 0;
}

}  // namespace gx
