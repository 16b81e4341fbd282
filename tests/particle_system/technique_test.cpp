// The per-frame cycle of a technique and the life of a system.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/log.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_renderer.h"
#include "particle_test_util.h"

namespace gx {
namespace {

using TechniqueTest = test::ParticleTest;

// The conversions take the name, the whole-number rate and the life as text, in that order, so
// burst must pass them the same way. With force_emit the full rate is born in one step: rate 10
// gives 10 particles after a 0.05 s frame, where a rate per second would give half a particle.
const char* kBurst = "<Emitter type=\"Point\"><name>%s</name><emission_rate>%d</emission_rate>"
                     "<force_emit>true</force_emit><live_time>fixed:%s</live_time></Emitter>";

// The life is text because it is pasted behind "fixed:", so "0.1" becomes fixed:0.1. The result
// has to fit 511 characters; snprintf would cut a longer one in the middle of the XML.
std::string burst(const char* name, int rate, const char* life = "1") {
    char text[512];
    std::snprintf(text, sizeof text, kBurst, name, rate, life);
    return text;
}

TEST_F(TechniqueTest, QuotaSharesTheFreeRecordsByCount) {
    MyParticleSystem* s = Instance(Effect("<particle_quota>50</particle_quota>" + burst("a", 120) + burst("b", 80)));
    // One frame is enough: both emitters ask for their full rate at once, 200 births for 50 free
    // records, which leaves b with 20.
    Step(s, 0.016f, 1);
    ParticleTechnique* t = s->GetTechnique(0);
    EXPECT_EQ(t->GetActiveNum(), 50u);
    EXPECT_EQ(t->GetFreeNum(), 0u);
    int fromA = 0;
    for (Particle* p : t->GetActiveList()) fromA += std::strcmp(p->emitter->GetName(), "a") == 0;
    EXPECT_EQ(fromA, 30);   // 120 x 50/200
    EXPECT_EQ(s->GetTotalNum(), 50u);
    EXPECT_EQ(s->GetTotalActiveNum(), 50u);
}

TEST_F(TechniqueTest, ExpiredParticlesReturnToThePool) {
    // The forced burst must not repeat in the later frames, or the pool could not end with 10 free
    // records.
    MyParticleSystem* s = Instance(Effect("<particle_quota>10</particle_quota>" + burst("a", 10, "0.1")));
    ParticleTechnique* t = s->GetTechnique(0);
    Step(s, 0.05f, 1);
    EXPECT_EQ(t->GetActiveNum(), 10u);
    Step(s, 0.05f, 1);   // 0.05 left of 0.1: stays
    EXPECT_EQ(t->GetActiveNum(), 10u);
    // A step of 0.06 rather than 0.05 puts the remaining life clearly below the delta, so the
    // result does not hang on an exact float comparison.
    Step(s, 0.06f, 1);   // life below the delta: expires this frame
    EXPECT_EQ(t->GetActiveNum(), 0u);
    EXPECT_EQ(t->GetFreeNum(), 10u);
}

TEST_F(TechniqueTest, ClocksRunWhileThePoolIsFull) {
    MyParticleSystem* s = Instance(Effect("<particle_quota>1</particle_quota><Emitter type=\"Point\">"
                                          "<emission_rate>10</emission_rate><live_forever>true</live_forever></Emitter>"));
    s->SetCycle(true);
    ParticleTechnique* t = s->GetTechnique(0);
    // 10 per second over 0.15 s asks for 1.5 births: one fills the single record and 0.5 stays as
    // the remainder.
    Step(s, 0.15f, 1);
    ASSERT_EQ(t->GetActiveNum(), 1u);
    // GetEmitter also takes a name, and a bare 0 could be read as a null pointer, so the index is
    // typed.
    ParticleEmitter* e = t->GetEmitter(size_t{0});
    // Each step asks for exactly one more birth, which the full pool refuses. The refused births
    // must not pile up, so the remainder stays at 0.5, while the emitter's clock goes on from 0.15
    // to 1.15.
    Step(s, 0.1f, 10);
    EXPECT_NEAR(e->GetEmitterTime(), 1.15f, 1e-4f);
    EXPECT_NEAR(e->GetRemainder(), 0.5f, 1e-3f);
    // A live-forever particle never leaves; its life wraps to the full life.
    EXPECT_EQ(t->GetActiveNum(), 1u);
    const Particle* p = t->GetActiveList().front();
    EXPECT_GT(p->time_to_live, 0);
    EXPECT_LE(p->time_to_live, p->total_time_to_live);
}

TEST_F(TechniqueTest, MotionIsDirectionTimesTimeAndBirthsSpreadOverTheFrame) {
    MyParticleSystem* s = Instance(Effect("<Emitter type=\"Point\"><emission_rate>100</emission_rate><angle>fixed:0</angle>"
                                          "<velocity>fixed:10</velocity></Emitter>"));
    s->SetCycle(true);
    Step(s, 0.1f, 1);   // 10 particles, born spread over the 0.1 s, then moved by 0.1 s
    ParticleTechnique* t = s->GetTechnique(0);
    ASSERT_EQ(t->GetActiveNum(), 10u);
    // The frame moves each particle by 10 x 0.1 = 1. Births lie 0.01 s apart, which adds 10 x 0.01
    // = 0.1 per place in the list, so x runs from 1.0 to 1.9. The loop relies on the list keeping
    // that order.
    float x = 1.0f;
    for (Particle* p : t->GetActiveList()) {
        EXPECT_NEAR(p->position.x, x, 1e-4f);
        x += 0.1f;
    }
}

TEST_F(TechniqueTest, AffectorsRunInWeightOrderNewestFirstAmongEquals) {
    MyParticleSystem* s = Template(Effect("<Affector type=\"Vortex\"><name>v</name></Affector>"
                                          "<Affector type=\"Scale\"><name>A</name></Affector>"
                                          "<Affector type=\"Colour\"><name>B</name></Affector>"
                                          "<Affector type=\"PathFollower\"><name>p</name></Affector>"
                                          "<Affector type=\"Suction\"><name>s</name></Affector>"));
    // The order is settled when affectors are added, so a template that is not stepped shows it. B
    // was declared after A yet runs before it; v was declared first and still precedes s and p, so
    // its place comes from its weight.
    ParticleTechnique* t = s->GetTechnique(0);
    std::string order;
    for (size_t i = 0; i < t->GetNumAffector(); ++i) order += t->GetAffector(i)->GetName();
    EXPECT_EQ(order, "BAvsp");
}

// A emits copies of B (emitter_quota 6); each copy in flight emits visual particles from where
// it is; B never emits by itself.
TEST_F(TechniqueTest, EmittedEmittersTravelAndEmitFromWhereTheyAre) {
    // A asks for 20 copies a second that live 1 s each, far more than the 6 allowed, so the
    // emitter quota is what limits the copies in flight.
    MyParticleSystem* s = Instance(Effect(
        "<particle_quota>200</particle_quota><emitter_quota>6</emitter_quota>"
        "<Emitter type=\"Point\"><name>A</name><emitted_name>B</emitted_name><emission_rate>20</emission_rate>"
        "<angle>fixed:0</angle><velocity>fixed:100</velocity><live_time>fixed:1</live_time></Emitter>"
        "<Emitter type=\"Point\"><name>B</name><emission_rate>50</emission_rate><velocity>fixed:0</velocity>"
        "<live_time>fixed:0.5</live_time></Emitter>"));
    s->SetCycle(true);
    ParticleTechnique* t = s->GetTechnique(0);
    Step(s, 0.02f, 1);
    // The copies are made ahead of need: after 0.02 s A has asked for just 0.4 of an emitter, yet
    // all 6 exist.
    EXPECT_EQ(t->GetPooledEmitterCount(), 6u);
    EXPECT_TRUE(t->GetEmitter("B")->IsEmitted());
    EXPECT_FALSE(t->GetEmitter("A")->IsEmitted());
    size_t mostInFlight = 0;
    bool farBirth = false;
    for (int frame = 0; frame < 100; ++frame) {
        Step(s, 0.02f, 1);
        mostInFlight = std::max(mostInFlight, t->GetActiveEmittedCount());
        for (Particle* p : t->GetActiveList()) {
            // A copy is an emitter object of its own, so a visual particle that points at B itself
            // could come from nowhere but the model.
            if (p->IsVisual() && p->emitter == t->GetEmitter("B")) ADD_FAILURE() << "the model emitter emitted";
            // B's particles have velocity 0 and cannot drift this far. A copy has to fly about 0.3
            // s at 100 units per second before it emits here.
            if (p->IsVisual() && p->position.x > 30) farBirth = true;   // born where a copy travelled
        }
    }
    EXPECT_EQ(t->GetPooledEmitterCount(), 6u);   // made once
    EXPECT_LE(mostInFlight, 6u);
    EXPECT_GE(mostInFlight, 5u);
    EXPECT_TRUE(farBirth);
    // The reset takes back visual particles and travelling copies at once, without another step.
    s->ResetData();
    EXPECT_EQ(t->GetActiveNum(), 0u);
    EXPECT_EQ(t->GetActiveEmittedCount(), 0u);
}

TEST_F(TechniqueTest, OneShotSystemStopsOnceAndTellsItsListener) {
    MyParticleSystem* s = Instance(Effect(burst("a", 5), "<cycle_total_time>1</cycle_total_time>"));
    int ended = 0;
    s->SetPlayEndListener([&] { ++ended; });
    // This is 0.9 s of the 1 s cycle, so the system still plays. The next 20 steps go well past
    // the end; a listener called on each frame after it would count more than 1.
    Step(s, 0.1f, 9);
    EXPECT_TRUE(s->IsEnabled());
    Step(s, 0.1f, 20);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(s->IsEnabled());
    EXPECT_FALSE(s->isVisible());
    // The end switched the system off, so it has to be enabled again as well as set to cycle. Ten
    // more seconds are ten full cycles, and none of them counts as an end.
    s->SetCycle(true);
    s->SetEnabled(true);
    Step(s, 0.1f, 100);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(s->IsEnabled());
}

TEST_F(TechniqueTest, TimeScaleAndItsFloor) {
    MyParticleSystem* s = Instance(Effect(burst("a", 5), "<scale_time>2</scale_time>"));
    int ended = 0;
    s->SetPlayEndListener([&] { ++ended; });
    // 14 steps are 1.4 real seconds and 2.8 scaled ones, short of the end at 3. Two more steps
    // give 3.2, which leaves room for rounding in the summed 0.1f steps.
    Step(s, 0.1f, 14);
    EXPECT_EQ(ended, 0);
    Step(s, 0.1f, 2);   // 3 scaled seconds after 1.5 real ones
    EXPECT_EQ(ended, 1);
    // Zero and negative scales are raised to a small positive floor, and the two setters have
    // different floors.
    s->SetScaleTime(0);
    EXPECT_FLOAT_EQ(s->GetScaleTime(), 0.00001f);
    s->SetScaleSpeed(-1);
    EXPECT_FLOAT_EQ(s->GetScaleSpeed(), 0.0001f);
}

TEST_F(TechniqueTest, MissingFileGivesAnEmptySystem) {
    LogCapture log;
    MyParticleSystem* s = MyParticleSystem::Create("no_such_effect");
    // A missing file still yields an object, so callers learn of the failure from the log or the
    // technique count, not from a null pointer. CopyData without a source does return null.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetNumTechniques(), 0u);
    EXPECT_TRUE(log.contains("Create MyParticleSystem Error assets/effect/script/no_such_effect.xml"));
    EXPECT_EQ(MyParticleSystem::CopyData(nullptr, nullptr, 0), nullptr);
}

TEST_F(TechniqueTest, ZRotationTurnsTheWholeEffect) {
    MyParticleSystem* s = Instance(Effect(burst("a", 1)));
    s->SetZRotation(1.5707963f);
    s->setPosition(Vec2(10, 0));
    // The visit brings the world matrix up to date with the rotation and position set above.
    s->visit(nullptr, Mat4(1.f), 0);
    // The turn comes before the shift: (1, 0) becomes (0, 1) and then (10, 1). The other order
    // would give (0, 11).
    const Vec4 p = s->GetWorldMatrix() * Vec4(1, 0, 0, 1);
    EXPECT_NEAR(p.x, 10, 1e-5f);
    EXPECT_NEAR(p.y, 1, 1e-5f);
}

TEST_F(TechniqueTest, WorldSpaceParticlesAreBornWhereTheSystemIs) {
    MyParticleSystem* s = Instance(Effect("<is_local>0</is_local>" + burst("a", 1)));
    // The transform has to be set before the step, because a world-space particle takes its
    // position from it at birth.
    s->SetWorldTransform(glm::translate(Mat4(1.f), Vec3(100, 50, 0)));
    Step(s, 0.01f, 1);
    const Particle* p = s->GetTechnique(0)->GetActiveList().front();
    EXPECT_NEAR(p->position.x, 100, 0.5f);
    EXPECT_NEAR(p->position.y, 50, 0.5f);
}

// A zero time step, life or cycle never gives a frame outside the table, and nothing divides by
// zero on the way.
TEST_F(TechniqueTest, DegenerateTimesStayInsideTheFrameTable) {
    // A zero, a negative and an unset cycle length each run against the same zero life and zero
    // time step.
    for (const char* system : {"<cycle_total_time>0</cycle_total_time>", "<cycle_total_time>-1</cycle_total_time>", ""}) {
        MyParticleSystem* s = Instance(Effect(
            "<Emitter type=\"Point\"><emission_rate>100</emission_rate><live_time>fixed:0</live_time><force_emit>true</force_emit></Emitter>"
            "<Emitter type=\"Point\"><emission_rate>100</emission_rate><live_time>fixed:0.5</live_time></Emitter>"
            "<Affector type=\"TextureAnimator\"><row_num>2</row_num><col_num>2</col_num><time_step>0</time_step></Affector>"
            "<Affector type=\"Colour\"><time_colour>0 1 1 1 1</time_colour><time_colour>1 0 0 0 0</time_colour></Affector>",
            system));
        s->SetCycle(true);
        // The zero delta comes first, before anything has aged, and again between real steps; the
        // 1 s delta is longer than either life.
        for (float dt : {0.f, 0.016f, 0.f, 1.f, 0.016f}) {
            s->update(dt);
            for (Particle* p : s->GetTechnique(0)->GetActiveList()) {
                // With two columns a frame starts at 0 or 0.5, so another value means a column
                // outside the 2 x 2 table.
                EXPECT_TRUE(p->tex_left == 0 || p->tex_left == 0.5f) << system;
                // A division by zero would reach the position or the alpha as NaN or infinity, and
                // isfinite rejects both.
                EXPECT_TRUE(std::isfinite(p->position.x)) << system;
                EXPECT_TRUE(std::isfinite(p->colour.a)) << system;
            }
        }
    }
}

}  // namespace
}  // namespace gx

