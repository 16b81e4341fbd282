// The renderer kinds without a GL view: what a billboard writes into its buffer, the rules of
// ribbon chains, the caps on chains and child effects, and that templates make nothing.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "particle_system/billboard_renderer.h"
#include "particle_system/emitted_ps_renderer.h"
#include "particle_system/entity_renderer.h"
#include "particle_system/particle.h"
#include "particle_system/ribbon_renderer.h"
#include "particle_test_util.h"

namespace gx {
namespace {

using RendererTest = test::ParticleTest;

std::string Render(const std::string& type, const std::string& keys, int quota = 50) {
    return "<ParticleSystem><Technique><particle_quota>" + std::to_string(quota) + "</particle_quota><render type=\"" +
           type + "\">" + keys + "</render></Technique></ParticleSystem>";
}

// Live particles by hand: position, size, direction.
struct Live {
    std::vector<Particle> records;
    ParticleList list;
    Live(size_t n, const Vec3& position, float w, float h, const Vec3& direction = Vec3(0, 1, 0)) : records(n) {
        for (Particle& p : records) {
            p.position = position;
            p.width = w;
            p.height = h;
            p.direction = direction;
            p.colour = Color4F(1, 1, 1, 1);
            list.push_back(&p);
        }
    }
};

Vec3 corner(BillboardParticleRenderer* r, int quad, int slot) {
    return (r->GetBuffer()->GetVertexData() + quad * 4 + slot)->vertices;
}

TEST_F(RendererTest, BillboardQuadsAreCappedByTheQuota) {
    MyParticleSystem* s = Instance(Render("Billboard", ""));
    auto* r = static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender());
    ASSERT_NE(r->GetBuffer(), nullptr);
    EXPECT_EQ(r->GetBuffer()->GetVertexCapacity(), 200u);
    Live live(80, Vec3(0), 10, 20);
    EXPECT_EQ(r->Fill(live.list, Mat4(1.f)), 50u);
    EXPECT_EQ(r->GetLastQuadCount(), 50u);
}

// Corners (tl, br of the buffer's quad) of a 10 x 20 particle at (100, 50) per origin. The
// offsets run along the camera's negated axes, so the origin names read as in the effect
// editors' views, mirrored: "top_left" hangs the quad to the lower left of the particle.
TEST_F(RendererTest, BillboardOriginsPlaceTheQuad) {
    struct Case {
        const char* origin;
        float left, right, bottom, top;
    } cases[] = {
        {"center", 95, 105, 40, 60},     {"top_left", 90, 100, 30, 50},    {"bottom_right", 100, 110, 50, 70},
        {"top_center", 95, 105, 30, 50}, {"center_left", 90, 100, 40, 60}, {"no_such_origin", 90, 100, 30, 50},
    };
    for (const Case& c : cases) {
        MyParticleSystem* s = Instance(Render("Billboard", std::string("<billboard_origin>") + c.origin + "</billboard_origin>"));
        auto* r = static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender());
        Live live(1, Vec3(100, 50, 0), 10, 20);
        ASSERT_EQ(r->Fill(live.list, Mat4(1.f)), 1u);
        EXPECT_EQ(corner(r, 0, 0), Vec3(c.left, c.top, 0)) << c.origin;      // top left
        EXPECT_EQ(corner(r, 0, 3), Vec3(c.right, c.bottom, 0)) << c.origin;  // bottom right
    }
}

// The quad's x axis (tl -> tr) and y axis (tl -> bl) per type, for a 2 x 2 particle moving
// along (1, 1, 0) / sqrt 2; the camera looks down z. Oriented quads have their texture's top
// behind the particle and its bottom towards where the quad points.
TEST_F(RendererTest, BillboardAxesByType) {
    const float h = 0.70710678f;
    struct Case {
        const char* keys;
        Vec3 x, y;   // tr - tl and bl - tl, for width and height 2
    } cases[] = {
        {"<billboard_type>point</billboard_type>", {2, 0, 0}, {0, -2, 0}},
        {"<billboard_type>oriented_common</billboard_type><billboard_common_dir>0 1 0</billboard_common_dir>",
         {2, 0, 0}, {0, 2, 0}},
        {"<billboard_type>oriented_self</billboard_type>", {2 * h, -2 * h, 0}, {2 * h, 2 * h, 0}},
        {"<billboard_type>perpendicular_common</billboard_type>", {2, 0, 0}, {0, -2, 0}},
        {"<billboard_type>perpendicular_self</billboard_type><billboard_common_up_dir>0 0 1</billboard_common_up_dir>",
         {2 * h, -2 * h, 0}, {0, 0, 2}},
        {"<billboard_type>something</billboard_type>", {2, 0, 0}, {0, -2, 0}},
    };
    for (const Case& c : cases) {
        MyParticleSystem* s = Instance(Render("Billboard", c.keys));
        auto* r = static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender());
        Live live(1, Vec3(0), 2, 2, Vec3(h, h, 0));
        ASSERT_EQ(r->Fill(live.list, Mat4(1.f)), 1u);
        const Vec3 tl = corner(r, 0, 0), bl = corner(r, 0, 1), tr = corner(r, 0, 2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((tr - tl)[i], c.x[i], 1e-4f) << c.keys << " x[" << i << "]";
            EXPECT_NEAR((bl - tl)[i], c.y[i], 1e-4f) << c.keys << " y[" << i << "]";
        }
    }
}

