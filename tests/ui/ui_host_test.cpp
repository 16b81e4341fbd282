// The login and bag screens end to end: a script in the host loads both layouts (styled from the
// content's style list), fills them and reacts to host touch, text and key events; the screens
// match their references; the settings screen of check and radio buttons likewise. gamecore-tool
// layout check passes on the layouts and fails on a broken copy, naming the file and line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "../engine/render_test_util.h"
#include "../support/temp_dir.h"
#include "../update/tool_run.h"

namespace gx {
namespace {

const std::string kContent = std::string(GAMECORE_TEST_DATA) + "/host_layouts";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

packtest::ToolRun tool(const std::string& args) { return packtest::runTool(GAMECORE_TOOL, args); }

struct HostRun {
    bool endedWithZero;   // exited by itself with status 0
    std::string log;
};

// The host in `dir` on `assets`, in the half-size headless view with a fixed step, with `options`
// (its frame limit, --strict) and the host events `events` ("frame:kind:arguments").
HostRun runHost(const ScopedTempDir& dir, const std::string& assets, const std::string& options,
                std::initializer_list<const char*> events) {
    std::string command = "cd '" + dir.file("") + "' && '" + GAMECORE_HOST_BINARY + "' --assets '" + assets +
                          "' --writable '" + dir.file("writable") + "' --view headless --size 568x320 --dt 0.02 " +
                          options;
    for (const char* event : events) command += std::string(" --event ") + event;
    command += " 2>host.log";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, readText(dir.file("host.log"))};
}

TEST(UiHostTest, LoginAndBagScreensReactToTouchesAndText) {
    ScopedTempDir dir("gamecore_ui_host_");
    // Window coordinates of the half-size frame (design points / 2, y from the top).
    const HostRun host = runHost(dir, kContent, "--frames 500", {
        "40:touch:300,130",      // the account edit box takes the focus
        "41:text:hero",          // typed
        "42:key:10",             // return ends the editing
        "43:touch:321.5,175",    // the volume slider at three quarters
        "50:touch:284,230",      // Enter
        "60:touch:down:284,220", // the bag's item list dragged upward
        "61:touch:move:284,200", "62:touch:move:284,180", "63:touch:move:284,160", "64:touch:up:284,160",
    });
    const std::string& log = host.log;
    ASSERT_TRUE(host.endedWithZero) << log;
    EXPECT_NE(log.find("scripts ended the run with code 0"), std::string::npos) << log;
    EXPECT_NE(log.find("style file ui/missing.style cannot be read; counted as done"), std::string::npos) << log;
    for (const char* shot : {"login", "bag"}) {
        SCOPED_TRACE(shot);
        test::Pixels pixels;
        ASSERT_TRUE(test::readPng(dir.file(std::string(shot) + ".png"), pixels));
        test::expectMatchesReferencePng(pixels, std::string("ui_") + shot, 8);
    }
}

TEST(UiHostTest, SettingsScreenTakesCheckAndRadioChoicesByTouch) {
    ScopedTempDir dir("gamecore_ui_settings_");
    // Window coordinates of the half-size frame (design points / 2, y from the top).
    const HostRun host = runHost(dir, std::string(GAMECORE_TEST_DATA) + "/host_settings", "--frames 300 --strict", {
        "20:touch:200,225",                          // "High quality"
        "24:touch:200,120",                          // "Sound effects" ticked
        "28:touch:340,275",                          // the "Account" tab
        "32:touch:200,225",                          // "High quality" again: nothing
        "34:touch:down:340,275", "35:touch:up:340,200",   // the tab pressed, released outside it
        "38:touch:395,40",                           // "Back"
    });
    const std::string& log = host.log;
    ASSERT_TRUE(host.endedWithZero) << log;
    EXPECT_NE(log.find("scripts ended the run with code 0"), std::string::npos) << log;
    test::Pixels pixels;
    ASSERT_TRUE(test::readPng(dir.file("settings.png"), pixels));
    test::expectMatchesReferencePng(pixels, "ui_settings", 8);

    // gamecore-tool layout check knows the check and radio buttons and their properties.
    const std::string layout = std::string(GAMECORE_TEST_DATA) + "/host_settings/ui/settings.layout";
    const std::string styles = " --styles '" + std::string(GAMECORE_TEST_DATA) + "/host_settings/ui/settings.style'";
    packtest::ToolRun run = tool("layout check" + styles + " '" + layout + "'");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("1 layout(s), 10 window(s), 0 problem(s)"), std::string::npos) << run.output;
    std::string broken = readText(layout);
    const std::string group = "Name=\"GroupIDProperty\" Value=\"1\"";
    broken.replace(broken.find(group), group.size(), "Name=\"GroupIDProperty\" Value=\"one\"");
    dir.write("settings.layout", broken);
    run = tool("layout check" + styles + " '" + dir.file("settings.layout") + "'");
    EXPECT_EQ(run.code, 1) << run.output;
    const std::string problem = ":32: value 'one' of property 'GroupIDProperty' does not convert";
    EXPECT_NE(run.output.find(dir.file("settings.layout") + problem), std::string::npos) << run.output;
}

