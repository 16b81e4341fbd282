// The particle record: a visual particle drawn by the renderer, or an emitter travelling as a
// particle (every ParticleEmitter is a Particle, so that another emitter can emit it).
#pragma once

#include "engine/base/types.h"

namespace gx {

class ParticleEmitter;

enum ParticleType { PT_VISUAL = 0, PT_EMITTER = 1 };

class Particle {
public:
    Particle() = default;
    Particle(const Particle&) = default;
    Particle& operator=(const Particle&) = default;
    virtual ~Particle() = default;

    virtual void SetEnabled(bool enabled) { this->enabled = enabled; }
    // Type, position, direction, both lives, colour, emitter and rotation; not the texture
    // rectangle, dimensions or indices.
    virtual void CopyAttributesTo(Particle* other) const;

    bool IsVisual() const { return type == PT_VISUAL; }
    // (total - remaining) / total: 0 at birth, 1 at death; 1 for a particle without life.
    float AgeFraction() const {
        return total_time_to_live > 0 ? (total_time_to_live - time_to_live) / total_time_to_live : 1.f;
    }
    float ElapsedLife() const { return total_time_to_live - time_to_live; }

    int type = PT_VISUAL;
    Vec3 position{0, 0, 0};
    Vec3 direction{0, 0, 0};   // unit direction times speed, units per second
    float time_to_live = 10;
    float total_time_to_live = 10;
    bool live_forever = false;
    float rotation = 0;   // degrees, below 360
    Color4F colour{0, 0, 0, 0};
    bool enabled = true;
    float width = 0, height = 0, depth = 0;
    ParticleEmitter* emitter = nullptr;   // the emitter that made the particle (not owned)
    float tex_left = 0, tex_top = 0, tex_right = 1, tex_bottom = 1;
    int chain_index = -1;   // renderer slot bound to the particle; -1 none
    int anim_frame = -1;    // start frame chosen by a texture animation
};

inline void Particle::CopyAttributesTo(Particle* other) const {
    other->type = type;
    other->position = position;
    other->direction = direction;
    other->time_to_live = time_to_live;
    other->total_time_to_live = total_time_to_live;
    other->colour = colour;
    other->emitter = emitter;
    other->rotation = rotation;
}

}  // namespace gx
