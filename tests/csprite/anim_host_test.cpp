// The end-to-end path of animation, UI sprites and art-font labels: gamecore-tool builds one
// sheet, the pack tool puts it into game.data, and a script in the host plays a walking
// character with afterimages, a damage number and a nine-slice panel; its screenshots at two
// times match their references.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../engine/render_test_util.h"
#include "../support/temp_dir.h"
#include "../update/tool_run.h"

namespace gx {
namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AnimHostTest, WalkingCharacterDamageNumberAndPanel) {
    ScopedTempDir dir{"gamecore_anim_host_"};
    const std::string root = dir.path(), content = root + "/content", assets = root + "/assets";
    ASSERT_EQ(std::system(("mkdir -p '" + content + "' '" + assets + "'").c_str()), 0);
    dir.write("content/main.lua", readText(std::string(GAMECORE_TEST_DATA) + "/host_anim/main.lua"));
    packtest::ToolRun run = packtest::runTool(GAMECORE_TOOL, "sheet build '" + std::string(GAMECORE_TEST_DATA) +
                                                                 "/host_anim/frames' '" + content + "/game.csprite'");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("on 1 pages"), std::string::npos) << run.output;   // labels draw from one page
    run = packtest::runTool(GAMECORE_TOOL, "pack create '" + assets + "/game.data' '" + content + "'");
    ASSERT_EQ(run.code, 0) << run.output;
    const std::string command = "cd '" + root + "' && '" + GAMECORE_HOST_BINARY + "' --assets '" + assets +
                                "' --writable '" + root + "/writable" +
                                "' --view headless --size 568x320 --dt 0.02 --frames 800 2>host.log";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string log = readText(root + "/host.log");
    ASSERT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(log.find("scripts ended the run with code 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("[LUA ERROR]"), std::string::npos) << log;
    EXPECT_NE(log.find("PolySpriteUI: 2 vertices, a polygon needs at least 3"), std::string::npos) << log;
    EXPECT_NE(log.find("PolySpriteUI: index 3 at 2 is not below the 3 vertices"), std::string::npos) << log;
    for (const char* shot : {"anim_host_a", "anim_host_b"}) {
        SCOPED_TRACE(shot);
        test::Pixels pixels;
        ASSERT_TRUE(test::readPng(root + "/" + shot + ".png", pixels));
        test::expectMatchesReferencePng(pixels, shot, 8);
    }
}

}  // namespace
}  // namespace gx
