// Emitters: emission counts over time and the start values of particles, with seeded randomness.
#include <gtest/gtest.h>

#include <cmath>

#include "particle_system/particle_emitter.h"
#include "particle_test_util.h"

namespace gx {
namespace {

// Builds single emitters from short XML snippets and drives them directly, without running whole
// systems. Timing is tested by calling GetEmissionCount with chosen time steps, and start values
// by calling InitParticle on a bare Particle. An emitter keeps a clock, a fractional remainder
// and, for the ordered shapes, its place in the sequence, so results depend on the calls made
// before. That is why the table tests make a new emitter for each case. Random draws repeat from
// run to run because the fixture seeds them in SetUp.
class EmitterTest : public test::ParticleTest {
protected:
    ParticleEmitter* Emitter(const std::string& type, const std::string& keys, const std::string& system = "") {
        // Instance() retains the system until TearDown, so the emitter pointer returned below
        // stays valid for the whole test without the caller owning it.
        MyParticleSystem* s = Instance(Effect("<Emitter type=\"" + type + "\">" + keys + "</Emitter>", system));
        // GetEmitter can also be called with a name, and a bare 0 is a null pointer constant too;
        // size_t{0} makes the choice of the index form explicit.
        return s->GetTechnique(0)->GetEmitter(size_t{0});
    }
};

TEST_F(EmitterTest, EmissionCountsFollowRateWindowAndCycle) {
    struct Case {
        const char* name;
        std::string keys;
        std::string system;
        float dt;
        int frames;
        unsigned total;
        float remainder;
    };
    // Totals follow from rate x time inside the window. In the first case 60 x 0.016 = 0.96 s at
    // rate 10 gives 9.6: 9 particles and 0.6 carried over. With window 1..2 and steps of 0.5 s,
    // three steps count, both ends included, for 5 each: 15. The 7 s step counts as 1 s, giving
    // 10. The negative rate emits nothing yet still adds up its remainder: 10 x 0.1 x -5 = -5.
    const Case cases[] = {
        {"rate over a full window", "<emission_rate>10</emission_rate><cycle_time>0 3</cycle_time>", "", 0.016f, 60, 9, 0.6f},
        {"window 1..2 of 3 s", "<emission_rate>10</emission_rate><cycle_time>1 2</cycle_time>", "", 0.5f, 6, 15, 0},
        {"swapped window", "<emission_rate>10</emission_rate><cycle_time>2 1</cycle_time>", "", 0.5f, 6, 15, 0},
        {"delta above the cycle is reduced", "<emission_rate>10</emission_rate>", "", 7.f, 1, 10, 0},
        {"zero cycle emits nothing", "<emission_rate>10</emission_rate>",
         "<cycle_total_time>0</cycle_total_time>", 0.1f, 10, 0, 0},
        {"negative rate emits nothing", "<emission_rate>-5</emission_rate>", "", 0.1f, 10, 0, -5},
        {"huge rate saturates", "<emission_rate>1e9</emission_rate>", "", 0.1f, 1, 65535, 0},
        {"one-shot window ends", "<emission_rate>10</emission_rate><is_cycle>false</is_cycle>", "", 1.f, 6, 30, 0},
    };
    for (const Case& c : cases) {
        ParticleEmitter* e = Emitter("Point", c.keys, c.system);
        unsigned total = 0;
        for (int i = 0; i < c.frames; ++i) total += e->GetEmissionCount(c.dt);
        EXPECT_EQ(total, c.total) << c.name;
        // The saturated case is left out: 1e9 x 0.1 is far above the 65535 limit, and this test
        // sets no expectation for what remains after the cut.
        if (c.total != 65535) EXPECT_NEAR(e->GetRemainder(), c.remainder, 1e-3f) << c.name;
    }
}

TEST_F(EmitterTest, ForcedEmitterBurstsOnceAfterItsStart) {
    ParticleEmitter* e = Emitter("Point", "<emission_rate>25</emission_rate><force_emit>true</force_emit>"
                                          "<emitter_start_time>0.5</emitter_start_time>");
    std::vector<unsigned> counts;
    for (int i = 0; i < 10; ++i) counts.push_back(e->GetEmissionCount(0.1f));
    // A forced emitter uses its rate as a count, not multiplied by the time step: the fifth step
    // of 0.1 s reaches the 0.5 s start and releases all 25, and later calls give none.
    EXPECT_EQ(counts, (std::vector<unsigned>{0, 0, 0, 0, 25, 0, 0, 0, 0, 0}));
    e->ResetData();
    // After the reset the burst is armed again, and a single step that jumps past the start still
    // releases it in full.
    EXPECT_EQ(e->GetEmissionCount(0.6f), 25u);
}

TEST_F(EmitterTest, KindsPlaceParticlesWhereTheirShapesSay) {
    struct Case {
        const char* type;
        std::string keys;
        std::vector<Vec3> positions;
    };
    // Positions are listed in the order of successive InitParticle calls. A 90 degree step on the
    // circle starts at the top, goes on to -x, and is back at the start with the fifth particle.
    // The ordered line moves by 0.5 and starts again after reaching its end at 1, and the position
    // list wraps to its first entry after the last.
    const Case cases[] = {
        {"Circle", "<circle_random>false</circle_random><circle_step>90</circle_step><circle_radius>10</circle_radius>",
         {{0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {10, 0, 0}, {0, 10, 0}}},
        {"Circle", "<circle_random>false</circle_random><circle_step>90</circle_step><axis_type>1</axis_type>"
                   "<circle_x_radius>10</circle_x_radius><circle_z_radius>5</circle_z_radius>",
         {{0, 0, 5}, {-10, 0, 0}}},
        {"Line", "<is_randomized>false</is_randomized><line_direction>1 0 0</line_direction>",
         {{0.5f, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}}},
        {"Position", "<pos_random>false</pos_random><position>1 0 0</position><position>0 2 0</position>"
                     "<position>0 0 3</position>",
         {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 0, 0}}},
        {"Position", "<position_list>1 1 1|2 2 2</position_list><pos_random>false</pos_random>",
         {{1, 1, 1}, {2, 2, 2}}},
        {"Box", "<position>4 5 6</position>", {{4, 5, 6}, {4, 5, 6}}},
        {"Point", "<position>1 2 3</position>", {{1, 2, 3}}},
    };
    for (const Case& c : cases) {
        ParticleEmitter* e = Emitter(c.type, c.keys);
        for (size_t i = 0; i < c.positions.size(); ++i) {
            Particle p;
            // The same emitter serves all positions of a case, because each call moves its
            // sequence on by one.
            e->InitParticle(&p);
            EXPECT_NEAR(glm::distance(p.position, c.positions[i]), 0, 0.01f)
                << c.type << " " << c.keys << " #" << i << " at " << p.position.x << "," << p.position.y << ","
                << p.position.z;
        }
    }
}

TEST_F(EmitterTest, RandomShapesStayInsideThem) {
    ParticleEmitter* box = Emitter("Box", "<size>20 40 60</size>");
    ParticleEmitter* sphere = Emitter("Sphere", "<sphere_radius>5</sphere_radius><position>1 1 1</position>");
    ParticleEmitter* line = Emitter("Line", "<start_point>0 1 0</start_point><line_direction>0 10 0</line_direction>");
    for (int i = 0; i < 200; ++i) {
        Particle p;
        box->InitParticle(&p);
        // The box is centred on its position, so a size of 20 reaches 10 to either side; the extra
        // 0.001 allows for float rounding.
        EXPECT_LE(std::fabs(p.position.x), 10.001f);
        EXPECT_LE(std::fabs(p.position.y), 20.001f);
        EXPECT_LE(std::fabs(p.position.z), 30.001f);
        sphere->InitParticle(&p);
        // Sphere particles lie on the surface, not inside it: the distance from the centre at (1,
        // 1, 1) is the radius itself.
        EXPECT_NEAR(glm::distance(p.position, Vec3(1, 1, 1)), 5, 1e-3f);
        line->InitParticle(&p);
        EXPECT_EQ(p.position.x, 0);
        EXPECT_GE(p.position.y, 1);
        // The line runs from y = 1 over a length of 10. The start can be hit but the end at 11
        // cannot, hence GE above and LT here.
        EXPECT_LT(p.position.y, 11);
    }
}

TEST_F(EmitterTest, DirectionSpeedColourLifeAndSize) {
    ParticleEmitter* straight = Emitter("Point",
                                        "<direction>0 2 0</direction><dyn type=\"angle\" dyn_type=\"fixed\"><value>0</value></dyn>"
                                        "<velocity>fixed:50</velocity><live_time>fixed:2</live_time>"
                                        "<use_all_size>true</use_all_size><all_xyz>fixed:16</all_xyz>",
                                        "<scale_speed>2</scale_speed>");
    Particle p;
    straight->InitParticle(&p);
    EXPECT_NEAR(glm::distance(p.direction, Vec3(0, 100, 0)), 0, 1e-3f);   // unit direction x 50 x 2
    EXPECT_EQ(p.time_to_live, 2);
    EXPECT_EQ(p.total_time_to_live, 2);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.depth, 16);
    EXPECT_EQ(p.emitter, straight);

