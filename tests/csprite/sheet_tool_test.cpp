// gamecore-tool sheet against the game's reader: every record kind the description can make comes
// back from the written file in both magics; extract gives the frames' pixels back (a rotated one
// too); bad descriptions are refused. Then the end-to-end run: a tool-built sheet inside
// game.data, shown by a script in the host, matches its reference picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../engine/render_test_util.h"
#include "../support/temp_dir.h"
#include "../update/tool_run.h"
#include "csprite/csprite_file.h"

namespace gx {
namespace {

// Drives the sheet tool from outside: tests build sheets from picture folders into a temporary
// directory, then judge them by exit code and printed text, by parsing the bytes with the game's
// reader, or by comparing extracted PNGs with their sources. The build has to come first, since
// list, extract and the host run work on the file it writes. The frames folder serves twice, as
// the input of most builds and as the pixels expected back.
const std::string kFrames = std::string(GAMECORE_TEST_DATA) + "/host_sheet/frames";

// A file that cannot be opened gives an empty vector and no failure here, so a missing input only
// shows in the caller's later checks.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The arguments travel as one string, so callers put paths in single quotes; a path that itself
// holds a single quote would break the command.
packtest::ToolRun tool(const std::string& args) { return packtest::runTool(GAMECORE_TOOL, args); }

// Reads a written sheet back with the game's reader (descrambling a "VROM" file as the game does).
bool readBack(const std::string& path, CspriteSheet& sheet, std::vector<unsigned char>& bytes) {
    // The bytes go back to the caller along with the sheet because image records hold offsets into
    // them, as the ETC1 test uses to look at a page's first bytes.
    bytes = readFile(path);
    // The magic has to be looked at before parsing: it alone decides whether the contents need
    // descrambling.
    bool scrambled = cspriteMagic(bytes.data(), bytes.size()) == csprite::kMagicScrambled;
    // Works in place, so the offsets parsed afterwards index the plain bytes left in the caller's
    // vector.
    if (scrambled) scrambleCsprite(bytes.data(), bytes.size(), getCspriteKey());
    std::string error;
    bool ok = parseCsprite(bytes.data(), bytes.size(), sheet, error);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns bool. Callers assert on the result instead.
    EXPECT_TRUE(ok) << error;
    return ok;
}

class SheetToolTest : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so file names may repeat between tests;
    // within one test a repeated name means the same file.
    ScopedTempDir dir{"gamecore_sheet_tool_"};
};

TEST_F(SheetToolTest, EveryRecordKindRoundTripsInBothMagics) {
    for (bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "VROM" : "TNES");
        const std::string out = dir.file(scrambled ? "s.csprite" : "p.csprite");
        // No key is given in either pass, so the scrambled file can only be read back if the
        // tool's default key agrees with getCspriteKey().
        packtest::ToolRun run = tool("sheet build '" + kFrames + "' '" + out + "'" + (scrambled ? " --scramble" : ""));
        ASSERT_EQ(run.code, 0) << run.output;
        // The seven are idle 1, walk 3, attack 2 and button 1, the four sprites counted below.
        EXPECT_NE(run.output.find("7 frames on 1 pages"), std::string::npos) << run.output;
        CspriteSheet sheet;
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(readBack(out, sheet, bytes));
        EXPECT_EQ(sheet.scrambled, scrambled);
        ASSERT_EQ(sheet.images.size(), 1u);
        // The counts are asserted, not just expected, because the lines below index into these
        // vectors and would run past the end of a short one.
        ASSERT_EQ(sheet.sprites.size(), 4u);
        const CspriteSprite& walk = sheet.sprites[1];
        EXPECT_EQ(walk.name, "walk");
        EXPECT_TRUE(walk.hasMirror);
        EXPECT_EQ(walk.mirrorName, "walk_m");
        EXPECT_EQ(walk.baseTimeMs, 100u);
        EXPECT_EQ(walk.sortY, -16);
        ASSERT_EQ(walk.frames.size(), 3u);
        // A frame's own time stands beside the animation's base time: frame 1 has 120 ms while the
        // base stays 100 ms.
        EXPECT_EQ(walk.frames[1].timeMs, 120u);
        EXPECT_EQ(walk.frames[1].offsetX, 1.f);
        EXPECT_EQ(walk.frames[1].offsetY, -2.f);
        EXPECT_EQ(walk.frames[0].width, 24);
        EXPECT_EQ(walk.frames[0].height, 32);
        const CspriteSprite& attack = sheet.sprites[2];
        EXPECT_EQ(attack.loopType, 1);
        // Rotation belongs to the frame, not to the animation: attack mixes a turned frame with an
        // upright one.
        EXPECT_TRUE(attack.frames[0].rotated);
        EXPECT_FALSE(attack.frames[1].rotated);
        ASSERT_EQ(sheet.aliases.size(), 1u);
        EXPECT_EQ(sheet.aliases[0].name, "stand");
        EXPECT_EQ(sheet.aliases[0].target, "idle");
        ASSERT_EQ(sheet.segments.size(), 1u);
        EXPECT_EQ(sheet.segments[0].animation, "button");
        EXPECT_EQ(sheet.segments[0].type, 2u);
        EXPECT_TRUE(sheet.segments[0].centre);
        ASSERT_EQ(sheet.segments[0].rects.size(), 1u);
        EXPECT_EQ(sheet.segments[0].rects[0].width, 8u);

        // The same file goes through the tool's own reader, so in the scrambled pass list has to
        // descramble it too. The texts below repeat values checked above, such as walk's base time
        // of 100 ms and the button rectangle's width of 8.
        run = tool("sheet list '" + out + "'");
        ASSERT_EQ(run.code, 0) << run.output;
        for (const char* line : {"sprite walk: 3 frames, 100 ms, loop 0, sort point (0, -16), mirrored as walk_m",
                                 "alias stand -> idle", "segment button: type 2, centre, 1 rects [4 4 8 8]", ", rotated"}) {
            EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
        }
    }
}