namespace gx {
namespace {

TEST_F(TechniqueTest, TechniqueAndPartListOperations) {
    MyParticleSystem* s = Instance("<ParticleSystem>"
                                   "<Technique><name>a</name><render type=\"Billboard\"><texture_name>a.png</texture_name></render></Technique>"
                                   "<Technique><name>b</name></Technique><Technique><name>c</name></Technique></ParticleSystem>");
    auto names = [&] {
        std::string text;
        for (size_t i = 0; i < s->GetNumTechniques(); ++i) text += s->GetTechnique(i)->GetName();
        return text;
    };
    // The second index names the technique to insert before, counted before the move. From "abc",
    // (0, 2) puts a in front of c, so a lands at 1, not 2.
    s->InsertTechnique(0, 1);   // moving before the next one: unchanged
    EXPECT_EQ(names(), "abc");
    s->InsertTechnique(0, 3);   // out of range: unchanged
    EXPECT_EQ(names(), "abc");
    s->InsertTechnique(0, 2);   // before the third
    EXPECT_EQ(names(), "bac");
    s->InsertTechnique(2, 0);
    EXPECT_EQ(names(), "cba");
    EXPECT_EQ(s->GetIndexTechnique("a"), 2);
    EXPECT_EQ(s->GetIndexTechnique("zz"), -1);
    EXPECT_FALSE(s->DestoryTechnique(7));
    EXPECT_TRUE(s->DestoryTechnique(0));
    EXPECT_EQ(names(), "ba");
    {
        LogCapture quiet;
        // The second technique has no render element in its XML, so the change has to cope with
        // techniques that name no texture.
        s->ChangeTexExtension("pkm");
    }
    EXPECT_STREQ(s->GetTechnique(1)->GetRender()->GetTextureName(), "a.pkm");

    // This is b, which was loaded without emitters or affectors, so the counts and indices below
    // start from zero.
    ParticleTechnique* t = s->GetTechnique(0);
    ASSERT_NE(t->CreateEmitter("Point"), nullptr);
    t->GetEmitter(size_t{0})->SetName("p");
    // An unknown type gives null and adds nothing, which the count of 0 after removing "p"
    // confirms.
    EXPECT_EQ(t->CreateEmitter("Nope"), nullptr);
    EXPECT_TRUE(t->IsExistEmitter("p"));
    t->DestoryEmitter("p");
    EXPECT_EQ(t->GetNumEmitter(), 0u);
    // None of the insertions below can give 9, so a call that left the index unwritten would show.
    size_t index = 9;
    t->CreateAffector("Vortex", &index);
    EXPECT_EQ(index, 0u);
    t->CreateAffector("Colour", &index);
    EXPECT_EQ(index, 0u);   // weight 0 goes before 5
    // Passing false skips the sorting by weight, so the affector goes behind the two already
    // there.
    t->CreateAffector("Suction", &index, false);
    EXPECT_EQ(index, 2u);   // appended
    // The list is Colour, Vortex, Suction here, so removing the first brings Vortex to the front.
    t->DestoryAffector(size_t{0});
    EXPECT_STREQ(t->GetAffector(size_t{0})->GetType(), "Vortex");
    t->DestoryAllAffector();
    EXPECT_EQ(t->GetNumAffector(), 0u);
    s->SetLocalSpace(0);
    EXPECT_FALSE(t->IsLocalSpace());
}

}  // namespace
}  // namespace gx
