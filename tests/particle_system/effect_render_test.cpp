// Effects from their effect files, drawn on the headless view and compared with references: a
// fire-like effect at three times, every billboard type, a ribbon trail and child effects; and
// culling by the effect's bounding rectangle.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/platform/file_utils.h"
#include "engine/render/texture_cache.h"
#include "particle_system/billboard_renderer.h"
#include "particle_system/emitted_ps_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle.h"
#include "particle_system/particle_render_buffer.h"
#include "engine/nodes/node.h"
#include "engine/render/texture2d.h"
#include "particle_system/ribbon_renderer.h"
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
        FileUtils::getInstance()->addSearchPath(std::string(GAMECORE_TEST_DATA) + "/render_effects", true);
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

// Five techniques, one per billboard type, side by side; the first also turns its quads.
TEST_P(EffectRender, EveryBillboardType) {
    MyParticleSystem* modes = Play("billboard_modes", Vec2(0, 0));
    ASSERT_EQ(modes->GetNumTechniques(), 5u);
    for (int type = 0; type < 5; ++type) {
        auto* r = dynamic_cast<BillboardParticleRenderer*>(modes->GetTechnique(static_cast<size_t>(type))->GetRender());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetBillboardType(), type);
        EXPECT_EQ(r->getType(), 0);
    }
    test::Pixels pixels;
    for (int i = 0; i < 75; ++i) pixels = frame();
    for (int type = 0; type < 5; ++type) {
        const auto* r = static_cast<BillboardParticleRenderer*>(modes->GetTechnique(static_cast<size_t>(type))->GetRender());
        EXPECT_GE(r->GetLastQuadCount(), 8u) << type;
    }
    expectMatchesReference(pixels, "billboard_modes", 12);
}

// Comets thrown up drag trails that fade and thin; the technique draws them in world space.
TEST_P(EffectRender, RibbonTrail) {
    MyParticleSystem* comets = Play("ribbon", Vec2(128, 20));
    auto* r = dynamic_cast<RibbonParticleRenderer*>(comets->GetTechnique(0)->GetRender());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getType(), 3);
    EXPECT_EQ(r->GetChainCount(), 3u);
    test::Pixels pixels;
    for (int i = 0; i < 85; ++i) pixels = frame();
    EXPECT_GT(r->GetIndexCount(), 0u);
    expectMatchesReference(pixels, "ribbon_trail", 12);
}

// A chain grows towards its particle in steps of length / max_element; one or two elements make
// no area (the sides start with the third); a dying particle lingers 0.3 s while its trail is
// eaten from the old end, then its chain is free again.
TEST_P(EffectRender, RibbonChainsGrowShowAndFade) {
    MyParticleSystem* comets = Play("ribbon", Vec2(0, 0));
    frame();   // the texture is in
    ParticleTechnique* t = comets->GetTechnique(0);
    t->SetStopEmitted(true);
    t->ResetData();
    auto* r = static_cast<RibbonParticleRenderer*>(t->GetRender());
    ASSERT_NE(r->GetBuffer()->getTexture(), nullptr);
    Particle p;
    p.position = Vec3(0, 0, 0);
    p.width = p.height = 1;
    ParticleList list;
    list.push_back(&p);
    const float step = 160.f / 40.f;   // ribbon_length / ribbon_max_element
    r->UpdateParticleSystem(list, 0.02f);
    ASSERT_EQ(p.chain_index, 0);
    EXPECT_EQ(r->GetElementCount(0), 1u);
    p.position = Vec3(0, 3 * step, 0);   // three steps away: two new elements, a step behind
    r->UpdateParticleSystem(list, 0.02f);
    EXPECT_EQ(r->GetElementCount(0), 3u);
    EXPECT_EQ(r->GetVertexCount(), 6u);
    EXPECT_EQ(r->GetIndexCount(), 12u);
    const V3F_C4B_T2F* v = r->GetBuffer()->GetVertexData();
    EXPECT_GT(std::abs(v[0].vertices.x - v[1].vertices.x), 1.f) << "three elements have sides";
    p.position = Vec3(0, 100 * step, 0);   // far away: at most a full ring
    r->UpdateParticleSystem(list, 0.02f);
    EXPECT_EQ(r->GetElementCount(0), 40u);

    p.time_to_live = 0;
    int frames = 0;
    while (r->FadeOutParticle(&p, 0.02f)) ++frames;
    EXPECT_EQ(frames, 15) << "0.3 s of fading at 20 ms";
    EXPECT_EQ(r->GetElementCount(0), 1u) << "the trail is eaten over the fade";
    r->ParticleExpired(&p);
    EXPECT_EQ(p.chain_index, -1);
    EXPECT_FALSE(r->IsChainInUse(0));
    EXPECT_EQ(r->GetElementCount(0), 0u);
}

// Each carrier particle plays a burst of sparks where it is; the children are nodes of the
// system, driven by its update.
TEST_P(EffectRender, ChildEffects) {
    MyParticleSystem* carriers = Play("child_effect", Vec2(20, 0));
    auto* r = dynamic_cast<EmittedPSParticleRenderer*>(carriers->GetTechnique(0)->GetRender());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getType(), 2);
    ASSERT_EQ(r->GetChildCount(), 4u);
    test::Pixels pixels;
    for (int i = 0; i < 75; ++i) pixels = frame();
    size_t playing = 0;
    for (size_t i = 0; i < r->GetChildCount(); ++i) playing += r->GetChild(i)->isVisible() ? 1 : 0;
    EXPECT_EQ(playing, 4u);
    expectMatchesReference(pixels, "child_effects", 12);
}

// Draws a render buffer of one quad from its node's draw.
class BufferNode : public Node {
public:
    void draw(Renderer* renderer, const Mat4& transform, uint32_t) override {
        buffer.DrawBuffer(renderer, 4, 6, transform, 1.f, true);
    }
    ParticleRenderBuffer buffer{false};
};

// Material 0 premultiplies with the alpha a texture keeps in its alpha texture (ETC images): a red
// texture whose alpha texture is half grey blends half over the background.
TEST_P(EffectRender, AlphaBlendTakesTheAlphaTexture) {
    auto* node = new BufferNode();
    node->init();
    scene_->addChild(node);
    node->release();
    Texture2D* red = test::makeTexture(2, 2, [](int, int) { return Color4B{255, 0, 0, 255}; });
    red->setAlphaTexture(test::makeTexture(2, 2, [](int, int) { return Color4B{128, 128, 128, 255}; }));
    node->buffer.NotitySizeChange(4, 6);
    node->buffer.setTexture(red);
    node->buffer.SetMaterialType(0);
    V3F_C4B_T2F* v = node->buffer.GetVertexData();
    const Vec3 corners[4] = {{10, 60, 0}, {10, 10, 0}, {60, 60, 0}, {60, 10, 0}};   // tl, bl, tr, br
    for (int i = 0; i < 4; ++i) v[i] = V3F_C4B_T2F{corners[i], Color4B{255, 255, 255, 255}, Vec2(i / 2, i % 2)};
    const test::Pixels pixels = frame();
    EXPECT_TRUE(test::near(pixels.atScene(35, 35), Color4B{134, 6, 13, 255}, 4)) << test::str(pixels.atScene(35, 35));
}

INSTANTIATE_TEST_SUITE_P(Modes, EffectRender, ::testing::Bool(), test::modeName);

}  // namespace
}  // namespace gx
