// gamecore-tool effect check|format against hand-made effect files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "particle_test_util.h"
#include "tests/update/tool_run.h"

namespace gx {
namespace {

using EffectToolTest = test::ParticleTest;

// Runs the command-line tool and judges it by its exit code, its printed text and the files it
// leaves behind. The check test feeds it good files first, then a damaged copy written to the temp
// directory. The format test compares the tool's output with what the library linked into this
// test writes for the same source. Text passes between the two sides through readFile and
// writeFile, and the fixture's Template() parses it here.
const std::string kData = GAMECORE_TEST_DATA;
const std::string kEffects = kData + "/../lua/particles/assets/effect/script/";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the tool opens it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

packtest::ToolRun tool(const std::string& args) { return packtest::runTool(GAMECORE_TOOL, "effect " + args); }

TEST_F(EffectToolTest, CheckPassesOnTheGamesEffectsAndFailsOnABrokenCopy) {
    const std::string files = kEffects + "fire.xml " + kEffects + "sparks.xml " + kEffects + "fireworks.xml " + kData +
                              "/effects/every_emitter.xml " + kData + "/effects/every_affector.xml";
    packtest::ToolRun ok = tool("check " + files);
    EXPECT_EQ(ok.code, 0) << ok.output;
    EXPECT_EQ(ok.output.find("warning"), std::string::npos) << ok.output;

    std::string broken = readFile(kEffects + "fire.xml");
    // If fire.xml no longer held this text, find would return npos and replace would throw, so the
    // test cannot go on with an undamaged copy.
    broken.replace(broken.find("type=\"Box\""), 10, "type=\"Bax\"");
    broken.replace(broken.find("<scale_xyz>"), 11, "<scale_xzy>");
    const std::string path = ::testing::TempDir() + "broken_fire.xml";
    writeFile(path, broken);
    packtest::ToolRun bad = tool("check " + path);
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.output.find(path + ":14: error: emitter is null! unknown type 'Bax' (element <Emitter>)"),
              std::string::npos)
        << bad.output;
    EXPECT_NE(bad.output.find(":33: warning: unknown key (element <scale_xzy>)"), std::string::npos) << bad.output;

    writeFile(path, "<ParticleSystem><Technique>");
    // Exit code 1 means the file was not accepted (cut off here, absent next); 2 means a wrong
    // command line, with no file or an unknown verb.
    EXPECT_EQ(tool("check " + path).code, 1);
    EXPECT_EQ(tool("check /no/such/effect.xml").code, 1);
    EXPECT_EQ(tool("check").code, 2);
    EXPECT_EQ(tool("polish " + path).code, 2);
}

// The tool's output is the library writer's, and it reads back to the same document.
TEST_F(EffectToolTest, FormatWritesTheNormalisedDocument) {
    const std::string source = kData + "/effects/every_emitter.xml";
    const std::string out = ::testing::TempDir() + "formatted.xml";
    packtest::ToolRun run = tool("format " + source + " -o " + out);
    ASSERT_EQ(run.code, 0) << run.output;
    const std::string formatted = readFile(out);
    MyParticleSystem* fromFile = Template(readFile(source));
    EXPECT_EQ(formatted, ParticleSystemReader::WriteToString(fromFile));
    // Template() gives each unnamed text a new name, so this really parses the formatted text and
    // does not return the template cached for the source.
    EXPECT_EQ(ParticleSystemReader::WriteToString(Template(formatted)), formatted);

    // In place, and a file with errors is left as it was.
    const std::string copy = ::testing::TempDir() + "in_place.xml";
    writeFile(copy, readFile(kEffects + "sparks.xml"));
    ASSERT_EQ(tool("format " + copy).code, 0);
    EXPECT_NE(readFile(copy).find("<emission_rate>60.00</emission_rate>"), std::string::npos);
    writeFile(copy, "<ParticleSystem><Technique><Emitter type=\"Nope\"/></Technique></ParticleSystem>");
    EXPECT_EQ(tool("format " + copy).code, 1);
    EXPECT_EQ(readFile(copy), "<ParticleSystem><Technique><Emitter type=\"Nope\"/></Technique></ParticleSystem>");
}

}  // namespace
}  // namespace gx
