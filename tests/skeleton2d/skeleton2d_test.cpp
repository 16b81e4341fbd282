// The skeleton runtime against hand-written fixtures: the atlas and skeleton readers field by
// field, what they refuse, and poses checked against matrices built independently with GLM from
// the same keys.
#define GLM_ENABLE_EXPERIMENTAL
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtx/matrix_transform_2d.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "skeleton2d/animation_state.h"
#include "skeleton2d/atlas.h"
#include "skeleton2d/skeleton.h"
#include "skeleton2d/skeleton_json.h"

namespace gx {
namespace skel2d {
namespace {

// Binary mode keeps the bytes as they are in the file. The stream is not checked: a file that
// cannot be opened gives an empty string, which the atlas reader then refuses with "no page".
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(GAMECORE_TEST_DATA) + "/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "role/" is the directory put before a page's name when its texture is asked for, so "hero.png"
// becomes "role/hero.png".
std::unique_ptr<Atlas> readAtlasText(const std::string& text, AtlasReadResult& result, AtlasHooks hooks = {}) {
    return Atlas::read(text.data(), text.size(), "role/", std::move(hooks), result);
}

// The attachments in `data` point to regions owned by `atlas`, so the two must live together.
// Members are destroyed in reverse order, which lets the skeleton data go before the atlas.
struct Loaded {
    std::unique_ptr<Atlas> atlas;
    std::unique_ptr<SkeletonData> data;
    SkeletonReadResult result;
};

// Tests of refused or special JSON pass their own text but still read it against the hero atlas,
// so region names such as "body" and "head" resolve. Only the atlas result is checked here; a
// refused skeleton leaves `data` null and its reason in `result` for the caller.
Loaded loadHero(const std::string& json = fixture("hero.json")) {
    Loaded loaded;
    AtlasReadResult atlasResult;
    loaded.atlas = readAtlasText(fixture("hero.atlas"), atlasResult);
    EXPECT_TRUE(atlasResult.ok) << atlasResult.error;
    loaded.data = readSkeletonJson(json.data(), json.size(), *loaded.atlas, loaded.result);
    return loaded;
}

// ---- the atlas ----

TEST(Atlas, ReadsPagesRegionsAndTheirFields) {
    // The hooks capture these two by reference and the atlas calls one of them when it is
    // destroyed, so they are declared outside the block that holds the atlas.
    std::vector<std::string> created;
    int disposed = 0;
    AtlasHooks hooks;
    hooks.createTexture = [&](AtlasPage& page, const std::string& path) {
        created.push_back(path);
        // Any recognisable address will do: the dispose hook compares it to prove that it gets the
        // same page back with its renderer object intact.
        page.rendererObject = &created;
    };
    hooks.disposeTexture = [&](AtlasPage& page) {
        EXPECT_EQ(page.rendererObject, &created);
        ++disposed;
    };
    // The added page covers page fields beyond the size and the short region form, where `bounds`
    // is x, y, width, height and `offsets` is offset x, offset y, original width, original height.
    // `split` is there as a field the reader does not use.
    const std::string text = fixture("hero.atlas") +
                             "\nsecond.png\nsize: 128, 64\nfilter: Nearest, Linear\nrepeat: xy\npma: true\n"
                             "fx\nbounds: 4, 8, 10, 12\noffsets: 1, 2, 14, 16\nsplit: 1, 1, 1, 1\nindex: 3\n";
    {
        AtlasReadResult result;
        auto atlas = readAtlasText(text, result, hooks);
        ASSERT_TRUE(atlas) << result.error;
        ASSERT_EQ(atlas->pages().size(), 2u);
        const AtlasPage& hero = *atlas->pages()[0];
        EXPECT_EQ(hero.name, "hero.png");
        EXPECT_EQ(hero.atlasWidth, 64);
        EXPECT_EQ(hero.atlasHeight, 32);
        EXPECT_EQ(hero.format, "RGBA8888");
        EXPECT_EQ(hero.ready, 0);   // the texture comes later
        const AtlasPage& second = *atlas->pages()[1];
        EXPECT_EQ(second.minFilter, "Nearest");
        EXPECT_EQ(second.magFilter, "Linear");
        EXPECT_TRUE(second.repeatX && second.repeatY && second.premultipliedAlpha);

        ASSERT_EQ(atlas->regions().size(), 4u);
        const AtlasRegion* head = atlas->findRegion("head");
        ASSERT_TRUE(head);
        EXPECT_EQ(head->page, &hero);
        EXPECT_TRUE(head->rotate);
        EXPECT_EQ(head->x, 16);
        EXPECT_EQ(head->width, 16);
        EXPECT_EQ(head->height, 8);
        EXPECT_EQ(head->originalWidth, 20);
        EXPECT_EQ(head->originalHeight, 10);
        EXPECT_EQ(head->offsetX, 2);
        EXPECT_EQ(head->offsetY, 1);
        EXPECT_EQ(head->index, -1);
        // Rotated: the packed rectangle is 8 wide and 16 tall in the page.
        EXPECT_FLOAT_EQ(head->u, 16.f / 64);
        // The right edge is x plus the packed width, 16 + 8 = 24 of 64. `width` and `height` above
        // stay those of the upright picture, 16 by 8, so code that works on the page must swap
        // them for a rotated region.
        EXPECT_FLOAT_EQ(head->u2, 24.f / 64);
        EXPECT_FLOAT_EQ(head->v2, 16.f / 32);
        const AtlasRegion* fx = atlas->findRegion("fx");
        ASSERT_TRUE(fx);
        EXPECT_EQ(fx->page, &second);
        EXPECT_EQ(fx->x, 4);
        EXPECT_EQ(fx->height, 12);
        EXPECT_EQ(fx->originalWidth, 14);
        EXPECT_EQ(fx->offsetY, 2);
        EXPECT_EQ(fx->index, 3);
        EXPECT_EQ(atlas->findRegion("nothing"), nullptr);
        // A region field that is not read is reported here and does not make the atlas fail.
        EXPECT_EQ(result.skipped, std::vector<std::string>{"region field 'split'"});
        EXPECT_EQ(created, (std::vector<std::string>{"role/hero.png", "role/second.png"}));
    }
    // The atlas went out of scope with the block above, and its destruction hands back each of the
    // two pages once.
    EXPECT_EQ(disposed, 2);
}

TEST(Atlas, RefusesWhatItCannotPlace) {
    // The text holds a zero byte in the middle, so its length has to come from `sizeof`, less one
    // for the terminator. Converting it as a plain C string would cut it at the zero.
    static const char kZero[] = "p.png\nsize: 32,32\nr\n  xy: 0,\0 0\n";
    // The first region ends at 20 + 16 = 36, past the page's 32. The second would fit upright, as
    // 20 + 8 = 28, but rotated it is 16 tall and again ends at 36, so the check has to use the
    // packed size.
    const struct {
        std::string text;
        const char* error;
    } kCases[] = {
        {"p.png\nsize: 32,32\nr\n  xy: 20, 0\n  size: 16, 8\n", "region 'r' (20,0 16x8) lies outside page 'p.png' (32x32)"},
        {"p.png\nsize: 32,32\nr\n  rotate: true\n  xy: 0, 20\n  size: 16, 8\n", "lies outside page"},
        {"p.png\nsize: 32,32\nr\n  xy: -1, 0\n  size: 4, 4\n", "lies outside page"},
        {"p.png\nsize: 32,32\nr\n  xy: 0, 0\n  size: -4, 4\n", "line 5: region 'r': bad size '-4, 4'"},
        {"p.png\nsize: 32,32\nr\n  xy: 1\n", "line 4: region 'r': bad xy '1'"},
        {"p.png\nsize: 32,32\nr\n  xy: 99999999999, 0\n", "bad xy"},
        {"p.png\nsize: 32,32\nr\n  rotate: maybe\n", "bad rotate"},
        {"p.png\nr\n  xy: 0, 0\n  size: 4, 4\n", "page 'p.png' has no size"},
        {"p.png\nsize: 0,32\n", "bad size"},
        {"size: 32,32\n", "line 1: field 'size' before any page"},
        {"", "no page"},
        {std::string(kZero, sizeof kZero - 1), "zero byte"},
    };
    for (const auto& c : kCases) {
        const std::string& text = c.text;
        AtlasReadResult result;
        bool created = false;
        AtlasHooks hooks;
        // Records whether a texture was requested. A page that reads well can be followed by a bad
        // region, so textures may be created only after the whole text has been accepted.
        hooks.createTexture = [&](AtlasPage&, const std::string&) { created = true; };
        EXPECT_EQ(readAtlasText(text, result, hooks), nullptr) << c.text;
        EXPECT_FALSE(result.ok);
        // The expected text is searched for within the message, so a case may give just the part
        // that matters.
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error << " / expected " << c.error;
        EXPECT_FALSE(created) << "no texture is asked for a page of a refused atlas";
    }
}

// ---- the skeleton file ----

TEST(SkeletonJson, ReadsBonesSlotsSkinsEventsAndTimelines) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data) << hero.result.error;
    const SkeletonData& d = *hero.data;
    EXPECT_FLOAT_EQ(d.width, 40);
    ASSERT_EQ(d.bones.count, 5);
    const BoneData& arm = d.bones[d.findBone("arm")];
    EXPECT_EQ(arm.parent, d.findBone("torso"));
    EXPECT_EQ(d.bones[d.findBone("torso")].parent, d.findBone("hip"));
    // -1 marks a bone without a parent; other values are indices into the same array.
    EXPECT_EQ(d.bones[0].parent, -1);
    EXPECT_FLOAT_EQ(arm.x, 12);
    EXPECT_FLOAT_EQ(arm.rotation, -90);
    EXPECT_FLOAT_EQ(arm.scaleX, 1.5f);
    EXPECT_FLOAT_EQ(arm.scaleY, 0.8f);
    EXPECT_FLOAT_EQ(arm.shearX, 10);
    EXPECT_FLOAT_EQ(arm.shearY, -5);
    EXPECT_FLOAT_EQ(d.bones[d.findBone("torso")].length, 20);

