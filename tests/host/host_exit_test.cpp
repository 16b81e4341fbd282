// Broken games end with a non-zero status and one line that says what broke; so do bad command
// lines. Each case runs the real host on a fixture folder of exit_codes/.
#include <gtest/gtest.h>

#include <string>

#include "../support/temp_dir.h"
#include "../update/tool_run.h"

namespace {

const std::string kFixtures = std::string(GAMECORE_TEST_DATA) + "/exit_codes/";

packtest::ToolRun runHost(const std::string& fixture, const std::string& args, const std::string& writable) {
    return packtest::runTool(GAMECORE_HOST_BINARY, "--assets " + kFixtures + fixture + " --writable " + writable +
                                                       " --view null --dt 0.02 " + args);
}

struct ExitCase {
    const char* fixture;
    const char* args;
    int code;
    const char* line;   // a part of the line that names what broke
};

TEST(HostExit, BrokenGamesEndNonZeroWithOneLine) {
    const ExitCase kCases[] = {
        {"clean", "--strict --frames 0", 0, "scripts ended the run with code 0"},
        {"start_error", "--strict --frames 0", 1, "under --strict; the first: main.lua:1: boom in Start"},
        // Fails every frame: the first error ends a run that has no frame limit.
        {"update_error", "--strict --frames 0", 1, "the first: main.lua:3: attempt to index local 't'"},
        {"timer_error", "--strict --frames 0", 1, "the first: main.lua:4: boom in a timer"},
        {"touch_error", "--strict --frames 0 --event 2:touch:10,10", 1, "the first: main.lua:5: boom in a touch handler"},
        {"missing_main", "--frames 0", 1, "cannot run main.lua from " },
        {"module_syntax", "--frames 0", 1,
         "/module_syntax/: error loading module 'broken' from file 'broken.lua': broken.lua:1: unexpected symbol"},
        // Without --strict an error is logged and the game goes on, as on the phone.
        {"update_error", "--frames 5", 0, "stopped after 5 frames"},
        {"clean", "--frames 0 --view headless --screenshot 1:/nonexistent-dir/shot.png", 1, "could not save frame 1 to /nonexistent-dir/shot.png: No such file or directory"},
        {"clean", "--frames 0 --screenshot 9:shot.png", 1, "frame 9 was never drawn (the run ended after frame 3)"},
    };
    for (const ExitCase& c : kCases) {
        ScopedTempDir writable("host_exit_");
        packtest::ToolRun run = runHost(c.fixture, c.args, writable.dir());
        SCOPED_TRACE(std::string(c.fixture) + " " + c.args + "\n" + run.output);
        EXPECT_EQ(run.code, c.code);
        EXPECT_NE(run.output.find(c.line), std::string::npos);
        // One line of the host's own, never one per frame.
        size_t lines = 0;
        for (size_t at = run.output.find("gamecore-host: "); at != std::string::npos;
             at = run.output.find("gamecore-host: ", at + 1)) {
            ++lines;
        }
        EXPECT_LE(lines, c.code == 0 ? 0u : 2u);
    }
}

// The run's closing line gives the most texture memory in use after a frame and what is left.
TEST(HostExit, ClosingLineReportsPeakTextureMemory) {
    for (const char* view : {"null", "headless"}) {
        ScopedTempDir writable("host_exit_");
        packtest::ToolRun run = runHost("textures", std::string("--strict --frames 0 --view ") + view, writable.dir());
        SCOPED_TRACE(std::string(view) + "\n" + run.output);
        EXPECT_EQ(run.code, 0);
        EXPECT_NE(run.output.find("texture memory: peak 8192 bytes after frame 2, 0 at the end"), std::string::npos);
    }
}

TEST(HostExit, MissingMainStopsBeforeAnyFrame) {
    ScopedTempDir writable("host_exit_");
    packtest::ToolRun run = runHost("missing_main", "--frames 0", writable.dir());
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("no file 'main.lua' through the file utility"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("'Update' does not represent"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("'Stop' does not represent"), std::string::npos) << run.output;
}

TEST(HostExit, CommandLine) {
    struct Case {
        const char* args;
        int code;
        const char* text;
    };
    const Case kCases[] = {
        {"--event 2:touch:10", 2, "bad value for --event: 2:touch:10"},
        {"--event 2:battery:high", 2, "bad value for --event: 2:battery:high"},
        {"--event 2:background:now", 2, "bad value for --event"},
        {"--event 0:lowmemory", 2, "bad value for --event"},
        {"--log-level loud", 2, "bad value for --log-level: loud"},
        {"--log-level lua=", 2, "bad value for --log-level"},
        {"--frames", 2, "missing value for --frames"},
        {"--version", 0, "gamecore-host " GAMECORE_VERSION_TEXT},
        {"--help", 0, "default "},
    };
    for (const Case& c : kCases) {
        packtest::ToolRun run = packtest::runTool(GAMECORE_HOST_BINARY, c.args);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << c.args << "\n" << run.output;
    }
    packtest::ToolRun server = packtest::runTool(GAMECORE_SERVER_BINARY, "--version");
    EXPECT_EQ(server.code, 0);
    EXPECT_NE(server.output.find("gamecore-server " GAMECORE_VERSION_TEXT), std::string::npos) << server.output;
}

// The log filter: --quiet keeps warnings and errors, a tag level lets that tag through.
TEST(HostExit, LogFilterByLevelAndTag) {
    ScopedTempDir writable("host_exit_");
    packtest::ToolRun quiet = runHost("clean", "--strict --frames 0 --quiet", writable.dir());
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.output.find("I/host: content:"), std::string::npos) << quiet.output;
    packtest::ToolRun tagged = runHost("clean", "--strict --frames 0 --log-level error,host=info", writable.dir());
    EXPECT_NE(tagged.output.find("I/host: content: no patch pack"), std::string::npos) << tagged.output;
    EXPECT_EQ(tagged.output.find("W/gamecore:"), std::string::npos) << tagged.output;
}

}  // namespace
