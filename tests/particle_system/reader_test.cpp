// Effect files: read -> write -> read equal, the cases of the format, and bad input.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <fstream>
#include <set>
#include <sstream>

#include "engine/base/log.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_renderer.h"
#include "particle_test_util.h"

namespace gx {
namespace {

using ReaderTest = test::ParticleTest;

// Parses effect XML into templates and checks them in three ways: through getters and the text
// form of their attributes, by writing them out and parsing the result again, and through the
// issues and log lines that bad input leaves. The round-trip tests ask for a fixed point: text the
// writer has produced once must come out unchanged after another read and write. Template() from
// the fixture registers unnamed documents under fresh names, since a known name would give back
// the earlier template. Later tests cover instances made with CopyData and the hook that places
// them in a scene.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every key a document sets: element names, and the type of each dyn element.
void collectNames(const tinyxml2::XMLElement* e, std::set<std::string>& out) {
    // Walks siblings in the loop and children by recursion; a null child pointer ends the loop at
    // once, so leaf elements need no check.
    for (; e; e = e->NextSiblingElement()) {
        // Taking the type of a dyn element makes <dyn type="velocity"> and <velocity> count as one
        // key, so the writer may choose either form. A dyn without a type is recorded under its
        // element name.
        out.insert(std::strcmp(e->Name(), "dyn") == 0 && e->Attribute("type") ? e->Attribute("type") : e->Name());
        collectNames(e->FirstChildElement(), out);
    }
}

TEST_F(ReaderTest, FilesCoveringEveryKeyReadTheSameWrittenBack) {
    for (const char* file : {"every_emitter.xml", "every_affector.xml"}) {
        const std::string text = readFile(std::string(GAMECORE_TEST_DATA) + "/effects/" + file);
        // readFile returns an empty string for a file it cannot open, so this catches a missing
        // test file before the parser sees it.
        ASSERT_FALSE(text.empty()) << file;
        MyParticleSystem* first = Template(text);
        ASSERT_NE(first, nullptr) << file;
        // Warnings count as failures here too: these files are meant to use keys the reader knows,
        // so any issue at all is unexpected.
        for (const EffectIssue& issue : report_.issues) ADD_FAILURE() << file << ":" << issue.line << " " << issue.message;
        const std::string written = ParticleSystemReader::WriteToString(first);
        MyParticleSystem* second = Template(written);
        ASSERT_NE(second, nullptr);
        // Compares text written from the second template with text written from the first. The
        // source file itself is not compared, as its spacing and number format may differ.
        EXPECT_EQ(ParticleSystemReader::WriteToString(second), written) << file;
        // Nothing the file set is lost: each of its keys is written again (tech_enable is never
        // written).
        tinyxml2::XMLDocument source, output;
        ASSERT_EQ(source.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
        ASSERT_EQ(output.Parse(written.c_str()), tinyxml2::XML_SUCCESS);
        std::set<std::string> keys, kept;
        collectNames(source.RootElement(), keys);
        collectNames(output.RootElement(), kept);
        keys.erase("tech_enable");
        // Looks only at key names, so a key written back with a wrong value would pass here; the
        // next test compares values.
        for (const std::string& key : keys) EXPECT_TRUE(kept.count(key)) << file << ": " << key << " was not written";
        EXPECT_EQ(first->GetNumTechniques(), second->GetNumTechniques());
    }
}

TEST_F(ReaderTest, ValuesSurviveTheRoundTrip) {
    MyParticleSystem* first = Template(readFile(std::string(GAMECORE_TEST_DATA) + "/effects/every_emitter.xml"));
    MyParticleSystem* second = Template(ParticleSystemReader::WriteToString(first));
    char a[256], b[256];
    for (const char* key : {"cycle_total_time", "ps_scale", "scale_time", "scale_speed", "bound", "is_cycle"}) {
        ASSERT_TRUE(first->GetAttribute(key, a, sizeof a)) << key;
        ASSERT_TRUE(second->GetAttribute(key, b, sizeof b)) << key;
        EXPECT_STREQ(a, b) << key;
    }
    first->GetAttribute("bound", a, sizeof a);
    EXPECT_STREQ(a, "10.00 20.00 30.00 60.00");
    // The four numbers of the bound are two corners, not a corner and a size: 30 - 10 = 20 wide
    // and 60 - 20 = 40 high.
    EXPECT_EQ(first->GetBound().size, Size(20, 40));
    const ParticleEmitter* e = second->GetTechnique(0)->GetEmitter("core");
    ASSERT_NE(e, nullptr);
    for (const char* key : {"velocity", "live_time", "all_xyz", "angle", "cycle_time", "start_color"}) {
        // One buffer is filled from the first template and the other from the one read back, so
        // equal strings mean the setting survived in its printed form of two decimals.
        first->GetTechnique(0)->GetEmitter("core")->GetAttribute(key, a, sizeof a);
        e->GetAttribute(key, b, sizeof b);
        EXPECT_STREQ(a, b) << key;
    }
    // The buffer still holds the last key of the loop, start_color. Adding a key after it there
    // would break this line.
    EXPECT_STREQ(b, "1.00 0.50 0.00 1.00");
    first->GetAttribute("tech_name_list", a, sizeof a);
    // Lists are printed with a bar after each name, the last one included.
    EXPECT_STREQ(a, "sparks|ribbon|models|children|");
    first->GetAttribute("texture_list", a, sizeof a);
    EXPECT_STREQ(a, "spark.png|");
    first->GetAttribute("mesh_list", a, sizeof a);
    EXPECT_STREQ(a, "rock.mesh|");
    first->GetAttribute("emitted_ps_list", a, sizeof a);
    EXPECT_STREQ(a, "smoke|");
}

TEST_F(ReaderTest, KeysAreCaseInsensitiveElementsAreNot) {
    MyParticleSystem* s = Template(
        "<ParticleSystem><Technique><render type=\"Billboard\"/>"
        "<emitter type=\"Point\"><name>lower</name></emitter>"
        "<Emitter type=\"Point\"><Emission_Rate>42</Emission_Rate>"
        "<dyn type=\"velocity\" dyn_type=\"random\"><min>10</min><max>20</max></dyn></Emitter>"
        "</Technique></ParticleSystem>");
    ASSERT_NE(s, nullptr);
    ParticleTechnique* t = s->GetTechnique(0);
    ASSERT_EQ(t->GetNumEmitter(), 1u);   // "emitter" is a technique key, which it does not know
    ParticleEmitter* e = t->GetEmitter(size_t{0});
    // The value arrived through <Emission_Rate>, which shows that the case of a key is ignored.
    EXPECT_EQ(e->GetEmissionRate(), 42);
    char text[64];
    e->GetAttribute("velocity", text, sizeof text);
    // A dyn element with min and max children reads back in the short text form, so both spellings
    // end in the same setting.
    EXPECT_STREQ(text, "random:10.00,20.00");
    // Only the lower-case element itself is reported; the <name> inside it adds no issue. The
    // report is a warning, so HasErrors stays false below.
    ASSERT_EQ(report_.issues.size(), 1u);
    EXPECT_EQ(report_.issues[0].element, "emitter");
    EXPECT_FALSE(report_.HasErrors());
}

TEST_F(ReaderTest, SecondLoadOfANameReturnsTheFirstTemplate) {
    MyParticleSystem* a = Template(Effect("<particle_quota>5</particle_quota>"), "same");
    MyParticleSystem* b = Template(Effect("<particle_quota>9</particle_quota>"), "same");
    EXPECT_EQ(a, b);
    // The second document was not applied to the existing template: the quota is still 5 and not
    // 9.
    EXPECT_EQ(b->GetTechnique(0)->GetVisualParticleQuota(), 5u);
    // Unlike a second parse, creating a template under a taken name gives null instead of the
    // existing one; an empty name is refused as well.
    EXPECT_EQ(manager_->CreateTemplate("same"), nullptr);
    EXPECT_EQ(manager_->CreateTemplate(""), nullptr);
}

TEST_F(ReaderTest, UnknownTypesAreReportedWithFileLineAndElement) {
    LogCapture log;
    MyParticleSystem* s = Template("<ParticleSystem>\n<Technique>\n<render type=\"Hologram\"/>\n"
                                   "<Emitter type=\"Fountain\"><name>x</name></Emitter>\n"
                                   "<Affector type=\"Gravity\"/>\n<Emitter><name>untyped</name></Emitter>\n"
                                   "<Emitter type=\"Point\"/>\n</Technique>\n</ParticleSystem>");
    ASSERT_NE(s, nullptr);   // the system goes on with valid objects
    ParticleTechnique* t = s->GetTechnique(0);
    EXPECT_EQ(t->GetNumEmitter(), 1u);
    EXPECT_EQ(t->GetNumAffector(), 0u);
    ASSERT_NE(t->GetRender(), nullptr);
    // A technique is not left without a renderer: an unknown type falls back to Billboard, whereas
    // unknown emitters and affectors are dropped.
    EXPECT_STREQ(t->GetRender()->GetRendererType(), "Billboard");
    EXPECT_TRUE(log.contains("effect test.xml:3: renderer is null unknown type 'Hologram'"));
    EXPECT_TRUE(log.contains("effect test.xml:4: emitter is null! unknown type 'Fountain' (element <Emitter>)"));
    EXPECT_TRUE(log.contains("effect test.xml:5: affector is null unknown type 'Gravity' (element <Affector>)"));
    EXPECT_TRUE(log.contains("effect test.xml:6: no type: skipped (element <Emitter>)"));
    EXPECT_TRUE(report_.HasErrors());
}

TEST_F(ReaderTest, BadDocumentsGiveNoTemplateAndAClearLine) {
    struct Case {
        std::string text;
        const char* message;
    };
    // The 5000 tags are also never closed, yet the message expected is the one about depth, so the
    // nesting has to be noticed before the missing end tags are.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    const Case cases[] = {
        {"", "no element"},
        {"not xml at all", "not an XML document: expected <"},
        {"<ParticleSystem><Technique></ParticleSystem>", "not an XML document"},
        {"<ParticleSystem a='1' a='2'>", "not an XML document"},
        {deep, "elements nested too deeply"},
        {"<r x='<a><a><a>'/>", ""},   // quoted '<' is not nesting: a valid, empty effect
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a message logged by an earlier document from
        // satisfying the check of a later one.
        LogCapture log;
        report_.issues.clear();
        MyParticleSystem* s = Template(c.text);
        // An empty message marks the case that must succeed, so it needs a template and skips the
        // log check.
        if (!*c.message) {
            EXPECT_NE(s, nullptr);
            continue;
        }
        EXPECT_EQ(s, nullptr) << c.message;
        std::string lines;
        for (const std::string& line : log.lines()) lines += line + "\n";
        EXPECT_TRUE(log.contains(std::string("effect test.xml:0: ") + c.message)) << c.message << "\n" << lines;
    }
}

TEST_F(ReaderTest, HugeCountsAndBadNumbersAreBounded) {
    LogCapture log;
    // Goes through an instance, so the limits are checked on the copy that would run and not just
    // on the template.
    MyParticleSystem* s = Instance(Effect("<particle_quota>999999999</particle_quota><emitter_quota>-4</emitter_quota>"
                                          "<Emitter type=\"Point\"><emission_rate>banana</emission_rate></Emitter>"
                                          "<Affector type=\"TextureAnimator\"><row_num>100000</row_num><col_num>100000</col_num></Affector>"));
    ParticleTechnique* t = s->GetTechnique(0);
    // Counts are clamped at both ends: the huge particle quota comes down to the maximum, and the
    // emitter quota of -4 becomes 0 instead of wrapping to a large unsigned number.
    EXPECT_EQ(t->GetVisualParticleQuota(), ParticleTechnique::kMaxParticleQuota);
    EXPECT_EQ(t->GetEmittedEmitterQuota(), 0u);
    EXPECT_EQ(t->GetEmitter(size_t{0})->GetEmissionRate(), 0);
    EXPECT_TRUE(log.contains("effect test.xml:1: bad number 'banana' (element <emission_rate>)"));
    // The static cast relies on the XML above, where the first affector is a TextureAnimator; keep
    // the two in step.
    auto* animator = static_cast<ParticleTexAnimAffector*>(t->GetAffector(size_t{0}));
    // 100000 x 100000 is 10^10, too large for 32 bits. Even the wrapped product, 1410065408, is
    // far above the 65536 allowed here, so multiplying before limiting would fail this check.
    EXPECT_LE(animator->GetNumTex(), 256u * 256u);
}

TEST_F(ReaderTest, AliasKeys) {
    MyParticleSystem* s = Template(Effect(
        "<Emitter type=\"Box\"><emitter_color>0.5 0.5 0.5 1</emitter_color><emitter_start_time>1</emitter_start_time>"
        "<emitter_end_time>2</emitter_end_time><box_width>4</box_width><box_height>5</box_height><box_depth>6</box_depth></Emitter>"
        "<Emitter type=\"Circle\"><circle_radius>-3</circle_radius></Emitter>"
        "<Affector type=\"Colour\"><name>c</name><exclude_list>a||b|</exclude_list><affect_enable>false</affect_enable></Affector>"
        "<Affector type=\"Randomiser\"><max_deviation_x>7</max_deviation_x></Affector>"
        "<Affector type=\"PathFollower\"><name>p</name><pf_pos_list>1 2 3|4 5 6</pf_pos_list></Affector>"
        "<Affector type=\"Deflector\"><name>d</name><plane_normal>0 0 0</plane_normal></Affector>",
        "<template_name>renamed</template_name>"));
    ParticleTechnique* t = s->GetTechnique(0);
    char text[128];
    t->GetEmitter(size_t{0})->GetAttribute("end_color", text, sizeof text);
    // The single emitter_color key reaches end_color, so a colour given this way holds at that end
    // of the random range too.
    EXPECT_STREQ(text, "0.50 0.50 0.50 1.00");
    t->GetEmitter(size_t{0})->GetAttribute("cycle_time", text, sizeof text);
    // The separate start and end keys fill the two halves of cycle_time, just as the box width,
    // height and depth below fill the three parts of size.
    EXPECT_STREQ(text, "1.00 2.00");
    t->GetEmitter(size_t{0})->GetAttribute("size", text, sizeof text);
    EXPECT_STREQ(text, "4.00 5.00 6.00");
    t->GetEmitter(size_t{1})->GetAttribute("circle_x_radius", text, sizeof text);
    EXPECT_STREQ(text, "32.00");   // a negative radius becomes 32
    ParticleAffector* colour = t->GetAffector("c");
    ASSERT_NE(colour, nullptr);
    // The list "a||b|" holds two names: the empty entries between and after the bars are dropped.
    EXPECT_EQ(colour->GetExcludeList().size(), 2u);
    t->GetAffector("d")->GetAttribute("plane_normal", text, sizeof text);
    // A zero vector has no direction to normalise, so the plane gets (0, -1, 0) in its place.
    EXPECT_STREQ(text, "0.00 -1.00 0.00");
    t->GetAffector("p")->GetAttribute("pf_pos_list", text, sizeof text);
    EXPECT_STREQ(text, "1.00 2.00 3.00|4.00 5.00 6.00|");
    // The name inside the document wins over the one the fixture passed to the parser.
    EXPECT_STREQ(s->GetTemplateName(), "renamed");
}

TEST_F(ReaderTest, SaveScriptWritesAFileThatReadsBack) {
    MyParticleSystem* s = Template(readFile(std::string(GAMECORE_TEST_DATA) + "/effects/every_affector.xml"));
    const std::string path = ::testing::TempDir() + "saved_effect.xml";
    ASSERT_TRUE(manager_->SaveScript(s, path.c_str()));
    // Read under a new name: with a name already in use the manager could hand back a cached
    // template, and the saved file would go untested.
    MyParticleSystem* back = manager_->ParseScript(path.c_str(), "saved");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ParticleSystemReader::WriteToString(back), ParticleSystemReader::WriteToString(s));
    // A file that cannot be opened gives null, not an empty effect.
    EXPECT_EQ(manager_->ParseScript("/no/such/file.xml", "nothing"), nullptr);
}

}  // namespace
}  // namespace gx