    ASSERT_EQ(d.slots.count, 3);
    const SlotData& armSlot = d.slots[d.findSlot("arm")];
    EXPECT_EQ(armSlot.bone, d.findBone("arm"));
    EXPECT_FLOAT_EQ(armSlot.color.r, 1);
    // A channel of 128 becomes 128 / 255, about 0.502.
    EXPECT_NEAR(armSlot.color.g, 128 / 255.f, 1e-6);
    EXPECT_STREQ(armSlot.attachmentName, "arm");
    EXPECT_EQ(d.slots[d.findSlot("head")].blend, BlendMode::Additive);

    ASSERT_EQ(d.skins.count, 2);
    ASSERT_TRUE(d.defaultSkin);
    const RegionAttachment* blink = d.defaultSkin->find(d.findSlot("head"), "head_blink");
    ASSERT_TRUE(blink);
    // The attachment's name and its path differ: "head_blink" draws the atlas region "head". The
    // region is looked up by path, so two attachments can share one picture with different
    // colours.
    EXPECT_STREQ(blink->path, "head");
    EXPECT_EQ(blink->region, hero.atlas->findRegion("head"));
    EXPECT_NEAR(blink->color.a, 128 / 255.f, 1e-6);
    // Skins are searched by slot and name together, so "red" can hold its own "head" beside the
    // default skin's.
    const RegionAttachment* red = d.findSkin("red")->find(d.findSlot("head"), "head");
    ASSERT_TRUE(red);
    EXPECT_FLOAT_EQ(red->color.g, 0);

