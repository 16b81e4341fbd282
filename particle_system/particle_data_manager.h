// The particle data manager: effect templates by name, the factories that turn type names into
// emitters, affectors and renderers, the three root paths of effect assets, and the free list of
// dynamic attributes. One instance, main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "particle_system/dynamic_attribute.h"

namespace gx {

class MyParticleSystem;
class ParticleAffector;
class ParticleEmitter;
class ParticleRenderer;
class ParticleSystemReader;
class ParticleTechnique;

class ParticleEmitterFactory {
public:
    explicit ParticleEmitterFactory(const char* type) : type_(type) {}
    virtual ~ParticleEmitterFactory() = default;
    const char* GetType() const { return type_.c_str(); }
    virtual ParticleEmitter* CreateEmitter(ParticleTechnique* technique) = 0;

private:
    CryStackStringT<char, 64> type_;
};

class ParticleAffectorFactory {
public:
    explicit ParticleAffectorFactory(const char* type) : type_(type) {}
    virtual ~ParticleAffectorFactory() = default;
    const char* GetType() const { return type_.c_str(); }
    virtual ParticleAffector* CreateAffector(ParticleTechnique* technique) = 0;

private:
    CryStackStringT<char, 64> type_;
};

class ParticleRendererFactory {
public:
    explicit ParticleRendererFactory(const char* type) : type_(type) {}
    virtual ~ParticleRendererFactory() = default;
    const char* GetType() const { return type_.c_str(); }
    virtual ParticleRenderer* CreateRenderer(ParticleTechnique* technique) = 0;

private:
    CryStackStringT<char, 64> type_;
};

class ParticleDataManager {
public:
    // The reserved name of the empty template that stands in for effects that cannot be read.
    static constexpr const char* EMPTY_PS_NAME = "__gamecore_empty_ps";
    static const char* TextureRoot() { return "assets/effect/texture/"; }

    static ParticleDataManager* SharedParticleDataMgr();   // created on first call
    static ParticleDataManager* getInstance();             // null when not created
    static void PurgeParticleDataMgr();

    // Register under hashString(GetType()), replacing an earlier factory of that key.
    void AddEmitterFactory(ParticleEmitterFactory* factory);
    void AddAffectorFactory(ParticleAffectorFactory* factory);
    void AddRendererFactory(ParticleRendererFactory* factory);
    ParticleEmitterFactory* GetEmitterFactory(const char* type) const;
    ParticleAffectorFactory* GetAffectorFactory(const char* type) const;
    ParticleRendererFactory* GetRendererFactory(const char* type) const;
    void DestroyEmitterFactory(const char* type);
    void DestroyAffectorFactory(const char* type);
    void DestoryRendererFactory(const char* type);
    ParticleEmitter* CreateEmitter(const char* type, ParticleTechnique* technique) const;
    ParticleAffector* CreateAffector(const char* type, ParticleTechnique* technique) const;
    ParticleRenderer* CreateRenderer(const char* type, ParticleTechnique* technique) const;

    // Templates, keyed by hashString(name): two names with equal hashes share one template.
    MyParticleSystem* GetTemplate(const char* name) const;
    bool IsParticleTemplateExist(const char* name) const { return GetTemplate(name) != nullptr; }
    MyParticleSystem* CreateTemplate(const char* name);   // null for an empty or registered name
    void DestoryTemplate(const char* name);
    void DestoryAllTemplateSystem();
    size_t GetTemplateCount() const { return templates_.size(); }

    MyParticleSystem* ParseScript(const char* path, const char* name);
    bool SaveScript(MyParticleSystem* system, const char* path);
    ParticleSystemReader* GetReader() const { return reader_; }

    DynamicAttribute* CreateDynamicAttribute(int kind);
    void FreeDynamicAttribute(DynamicAttribute* attribute);
    size_t GetFreeDynamicAttributeCount() const { return free_dynamic_.size(); }

    const char* GetTextureRootPath() const { return texture_root_.c_str(); }
    const char* GetMeshRootPath() const { return mesh_root_.c_str(); }
    const char* GetScriptRootPath() const { return script_root_.c_str(); }

private:
    ParticleDataManager();
    ~ParticleDataManager();

    std::unordered_map<uint32_t, ParticleEmitterFactory*> emitter_factories_;
    std::unordered_map<uint32_t, ParticleAffectorFactory*> affector_factories_;
    std::unordered_map<uint32_t, ParticleRendererFactory*> renderer_factories_;
    std::unordered_map<uint32_t, MyParticleSystem*> templates_;   // retained
    ParticleSystemReader* reader_ = nullptr;
    CryStackStringT<char, 256> texture_root_{"assets/effect/texture/"};
    CryStackStringT<char, 256> mesh_root_{"assets/effect/mesh/"};
    CryStackStringT<char, 256> script_root_{"assets/effect/script/"};
    std::vector<DynamicAttribute*> free_dynamic_;
};

}  // namespace gx
