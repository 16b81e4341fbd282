// gx.SpriteLUT drawn for real: a script in the host shows one picture plainly and through a lookup
// table that inverts red, keeps green and puts blue at full (tests/csprite/lut_sprite).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../engine/render_test_util.h"
#include "../support/temp_dir.h"

namespace gx {
namespace {

TEST(SpriteLUT, ChannelsGoThroughTheTable) {
    ScopedTempDir dir("sprite_lut_");
    const std::string command = "cd '" + dir.dir() + "' && '" GAMECORE_HOST_BINARY "' --assets '" GAMECORE_TEST_DATA
                                "/lut_sprite' --writable '" + dir.file("writable") +
                                "' --view headless --size 568x200 --dt 0.02 --frames 600 --strict 2>host.log";
    int status = std::system(command.c_str());
    std::ifstream logFile(dir.file("host.log"));
    std::stringstream log;
    log << logFile.rdbuf();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log.str();
    ASSERT_NE(log.str().find("scripts ended the run with code 0"), std::string::npos) << log.str();
    test::Pixels shot;
    ASSERT_TRUE(test::readPng(dir.file("lut_sprite.png"), shot));
    // Picture texel (r, g, b) = (x * 4 + 2, 200 top / 40 bottom, 0); the table maps it to
    // (255 - r, g, 255). Sample the left ends of both halves of both sprites.
    struct Probe {
        int x, y;
        Color4B expected;
    };
    const Probe probes[] = {
        {9, 158, {2, 200, 0, 255}},   {9, 180, {2, 40, 0, 255}},       // plain, left end
        {93, 158, {253, 200, 255, 255}}, {93, 180, {253, 40, 255, 255}},   // through the table
        {168, 158, {0, 200, 255, 255}},                                    // right end: red 254 -> 1
    };
    for (const Probe& p : probes) {
        const Color4B at = shot.at(p.x, p.y);
        EXPECT_TRUE(test::near(at, p.expected, 8)) << p.x << "," << p.y << ": " << test::str(at);
    }
    // Where a rasteriser rounds a table coordinate the other way (the aarch64 build's does) the
    // lookup lands on the neighbouring entry, up to 17 levels off; the probes above hold the colours.
    test::expectMatchesReferencePng(shot, "sprite_lut", 20);
}

}  // namespace
}  // namespace gx