    ASSERT_EQ(d.events.count, 1);
    EXPECT_EQ(d.events[0].intValue, 3);
    EXPECT_FLOAT_EQ(d.events[0].floatValue, 0.25f);
    EXPECT_STREQ(d.events[0].stringValue, "left");

    const Animation* idle = d.findAnimation("idle");
    ASSERT_TRUE(idle);
    EXPECT_FLOAT_EQ(idle->duration, 1);
    EXPECT_FLOAT_EQ(d.findAnimation("walk")->duration, 0.8f);
    // The timeline type serves as an index here, so its values must lie in 0 to 7. The fixture's
    // idle animation has one timeline of each kind, which lets the loop below check them all.
    int kinds[8] = {};
    for (const Timeline& t : idle->timelines) ++kinds[t.type];
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(kinds[kind], 1) << "timeline kind " << kind;
    for (const Timeline& t : idle->timelines) {
        if (t.type == Timeline::Rotate) {
            EXPECT_EQ(t.curves[0].type, Curve::Bezier);
            EXPECT_FLOAT_EQ(t.curves[0].cx1, 0.25f);
        }
        // A curve belongs to the key at which its span starts: `curves[1]` shapes the stretch
        // after the second key, here the one where the hip stands still from 0.5 on.
        if (t.type == Timeline::Translate) EXPECT_EQ(t.curves[1].type, Curve::Stepped);
        if (t.type == Timeline::DrawOrder) {
            // head (slot 2) moved two places back: head, body, arm.
            EXPECT_EQ(std::vector<int>(t.drawOrders, t.drawOrders + 3), (std::vector<int>{2, 0, 1}));
        }
        if (t.type == Timeline::Event) {
            EXPECT_EQ(t.events[0].intValue, 3);   // the event's own values unless the key has its own
            EXPECT_EQ(t.events[1].intValue, 7);
            EXPECT_STREQ(t.events[1].stringValue, "right");
            // A key replaces the event's values one by one. This key has its own integer and
            // string but no float, so the event's 0.25 remains.
            EXPECT_FLOAT_EQ(t.events[1].floatValue, 0.25f);
        }
        // A null name is a key that takes the attachment off the slot, not an unreadable one.
        if (t.type == Timeline::Attachment) EXPECT_EQ(t.names[1], nullptr);
    }
    EXPECT_TRUE(hero.result.skipped.empty());
}

// The older object form of skins and the one-number form of curves read the same.
TEST(SkeletonJson, ReadsTheObjectFormOfSkinsAndSplitCurves) {
    const std::string json = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"body"}],
        "skins":{"default":{"s":{"body":{"width":16,"height":32}}}},
        "animations":{"a":{"bones":{"root":{"rotate":[{"time":0,"angle":0,"curve":0.25,"c2":0,"c3":0.75,"c4":1},{"time":1,"angle":30}]}}}}})";
    Loaded loaded = loadHero(json);
    ASSERT_TRUE(loaded.data) << loaded.result.error;
    ASSERT_TRUE(loaded.data->defaultSkin);
    EXPECT_TRUE(loaded.data->defaultSkin->find(0, "body"));
    // The four numbers come as `curve`, `c2`, `c3` and `c4` and stand for x1, y1, x2, y2, so the
    // 0.75 in `c3` ends up in `cx2`.
    const Curve& c = loaded.data->animations[0].timelines[0].curves[0];
    EXPECT_EQ(c.type, Curve::Bezier);
    EXPECT_FLOAT_EQ(c.cx2, 0.75f);
}

TEST(SkeletonJson, ReportsWhatItDoesNotReadOnceAndSkipsIt) {
    const std::string json = R"({"bones":[{"name":"root","transform":"noScale"}],
        "slots":[{"name":"s","bone":"root","attachment":"m"},{"name":"t","bone":"root","blend":"overlay"}],
        "ik":[{"name":"x"}],
        "skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh"},"n":{"type":"mesh"}},"t":{"b":{"type":"boundingbox"}}}}],
        "animations":{"a":{"deform":{},"slots":{"s":{"twoColor":[]}},"bones":{"root":{"rotate":[{"angle":5}]}}}}})";
    Loaded loaded = loadHero(json);
    ASSERT_TRUE(loaded.data) << loaded.result.error;
    // Two meshes give one line. The constraints come last although "ik" stands before the skins in
    // the text, so the order is that of the reader's work and not of the input.
    EXPECT_EQ(loaded.result.skipped,
              (std::vector<std::string>{"bone transform mode 'noScale' (read as normal)", "blend mode 'overlay' (drawn normal)",
                                        "attachment type 'mesh'", "attachment type 'boundingbox'", "slot timeline 'twoColor'",
                                        "timelines 'deform'", "constraints 'ik'"}));
    Skeleton skeleton(loaded.data.get());
    EXPECT_EQ(skeleton.slots()[0].attachment, nullptr);   // the mesh is not drawn
}