// Frames come back pixel for pixel, also with a separate alpha image per page.
TEST_F(SheetToolTest, ExtractGivesTheFramesBack) {
    // A frame entry is either a plain file name or an object with options. The rotated one is
    // stored turned on the page, so extract has to turn it back to match its source.
    dir.write("alpha/sheet.json", R"({"alphaImage": true, "animations": [
        {"name": "attack", "frames": [{"file": "attack0.png", "rotated": true}, "attack1.png"]},
        {"name": "idle", "frames": ["idle.png"]}]})");
    // Frame files are named relative to the description's folder, so the pictures must lie next to
    // sheet.json.
    for (const char* name : {"attack0.png", "attack1.png", "idle.png"}) {
        std::vector<unsigned char> bytes = readFile(kFrames + "/" + name);
        dir.write(std::string("alpha/") + name, std::string(bytes.begin(), bytes.end()));
    }
    struct Case {
        std::string source;
        std::vector<std::pair<std::string, std::string>> frames;   // extracted name, source file
    };
    // Extracted files are named by animation and frame index from 0, so walk_2 is the third frame
    // of walk and comes from walk2.png. The second folder is the one with a separate alpha image.
    const Case cases[] = {
        {kFrames, {{"idle_0", "idle"}, {"walk_2", "walk2"}, {"attack_0", "attack0"}, {"button_0", "button"}}},
        {dir.file("alpha"), {{"attack_0", "attack0"}, {"attack_1", "attack1"}, {"idle_0", "idle"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Both cases use the same sheet and output names, so the second runs over the files of the
        // first.
        const std::string sheet = dir.file("x.csprite"), out = dir.file("out");
        ASSERT_EQ(tool("sheet build '" + c.source + "' '" + sheet + "'").code, 0);
        packtest::ToolRun run = tool("sheet extract '" + sheet + "' '" + out + "'");
        ASSERT_EQ(run.code, 0) << run.output;
        for (const auto& [extracted, source] : c.frames) {
            test::Pixels got, want;
            ASSERT_TRUE(test::readPng(out + "/" + extracted + ".png", got)) << extracted;
            ASSERT_TRUE(test::readPng(kFrames + "/" + source + ".png", want));
            // Width and height are compared as well as the bytes: 24 by 32 and 32 by 24 both hold
            // 768 pixels, so the buffer size alone cannot tell a frame from its turned form.
            EXPECT_EQ(got.width, want.width) << extracted;
            EXPECT_EQ(got.height, want.height) << extracted;
            EXPECT_EQ(got.rgba, want.rgba) << extracted;
        }
    }
}

// ETC1 pages (PKM, taken by the game undecoded) with a separate alpha image: the reader sees ETC
// data, and extract gives the frames back within the codec's loss, their alpha exact.
TEST_F(SheetToolTest, Etc1PagesKeepTheFramesWithinTheCodecsLoss) {
    const std::string sheet = dir.file("etc.csprite"), out = dir.file("etc_out");
    packtest::ToolRun run = tool("sheet build '" + kFrames + "' '" + sheet + "' --etc1");
    ASSERT_EQ(run.code, 0) << run.output;
    CspriteSheet parsed;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readBack(sheet, parsed, bytes));
    ASSERT_EQ(parsed.images.size(), 1u);
    // dataOffset counts from the start of the file. The four letters there are the PKM signature,
    // which shows that the page is stored as ETC1 data and not as a PNG.
    EXPECT_EQ(std::string(bytes.begin() + long(parsed.images[0].dataOffset),
                          bytes.begin() + long(parsed.images[0].dataOffset) + 4),
              "PKM ");
    EXPECT_TRUE(parsed.images[0].hasAlpha);   // the frames have transparent corners
    ASSERT_EQ(tool("sheet extract '" + sheet + "' '" + out + "'").code, 0);
    for (const char* name : {"idle", "walk1", "attack0", "button"}) {
        SCOPED_TRACE(name);
        // Maps a source name to its extracted name: walk1 becomes walk_1, attack0 becomes
        // attack_0, and the single-frame idle and button get _0.
        std::string extracted = std::string(name) == "walk1" ? "walk_1" : std::string(name) == "attack0" ? "attack_0" : std::string(name) + "_0";
        test::Pixels got, want;
        ASSERT_TRUE(test::readPng(out + "/" + extracted + ".png", got));
        ASSERT_TRUE(test::readPng(kFrames + "/" + name + ".png", want));
        // The loop indexes both buffers by the size of the first, so unequal sizes must stop the
        // test here.
        ASSERT_EQ(got.rgba.size(), want.rgba.size());
        long colourError = 0;
        for (size_t i = 0; i < got.rgba.size(); i += 4) {
            EXPECT_EQ(got.rgba[i + 3], want.rgba[i + 3]);
            // The colour under a fully transparent pixel is never seen, so it adds nothing to the
            // error; its alpha has already been compared.
            if (want.rgba[i + 3] == 0) continue;
            for (int c = 0; c < 3; ++c) colourError += std::abs(int(got.rgba[i + c]) - int(want.rgba[i + c]));
        }
        // The mean error per colour channel over the whole frame, with the skipped pixels counted
        // as zero. A 24 by 32 frame has 768 * 3 = 2304 channels, so its summed error must stay
        // below 36864.
        EXPECT_LT(double(colourError) / double(got.rgba.size() / 4 * 3), 16.0);
    }
}

// The combined layout: one ETC1 image twice the page height, its lower half the alpha; the frames
// address the upper half, and the header says so.
TEST_F(SheetToolTest, CombinedAlphaPutsTheAlphaBelowTheColour) {
    // Here ETC1 is asked for in the description, not by the command-line option as in the test
    // before.
    dir.write("combined/sheet.json", R"({"etc1": true, "combineAlpha": true, "animations": [
        {"name": "idle", "frames": ["idle.png"]}, {"name": "walk", "frames": ["walk0.png"]}]})");
    for (const char* name : {"idle.png", "walk0.png"}) {
        std::vector<unsigned char> bytes = readFile(kFrames + "/" + name);
        dir.write(std::string("combined/") + name, std::string(bytes.begin(), bytes.end()));
    }
    const std::string sheet = dir.file("c.csprite"), out = dir.file("c_out");
    packtest::ToolRun run = tool("sheet build '" + dir.file("combined") + "' '" + sheet + "'");
    ASSERT_EQ(run.code, 0) << run.output;
    CspriteSheet parsed;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readBack(sheet, parsed, bytes));
    EXPECT_TRUE(parsed.flags & csprite::kCombineAlpha);
    ASSERT_EQ(parsed.images.size(), 1u);
    // The alpha lies inside the one image, so no second image is recorded; the header flag is what
    // tells a reader to look in the lower half.
    EXPECT_FALSE(parsed.images[0].hasAlpha);
    // v is a fraction of the doubled height: row y of a page of height H gives y / 2H, which stays
    // below 0.5 in the colour half.
    for (const CspriteSprite& s : parsed.sprites) EXPECT_LT(s.frames[0].v, 0.5f);
    ASSERT_EQ(tool("sheet extract '" + sheet + "' '" + out + "'").code, 0);
    test::Pixels got, want;
    ASSERT_TRUE(test::readPng(out + "/idle_0.png", got));
    ASSERT_TRUE(test::readPng(kFrames + "/idle.png", want));
    ASSERT_EQ(got.rgba.size(), want.rgba.size());
    long alphaError = 0;
    // Starts at byte 3 and steps by 4, so only alpha is summed. Unlike the separate alpha image,
    // this alpha went through the codec, so it is held to a mean error and not to equality.
    for (size_t i = 3; i < got.rgba.size(); i += 4) alphaError += std::abs(int(got.rgba[i]) - int(want.rgba[i]));
    EXPECT_LT(double(alphaError) / double(got.rgba.size() / 4), 16.0);   // ETC1-coded grey
    // Replaces the description with one that asks for the combined layout without ETC1, which the
    // tool must refuse.
    dir.write("combined/sheet.json", R"({"combineAlpha": true, "animations": [{"name": "a", "frames": ["idle.png"]}]})");
    run = tool("sheet build '" + dir.file("combined") + "' '" + sheet + "'");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.output.find("combineAlpha needs etc1"), std::string::npos) << run.output;
}

