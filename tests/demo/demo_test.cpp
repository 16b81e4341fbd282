// The demo end to end, as the README's first command runs it: published with gamecore-tool,
// against the sample servers on loopback, headless with a fixed step. The first run applies the
// update, the second finds the content up to date; both log in and exchange messages without a
// script error, and the last frame matches its reference picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../engine/render_test_util.h"

namespace {

const std::string kWork = std::string(GAMECORE_DEMO_WORK);

// Runs the demo; returns the exit status and leaves the log in `log`.
int runDemo(const std::string& out, std::string& log) {
    const std::string logFile = out + ".log";
    const std::string command = "bash '" GAMECORE_SOURCE_DIR "/demo/run_demo.sh' '" GAMECORE_TOOL_BINARY "' '"
                                GAMECORE_SERVER_BINARY "' '" GAMECORE_HOST_BINARY "' '" + kWork + "/publish' '" + out +
                                "' headless false 3000 >'" + logFile + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Demo, UpdatesLogsInPlaysAndMatchesItsReference) {
    std::system(("rm -rf '" + kWork + "' && mkdir -p '" + kWork + "'").c_str());
    const std::string out = kWork + "/out";
    std::string log;
    ASSERT_EQ(runDemo(out, log), 0) << log;
    EXPECT_NE(log.find("demo: summary: content version 1 (update applied), logged in true (account 1004), "
                       "messages exchanged 6"), std::string::npos) << log;
    EXPECT_NE(log.find("greeting 'patched by the update'"), std::string::npos) << log;
    EXPECT_EQ(log.find("[LUA ERROR]"), std::string::npos) << log;
    // The update was signed and checked against the key the demo ships.
    EXPECT_EQ(log.find("are not checked"), std::string::npos) << log;

    gx::test::Pixels shot;
    ASSERT_TRUE(gx::test::readPng(out + "/final.png", shot));
    gx::test::expectMatchesReferencePng(shot, "final", 16);

    // The writable directory keeps the update: the second run has nothing to do.
    ASSERT_EQ(runDemo(out, log), 0) << log;
    EXPECT_NE(log.find("content up to date at version 1"), std::string::npos) << log;
    EXPECT_NE(log.find("demo: summary: content version 1 (no update needed), logged in true"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("[LUA ERROR]"), std::string::npos) << log;
}

}  // namespace