// Each case must give null data and a message that names the place: the line for malformed JSON,
// otherwise the bone, slot, skin or animation and, for timelines, the key. A parent has to be
// defined before its child, and that one rule also refuses a bone that is its own parent and two
// bones that name each other.
TEST(SkeletonJson, RefusesBadInputWithAClearLine) {
    // Has no opening brace, so that cases can put "{" before it and append their own sections.
    const std::string bones = R"("bones":[{"name":"root"},{"name":"a","parent":"root"}])";
    const struct {
        std::string json;
        const char* error;
    } kCases[] = {
        {"{\"bones\": [\n{\"name\": \"root\"},\n]", "malformed JSON at line 3"},
        {"[1,2]", "not a JSON object"},
        {R"({"bones":[]})", "no 'bones' array"},
        {R"({"bones":[{"name":"a","parent":"ghost"}]})", "bone 'a': parent 'ghost' is not a bone defined before it"},
        {R"({"bones":[{"name":"a","parent":"a"}]})", "bone 'a': parent 'a' is not a bone defined before it (unknown bone or a cycle)"},
        {R"({"bones":[{"name":"a","parent":"b"},{"name":"b","parent":"a"}]})", "bone 'a': parent 'b'"},
        {R"({"bones":[{"name":"a"},{"name":"a"}]})", "bone 'a' is defined twice"},
        {R"({"bones":[{"name":"a","x":"far"}]})", "bone 'a': 'x' is not a number"},
        {R"({"bones":[{"name":"a","x":1e30}]})", "bone 'a': 'x' is out of range"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"ghost"}]})", "slot 's': unknown bone 'ghost'"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"a","color":"red"}]})", "slot 's': bad colour 'red'"},
        {"{" + bones + R"(,"skins":{"default":{"ghost":{}}}})", "skin 'default': unknown slot 'ghost'"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"a"}],"skins":{"default":{"s":{"x":{"path":"nope"}}}}})",
         "skin 'default': attachment 'x': region 'nope' is not in the atlas"},
        {"{" + bones + R"(,"animations":{"run":{"bones":{"ghost":{}}}}})", "animation 'run': unknown bone 'ghost'"},
        {"{" + bones + R"(,"animations":{"run":{"slots":{"ghost":{}}}}})", "animation 'run': unknown slot 'ghost'"},
        {"{" + bones + R"(,"animations":{"run":{"events":[{"name":"ghost"}]}}})", "animation 'run': events key 0: unknown event 'ghost'"},
        {"{" + bones + R"(,"animations":{"run":{"bones":{"a":{"rotate":[{"time":1},{"time":0.5}]}}}}})",
         "animation 'run': bone 'a' rotate key 1: time 0.500000 is before the previous key"},
        {"{" + bones + R"(,"animations":{"run":{"bones":{"a":{"rotate":[{"curve":"wobbly"}]}}}}})", "unknown curve 'wobbly'"},
        {"{" + bones + R"(,"animations":{"run":{"bones":{"a":{"rotate":[{"curve":[0.1,0.2]}]}}}}})", "a bezier curve has 4 numbers"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"a"}],"animations":{"run":{"drawOrder":[{"offsets":[{"slot":"s","offset":5}]}]}}})",
         "animation 'run': drawOrder key 0: slot 's' moves outside the order"},
    };
    for (const auto& c : kCases) {
        Loaded loaded = loadHero(c.json);
        EXPECT_EQ(loaded.data, nullptr) << c.json;
        EXPECT_FALSE(loaded.result.ok);
        EXPECT_NE(loaded.result.error.find(c.error), std::string::npos)
            << "got: " << loaded.result.error << "\nexpected: " << c.error;
    }
}

TEST(SkeletonJson, RefusesAbsurdKeyCounts) {
    std::string keys;
    // Makes eleven keys with times 0 to 10, so the count is the only thing that can be refused.
    for (int i = 0; i < 11; ++i) keys += std::string(i ? "," : "") + "{\"time\":" + std::to_string(i) + "}";
    const std::string json = R"({"bones":[{"name":"a"}],"animations":{"run":{"bones":{"a":{"rotate":[)" + keys + "]}}}}}";
    AtlasReadResult atlasResult;
    auto atlas = readAtlasText(fixture("hero.atlas"), atlasResult);
    SkeletonJsonLimits limits;
    limits.maxKeysPerTimeline = 10;
    SkeletonReadResult result;
    EXPECT_EQ(readSkeletonJson(json.data(), json.size(), *atlas, result, limits), nullptr);
    EXPECT_NE(result.error.find("animation 'run': bone 'a' rotate: 11 keys (limit 10 per timeline"), std::string::npos)
        << result.error;
    // The limit is inclusive: eleven keys pass with a limit of 11. It is the same JSON as before,
    // which shows that nothing else in it caused the refusal.
    limits.maxKeysPerTimeline = 11;
    EXPECT_NE(readSkeletonJson(json.data(), json.size(), *atlas, result, limits), nullptr) << result.error;
}

