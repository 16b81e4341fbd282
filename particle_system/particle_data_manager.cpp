/*
 * Creates and owns the one data manager, which builds particle parts by type name, keeps the
 * system templates and recycles dynamic attributes. Factories and templates sit in maps keyed by
 * the hash of their name, and the Create calls look up a factory and let it construct the part for
 * a technique. Attributes go round in a loop: a part gets one from CreateDynamicAttribute, gives
 * it back through FreeDynamicAttribute, and the next request reuses it. Parts and systems should
 * therefore be gone before PurgeParticleDataMgr ends the manager.
 */
#include "particle_system/particle_data_manager.h"

#include <cassert>

#include "foundation/string_hash.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/billboard_renderer.h"
#include "particle_system/emitted_ps_renderer.h"
#include "particle_system/entity_renderer.h"
#include "particle_system/particle_renderer.h"
#include "particle_system/ribbon_renderer.h"
#include "particle_system/particle_system_reader.h"

namespace gx {

namespace {

ParticleDataManager* g_manager = nullptr;

// One template serves all emitter kinds; the inherited constructor takes the type name that
// becomes the map key.
template <class Kind>
struct EmitterFactoryOf : ParticleEmitterFactory {
    using ParticleEmitterFactory::ParticleEmitterFactory;
    ParticleEmitter* CreateEmitter(ParticleTechnique* technique) override { return new Kind(technique); }
};

template <class Kind>
struct AffectorFactoryOf : ParticleAffectorFactory {
    using ParticleAffectorFactory::ParticleAffectorFactory;
    ParticleAffector* CreateAffector(ParticleTechnique* technique) override { return new Kind(technique); }
};

// Every renderer kind draws through the plain quad path for now (see particle_renderer.h).
template <class R>
struct RendererFactoryOf : ParticleRendererFactory {
    using ParticleRendererFactory::ParticleRendererFactory;
    // Hands the registered type name on to the renderer, so the renderer is told which name it was
    // created under.
    ParticleRenderer* CreateRenderer(ParticleTechnique* technique) override { return new R(technique, GetType()); }
};

template <class Map, class Factory>
void addFactory(Map& map, Factory* factory) {
    // The hash ignores case, so registering "box" replaces the factory of "Box".
    const uint32_t key = hashString(factory->GetType(), 0);
    auto found = map.find(key);
    if (found != map.end()) {
        // The map owns its factories, so a displaced one is deleted here. Adding the same pointer
        // again must not delete it, or the map would keep a dangling entry.
        if (found->second != factory) delete found->second;
        found->second = factory;
    } else {
        map.emplace(key, factory);
    }
}

template <class Map>
auto findFactory(const Map& map, const char* type) -> typename Map::mapped_type {
    auto found = map.find(hashString(type, 0));
    return found == map.end() ? nullptr : found->second;
}

template <class Map>
void destroyFactory(Map& map, const char* type) {
    auto found = map.find(hashString(type, 0));
    if (found == map.end()) return;
    delete found->second;
    map.erase(found);
}

}  // namespace

ParticleDataManager* ParticleDataManager::SharedParticleDataMgr() {
    if (!g_manager) {
        // The pointer is set before the template is built, so code reached from there that asks
        // for the manager gets this one and does not start a second.
        g_manager = new ParticleDataManager();
        MyParticleSystem* empty = g_manager->CreateTemplate(EMPTY_PS_NAME);
        empty->SetIsTemplate(true);
    }
    return g_manager;
}

// Unlike SharedParticleDataMgr this creates nothing: it returns null before the first use and
// after a purge.
ParticleDataManager* ParticleDataManager::getInstance() { return g_manager; }

void ParticleDataManager::PurgeParticleDataMgr() {
    // Cleared only after the delete, so while the destructor releases the templates the manager
    // can still be found and their attributes reach its free list. A later SharedParticleDataMgr
    // call builds a fresh manager.
    delete g_manager;
    g_manager = nullptr;
}

// The strings given here are the names that scripts and the Create calls must use, for example
// "TextureAnimator" for ParticleTexAnimAffector. Built-in factories go in through the same Add
// calls as later ones, so a later factory of the same name takes over.
ParticleDataManager::ParticleDataManager() {
    for (ParticleEmitterFactory* f : std::initializer_list<ParticleEmitterFactory*>{
             new EmitterFactoryOf<ParticleCircleEmitter>("Circle"), new EmitterFactoryOf<ParticleBoxEmitter>("Box"),
             new EmitterFactoryOf<ParticlePointEmitter>("Point"), new EmitterFactoryOf<ParticleLineEmitter>("Line"),
             new EmitterFactoryOf<ParticlePositionEmitter>("Position"),
             new EmitterFactoryOf<ParticleSphereEmitter>("Sphere")}) {
        AddEmitterFactory(f);
    }
    for (ParticleAffectorFactory* f : std::initializer_list<ParticleAffectorFactory*>{
             new AffectorFactoryOf<ParticleColourAffector>("Colour"),
             new AffectorFactoryOf<ParticleLinearForceAffector>("LinearForce"),
             new AffectorFactoryOf<ParticleRandomiserAffector>("Randomiser"),
             new AffectorFactoryOf<ParticleRotationAffector>("Rotation"),
             new AffectorFactoryOf<ParticleScaleAffector>("Scale"),
             new AffectorFactoryOf<ParticleTexAnimAffector>("TextureAnimator"),
             new AffectorFactoryOf<PathFollowerAffector>("PathFollower"),
             new AffectorFactoryOf<ParticleElasticityAffector>("Elasticity"),
             new AffectorFactoryOf<ParticleDeflectorAffector>("Deflector"),
             new AffectorFactoryOf<ParticleVortexAffector>("Vortex"),
             new AffectorFactoryOf<ParticleSuctionAffector>("Suction")}) {
        AddAffectorFactory(f);
    }
    AddRendererFactory(new RendererFactoryOf<RibbonParticleRenderer>("RibbonTrail"));
    AddRendererFactory(new RendererFactoryOf<BillboardParticleRenderer>("Billboard"));
    AddRendererFactory(new RendererFactoryOf<EntityParticleRenderer>("Entity"));
    AddRendererFactory(new RendererFactoryOf<EmittedPSParticleRenderer>("EmittedPS"));
    reader_ = new ParticleSystemReader();
}

// Templates first (their parts return attributes to the free list), then the free list, then
// the factories and the reader.
ParticleDataManager::~ParticleDataManager() {
    DestoryAllTemplateSystem();
    // Only attributes that were given back are on this list; those still held by a part are not
    // reached.
    for (DynamicAttribute* a : free_dynamic_) delete a;
    free_dynamic_.clear();
    for (auto& [key, f] : emitter_factories_) delete f;
    for (auto& [key, f] : affector_factories_) delete f;
    for (auto& [key, f] : renderer_factories_) delete f;
    delete reader_;
}

void ParticleDataManager::AddEmitterFactory(ParticleEmitterFactory* factory) {
    assert(factory && "ParticleEmitterFactory is NULL!");
    // The assert stops a debug build; with asserts off, a null factory is simply ignored.
    if (factory) addFactory(emitter_factories_, factory);
}

void ParticleDataManager::AddAffectorFactory(ParticleAffectorFactory* factory) {
    assert(factory && "ParticleAffectorFactory is NULL!");
    if (factory) addFactory(affector_factories_, factory);
}

void ParticleDataManager::AddRendererFactory(ParticleRendererFactory* factory) {
    assert(factory && "ParticleRendererFactory is NULL!");
    if (factory) addFactory(renderer_factories_, factory);
}

ParticleEmitterFactory* ParticleDataManager::GetEmitterFactory(const char* type) const {
    return findFactory(emitter_factories_, type);
}
ParticleAffectorFactory* ParticleDataManager::GetAffectorFactory(const char* type) const {
    return findFactory(affector_factories_, type);
}
ParticleRendererFactory* ParticleDataManager::GetRendererFactory(const char* type) const {
    return findFactory(renderer_factories_, type);
}
void ParticleDataManager::DestroyEmitterFactory(const char* type) { destroyFactory(emitter_factories_, type); }
void ParticleDataManager::DestroyAffectorFactory(const char* type) { destroyFactory(affector_factories_, type); }
void ParticleDataManager::DestoryRendererFactory(const char* type) { destroyFactory(renderer_factories_, type); }

ParticleEmitter* ParticleDataManager::CreateEmitter(const char* type, ParticleTechnique* technique) const {
    ParticleEmitterFactory* f = GetEmitterFactory(type);
    // An unknown type gives null, so callers must test the result. The new object belongs to the
    // caller.
    return f ? f->CreateEmitter(technique) : nullptr;
}
ParticleAffector* ParticleDataManager::CreateAffector(const char* type, ParticleTechnique* technique) const {
    ParticleAffectorFactory* f = GetAffectorFactory(type);
    return f ? f->CreateAffector(technique) : nullptr;
}
ParticleRenderer* ParticleDataManager::CreateRenderer(const char* type, ParticleTechnique* technique) const {
    ParticleRendererFactory* f = GetRendererFactory(type);
    return f ? f->CreateRenderer(technique) : nullptr;
}

MyParticleSystem* ParticleDataManager::GetTemplate(const char* name) const {
    // Compares hashes and not the names themselves, so "Smoke" and "smoke" find the same template.
    auto found = templates_.find(hashString(name, 0));
    return found == templates_.end() ? nullptr : found->second;
}

MyParticleSystem* ParticleDataManager::CreateTemplate(const char* name) {
    // A name already in use gives null and not the existing template; call GetTemplate to fetch
    // that one.
    if (!name || !*name || GetTemplate(name)) return nullptr;
    auto* system = new MyParticleSystem(name);
    system->SetIsTemplate(true);
    templates_.emplace(hashString(name, 0), system);
    return system;
}

void ParticleDataManager::DestoryTemplate(const char* name) {
    auto found = templates_.find(hashString(name, 0));
    if (found == templates_.end()) return;
    MyParticleSystem* system = found->second;
    // Erased before the release, so anything that runs during the release no longer finds the
    // template by name.
    templates_.erase(found);
    system->release();
}

void ParticleDataManager::DestoryAllTemplateSystem() {
    // The loop walks a local map, so a release that comes back to the manager cannot disturb the
    // iteration. The clear is needed because a moved-from map is valid but not guaranteed to be
    // empty.
    auto templates = std::move(templates_);
    templates_.clear();
    for (auto& [key, system] : templates) system->release();
}

MyParticleSystem* ParticleDataManager::ParseScript(const char* path, const char* name) {
    return reader_->ParseFile(path, name);
}

bool ParticleDataManager::SaveScript(MyParticleSystem* system, const char* path) {
    return reader_->SaveScript(system, path);
}

DynamicAttribute* ParticleDataManager::CreateDynamicAttribute(int kind) {
    const auto type = static_cast<DynamicAttributeType>(kind);
    if (free_dynamic_.empty()) return new DynamicAttribute(type);
    DynamicAttribute* a = free_dynamic_.back();
    free_dynamic_.pop_back();
    // A recycled attribute still carries its last owner's settings, so its type and interpolation
    // are set anew before it is handed out.
    a->Reset(type);
    a->SetInterpolationType(IT_LINEAR);
    return a;
}

void ParticleDataManager::FreeDynamicAttribute(DynamicAttribute* attribute) {
    // Kept for reuse and not deleted, so the list shrinks only through new requests or the
    // destructor. Give each attribute back once: listed twice, it would be handed to two owners.
    if (attribute) free_dynamic_.push_back(attribute);
}

}  // namespace gx