    ParticleEmitter* wide = Emitter("Point", "<angle>fixed:180</angle><velocity>fixed:1</velocity>"
                                             "<start_color>0 0 0 0</start_color><end_color>1 1 1 1</end_color>");
    int backwards = 0;
    for (int i = 0; i < 400; ++i) {
        wide->InitParticle(&p);
        EXPECT_NEAR(glm::length(p.direction), 1, 1e-3f);
        if (p.direction.x < 0) ++backwards;
        EXPECT_GE(p.colour.r, 0);
        EXPECT_LT(p.colour.r, 1);
        EXPECT_NE(p.colour.r, p.colour.g);   // one random number per component
    }
    // About half of 400 evenly spread directions, some 200, should have a negative x. The bound of
    // 50 is loose enough for chance yet fails if the cone stays narrow.
    EXPECT_GT(backwards, 50);   // spread over the whole sphere

    ParticleEmitter* radial = Emitter("Circle", "<circle_auto_dir>true</circle_auto_dir><circle_random>false</circle_random>"
                                                "<circle_step>90</circle_step><velocity>fixed:1</velocity>");
    radial->InitParticle(&p);
    // With automatic direction the particle flies outwards from the centre: the first one sits at
    // the top of the circle, so it heads along +y.
    EXPECT_NEAR(glm::distance(p.direction, Vec3(0, 1, 0)), 0, 1e-4f);
}

TEST_F(EmitterTest, CopiesCarryEverySetting) {
    ParticleEmitter* e = Emitter("Circle", "<name>ring</name><emission_rate>33</emission_rate><circle_step>45</circle_step>"
                                           "<circle_random>false</circle_random><velocity>random:1,2</velocity>");
    // Moves the source's clock on, so that the zero time checked on the copy shows that settings
    // are copied but running state is not.
    e->GetEmissionCount(0.5f);
    // The new emitter is given a parent but is not added to that technique here, so the test
    // deletes it itself at the end.
    ParticleEmitter* copy = manager_->CreateEmitter("Circle", e->GetParent());
    e->CopyAttributesTo(copy);
    char a[256], b[256];
    for (const char* key : {"name", "emission_rate", "circle_step", "circle_random", "velocity", "cycle_time"}) {
        ASSERT_TRUE(e->GetAttribute(key, a, sizeof a)) << key;
        ASSERT_TRUE(copy->GetAttribute(key, b, sizeof b)) << key;
        EXPECT_STREQ(a, b) << key;
    }
    EXPECT_EQ(copy->GetEmitterTime(), 0);
    EXPECT_NE(copy->GetDynVelocity(), e->GetDynVelocity());   // a clone, not shared
    delete copy;
}

}  // namespace
}  // namespace gx
