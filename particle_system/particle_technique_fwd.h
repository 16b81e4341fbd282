// The list types shared by the technique and its parts.
#pragma once

#include <list>

#include "foundation/pool_allocator.h"

namespace gx {

class DynamicAttribute;
class Particle;
class ParticleEmitter;
class ParticleTechnique;

// List nodes of particles: 24-byte nodes from 4096-byte pages. Emitters: 64 per page.
using ParticleList = std::list<Particle*, STLPoolAllocator<Particle*, PSyncNone, 0, 0>>;
using EmitterList = std::list<ParticleEmitter*, STLPoolAllocator<ParticleEmitter*, PSyncNone, 0, 64>>;

}  // namespace gx