// ---- poses, computed again with GLM ----

constexpr double kPi = 3.14159265358979323846;

// Builds the reference for one bone, applied from right to left: scale, shear, rotation,
// translation. The x axis ends up at `rotation + shx` and the y axis at `rotation + 90 + shy`. For
// the arm (-90, shear 10 and -5) that is -80 and -5 degrees, with lengths 1.5 and 0.8.
glm::dmat3 localMatrix(double x, double y, double rotation, double sx, double sy, double shx, double shy) {
    const double r = rotation * kPi / 180, hx = shx * kPi / 180, hy = shy * kPi / 180;
    // Shear turns the x axis by shx and the y axis by shy before the rotation.
    glm::dmat3 shear(glm::dvec3(std::cos(hx), std::sin(hx), 0), glm::dvec3(-std::sin(hy), std::cos(hy), 0), glm::dvec3(0, 0, 1));
    return glm::translate(glm::dmat3(1), glm::dvec2(x, y)) * glm::rotate(glm::dmat3(1), r) * shear *
           glm::scale(glm::dmat3(1), glm::dvec2(sx, sy));
}

// The defaults leave a point unchanged. The tests fill this by position in braces, so the order of
// the fields must stay as it is.
struct LocalPose {
    double x = 0, y = 0, rotation = 0, sx = 1, sy = 1, shx = 0, shy = 0;
};

LocalPose setupOf(const BoneData& b) { return {b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY}; }

// World matrices of every bone from local poses, parent by parent.
std::vector<glm::dmat3> worldOf(const SkeletonData& d, const std::vector<LocalPose>& poses) {
    std::vector<glm::dmat3> world(poses.size());
    for (size_t i = 0; i < poses.size(); ++i) {
        const LocalPose& p = poses[i];
        glm::dmat3 local = localMatrix(p.x, p.y, p.rotation, p.sx, p.sy, p.shx, p.shy);
        // Reads the parent's finished matrix, which works because parents come before their
        // children in the bone array.
        world[i] = d.bones[static_cast<int>(i)].parent < 0 ? local : world[d.bones[static_cast<int>(i)].parent] * local;
    }
    return world;
}

void expectBonesMatch(const Skeleton& skeleton, const std::vector<glm::dmat3>& world, const char* when) {
    for (size_t i = 0; i < world.size(); ++i) {
        const Bone& b = skeleton.bones()[i];
        const glm::dmat3& m = world[i];
        SCOPED_TRACE(std::string(when) + ", bone " + b.data->name);
        // GLM indexes by column and then row. The bone's `a` and `c` are the first column, its x
        // axis, and `b` and `d` the second, so the letters do not run in memory order. The
        // tolerance allows for the runtime's floats against doubles here.
        EXPECT_NEAR(b.a, m[0][0], 1e-3);
        EXPECT_NEAR(b.c, m[0][1], 1e-3);
        EXPECT_NEAR(b.b, m[1][0], 1e-3);
        EXPECT_NEAR(b.d, m[1][1], 1e-3);
        EXPECT_NEAR(b.worldX, m[2][0], 1e-3);
        EXPECT_NEAR(b.worldY, m[2][1], 1e-3);
    }
}

// The cubic from (0,0) to (1,1) with the given control points: y where x = p, by Newton's method.
double bezierAt(double cx1, double cy1, double cx2, double cy2, double p) {
    auto x = [&](double s) { return 3 * (1 - s) * (1 - s) * s * cx1 + 3 * (1 - s) * s * s * cx2 + s * s * s; };
    auto dx = [&](double s) { return 3 * (1 - s) * (1 - s) * cx1 + 6 * (1 - s) * s * (cx2 - cx1) + 3 * s * s * (1 - cx2); };
    double s = p;
    // The curve gives x and y for a parameter s, not y for x, so s has to be solved for first. The
    // start at s = p is close for a mild curve, and the floor of 1e-9 avoids a division by zero
    // where the curve is flat in x.
    for (int i = 0; i < 50; ++i) s -= (x(s) - p) / std::max(dx(s), 1e-9);
    return 3 * (1 - s) * (1 - s) * s * cy1 + 3 * (1 - s) * s * s * cy2 + s * s * s;
}

// idle at time t, from its keys (see fixtures/hero.json).
std::vector<LocalPose> idlePose(const SkeletonData& d, double t) {
    std::vector<LocalPose> pose;
    // Keys are relative to the setup pose: rotation, translation and shear are added to it and
    // scale is multiplied, as the lines below do.
    for (const BoneData& b : d.bones) pose.push_back(setupOf(b));
    // The keys span one second, so t is also the fraction of the way. With these control points
    // the curve is symmetric: at 0.5 the torso has turned 15 of its 30 degrees, before that less
    // than a linear turn would give.
    pose[d.findBone("torso")].rotation += 30 * bezierAt(0.25, 0, 0.75, 1, t);
    const double hipT = t < 0.5 ? t / 0.5 : 1.0;   // linear to 0.5, then stepped
    pose[d.findBone("hip")].x += t < 0.5 ? 4 * hipT : 4;
    pose[d.findBone("hip")].y += t < 0.5 ? 2 * hipT : 2;
    pose[d.findBone("head")].sx *= 1 + t;
    pose[d.findBone("head")].sy *= 1 - 0.5 * t;
    pose[d.findBone("arm")].shx += 20 * t;
    pose[d.findBone("arm")].shy += 10 * t;
    return pose;
}

