// The end-to-end path of a 2D skeleton: its files packed into game.data by the pack tool, played
// by a script in the host (idle, then mixed into walk, with event callbacks), screenshots against
// references.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../engine/render_test_util.h"
#include "../support/temp_dir.h"
#include "../update/tool_run.h"
#include "skeleton_fixture.h"

namespace gx {
namespace {

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string instead of
// an error, so a host.log that was never written shows up below as a failed search with nothing to
// print.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SkeletonHost, AScriptPlaysAndMixesASkeletonFromGameData) {
    ScopedTempDir dir("gamecore_skeleton_host_");
    // The loose sources and the folder the host reads from are kept apart: assets receives only
    // game.data, so the host is not pointed at the unpacked files.
    const std::string root = dir.dir(), content = root + "/content", assets = root + "/assets";
    skeltest::writeHero(dir, "content/role/hero");
    dir.write("content/main.lua", readText(std::string(GAMECORE_TEST_DATA) + "/host_skeleton/main.lua"));
    // The pack tool's output goes into this folder, so it is made first.
    ASSERT_EQ(std::system(("mkdir -p '" + assets + "'").c_str()), 0);
    packtest::ToolRun run = packtest::runTool(GAMECORE_TOOL, "skeleton check '" + content + "/role/hero.json'");
    ASSERT_EQ(run.code, 0) << run.output;
    run = packtest::runTool(GAMECORE_TOOL, "pack create '" + assets + "/game.data' '" + content + "'");
    ASSERT_EQ(run.code, 0) << run.output;
    // The cd makes host.log land under root, where the test reads it, and the screenshots are
    // looked for there too. 800 frames of 0.02 s give the script 16 s of game time at most.
    const std::string command = "cd '" + root + "' && '" + GAMECORE_HOST_BINARY + "' --assets '" + assets +
                                "' --writable '" + root + "/writable" +
                                "' --view headless --size 256x192 --dt 0.02 --frames 800 2>host.log";
    int status = std::system(command.c_str());
    // WEXITSTATUS only means something after a normal exit, so a host killed by a signal must stop
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    const std::string log = readText(root + "/host.log");
    ASSERT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(log.find("scripts ended the run with code 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("[LUA ERROR]"), std::string::npos) << log;
    for (const char* shot : {"skeleton_idle", "skeleton_mix"}) {
        test::Pixels pixels;
        ASSERT_TRUE(test::readPng(root + "/" + shot + ".png", pixels)) << shot;
        // Adding 9 to the pointer skips "skeleton_", so "skeleton_idle" is compared with the
        // reference "skeleton_host_idle".
        test::expectMatchesReferencePng(pixels, std::string("skeleton_host_") + (shot + 9), 8);
    }
}

// gamecore-tool skeleton check reads as the game does: what it holds, what it skips, or the one
// line of what it refuses.
TEST(SkeletonTool, CheckReportsContentSkipsAndRefusals) {
    ScopedTempDir dir("gamecore_skeleton_tool_");
    skeltest::writeHero(dir, "hero");
    packtest::ToolRun run = packtest::runTool(GAMECORE_TOOL, "skeleton check '" + dir.file("hero.json") + "'");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("hero.atlas: 1 pages, 3 regions"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("hero.json: 5 bones, 3 slots, 2 skins, 1 events, 2 animations"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("animation walk 0.800 s"), std::string::npos) << run.output;

    // A mesh attachment is skipped and reported, not refused, so the exit code stays 0. No
    // mesh.atlas lies beside this file, hence the explicit --atlas.
    dir.write("mesh.json", R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
        "skins":{"default":{"s":{"m":{"type":"mesh"}}}}})");
    run = packtest::runTool(GAMECORE_TOOL, "skeleton check '" + dir.file("mesh.json") + "' --atlas '" + dir.file("hero.atlas") + "'");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("skipped: attachment type 'mesh'"), std::string::npos) << run.output;

    // A parent must come earlier in the bone list, so a bone naming itself is refused with exit
    // code 1.
    dir.write("cycle.json", R"({"bones":[{"name":"a","parent":"a"}]})");
    run = packtest::runTool(GAMECORE_TOOL, "skeleton check '" + dir.file("cycle.json") + "' --atlas '" + dir.file("hero.atlas") + "'");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("bone 'a': parent 'a' is not a bone defined before it"), std::string::npos) << run.output;
    // An unknown subcommand exits with 2, which keeps it distinct from refused data.
    run = packtest::runTool(GAMECORE_TOOL, "skeleton frobnicate x");
    EXPECT_EQ(run.code, 2);
}

}  // namespace
}  // namespace gx