namespace gx {
namespace {

// Inputs the fuzzer found: once written, a document must read back to the same document.
TEST_F(ReaderTest, FuzzFindingsWriteAFixedPoint) {
    for (const char* file : {"empty_stored_key.xml", "second.xml", "third.xml", "fourth.xml", "fifth.xml", "unit_direction.xml"}) {
        const std::string text = readFile(std::string(GAMECORE_TEST_DATA) + "/effects/fuzz/" + file);
        ASSERT_FALSE(text.empty()) << file;
        MyParticleSystem* first = Template(text);
        ASSERT_NE(first, nullptr) << file;
        const std::string written = ParticleSystemReader::WriteToString(first);
        // Only the first written text is the yardstick. The input may be normalised on its first
        // pass, but a second pass must change nothing.
        EXPECT_EQ(ParticleSystemReader::WriteToString(Template(written)), written) << file;
    }
}

}  // namespace
}  // namespace gx

namespace gx {
namespace {

// Instances are copies: every setting of every part reaches the copy (written alike).
TEST_F(ReaderTest, InstancesCopyEverySetting) {
    LogCapture quiet;   // the instance looks for its textures, which these tests do not have
    for (const char* file : {"every_emitter.xml", "every_affector.xml"}) {
        MyParticleSystem* source = Template(readFile(std::string(GAMECORE_TEST_DATA) + "/effects/" + file));
        ASSERT_NE(source, nullptr);
        // Passes no scene, so the copy is made without being placed in a render group.
        MyParticleSystem* copy = MyParticleSystem::CopyData(source, nullptr, 0);
        copy->SetCycle(source->IsCycle());   // instances are made one-shot
        // Comparing the written text covers the system, its techniques and their parts at once,
        // but only as far as the writer prints them.
        EXPECT_EQ(ParticleSystemReader::WriteToString(copy), ParticleSystemReader::WriteToString(source)) << file;
    }
}

// A made-up address used purely as an identity: it is not null, so the instance gets placed, and
// it is compared afterwards. Nothing on this path may dereference it.
GameScene* const kScene = reinterpret_cast<GameScene*>(0x1000);
// Holds what the hook was last called with. The defaults, null pointers and group -1, mean that it
// has not been called.
struct Placed {
    GameScene* scene = nullptr;
    Node* node = nullptr;
    int group = -1;
} g_placed;

TEST_F(ReaderTest, InstancesJoinTheirRenderGroupThroughTheSceneHook) {
    // The hook is static and outlives this test, so it must be removed again at the end.
    MyParticleSystem::SetRenderGroupHook([](GameScene* scene, Node* node, int group) { g_placed = {scene, node, group}; });
    MyParticleSystem* source = Template(Effect(""));
    MyParticleSystem* placed = MyParticleSystem::CopyData(source, kScene, 42);
    EXPECT_EQ(g_placed.scene, kScene);
    EXPECT_EQ(g_placed.node, placed);
    EXPECT_EQ(g_placed.group, 42);
    EXPECT_EQ(placed->GetRenderGroupID(), 42);
    EXPECT_EQ(placed->GetGameScene(), kScene);
    // Cleared before the second copy, so that a node still null afterwards proves that the hook
    // was not called.
    g_placed = {};
    MyParticleSystem::CopyData(source, nullptr, 7);   // no scene: no placing
    EXPECT_EQ(g_placed.node, nullptr);
    // The checks above are EXPECTs, which do not leave the test when they fail, so the hook is
    // removed in that case too and cannot affect later tests.
    MyParticleSystem::SetRenderGroupHook(nullptr);
}

}  // namespace
}  // namespace gx