std::vector<LocalPose> walkPose(const SkeletonData& d, double t) {
    std::vector<LocalPose> pose;
    for (const BoneData& b : d.bones) pose.push_back(setupOf(b));
    // Fraction of walk's 0.8 seconds. At 0.4 s it is 0.5: the torso's offset is -20 + 20 = 0, the
    // hip is 4 to the left and the arm has turned a further 22.5 degrees.
    const double f = t / 0.8;
    pose[d.findBone("torso")].rotation += -20 + 40 * f;
    pose[d.findBone("hip")].x += -8 * f;
    pose[d.findBone("arm")].rotation += 45 * f;
    return pose;
}

TEST(SkeletonPose, ParentChainAndCurvesMatchTheMatrices) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data);
    Skeleton skeleton(hero.data.get());
    skeleton.updateWorldTransform();
    std::vector<LocalPose> setup;
    for (const BoneData& b : hero.data->bones) setup.push_back(setupOf(b));
    expectBonesMatch(skeleton, worldOf(*hero.data, setup), "setup pose");

    const Animation& idle = *hero.data->findAnimation("idle");
    // The times fall inside the hip's linear span, on the key where it ends, and in the stepped
    // span after it.
    for (double t : {0.3, 0.5, 0.8}) {
        // Each time starts again from the setup pose, so nothing from the time before can hide a
        // missing key.
        skeleton.setToSetupPose();
        applyAnimation(idle, skeleton, static_cast<float>(t), 1);
        skeleton.updateWorldTransform();
        expectBonesMatch(skeleton, worldOf(*hero.data, idlePose(*hero.data, t)), ("idle at " + std::to_string(t)).c_str());
    }
    // The skeleton's own place and scale come first.
    skeleton.x = 100, skeleton.y = 50, skeleton.scaleX = 2, skeleton.scaleY = 2;
    // The bones still hold idle at 0.8; only the world matrices are computed again, now with the
    // skeleton's own transform.
    skeleton.updateWorldTransform();
    std::vector<glm::dmat3> world = worldOf(*hero.data, idlePose(*hero.data, 0.8));
    glm::dmat3 place = glm::translate(glm::dmat3(1), glm::dvec2(100, 50)) * glm::scale(glm::dmat3(1), glm::dvec2(2, 2));
    // The placement multiplies from the left, so it acts after the bone chain: a bone's world
    // position is doubled first and then moved by (100, 50).
    for (auto& m : world) m = place * m;
    expectBonesMatch(skeleton, world, "placed and scaled");
}

TEST(SkeletonPose, SlotsFollowColourAttachmentAndDrawOrderKeys) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data);
    Skeleton skeleton(hero.data.get());
    const Animation& idle = *hero.data->findAnimation("idle");
    Slot& head = *skeleton.findSlot("head");
    // At 0.5 the attachment and draw order keys already count, so a key holds from exactly its own
    // time. Before the first key, at 0.25, the setup attachment and order show.
    const struct {
        float time;
        const char* attachment;   // null: none
        std::vector<int> order;
        float green;
    } kTimes[] = {
        {0.25f, "head", {0, 1, 2}, 1.f},
        {0.5f, "head_blink", {2, 0, 1}, 1.f},
        {0.8f, nullptr, {2, 0, 1}, 1.f},
    };
    for (const auto& c : kTimes) {
        skeleton.setToSetupPose();
        applyAnimation(idle, skeleton, c.time, 1);
        SCOPED_TRACE(c.time);
        if (c.attachment) {
            ASSERT_TRUE(head.attachment);
            EXPECT_STREQ(head.attachment->name, c.attachment);
        } else {
            EXPECT_EQ(head.attachment, nullptr);
        }
        EXPECT_EQ(skeleton.drawOrder(), c.order);
        // Red falls from 1 to 0 and alpha from 1 to 128/255 over the second. At 0.5 that makes red
        // 0.5 and alpha about 0.751.
        EXPECT_NEAR(head.color.r, 1 - c.time, 1e-5);
        EXPECT_NEAR(head.color.a, 1 - c.time * (1 - 128 / 255.f), 1e-5);
    }
    // A skin of its own wins over the default skin; unknown names change nothing.
    EXPECT_TRUE(skeleton.setSkin("red"));
    // The last case left the head slot empty, so `setSkin` has to fill it again, and with red's
    // own "head" rather than the default skin's.
    EXPECT_FLOAT_EQ(head.attachment->color.g, 0);
    EXPECT_FALSE(skeleton.setSkin("blue"));
    EXPECT_FALSE(skeleton.setAttachment("head", "hat"));
    EXPECT_TRUE(skeleton.setAttachment("head", "head_blink"));
}

