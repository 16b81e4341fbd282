// Fuzz target for effect files: arbitrary bytes through the effect reader, the template written
// back and read again (it must write the same), and a copy of it played for a few frames when its
// pools are small enough to keep the run fast.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "mesh/model_mesh.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"

namespace {

void play(const gx::MyParticleSystem& source) {
    if (source.GetTotalNum() > 2000) return;
    auto* copy = new gx::MyParticleSystem("fuzz_copy");
    copy->setEmittedPS(true);   // driven here, not by a scheduler
    *copy = source;
    copy->SetCycle(true);
    for (float dt : {0.016f, 0.f, 0.5f, 0.016f, 3.f, 0.016f}) copy->update(dt);
    copy->visit(nullptr, gx::Mat4(1.f), 0);
    copy->release();
    // Each run names meshes and child effects of its own: the caches by name (mesh objects, file
    // look-ups) would otherwise grow with every input.
    gx::ModelMeshManager::getInstance()->DestroyAll();
    gx::FileUtils::getInstance()->purgeCachedEntries();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gx::LogCapture quiet;
    gx::ParticleDataManager* manager = gx::ParticleDataManager::SharedParticleDataMgr();
    gx::ParticleSystemReader* reader = manager->GetReader();
    gx::EffectReport report;
    gx::MyParticleSystem* system =
        reader->ParseBuffer(reinterpret_cast<const char*>(data), size, "fuzz", "fuzz.xml", &report);
    if (system) {
        const std::string written = gx::ParticleSystemReader::WriteToString(system);
        gx::MyParticleSystem* again = reader->ParseBuffer(written.data(), written.size(), "fuzz_again", "again.xml", nullptr);
        if (!again) __builtin_trap();
        // Written once, a document is a fixed point of read and write.
        if (gx::ParticleSystemReader::WriteToString(again) != written) __builtin_trap();
        play(*system);
        manager->DestoryTemplate("fuzz_again");
        manager->DestoryTemplate("fuzz");
    }
    return 0;
}
