/*
 * Checks the numbers that effects read from text: attributes that are fixed, random or follow a
 * curve, the splines, and the small parsers and random helpers beneath them. Attributes come from
 * a shared manager and go back to it through FreeDynamicAttribute, after which the same object may
 * be handed out again. A test must therefore release what it creates and not use it afterwards,
 * and the recycling test depends on the free count this leaves. Curve points are kept as written
 * and sorted by x only when the curve is processed or cloned.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "foundation/string_hash.h"
#include "particle_system/dynamic_attribute.h"
#include "particle_system/particle_helper.h"
#include "particle_system/simple_spline.h"
#include "particle_test_util.h"

namespace gx {
namespace {

using DynamicAttributeTest = test::ParticleTest;

// Builds a linear curve from "x y|x y" text; the caller owns the result and must free it through
// the manager.
DynamicAttribute* curve(const char* points) {
    DynamicAttribute* a = ParticleDataManager::SharedParticleDataMgr()->CreateDynamicAttribute(DAT_CURVED);
    a->SetAttribute(hashString("point_list", 0), points);
    return a;
}

TEST_F(DynamicAttributeTest, CurvesInterpolateExtendAndHold) {
    struct Case {
        const char* points;
        float x;
        float expected;
    };
    // Left of the first point the first segment is extended; right of the last the value is held.
    // For 0.2 1|1 0 the slope is -1/0.8 = -1.25, so x = 0 gives 1 + 0.2 x 1.25 = 1.25, while 0 0|1
    // 10 at x = 2 stays 10. One point is a constant and no points give 0. Of two points with equal
    // x, the later one wins.
    const Case cases[] = {
        {"0 0|1 10", 0.5f, 5},    {"0 0|1 10", 1, 10},      {"0 0|1 10", 2, 10},
        {"0.2 1|1 0", 0, 1.25f},  {"0.5 7", 0.1f, 7},       {"0.5 7", 0.9f, 7},
        {"", 0.3f, 0},            {"0 0|0.5 1|1 0", 0.75f, 0.5f},
        {"1 5|0 0", 0.5f, 2.5f},  // sorted by x when processed
        {"0 1|0 3|1 3", 0, 3},    // equal x: no division by zero
    };
    for (const Case& c : cases) {
        DynamicAttribute* a = curve(c.points);
        EXPECT_NEAR(a->GetValue(c.x), c.expected, 1e-5f) << c.points << " at " << c.x;
        manager_->FreeDynamicAttribute(a);
    }
}

// The search cursor must never change results: rising, falling and repeated x in any order.
TEST_F(DynamicAttributeTest, CursorGivesTheSameValuesInAnyOrder) {
    DynamicAttribute* a = curve("0 0|0.25 4|0.5 2|1 6");
    // The order makes the cursor move forward, jump back from 0.9 to 0.2, stay put, and go from
    // the last point to the first.
    const float xs[] = {0.1f, 0.3f, 0.6f, 0.9f, 0.2f, 0.2f, 1.0f, 0.0f, 0.45f};
    for (float x : xs) {
        // A new curve has no search history, so its answer is the reference for the long-lived
        // one.
        DynamicAttribute* fresh = curve("0 0|0.25 4|0.5 2|1 6");
        EXPECT_FLOAT_EQ(a->GetValue(x), fresh->GetValue(x)) << x;
        manager_->FreeDynamicAttribute(fresh);
    }
    manager_->FreeDynamicAttribute(a);
}

TEST_F(DynamicAttributeTest, FixedRandomAndDefaults) {
    DynamicAttribute* fixed = manager_->CreateDynamicAttribute(DAT_FIXED);
    fixed->SetAttribute(hashString("value", 0), "30");
    EXPECT_EQ(fixed->GetValue(0), 30);
    EXPECT_EQ(fixed->GetValue(0.7f), 30);
    DynamicAttribute* random = manager_->CreateDynamicAttribute(DAT_RANDOM);
    random->SetAttribute(hashString("MIN", 0), "2");   // keys are case-insensitive
    random->SetAttribute(hashString("max", 0), "4");
    std::set<float> seen;
    for (int i = 0; i < 100; ++i) {
        const float v = random->GetValue(0.5f);
        EXPECT_GE(v, 2);
        // The upper limit is excluded, unlike the lower one.
        EXPECT_LT(v, 4);
        seen.insert(v);
    }
    // Many distinct values show that each call draws anew instead of repeating one stored number.
    EXPECT_GT(seen.size(), 50u);
    // A missing attribute yields the caller's fallback, so optional keys need no null check of
    // their own.
    EXPECT_EQ(AttributeCalculate(nullptr, 0.5f, 64), 64);
    manager_->FreeDynamicAttribute(fixed);
    manager_->FreeDynamicAttribute(random);
}

TEST_F(DynamicAttributeTest, InlineTextFormsAndBack) {
    struct Case {
        const char* text;
        DynamicAttributeType kind;
        size_t points;
        const char* written;
    };
    // Malformed text still gives an attribute: an unknown or missing prefix becomes fixed 0, and a
    // random without its second number falls back to 0 for both. An empty piece between two bars
    // is skipped, leaving 2 points. Writing uses two decimals and puts a bar after every point,
    // the last included.
    const Case cases[] = {
        {"fixed:12.5", DAT_FIXED, 0, "fixed:12.50"},
        {"random:10,20", DAT_RANDOM, 0, "random:10.00,20.00"},
        {"random:10", DAT_RANDOM, 0, "random:0.00,0.00"},
        {"curve_linear:0 0|0.5 1|1 0", DAT_CURVED, 3, "curve_linear:0.00 0.00|0.50 1.00|1.00 0.00|"},
        {"curve_linear:0 0||1 1", DAT_CURVED, 2, "curve_linear:0.00 0.00|1.00 1.00|"},
        {"curve_spline:0.25 10|1 5", DAT_CURVED, 2, "curve_spline:0.25 10.00|1.00 5.00|"},
        {"bogus:3", DAT_FIXED, 0, "fixed:0.00"},
        {"7", DAT_FIXED, 0, "fixed:0.00"},
    };
    for (const Case& c : cases) {
        DynamicAttribute* a = ParseDynamicAttribute(c.text);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetType(), c.kind) << c.text;
        EXPECT_EQ(a->GetControlPoints().size(), c.points) << c.text;
        char out[256];
        a->WriteInline(out, sizeof out);
        EXPECT_STREQ(out, c.written) << c.text;
        manager_->FreeDynamicAttribute(a);
    }
}

TEST_F(DynamicAttributeTest, PointsKeepFileOrderUntilProcessedOrCopied) {
    DynamicAttribute* a = manager_->CreateDynamicAttribute(DAT_CURVED);
    // Each call appends to the curve instead of replacing the earlier point.
    a->SetAttribute(hashString("points", 0), "1 5");
    a->SetAttribute(hashString("points", 0), "0 0");
    EXPECT_EQ(a->GetControlPoints()[0], Vec2(1, 5));
    DynamicAttribute* copy = CloneDynamicAttribute(a);
    // The clone is already sorted, so code that copies a curve must not count on the written
    // order.
    EXPECT_EQ(copy->GetControlPoints()[0], Vec2(0, 0));
    EXPECT_EQ(copy->GetControlPoints()[1], Vec2(1, 5));
    manager_->FreeDynamicAttribute(a);
    manager_->FreeDynamicAttribute(copy);
}

TEST_F(DynamicAttributeTest, RecycledAttributesComeBackReset) {
    DynamicAttribute* a = ParseDynamicAttribute("curve_spline:0 1|1 2");
    manager_->FreeDynamicAttribute(a);
    // Holds only if the free list was empty when the test began.
    EXPECT_EQ(manager_->GetFreeDynamicAttributeCount(), 1u);
    DynamicAttribute* b = CreateDynamicAttribute("curved");
    // The same address proves reuse, which makes the checks for leftover points and spline mode
    // meaningful.
    EXPECT_EQ(b, a);
    EXPECT_TRUE(b->GetControlPoints().empty());
    EXPECT_EQ(b->GetInterpolationType(), IT_LINEAR);
    // Unlike parsing inline text, creation by an unknown name gives null.
    EXPECT_EQ(CreateDynamicAttribute("nothing"), nullptr);
    manager_->FreeDynamicAttribute(b);
}

TEST(SimpleSplineTest, HermiteThroughPoints) {
    SimpleSpline spline;
    spline.AddPoint(Vec3(0, 0, 0));
    spline.AddPoint(Vec3(1, 0, 0));
    spline.AddPoint(Vec3(2, 0, 0));
    // With one argument, t spans the whole spline: 0.5 of two segments is the middle point.
    EXPECT_NEAR(spline.Interpolate(0.5f).x, 1, 1e-5f);
    const Vec3 quarter = spline.Interpolate(0.25f);
    // Only bounds are checked, because easing shifts the value: with tangents 0.5 and 1, the
    // middle of the first segment is 0.5 + 0.0625 - 0.125 = 0.4375, not 0.5.
    EXPECT_GT(quarter.x, 0);
    EXPECT_LT(quarter.x, 1);
    EXPECT_EQ(spline.Interpolate(1.f), Vec3(2, 0, 0));
    // The two-argument form takes a segment index and a t within that segment.
    EXPECT_EQ(spline.Interpolate(0u, 0.f), Vec3(0, 0, 0));
    EXPECT_EQ(spline.Interpolate(0u, 1.f), Vec3(1, 0, 0));
    // A bend: tangents (0.5, 0.5), (1, 0), (0.5, -0.5); at t = 0.5 of the first segment
    // y = h01 x 1 + h10 x 0.5 + h11 x 0 = 0.5 + 0.0625.
    SimpleSpline bend;
    for (Vec3 p : {Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(2, 0, 0)}) bend.AddPoint(p);
    EXPECT_NEAR(bend.Interpolate(0u, 0.5f).y, 0.5625f, 1e-5f);
}

TEST(ParticleHelperTest, TextForms) {
    Vec3 v(9, 9, 9);
    ParticleHelper::ParseVec3("1 2", v);   // only the components present
    EXPECT_EQ(v, Vec3(1, 2, 9));
    // The text holds edges, not sizes: left, bottom, right, top, so the width is 30 - 10 and the
    // height 60 - 20.
    const Rect r = ParticleHelper::ParseRect("10 20 30 60");
    EXPECT_EQ(r.origin, Vec2(10, 20));
    EXPECT_EQ(r.size, Size(20, 40));
    EXPECT_STREQ(ParticleHelper::ToString(r).c_str(), "10.00 20.00 30.00 60.00");
    EXPECT_EQ(ParticleHelper::ParseRect("").origin, Vec2(-32, -32));
    EXPECT_TRUE(ParticleHelper::ParseBool("True"));
    // Only the beginning of the text is matched, and case is ignored.
    EXPECT_TRUE(ParticleHelper::ParseBool("trueish"));
    EXPECT_FALSE(ParticleHelper::ParseBool("yes"));
    EXPECT_TRUE(ParticleHelper::IsEqual(1.f, 1.000005f));
    EXPECT_FALSE(ParticleHelper::IsEqual(1.f, 1.0001f));
    // A fixed seed makes a failing draw repeatable.
    std::srand(3);
    for (int i = 0; i < 1000; ++i) {
        const float u = ParticleHelper::UnitRandom();
        ASSERT_GE(u, 0);
        ASSERT_LT(u, 1);
    }
    // Many perpendiculars exist, so the test asks only for a right angle and unit length, not for
    // a particular vector.
    const Vec3 p = ParticleHelper::Perpendicular(Vec3(1, 0, 0));
    EXPECT_NEAR(glm::dot(p, Vec3(1, 0, 0)), 0, 1e-6f);
    EXPECT_NEAR(glm::length(p), 1, 1e-6f);
}

}  // namespace
}  // namespace gx
