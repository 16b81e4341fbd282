// Publishing an update with gamecore-tool, read back by the game's own readers: "pack diff" puts
// exactly the added and changed files into the patch, and "version" writes a description and a
// Version.xml that PackVersionFile reads with the patches' MD5, size and server directory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "foundation/path_tool.h"
#include "tests/update/pack_test_support.h"
#include "tests/update/tool_run.h"
#include "update/pack_version_file.h"

using namespace gx;

using namespace packtest;

namespace {

ToolRun tool(const std::string& args) { return runTool(GAMECORE_TOOL, args); }

TEST(PublishTool, PackDiffHoldsWhatIsNewOrChanged) {
    TempDir dir;
    dir.write("old/ui/a.txt", "a1");
    dir.write("old/ui/same.txt", "same");
    dir.write("old/ui/gone.txt", "gone");
    dir.write("new/ui/a.txt", "a2");
    dir.write("new/ui/same.txt", "same");
    dir.write("new/ui/deep/b.txt", repeatText("b", 5000));
    dir.write("new/empty.txt", "");

    ToolRun run = tool("pack diff --compress " + dir.file("old") + " " + dir.file("new") + " " + dir.file("p.data"));
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("ui/gone.txt is gone"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("skipped empty.txt"), std::string::npos) << run.output;
    zp::IPackage* patch = zp::open(dir.file("p.data").c_str(), zp::kOpenReadOnly);
    ASSERT_NE(patch, nullptr);
    std::map<std::string, std::string> expected = {{"ui/a.txt", "a2"}, {"ui/deep/b.txt", repeatText("b", 5000)}};
    EXPECT_EQ(contents(patch), expected);
    zp::close(patch);
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("p.data.tmp")));

    EXPECT_EQ(tool("pack diff " + dir.file("old") + " " + dir.file("missing") + " " + dir.file("q.data")).code, 1);
    EXPECT_EQ(tool("pack diff " + dir.file("old") + " " + dir.file("new")).code, 2);
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("q.data")));
}

TEST(PublishTool, VersionWritesWhatTheGameReads) {
    TempDir dir;
    const std::string p1 = dir.write("p1.data", repeatText("patch one ", 3000));
    const std::string p2 = dir.write("p2.data", repeatText("patch two ", 2000));
    ToolRun run = tool("version --json " + dir.file("site/remote.json") + " --xml " + dir.file("Version.xml") +
                       " --stage " + dir.file("site") + " --app-version 12 --app-size 3456 --app-url http://x/app" +
                       " --timestamp 77 --subdir v%d 2=" + p2 + ",cfg=5,map=2 1=" + p1 + ",subdir=first,cfg=4");
    ASSERT_EQ(run.code, 0) << run.output;

    gx::PackVersionFile remote;
    ASSERT_TRUE(remote.LoadFromJsonData(readAll(dir.file("site/remote.json")).c_str()));
    ASSERT_EQ(remote.GetPacks().size(), 2u);
    const gx::PackInfo& first = remote.GetPacks()[0];
    const gx::PackInfo& second = remote.GetPacks()[1];
    EXPECT_EQ(first.version, 1);
    EXPECT_STREQ(first.subDir, "first");
    EXPECT_EQ(first.md5, PathTool::GetFileMd5(p1));
    EXPECT_EQ(first.size, readAll(p1).size());
    EXPECT_EQ(first.cfgVersion, 4);
    EXPECT_STREQ(second.subDir, "v2");
    EXPECT_EQ(second.mapVersion, 2);
    EXPECT_EQ(remote.GetCurMaxPackVersion(), 2);
    EXPECT_EQ(remote.GetCurMaxCfgVersion(), 5);
    EXPECT_EQ(remote.GetAppVersionCode(), 12);
    EXPECT_EQ(remote.GetAppSize(), 3456);
    EXPECT_EQ(remote.GetAppUpdateUrl(), "http://x/app");
    // Laid out where the update flow asks for it: update/<subDir>/patch.data.
    EXPECT_EQ(readAll(dir.file("site/update/first/patch.data")), readAll(p1));
    EXPECT_EQ(readAll(dir.file("site/update/v2/patch.data")), readAll(p2));

    gx::PackVersionFile shipped;
    ASSERT_TRUE(shipped.Load(dir.file("Version.xml")));
    EXPECT_EQ(shipped.GetCurMaxPackVersion(), 2);
    EXPECT_EQ(shipped.GetAppVersionCode(), 12);
    EXPECT_EQ(shipped.GetTimestamp(), 77);
    ASSERT_EQ(shipped.GetPacks().size(), 2u);
    EXPECT_STREQ(shipped.GetPacks()[1].md5, second.md5);

    // What the game would refuse is refused here too, and nothing is written.
    EXPECT_EQ(tool("version --json " + dir.file("bad.json") + " 1=" + p1 + ",subdir=../up").code, 1);
    EXPECT_EQ(tool("version --json " + dir.file("bad.json") + " 1=" + p1 + " 1=" + p2).code, 1);
    EXPECT_EQ(tool("version --json " + dir.file("bad.json") + " 1=" + dir.file("missing.data")).code, 1);
    EXPECT_EQ(tool("version 1=" + p1).code, 2);
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("bad.json")));
}

}  // namespace
