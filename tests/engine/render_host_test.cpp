// The host draws a scene built by a script (tests/engine/render_host/main.lua): sprites, a
// nine-slice, a label, actions and a touch, saved with --screenshot and compared with the
// reference picture; the threaded and the single-thread renderer save the same picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "render_test_util.h"
#include "../support/temp_dir.h"

namespace gx {
namespace {

// Runs the host on the scene; returns its exit status and leaves the frame in `shot`. The files go
// to a directory of the test's own, so that runs of several builds at once do not share them.
int runHost(const ScopedTempDir& work, const std::string& shot, bool threaded) {
    const std::string dir = std::string(GAMECORE_TEST_DATA) + "/render_host";
    const std::string command = std::string("GAMECORE_RENDER_THREAD=") + (threaded ? "1" : "0") + " '" +
                                GAMECORE_HOST_BINARY + "' --assets '" + dir + "' --writable '" + work.file("writable") +
                                "' --view headless --size 568x320 --dt 0.02 --frames 30" +
                                " --event 12:touch:400,250 --screenshot 30:'" + shot + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenderHostScene, MatchesItsReferenceInBothModes) {
    ScopedTempDir work("gamecore_render_host_");
    const std::string threadedShot = work.file("threaded.png");
    const std::string singleShot = work.file("single.png");
    ASSERT_EQ(runHost(work, threadedShot, true), 0);
    ASSERT_EQ(runHost(work, singleShot, false), 0);
    test::Pixels threaded, single;
    ASSERT_TRUE(test::readPng(threadedShot, threaded));
    ASSERT_TRUE(test::readPng(singleShot, single));
    EXPECT_EQ(threaded.width, 568);
    EXPECT_EQ(threaded.height, 320);
    EXPECT_EQ(threaded.rgba, single.rgba) << "threaded and single-thread frames differ";

    // The touch at window (400, 250) is design (800, 140): the marker tile (16 window pixels wide)
    // moved there; its lower left quarter is blue and its upper right green.
    EXPECT_TRUE(test::near(threaded.at(396, 254), Color4B{50, 80, 230, 255}, 8)) << test::str(threaded.at(396, 254));
    EXPECT_TRUE(test::near(threaded.at(404, 246), Color4B{40, 200, 60, 255}, 8)) << test::str(threaded.at(404, 246));

    test::expectMatchesReferencePng(threaded, "host_scene", 8);
}

}  // namespace
}  // namespace gx