TEST_F(SheetToolTest, BadDescriptionsAndFilesAreRefused) {
    struct Case {
        const char* json;
        int code;
        const char* says;
    };
    // Exit code 2 stands for a description or option that is wrong in itself, 1 for a file that is
    // missing or of the wrong kind. Naming sheet.json as a frame gives a file that exists but is
    // no picture, a different failure from missing.png.
    const Case cases[] = {
        {"not json", 2, "not a JSON object"},
        {R"({"animations": []})", 2, "needs \"animations\""},
        {R"({"animations": [{"frames": ["idle.png"]}]})", 2, "missing \"name\""},
        {R"({"animations": [{"name": "a", "frames": []}]})", 2, "needs 1 to 255 frames"},
        {R"({"animations": [{"name": "a", "frames": ["missing.png"]}]})", 1, "missing.png"},
        {R"({"animations": [{"name": "a", "frames": ["sheet.json"]}]})", 1, "not a PNG or JPEG image"},
        {R"({"pageSize": 16, "animations": [{"name": "a", "frames": ["idle.png"]}]})", 2, "larger than the page"},
    };
    // A real picture is put in place so that the cases naming idle.png fail for their stated
    // reason and not for a missing file.
    std::vector<unsigned char> idle = readFile(kFrames + "/idle.png");
    dir.write("bad/idle.png", std::string(idle.begin(), idle.end()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        dir.write("bad/sheet.json", c.json);
        packtest::ToolRun run = tool("sheet build '" + dir.file("bad") + "' '" + dir.file("bad.csprite") + "'");
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // All cases share one output name, so a file left behind by one would also fail those
        // after it.
        EXPECT_FALSE(std::ifstream(dir.file("bad.csprite")).good());   // nothing half-written
    }
    dir.write("junk.csprite", std::string(200, 'x'));
    packtest::ToolRun run = tool("sheet list '" + dir.file("junk.csprite") + "'");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("not a sprite sheet"), std::string::npos) << run.output;
    // Code 2, not the 1 of an unreadable file, shows that the key is what was refused.
    run = tool("sheet list '" + dir.file("p.csprite") + "' --key short");
    EXPECT_EQ(run.code, 2);
}