TEST(SkeletonPose, RegionQuadsFollowTheirBone) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data);
    Skeleton skeleton(hero.data.get());
    skeleton.updateWorldTransform();
    // The head region is trimmed: 16x8 of 20x10, at (2, 1) in the original; the attachment is
    // 20x10 at x 5 on the head bone.
    const Slot& head = *skeleton.findSlot("head");
    const Bone& bone = skeleton.bones()[head.data->bone];
    float v[8];
    computeWorldVertices(*head.attachment, bone, v);
    std::vector<LocalPose> setup;
    for (const BoneData& b : hero.data->bones) setup.push_back(setupOf(b));
    glm::dmat3 world = worldOf(*hero.data, setup)[head.data->bone];
    // The untrimmed picture is centred on the attachment, so its lower left is (-10, -5). Adding
    // the trim offset gives (-8, -4), and the 16x8 region ends at (8, 4). The order is bottom
    // left, top left, top right, bottom right, the order of the vertices in `v`.
    const glm::dvec2 corners[4] = {{-10 + 2, -5 + 1}, {-10 + 2, -5 + 1 + 8}, {-10 + 2 + 16, -5 + 1 + 8}, {-10 + 2 + 16, -5 + 1}};
    for (int i = 0; i < 4; ++i) {
        // The attachment's own x of 5 is added before the bone's matrix, so it moves along the
        // bone's axes: the corners run from -3 to 13 in the bone's x.
        glm::dvec3 expected = world * glm::dvec3(corners[i].x + 5, corners[i].y, 1);
        EXPECT_NEAR(v[i * 2], expected.x, 1e-3) << "corner " << i;
        EXPECT_NEAR(v[i * 2 + 1], expected.y, 1e-3) << "corner " << i;
    }
    // Rotated in the page: the picture's bottom-left is the packed rectangle's top-left.
    const AtlasRegion& region = *head.attachment->region;
    EXPECT_FLOAT_EQ(head.attachment->uvs[0], region.u);
    EXPECT_FLOAT_EQ(head.attachment->uvs[1], region.v);
    // Elements 4 and 5 belong to the third corner, the top right, diagonally across from the
    // first.
    EXPECT_FLOAT_EQ(head.attachment->uvs[4], region.u2);
    EXPECT_FLOAT_EQ(head.attachment->uvs[5], region.v2);
}

// ---- the animation state ----

struct Recorder {
    std::vector<std::string> lines;
    AnimationState::Listener listener() {
        // The lambda keeps a pointer to this `Recorder`, so the object must not move or die while
        // the state may still call the listener.
        return [this](const StateEvent& e) {
            // Indexed by the event's type, so the names must stand in the order of the
            // `StateEvent` values.
            static const char* kNames[] = {"start", "interrupt", "end", "complete", "event"};
            std::string line = std::string(kNames[e.type]) + " " + e.animation->name;
            // A line reads like "complete idle 1" or "event idle step 3". The number after the
            // event's name comes from the key, which may replace the event's own value.
            if (e.type == StateEvent::Complete) line += " " + std::to_string(e.loopCount);
            if (e.type == StateEvent::Event) line += std::string(" ") + e.event->name + " " + std::to_string(e.key->intValue);
            lines.push_back(line);
        };
    }
};

TEST(AnimationState, MixesIdleIntoWalkBoneByBone) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data);
    const SkeletonData& d = *hero.data;
    Skeleton skeleton(&d);
    AnimationState state(&d);
    ASSERT_TRUE(state.setMix("idle", "walk", 0.4f));
    EXPECT_FALSE(state.setMix("idle", "fly", 0.4f));
    state.setAnimation(0, "idle", true);
    state.update(0.3f);
    state.setAnimation(0, "walk", true);
    state.update(0.1f);   // idle at 0.4, walk at 0.1, a quarter into the mix
    state.apply(skeleton);
    skeleton.updateWorldTransform();
    std::vector<LocalPose> from = idlePose(d, 0.4), to = walkPose(d, 0.1), mixed(from.size());
    const double m = 0.25;
    for (size_t i = 0; i < from.size(); ++i) {
        // The mix blends local values and not matrices. For the hip's x offset, idle gives 3.2 and
        // walk -1, so a quarter of the way is 3.2 - 4.2 * 0.25 = 2.15.
        auto lerp = [m](double a, double b) { return a + (b - a) * m; };
        mixed[i] = {lerp(from[i].x, to[i].x), lerp(from[i].y, to[i].y), lerp(from[i].rotation, to[i].rotation),
                    lerp(from[i].sx, to[i].sx), lerp(from[i].sy, to[i].sy), lerp(from[i].shx, to[i].shx),
                    lerp(from[i].shy, to[i].shy)};
    }
    expectBonesMatch(skeleton, worldOf(d, mixed), "a quarter into the mix");

    state.update(0.3f);   // the mix is over: walk alone
    state.apply(skeleton);
    skeleton.updateWorldTransform();
    // Walk has now faded in for 0.1 + 0.3 = 0.4 s, the full mix time, and the entry it came from
    // has been let go.
    EXPECT_EQ(state.getCurrent(0)->mixingFrom, nullptr);
    // The test never resets the skeleton between the two applies, so `apply` itself has to bring
    // back bones that idle moved and walk does not key, such as the head.
    expectBonesMatch(skeleton, worldOf(d, walkPose(d, 0.4)), "after the mix");
}

