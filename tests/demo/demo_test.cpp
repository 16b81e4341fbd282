// The demo end to end, as the README's first command runs it: published with gamecore-tool,
// against the sample servers on loopback, headless with a fixed step. The first run applies the
// update, the second finds the content up to date; both log in, exchange messages and play the
// world scene without a script error, their summaries' counts lie in the ranges the scene
// guarantees, the story's taps reach the settings screen (check and radio buttons) and a chat
// line's link, and the settings screen and the last frame (map, hero, monsters, spell, HUD, chat)
// match their references in both. The busy scene runs alone for the frames it is asked for.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "../engine/render_test_util.h"

namespace {

const std::string kWork = std::string(GAMECORE_DEMO_WORK);

// Runs the demo (with `env` before it, e.g. "DEMO_SCENE=busy", in `view`); returns the exit
// status and leaves the log in `log`.
int runDemo(const std::string& out, std::string& log, const std::string& env = "", const std::string& view = "headless") {
    const std::string logFile = out + ".log";
    const std::string command = env + " bash '" GAMECORE_SOURCE_DIR "/demo/run_demo.sh' '" GAMECORE_TOOL_BINARY "' '"
                                GAMECORE_SERVER_BINARY "' '" GAMECORE_HOST_BINARY "' '" + kWork + "/publish' '" + out +
                                "' " + view + " false 3000 >'" + logFile + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number before `label` in the summary line ("160 slices streamed"), or -1.
int countOf(const std::string& log, const std::string& label) {
    std::smatch match;
    const std::regex pattern("demo: summary: .*[ (](\\d+) " + label);
    return std::regex_search(log, match, pattern) ? std::stoi(match[1]) : -1;
}

// What the story's scene guarantees, whatever the loading took: the walk streams the map
// beyond the first view, all five monsters come into sight and the wolf by the start leaves it,
// three walks of at least two points each, sparks and torch flames alive together (below the
// effects' quotas), every HUD and settings control, the two settings the story changes, the
// four chat lines with the whisper the tapped name answers, and two spells with their numbers.
void expectSceneCounts(const std::string& log) {
    struct Range {
        const char* label;
        int low, high;
    };
    const Range ranges[] = {
        {"slices streamed", 100, 400}, {"enter", 5, 5},           {"leave", 1, 2},
        {"walks", 3, 3},               {"alive at peak", 40, 242}, {"controls built", 19, 19},
        {"changes", 2, 2},             {"lines", 5, 5},           {"links tapped", 1, 1},               {"cast", 2, 2},            {"damage numbers", 2, 2},
    };
    for (const Range& r : ranges) {
        const int n = countOf(log, r.label);
        EXPECT_TRUE(n >= r.low && n <= r.high) << r.label << ": " << n << " (want " << r.low << "-" << r.high << ")\n" << log;
    }
    EXPECT_GE(countOf(log, "points in"), 6) << log;
}

// The story's taps are real touches at the controls' screen points: the radio choice and the
// check button reach the script through the controls' events, the link through the chat label.
void expectTapsArrived(const std::string& log) {
    for (const char* line : {"demo: settings opened", "demo: settings: quality high", "demo: settings: sound on",
                             "demo: settings closed: music on, sound on, quality high", "demo: chat link whisper:bob"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("demo: nothing to tap"), std::string::npos) << log;
}

void expectShotsMatch(const std::string& out) {
    for (const char* name : {"settings", "final"}) {
        gx::test::Pixels shot;
        ASSERT_TRUE(gx::test::readPng(out + "/" + name + ".png", shot)) << name;
        gx::test::expectMatchesReferencePng(shot, name, 16);
    }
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

    expectSceneCounts(log);
    // The server's chat lines came through the codec field by field.
    EXPECT_NE(log.find("demo: chat [2] bob: wolves near the pond, careful"), std::string::npos) << log;
    expectTapsArrived(log);
    expectShotsMatch(out);

    // The writable directory keeps the update: the second run has nothing to do.
    ASSERT_EQ(runDemo(out, log), 0) << log;
    EXPECT_NE(log.find("content up to date at version 1"), std::string::npos) << log;
    EXPECT_NE(log.find("demo: summary: content version 1 (no update needed), logged in true"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("[LUA ERROR]"), std::string::npos) << log;
    expectSceneCounts(log);
    expectTapsArrived(log);
    expectShotsMatch(out);
}

// The busy scene alone, as the frame-budget run starts it (in the view that draws nothing): it
// plays the frames it is told and ends by itself with the spell cast again and again.
TEST(Demo, BusySceneRunsAloneForTheFramesAsked) {
    const std::string out = kWork + "/busy";
    std::string log;
    ASSERT_EQ(runDemo(out, log, "DEMO_SCENE=busy DEMO_BUSY_FRAMES=120", "null"), 0) << log;
    EXPECT_NE(log.find("play frames 120,"), std::string::npos) << log;
    EXPECT_GE(countOf(log, "cast"), 3) << log;
    EXPECT_GE(countOf(log, "enter"), 3) << log;
    EXPECT_EQ(log.find("[LUA ERROR]"), std::string::npos) << log;
}

}  // namespace
