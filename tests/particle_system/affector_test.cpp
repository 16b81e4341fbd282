// Affectors: (settings, particle, time) -> the particle the formulas give.
#include <gtest/gtest.h>

#include <cmath>

#include "particle_system/particle_affector.h"
#include "particle_system/particle_emitter.h"
#include "particle_test_util.h"

namespace gx {
namespace {

// A newborn-ish particle: 2 s of life, `age` seconds of it gone.
Particle particleAt(Vec3 position, Vec3 direction, float age = 0, float life = 2) {
    // Only the fields set here differ from a default Particle, so a row's expected values depend
    // on these and on the affector's keys.
    Particle p;
    p.position = position;
    p.direction = direction;
    p.total_time_to_live = life;
    // The field holds the time still left, not the age. An age of 1.95 in a life of 2 leaves 0.05
    // s, which is what the life-limited force row relies on.
    p.time_to_live = life - age;
    // All three sizes start at 10, the base for the Scale rows: growing 64 per second for 0.5 s
    // gives 10 + 32 = 42.
    p.width = p.height = p.depth = 10;
    return p;
}

class AffectorTest : public test::ParticleTest {
protected:
    // Wraps the keys in a one-affector effect, instantiates the whole system and returns the
    // affector from its first technique. Tests therefore exercise the text parsing as well as the
    // formulas, and each call builds a new system, so no affector state carries over between rows.
    ParticleAffector* Affector(const std::string& type, const std::string& keys, const std::string& technique = "") {
        MyParticleSystem* s = Instance(Effect(technique + "<Affector type=\"" + type + "\">" + keys + "</Affector>"));
        return s->GetTechnique(0)->GetAffector(size_t{0});
    }
};

struct Expect {
    Vec3 position;
    Vec3 direction;
};

TEST_F(AffectorTest, MotionFormulas) {
    struct Case {
        const char* name;
        const char* type;
        std::string keys;
        Particle p;
        float dt;
        Expect expected;
    };
    // Rows with empty keys pin the defaults. The default force adds -100 per second to y: 0.1 s
    // gives -10, but with 0.05 s of life left only -5. The averaging force scales the unit vector
    // of 0 0 2 to length 10 and takes the mean with the old direction: (4,0,0) and (0,0,10) give
    // (2,0,5), with no time factor. Suction moves 64 per second, so 0.5 s takes x from 100 to 68.
    // The vortex turns 90 degrees in 1.5 s, or 60 per second.
    const Case cases[] = {
        {"force adds over the step", "LinearForce", "", particleAt({0, 0, 0}, {1, 0, 0}), 0.1f, {{0, 0, 0}, {1, -10, 0}}},
        {"force limited by the life left", "LinearForce", "", particleAt({0, 0, 0}, {0, 0, 0}, 1.95f), 0.1f,
         {{0, 0, 0}, {0, -5, 0}}},
        {"force averages", "LinearForce", "<froce_app>0</froce_app><force_vector>0 0 2</force_vector>"
                                          "<dyn_force>fixed:10</dyn_force>",
         particleAt({0, 0, 0}, {4, 0, 0}), 0.1f, {{0, 0, 0}, {2, 0, 5}}},
        {"path at mid life", "PathFollower", "<pf_pos>0 0 0</pf_pos><pf_pos>10 0 0</pf_pos>",
         particleAt({7, 7, 7}, {0, 0, 0}, 1), 0.1f, {{5, 0, 0}, {0, 0, 0}}},
        {"deflector bounces from the front", "Deflector", "", particleAt({0, -1, 0}, {0, 20, 0}), 0.1f,
         {{0, -1, 0}, {0, -20, 0}}},
        {"deflector ignores the back", "Deflector", "", particleAt({0, 1, 0}, {0, 20, 0}), 0.1f, {{0, 1, 0}, {0, 20, 0}}},
        {"deflector bounce factor", "Deflector", "<plane_bounce>fixed:0.5</plane_bounce>",
         particleAt({0, -1, 0}, {0, 20, 0}), 0.1f, {{0, -0.5f, 0}, {0, -10, 0}}},
        {"vortex quarter turn", "Vortex", "", particleAt({10, 0, 0}, {0, 0, 0}), 1.5f, {{0, 10, 0}, {0, 0, 0}}},
        {"suction pulls", "Suction", "", particleAt({100, 0, 0}, {0, 0, 0}), 0.5f, {{68, 0, 0}, {0, 0, 0}}},
        {"suction type 0 pulls the direction", "Suction", "<suction_type>0</suction_type>",
         particleAt({100, 0, 0}, {0, 0, 0}), 0.5f, {{100, 0, 0}, {-32, 0, 0}}},
        {"elasticity waits", "Elasticity", "", particleAt({50, 0, 0}, {1, 0, 0}, 0.1f), 0.1f, {{50, 0, 0}, {1, 0, 0}}},
        {"randomiser without deviation", "Randomiser", "<max_deviation>0 0 0</max_deviation>",
         particleAt({1, 2, 3}, {4, 5, 6}), 0.1f, {{1, 2, 3}, {4, 5, 6}}},
    };
    for (const Case& c : cases) {
        ParticleAffector* a = Affector(c.type, c.keys);
        // EffectParticle writes into its particle and the table is const, so each row works on a
        // copy.
        Particle p = c.p;
        ASSERT_TRUE(a->IsFitParticle(&p)) << c.name;
        // PreAffector receives the step before any particle does, as in a frame: values shared by
        // all particles of a step have to be ready when EffectParticle runs.
        a->PreAffector(c.dt);
        a->EffectParticle(&p, c.dt);
        // A distance is never negative, so nearness to 0 bounds the error of all three components
        // at once.
        EXPECT_NEAR(glm::distance(p.position, c.expected.position), 0, 1e-3f) << c.name;
        EXPECT_NEAR(glm::distance(p.direction, c.expected.direction), 0, 1e-3f) << c.name;
    }
}

TEST_F(AffectorTest, SuctionRemovesOrGathersArrivals) {
    // At the default pull of 64 per second a 0.1 s step covers 6.4, more than the 5 units left to
    // the centre.
    Particle near = particleAt({5, 0, 0}, {0, 0, 0});
    Affector("Suction", "")->EffectParticle(&near, 0.1f);
    // A time to live of -1 marks the particle as finished; the affector itself does not take it
    // out of any list.
    EXPECT_EQ(near.time_to_live, -1);
    Particle kept = particleAt({5, 0, 0}, {0, 0, 0});
    // With suction_cv set, the same arrival keeps its life and is only drawn closer.
    Affector("Suction", "<suction_cv>true</suction_cv>")->EffectParticle(&kept, 0.1f);
    EXPECT_GT(kept.time_to_live, 0);
    EXPECT_LT(kept.position.x, 5);
}

TEST_F(AffectorTest, RandomiserStaysWithinItsDeviation) {
    ParticleAffector* a = Affector("Randomiser", "<max_deviation>1 2 0</max_deviation>");
    for (int i = 0; i < 200; ++i) {
        // A fresh particle for each draw keeps the bounds valid: offsets from earlier draws cannot
        // add up in the direction.
        Particle p = particleAt({0, 0, 0}, {0, 0, 0});
        a->EffectParticle(&p, 0.5f);
        // The extra 0.001 allows for float rounding at the limit. For y the limit is 2 x 64 x 0.5
        // = 64.
        EXPECT_LE(std::fabs(p.direction.x), 32.001f);   // 1 x 64 x 0.5
        EXPECT_LE(std::fabs(p.direction.y), 64.001f);
        // Exact comparison is right here, because a zero deviation must leave the axis untouched.
        EXPECT_EQ(p.direction.z, 0);
    }
}

TEST_F(AffectorTest, ColourMap) {
    struct Case {
        std::string keys;
        float age;
        Color4F expected;
    };
    // Key times are fractions of life, so age 0.5 of 2 s reads the map at 0.25. Before the first
    // key the first segment is extended: alpha falls from 1 at 0.2 to 0 at 1.0, a slope of -1.25,
    // so at 0 it is 1 + 0.2 x 1.25 = 1.25, not clamped to 1. A single key holds its colour for the
    // whole life, and a second key at the same time takes the place of the first.
    const Case cases[] = {
        {"<time_colour>0.5 1 0 0 1</time_colour>", 0, {1, 0, 0, 1}},
        {"<time_colour>0.5 1 0 0 1</time_colour>", 1.9f, {1, 0, 0, 1}},
        {"<time_colour>0.2 1 1 1 1</time_colour><time_colour>1.0 1 1 1 0</time_colour>", 0, {1, 1, 1, 1.25f}},
        {"<time_colour>0 0 0 0 0</time_colour><time_colour>1 1 1 1 1</time_colour>", 0.5f, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"<time_colour_list>0 1 1 1 1|1 0 0 0 0</time_colour_list>", 1, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"<time_colour>0 1 0 0 1</time_colour><time_colour>0 0 1 0 1</time_colour>", 1, {0, 1, 0, 1}},   // replaced
        {"<time_colour>nonsense</time_colour><time_colour>0 0 0 1 1</time_colour>", 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        ParticleAffector* a = Affector("Colour", c.keys);
        Particle p = particleAt({0, 0, 0}, {0, 0, 0}, c.age);
        // Fitness depends on the map having keys, so a failed parse stops the test here instead of
        // showing up as a wrong colour.
        ASSERT_TRUE(a->IsFitParticle(&p)) << c.keys;
        a->EffectParticle(&p, 0.1f);
        EXPECT_TRUE(ParticleHelper::IsEqual(p.colour, c.expected))
            << c.keys << " -> " << p.colour.r << " " << p.colour.g << " " << p.colour.b << " " << p.colour.a;
    }
    Particle p = particleAt({0, 0, 0}, {0, 0, 0});
    EXPECT_FALSE(Affector("Colour", "")->IsFitParticle(&p));   // an empty map fits nothing
}

TEST_F(AffectorTest, ScaleAndRotation) {
    struct Case {
        const char* type;
        std::string keys;
        float dt;
        Vec3 size;        // width, height, depth after
        float rotation;
    };
    // Scale adds speed x dt unless scale_fixed is set, when the value becomes the size itself.
    // Sizes stop at zero: 10 - 100 x 0.5 would be -40, and 0 is expected. With is_all_scale off
    // and no axis given, nothing changes. Rotation wraps at a full turn: 700 - 360 = 340.
    const Case cases[] = {
        {"Scale", "", 0.5f, {42, 42, 42}, 0},
        {"Scale", "<scale_fixed>true</scale_fixed><scale_xyz>fixed:7</scale_xyz>", 0.5f, {7, 7, 7}, 0},
        {"Scale", "<is_all_scale>false</is_all_scale>", 0.5f, {10, 10, 10}, 0},
        {"Scale", "<is_all_scale>false</is_all_scale><scale_y>fixed:-100</scale_y>", 0.5f, {10, 0, 10}, 0},
        {"Rotation", "<rot_speed>fixed:90</rot_speed>", 0.5f, {10, 10, 10}, 45},
        {"Rotation", "<rot_speed>fixed:700</rot_speed>", 1.f, {10, 10, 10}, 340},
    };
    for (const Case& c : cases) {
        ParticleAffector* a = Affector(c.type, c.keys);
        Particle p = particleAt({0, 0, 0}, {0, 0, 0});
        // Initialisation comes before the first effect, the order a newly emitted particle goes
        // through.
        a->InitParticle(&p);
        a->EffectParticle(&p, c.dt);
        EXPECT_EQ(Vec3(p.width, p.height, p.depth), c.size) << c.type << c.keys;
        EXPECT_NEAR(p.rotation, c.rotation, 1e-3f) << c.type << c.keys;
    }
    // A random speed is drawn once per affector: every particle turns alike.
    ParticleAffector* spin = Affector("Rotation", "<rot_speed>random:10,100</rot_speed>");
    // b is copied before either particle is turned, so both start from the same rotation and any
    // difference would come from the speed.
    Particle a = particleAt({0, 0, 0}, {0, 0, 0}), b = a;
    spin->EffectParticle(&a, 1);
    spin->EffectParticle(&b, 1);
    EXPECT_EQ(a.rotation, b.rotation);
    // The speed is at most 100 and the step is 1 s, so the angle cannot wrap and must be at least
    // the lower limit of 10.
    EXPECT_GE(a.rotation, 10);
}

TEST_F(AffectorTest, TextureFramesStayInTheTable) {
    struct Case {
        std::string keys;
        float elapsed;
        unsigned frame;
    };
    const std::string grid = "<row_num>2</row_num><col_num>4</col_num><time_step>0.1</time_step>";
    // The grid has 2 x 4 = 8 frames of 0.1 s, so 0.35 s shows frame 3. At 1.9 s the count is 19,
    // past the end: the default holds the last frame, while amin_type 0 wraps. Holding counts from
    // the start frame: 3 + 7 = 10, and 10 mod 8 = 2. An anim_num of 20 is cut to the 4 cells of a
    // 2 x 2 grid. A step of 1e-30 gives a quotient no integer can hold, so it has to be limited
    // before conversion.
    const Case cases[] = {
        {grid, 0.05f, 0},
        {grid, 0.35f, 3},
        {grid, 0.75f, 7},
        {grid, 1.9f, 7},   // held
        {grid + "<amin_type>0</amin_type>", 0.85f, 0},   // wraps
        {grid + "<start_frame>3</start_frame>", 1.9f, 2},
        {"<row_num>2</row_num><col_num>2</col_num><anim_num>20</anim_num><time_step>0.1</time_step>", 1.9f, 3},
        {grid + "<anim_num>3</anim_num>", 1.9f, 2},
        {"<row_num>0</row_num><col_num>3</col_num><time_step>0</time_step>", 1.9f, 0},   // zero step
        {grid + "<time_step>-1</time_step><amin_type>0</amin_type>", 1.9f, 0},
        {grid + "<time_step>1e-30</time_step><amin_type>0</amin_type>", 1.9f, 7},
        {grid + "<start_frame>99</start_frame>", 0.05f, 0},   // out of range: ignored
    };
    for (const Case& c : cases) {
        // The cast is unchecked and relies on the type name "TextureAnimator" creating this class.
        auto* a = static_cast<ParticleTexAnimAffector*>(Affector("TextureAnimator", c.keys));
        Particle p = particleAt({0, 0, 0}, {0, 0, 0}, c.elapsed);
        a->InitParticle(&p);
        a->EffectParticle(&p, 0.1f);
        EXPECT_EQ(a->FrameIndex(p), c.frame) << c.keys << " at " << c.elapsed;
        // The expected frame indexes the table, so the particle's coordinates are checked against
        // the cell that belongs to it.
        const auto& r = a->GetFrames()[c.frame];
        EXPECT_EQ(p.tex_left, r.left);
        EXPECT_EQ(p.tex_bottom, r.bottom);
    }
    auto* two = static_cast<ParticleTexAnimAffector*>(Affector("TextureAnimator", grid));
    // Frames run row by row: 5 = 1 x 4 + 1, so left is 1/4 and top is 1/2.
    EXPECT_EQ(two->GetFrames()[5].left, 0.25f);   // row 1, column 1
    EXPECT_EQ(two->GetFrames()[5].top, 0.5f);
    // A particle without life (total 0) and a random start stay in the table too.
    auto* random = static_cast<ParticleTexAnimAffector*>(Affector("TextureAnimator", grid + "<random_start>true</random_start>"));
    for (int i = 0; i < 100; ++i) {
        // With a total life of 0, any division by it would give no usable number, yet the index
        // must stay below 8.
        Particle p = particleAt({0, 0, 0}, {0, 0, 0}, 0, 0);
        random->InitParticle(&p);
        EXPECT_LT(random->FrameIndex(p), 8u);
    }
}

TEST_F(AffectorTest, WindowAndExclusion) {
    MyParticleSystem* s = Instance(Effect(
        "<particle_quota>4</particle_quota>"
        "<Emitter type=\"Point\"><name>a</name><emission_rate>1</emission_rate><force_emit>true</force_emit></Emitter>"
        "<Emitter type=\"Point\"><name>b</name><emission_rate>1</emission_rate><force_emit>true</force_emit></Emitter>"
        "<Affector type=\"Scale\"><exclude_emitter>a</exclude_emitter><affect_start>0.5</affect_start></Affector>"));
    s->SetCycle(true);
    ParticleTechnique* t = s->GetTechnique(0);
    // 3 s cycle: the window is 1.5 ... 3.0 s of the affector's clock.
    Step(s, 0.25f, 1);
    ASSERT_EQ(t->GetActiveNum(), 2u);
    // Looks a particle up by the name of its emitter; -1 cannot be mistaken for a width if that
    // particle has gone.
    auto sizeOf = [&](const char* emitter) {
        for (Particle* p : t->GetActiveList()) {
            if (std::strcmp(p->emitter->GetName(), emitter) == 0) return p->width;
        }
        return -1.f;
    };
    // Taken at clock 0.25, before the window opens, so it is the unscaled size.
    const float start = sizeOf("b");
    Step(s, 0.25f, 4);   // clock 1.25: outside
    EXPECT_EQ(sizeOf("b"), start);
    // Steps of 0.25 are exact in binary, so their sum meets the 1.5 boundary without rounding
    // error.
    Step(s, 0.25f, 1);   // clock 1.5: inside, both ends included
    EXPECT_NEAR(sizeOf("b"), start + 16, 1e-3f);
    // The start size of b serves for a as well, since both emitters use the same default size.
    EXPECT_EQ(sizeOf("a"), start);   // excluded
}

}  // namespace
}  // namespace gx