// While idle fades out only its bones and colours count: attachments and draw order are walk's,
// which keys none, so the setup ones show.
TEST(AnimationState, TheEntryFadingOutGivesNoAttachmentsOrDrawOrder) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data);
    Skeleton skeleton(hero.data.get());
    AnimationState state(hero.data.get());
    state.setMix("idle", "walk", 0.4f);
    state.setAnimation(0, "idle", true);
    // Past the keys that empty the head slot and change the draw order, so both differ from the
    // setup pose when walk takes over.
    state.update(0.8f);
    state.apply(skeleton);
    EXPECT_EQ(skeleton.findSlot("head")->attachment, nullptr);
    EXPECT_EQ(skeleton.drawOrder(), (std::vector<int>{2, 0, 1}));
    state.setAnimation(0, "walk", true);
    state.update(0.1f);
    state.apply(skeleton);
    ASSERT_NE(skeleton.findSlot("head")->attachment, nullptr);
    EXPECT_STREQ(skeleton.findSlot("head")->attachment->name, "head");
    EXPECT_EQ(skeleton.drawOrder(), (std::vector<int>{0, 1, 2}));
    EXPECT_LT(skeleton.findSlot("head")->color.r, 1.f);   // the colour still fades from idle's
}

TEST(AnimationState, ReportsStartsEventsCompletionsAndEnds) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data);
    AnimationState state(hero.data.get());
    Recorder recorder;
    state.setListener(recorder.listener());
    state.setAnimation(0, "idle", true);
    // Setting an animation reports its start at once, without waiting for an update.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"start idle"});
    recorder.lines.clear();
    state.update(0.3f);    // passes the step at 0.25
    state.update(0.9f);    // 1.2: the second step, a loop, the first step again
    state.update(0.05f);
    // Read after three updates together, so the list fixes the order of the lines but not which
    // update produced which.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"event idle step 3", "event idle step 7", "complete idle 1",
                                                        "event idle step 3"}));
    recorder.lines.clear();
    state.addAnimation(0, "walk", false, 1.3f);   // 1.3 s after idle started: walk begins 0.05 s in
    state.update(0.1f);
    // The track stood at 1.25 and moves to 1.35, crossing the delay of 1.3. No mix is set for this
    // pair, so idle ends in the same update, before walk starts.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"interrupt idle", "end idle", "start walk", "event walk step 3"}));
    recorder.lines.clear();
    state.update(1.f);     // a walk that does not loop completes once and stays
    state.update(1.f);
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"complete walk 1"});
    recorder.lines.clear();
    state.clearTrack(0);
    // Clearing a track ends its entry without an interrupt, as nothing takes its place.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"end walk"});
    EXPECT_EQ(state.getCurrent(0), nullptr);
}

TEST(AnimationState, QueuesTimeScalesAndCallbacksThatChangeTheState) {
    Loaded hero = loadHero();
    ASSERT_TRUE(hero.data);
    AnimationState state(hero.data.get());
    EXPECT_EQ(state.setAnimation(0, "fly", true), nullptr);
    // Valid tracks run from 0 to `kMaxTracks - 1`, so this is the first index that is too large.
    // Unknown names and bad tracks give null and leave the state usable.
    EXPECT_EQ(state.setAnimation(AnimationState::kMaxTracks, "idle", true), nullptr);
    EXPECT_EQ(state.addAnimation(-1, "idle", true, 0), nullptr);

    // Queued with delay 0: after idle's duration (1 s) less the mix (0.2 s).
    state.setMix("idle", "walk", 0.2f);
    state.setAnimation(0, "idle", false);
    TrackEntry* walk = state.addAnimation(0, "walk", true, 0);
    ASSERT_TRUE(walk);
    EXPECT_FLOAT_EQ(walk->delay, 0.8f);
    // The scale applies to the time passed to `update`, so each 0.1 below counts as 0.2 s on the
    // track.
    state.setTimeScale(2);
    state.update(0.35f);   // 0.7 s of idle
    EXPECT_STREQ(state.getCurrent(0)->animation->name, "idle");
    state.update(0.1f);    // 0.9 s: walk started 0.1 s ago, fading in
    ASSERT_STREQ(state.getCurrent(0)->animation->name, "walk");
    EXPECT_NEAR(state.getCurrent(0)->trackTime, 0.1f, 1e-5);
    // The fade runs from walk's start, not from the call that queued it, so it equals the track
    // time and is half of the 0.2 s mix.
    EXPECT_NEAR(state.getCurrent(0)->mixTime, 0.1f, 1e-5);

    // A callback may set another animation (here on every walk event) without breaking the state.
    int completes = 0;
    state.setListener([&](const StateEvent& e) {
        // The counter moves only on completions. The first three restart walk from within the
        // callback, while the state is still in `update`; later ones are just counted.
        if (e.type == StateEvent::Complete && completes++ < 3) state.setAnimation(0, "walk", true);
    });
    // Fifty steps of 0.1 at scale 2 make 10 s, about twelve walks of 0.8 s, which is enough to get
    // past the three restarts.
    for (int i = 0; i < 50; ++i) state.update(0.1f);
    EXPECT_GT(completes, 3);
    const int before = completes;
    state.update(1e6f);   // a stalled frame reports a few loops, not millions
    // At scale 2 the step spans two million seconds, or 2.5 million loops of walk, yet exactly
    // four completions are reported.
    EXPECT_EQ(completes - before, 4);
    // Walk left the queue when it became current, so there is room for exactly `kMaxQueued`
    // entries; one more is refused with null.
    for (int i = 0; i < AnimationState::kMaxQueued; ++i) EXPECT_TRUE(state.addAnimation(0, "idle", true, 1));
    EXPECT_EQ(state.addAnimation(0, "idle", true, 1), nullptr);
    Skeleton skeleton(hero.data.get());
    // Checks no values: applying after the huge step and with a full queue only has to work.
    state.apply(skeleton);
}

}  // namespace
}  // namespace skel2d
}  // namespace gx
