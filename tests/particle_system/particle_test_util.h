// Shared by the particle tests: a fresh data manager per test, seeded randomness, systems built
// from XML text, and the frames of a system stepped by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"

namespace gx {
namespace test {

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::srand(7);
        manager_ = ParticleDataManager::SharedParticleDataMgr();
    }
    void TearDown() override {
        for (Ref* r : held_) r->release();
        held_.clear();
        AutoreleasePool::getInstance()->clear();
        ParticleDataManager::PurgeParticleDataMgr();
        if (Director::exists()) Director::destroyInstance();
    }

    // A template under a name of its own (a known name returns the cached template).
    MyParticleSystem* Template(const std::string& xml, const char* name = nullptr) {
        const std::string unique = name ? name : "test_effect_" + std::to_string(++templates_);
        return manager_->GetReader()->ParseBuffer(xml.data(), xml.size(), unique.c_str(), "test.xml", &report_);
    }
    // An instance of the template, kept alive for the test.
    MyParticleSystem* Instance(const std::string& xml, const char* name = nullptr) {
        MyParticleSystem* source = Template(xml, name);
        EXPECT_NE(source, nullptr);
        MyParticleSystem* system = MyParticleSystem::CopyData(source, nullptr, 0);
        system->retain();
        held_.push_back(system);
        return system;
    }
    // One technique of emitters and affectors inside a system document.
    static std::string Effect(const std::string& technique, const std::string& system = "") {
        return "<ParticleSystem>" + system + "<Technique><render type=\"Billboard\"/>" +
               technique + "</Technique></ParticleSystem>";
    }
    static void Step(MyParticleSystem* system, float dt, int frames) {
        for (int i = 0; i < frames; ++i) system->update(dt);
    }

    ParticleDataManager* manager_ = nullptr;
    EffectReport report_;
    std::vector<Ref*> held_;
    int templates_ = 0;
};

}  // namespace test
}  // namespace gx
