// A fire-like effect from its effect file, drawn on the headless view at three times and
// compared with references; and culling by the effect's bounding rectangle.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/platform/file_utils.h"
#include "engine/render/texture_cache.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_technique.h"
#include "tests/engine/render_test_util.h"

namespace gx {
namespace {

class EffectRender : public test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        FileUtils::getInstance()->addSearchPath(std::string(GAMECORE_TEST_DATA) + "/../lua/particles", true);
        renderer()->setClearColor(Color4F(0.05f, 0.05f, 0.1f, 1));
    }
    void TearDown() override {
        ParticleDataManager::PurgeParticleDataMgr();
        RenderFixture::TearDown();
    }
    MyParticleSystem* Play(const char* name, Vec2 at) {
        std::srand(42);
        MyParticleSystem* system = MyParticleSystem::Create(name);
        system->setPosition(at);
        scene_->addChild(system);
        return system;
    }
};

TEST_P(EffectRender, FireAtThreeTimes) {
    MyParticleSystem* fire = Play("fire", Vec2(128, 30));
    ASSERT_EQ(fire->GetNumTechniques(), 1u);
    struct Shot {
        int frame;   // 20 ms each
        const char* reference;
    };
    int drawn = 0;
    for (const Shot& shot : {Shot{25, "fire_0_5s"}, Shot{50, "fire_1_0s"}, Shot{100, "fire_2_0s"}}) {
        test::Pixels pixels;
        while (drawn < shot.frame) {
            pixels = frame();
            ++drawn;
        }
        EXPECT_GT(fire->GetTotalActiveNum(), 20u) << shot.reference;
        EXPECT_TRUE(fire->WasDrawn());
        // Bright flame above the bed, dark sky in the corners.
        EXPECT_GT(pixels.atScene(128, 60).r, 120) << shot.reference;
        EXPECT_LT(pixels.atScene(5, 185).r, 40) << shot.reference;
        expectMatchesReference(pixels, shot.reference, 12);
    }
}

TEST_P(EffectRender, CulledOutsideTheViewAndStillTimedOut) {
    MyParticleSystem* fire = Play("fire", Vec2(1000, 1000));
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_FALSE(fire->WasDrawn());
    EXPECT_GT(fire->GetTotalActiveNum(), 0u);   // updates go on while culled
    fire->setPosition(Vec2(128, 30));
    frame();
    EXPECT_TRUE(fire->WasDrawn());
    for (int i = 0; i < 150; ++i) frame();   // 3 s: a one-shot instance times out
    EXPECT_FALSE(fire->IsEnabled());
    EXPECT_FALSE(fire->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Modes, EffectRender, ::testing::Bool(), test::modeName);

}  // namespace
}  // namespace gx