// A quarter turn (clockwise on screen) swaps the quad's axes; the texture rectangle follows the
// corners.
TEST_F(RendererTest, BillboardRotationTurnsTheCorners) {
    MyParticleSystem* s = Instance(Render("Billboard", ""));
    auto* r = static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender());
    Live live(1, Vec3(0), 10, 20);
    live.records[0].rotation = 90;
    live.records[0].tex_left = 0.25f;
    ASSERT_EQ(r->Fill(live.list, Mat4(1.f)), 1u);
    const V3F_C4B_T2F& tl = r->GetBuffer()->GetVertexData()[0];
    EXPECT_NEAR(tl.vertices.x, 10.f, 1e-3f);
    EXPECT_NEAR(tl.vertices.y, 5.f, 1e-3f);
    EXPECT_EQ(tl.texCoords, Vec2(0.25f, 0));
}

TEST_F(RendererTest, RibbonKeysAreKeptInRange) {
    struct Case {
        const char* keys;
        int quota;
        unsigned chains, elements;
        float length;
    } cases[] = {
        {"<ribbon_max_element>300</ribbon_max_element>", 50, 10, 200, 128},
        {"<ribbon_max_element>2</ribbon_max_element><ribbon_length>10</ribbon_length>", 3, 3, 5, 32},
        {"", 1, 1, 50, 128},
    };
    for (const Case& c : cases) {
        MyParticleSystem* s = Instance(Render("RibbonTrail", c.keys, c.quota));
        auto* r = static_cast<RibbonParticleRenderer*>(s->GetTechnique(0)->GetRender());
        EXPECT_EQ(r->GetChainCount(), c.chains) << c.keys;
        EXPECT_EQ(r->GetMaxElement(), c.elements) << c.keys;
        EXPECT_FLOAT_EQ(r->GetRibbonLength(), c.length) << c.keys;
        EXPECT_EQ(r->getType(), ParticleRenderer::kRibbonTrail);
    }
}

TEST_F(RendererTest, EmittedEffectsAreCappedAndNeverPlayThemselves) {
    Template(Render("Billboard", ""), "burst");
    MyParticleSystem* s = Instance(Render("EmittedPS", "<ps_template>burst</ps_template>"), "carrier");
    auto* r = static_cast<EmittedPSParticleRenderer*>(s->GetTechnique(0)->GetRender());
    EXPECT_EQ(r->GetChildCount(), 20u);
    EXPECT_EQ(r->GetQuota(), 20u);
    for (size_t i = 0; i < r->GetChildCount(); ++i) {
        EXPECT_FALSE(r->GetChild(i)->isVisible());
        EXPECT_TRUE(r->GetChild(i)->isEmittedPS());
    }
    MyParticleSystem* self = Instance(Render("EmittedPS", "<ps_template>itself</ps_template>"), "itself");
    EXPECT_EQ(static_cast<EmittedPSParticleRenderer*>(self->GetTechnique(0)->GetRender())->GetChildCount(), 0u);

    // Two effects that name each other stop at the nesting limit instead of making children forever.
    Template(Render("EmittedPS", "<ps_template>pong</ps_template>", 2), "ping");
    Template(Render("EmittedPS", "<ps_template>ping</ps_template>", 2), "pong");
    MyParticleSystem* ping = MyParticleSystem::Create("ping");
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(static_cast<EmittedPSParticleRenderer*>(ping->GetTechnique(0)->GetRender())->GetChildCount(), 2u);
}

// One model per quota slot; while the mesh cannot come (here: no resource service at all) the
// renderer stays silent and gives out no slots.
TEST_F(RendererTest, EntityModelsWaitForTheirMeshes) {
    MyParticleSystem* s = Instance(Render("Entity", "<mesh_name>arm.mesh</mesh_name><entity_axis>0 0 0</entity_axis>", 3));
    auto* r = static_cast<EntityParticleRenderer*>(s->GetTechnique(0)->GetRender());
    EXPECT_EQ(r->GetModelCount(), 3u);
    EXPECT_STREQ(r->GetMeshPath(), "assets/effect/mesh/arm.mesh");
    EXPECT_EQ(r->GetEntityAxis(), Vec3(0, -1, 0)) << "an all-zero axis falls back";
    EXPECT_FALSE(r->CanRender());
    EXPECT_FALSE(s->IsReady());
    Live live(2, Vec3(0), 64, 64);
    r->Draw(live.list, Mat4(1.f));
    EXPECT_EQ(live.records[0].chain_index, -1);
    EXPECT_EQ(r->GetVisibleCount(), 0u);
}

// Templates store their settings only: no buffers, models or children.
TEST_F(RendererTest, TemplatesMakeNothing) {
    Template(Render("Billboard", ""), "burst");
    MyParticleSystem* t = Template(Render("Billboard", ""));
    EXPECT_EQ(static_cast<BillboardParticleRenderer*>(t->GetTechnique(0)->GetRender())->GetBuffer(), nullptr);
    t = Template(Render("RibbonTrail", ""));
    EXPECT_EQ(static_cast<RibbonParticleRenderer*>(t->GetTechnique(0)->GetRender())->GetBuffer(), nullptr);
    t = Template(Render("Entity", "<mesh_name>arm.mesh</mesh_name>"));
    EXPECT_EQ(static_cast<EntityParticleRenderer*>(t->GetTechnique(0)->GetRender())->GetModelCount(), 0u);
    t = Template(Render("EmittedPS", "<ps_template>burst</ps_template>"));
    EXPECT_EQ(static_cast<EmittedPSParticleRenderer*>(t->GetTechnique(0)->GetRender())->GetChildCount(), 0u);
}

}  // namespace
}  // namespace gx