TEST(UiHostTest, LayoutCheckPassesTheScreensAndFailsABrokenCopy) {
    const std::string styles = " --styles '" + kContent + "/ui/main.style'";
    packtest::ToolRun run =
        tool("layout check" + styles + " '" + kContent + "/ui/login.layout' '" + kContent + "/ui/bag.layout'");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("2 layout(s), 13 window(s), 0 problem(s)"), std::string::npos) << run.output;

    ScopedTempDir dir("gamecore_ui_check_");
    std::string broken = readText(kContent + "/ui/login.layout");
    const auto replace = [&broken](const std::string& from, const std::string& to) {
        broken.replace(broken.find(from), from.size(), to);
    };
    replace("Type=\"UISlider\"", "Type=\"UISlidr\"");
    replace("Name=\"MaxLength\" Value=\"12\"", "Name=\"MaxLength\" Value=\"twelve\"");
    replace("Style Name=\"greenButton\"", "Style Name=\"redButton\"");
    dir.write("login.layout", broken);
    run = tool("layout check" + styles + " '" + dir.file("login.layout") + "'");
    EXPECT_EQ(run.code, 1) << run.output;
    const std::string file = dir.file("login.layout");
    EXPECT_NE(run.output.find(file + ":31: value 'twelve' of property 'MaxLength' does not convert"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(file + ":33: unknown type name 'UISlidr' of window 'volume'"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(file + ":42: unknown style 'redButton'"), std::string::npos) << run.output;

    dir.write("notxml.layout", "<Layout><Window Type=");
    run = tool("layout check '" + dir.file("notxml.layout") + "'");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("not XML"), std::string::npos) << run.output;
    EXPECT_EQ(tool("layout check").code, 2);
}

// A chat panel of rich labels: one from a layout file, the rest made by the script. A host touch
// on the layout label's link reaches the script's link function with (1, "shop"), and the panel
// (colours, an inline image and animation from a tool-built sheet, a link, CJK text, a clipped
// chat bar) matches its reference.
TEST(UiHostTest, ChatPanelOfRichLabelsReportsALinkClick) {
    ScopedTempDir dir("gamecore_ui_chat_");
    const std::string assets = dir.file("assets");
    ASSERT_EQ(std::system(("cp -r '" + std::string(GAMECORE_TEST_DATA) + "/host_chat' '" + assets + "'").c_str()), 0);
    packtest::ToolRun run = tool("sheet build '" + std::string(GAMECORE_TEST_DATA) + "/host_chat_frames' '" + assets +
                                 "/chat.csprite'");
    ASSERT_EQ(run.code, 0) << run.output;
    run = tool("layout check '" + assets + "/ui/chat.layout'");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("3 window(s), 0 problem(s)"), std::string::npos) << run.output;
    // The link's window point: design (260, 575) at half size, y from the top.
    const HostRun host = runHost(dir, assets, "--frames 400 --strict", {"29:touch:130,32"});
    const std::string& log = host.log;
    ASSERT_TRUE(host.endedWithZero) << log;
    EXPECT_NE(log.find("scripts ended the run with code 0"), std::string::npos) << log;
    test::Pixels pixels;
    ASSERT_TRUE(test::readPng(dir.file("chat.png"), pixels));
    test::expectMatchesReferencePng(pixels, "ui_chat", 8);
}

}  // namespace
}  // namespace gx