// The end-to-end path: the tool builds the sheet, the pack tool puts it into game.data, and a
// script in the host shows three animations' first frames and a mirrored frame. Once with PNG
// pages (scrambled, decoded on the decoder's worker), once with ETC1 pages (taken undecoded, with
// an alpha texture).
TEST_F(SheetToolTest, AScriptShowsAToolBuiltSheetFromGameData) {
    struct Variant {
        const char* name;
        const char* options;
        const char* reference;
    };
    for (const Variant& v : {Variant{"png", "--scramble", "sheet_host"}, Variant{"etc1", "--etc1", "sheet_host_etc1"}}) {
        SCOPED_TRACE(v.name);
        // Each variant has its own root, so its log and screenshot cannot be taken for the
        // other's. Only content is packed; the host is given assets, which holds the finished
        // game.data.
        const std::string root = dir.file(v.name), content = root + "/content", assets = root + "/assets";
        ASSERT_EQ(std::system(("mkdir -p '" + content + "' '" + assets + "'").c_str()), 0);
        std::vector<unsigned char> script = readFile(std::string(GAMECORE_TEST_DATA) + "/host_sheet/main.lua");
        dir.write(std::string(v.name) + "/content/main.lua", std::string(script.begin(), script.end()));
        packtest::ToolRun run = tool("sheet build '" + kFrames + "' '" + content + "/hero.csprite' " + v.options);
        ASSERT_EQ(run.code, 0) << run.output;
        // Packing comes last because it takes the content folder as it stands: the script and the
        // sheet must both be there already.
        run = tool("pack create '" + assets + "/game.data' '" + content + "'");
        ASSERT_EQ(run.code, 0) << run.output;
        // The change of directory makes the relative host.log land in the variant's root, where it
        // is read below. The limit of 600 frames at 0.02 s allows 12 s of game time, so a script
        // that never finishes still ends the run.
        const std::string command = "cd '" + root + "' && '" + GAMECORE_HOST_BINARY + "' --assets '" + assets +
                                    "' --writable '" + root + "/writable" +
                                    "' --view headless --size 568x320 --dt 0.02 --frames 600 2>host.log";
        int status = std::system(command.c_str());
        // system() returns a wait status, and WEXITSTATUS has a meaning only once WIFEXITED holds.
        ASSERT_TRUE(WIFEXITED(status));
        // Read before the exit code is checked, so that a failed run prints its log.
        std::vector<unsigned char> log = readFile(root + "/host.log");
        const std::string text(log.begin(), log.end());
        ASSERT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_NE(text.find("scripts ended the run with code 0"), std::string::npos) << text;   // not the frame limit
        EXPECT_EQ(text.find("[LUA ERROR]"), std::string::npos) << text;
        // dump lists the sheets of the sprite-sheet manager.
        size_t dump = text.find("******************dump resource***************");
        ASSERT_NE(dump, std::string::npos) << text;
        // The search starts at the dump heading, so a mention of the sheet earlier in the log does
        // not count.
        EXPECT_NE(text.find("hero.csprite", dump), std::string::npos) << text;
        test::Pixels shot;
        // Both variants save under the same file name, each in its own root, but have their own
        // references because ETC1 changes the colours slightly.
        ASSERT_TRUE(test::readPng(root + "/sheet_host.png", shot));
        test::expectMatchesReferencePng(shot, v.reference, 8);
    }
}

}  // namespace
}  // namespace gx
