// The version manager's start-up and version check: how the local "Version.xml" is reconciled
// with the shipped one, and how a check settles on the last patch both sides agree on, what it
// drops, which jobs it makes and what it stores in the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/platform/java_bridge.h"
#include "engine/platform/user_default.h"
#include "tests/update/update_test_support.h"
#include "update/version_manager.h"

using namespace gx;
using updatetest::RemotePatch;
using updatetest::remoteJson;
using updatetest::versionXml;

namespace {

// Drives VersionManager without a download: a test writes a local "Version.xml", lets
// InitLocalFiles read it and hands the remote JSON straight to OnVersionFileLoaded. It then looks
// at the status, the versions reached, the jobs, the trimmed local list and the stored settings.
// The start-up tests stop after InitLocalFiles and vary the shipped file, the local file and the
// app version code. The order matters, since a check compares against the local file read before
// it.
std::vector<int> versionsOf(const std::vector<PackInfo>& packs) {
    std::vector<int> out;
    for (const PackInfo& p : packs) out.push_back(p.version);
    return out;
}

std::vector<int> versionsOf(const std::vector<DiffPackInfo>& jobs) {
    std::vector<int> out;
    for (const DiffPackInfo& job : jobs) out.push_back(job.pack.version);
    return out;
}

// The size is 100 times the version, so sums of job sizes show which patches were counted. The
// empty subdirectory makes remoteJson use the version as the url: patch 3 gets size 300 and url
// "3".
std::vector<RemotePatch> remote(const std::vector<std::pair<int, std::string>>& patches) {
    std::vector<RemotePatch> out;
    for (const auto& [v, md5] : patches) out.push_back({v, md5, "", 100u * static_cast<unsigned>(v)});
    return out;
}

class VersionCheckTest : public updatetest::UpdateFixture {
protected:
    // The manager is released first, while the service and the settings store still exist; the
    // base class then destroys both.
    void TearDown() override {
        if (manager) manager->release();
        UpdateFixture::TearDown();
    }

    // Releases the previous manager, so a reference from an earlier call must not be used
    // afterwards.
    VersionManager& freshManager() {
        if (manager) manager->release();
        manager = new VersionManager();
        return *manager;
    }

    // A manager that read `local` as the local "Version.xml" and then the description `json`.
    VersionManager& checked(const std::string& localXml, const std::string& json) {
        // The file has to be in place before InitLocalFiles, which reads it.
        packtest::writeAll(writable("Version.xml"), localXml);
        VersionManager& vm = freshManager();
        vm.InitLocalFiles();
        vm.OnVersionFileLoaded(true, json.c_str());
        return vm;
    }

    VersionManager* manager = nullptr;
};

// One comparison of a local and a remote list. Status is 1 when jobs result and 0 when none do;
// reached is the version settled on, and localAfter is the local list once patches beyond it are
// dropped.
struct CompareCase {
    const char* name;
    std::vector<std::pair<int, std::string>> local;
    std::vector<std::pair<int, std::string>> remote;
    int status;
    int reached;
    int cfg;
    std::vector<int> jobs;
    std::vector<int> localAfter;
};

TEST_F(VersionCheckTest, SettlesOnTheLastPatchBothSidesAgreeOn) {
    // In "another patch 3" the md5 texts M3 and X3 differ, so the check settles on 2, drops local
    // patch 3 and fetches 3 to 6. In "local gap" patch 4 matches but is dropped and fetched again,
    // because 3 is absent locally. "local ahead" keeps patch 4 and makes no job. In "content from
    // patch 3 on" the older patches 1 and 2 are not fetched. The cfg value is separate from the
    // reached version: the gap case reaches 2 with cfg 1.
    const std::vector<CompareCase> cases = {
        {"up to date", {{1, "M1"}, {2, "M2"}, {3, "M3"}}, {{1, "M1"}, {2, "M2"}, {3, "M3"}}, 0, 3, 3, {}, {1, 2, 3}},
        {"another patch 3", {{1, "M1"}, {2, "M2"}, {3, "M3"}},
         {{1, "M1"}, {2, "M2"}, {3, "X3"}, {4, "M4"}, {5, "M5"}, {6, "M6"}}, 1, 2, 2, {3, 4, 5, 6}, {1, 2}},
        {"another patch 1", {{1, "M1"}, {2, "M2"}, {3, "M3"}}, {{1, "X1"}, {2, "M2"}, {3, "M3"}}, 1, 0, 0, {1, 2, 3}, {}},
        {"local gap", {{1, "M1"}, {2, "M2"}, {4, "M4"}}, {{1, "M1"}, {2, "M2"}, {3, "M3"}, {4, "M4"}, {5, "M5"}}, 1, 2,
         1, {3, 4, 5}, {1, 2}},
        {"server lost patch 1", {{1, "M1"}, {2, "M2"}, {3, "M3"}}, {{2, "M2"}, {3, "M3"}, {4, "M4"}}, 1, 1, 0,
         {2, 3, 4}, {1}},
        {"fresh install", {}, {{1, "M1"}, {2, "M2"}}, 1, 0, 0, {1, 2}, {}},
        {"local ahead", {{1, "M1"}, {2, "M2"}, {3, "M3"}, {4, "M4"}}, {{1, "M1"}, {2, "M2"}, {3, "M3"}}, 0, 4, 3, {},
         {1, 2, 3, 4}},
        {"content from patch 3 on", {{3, "M3"}, {4, "M4"}}, {{1, "M1"}, {2, "M2"}, {3, "M3"}, {4, "M4"}, {5, "M5"}}, 1,
         4, 4, {5}, {3, 4}},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        VersionManager& vm = checked(versionXml(c.local, 1), remoteJson(remote(c.remote)));
        EXPECT_EQ(vm.getStatus(), c.status);
        EXPECT_EQ(vm.getReachedMaxVersion(), c.reached);
        EXPECT_EQ(vm.getReachedCfgVersion(), c.cfg);
        // versionXml writes mapVersion 1 whatever the patches are, so this stays 1 even where the
        // remote list has higher map versions.
        EXPECT_EQ(vm.getReachedMapVersion(), 1);
        EXPECT_EQ(versionsOf(vm.getDiffArray()), c.jobs);
        EXPECT_EQ(versionsOf(vm.getLocalFile().GetPacks()), c.localAfter);
        // The fallback -9 occurs in no case, so a value that was never stored cannot pass as a
        // result.
        EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("config_save", -9), c.cfg);
        EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("mapVersion", -9), 1);
        // The next job is an index into the diff list, not a version: 0 for the first, -1 when the
        // list is empty.
        EXPECT_EQ(vm.getNextJob(), c.jobs.empty() ? -1 : 0);
        // An index beyond the end of the list must be refused.
        EXPECT_EQ(vm.LoadNextDiffPatch(static_cast<int>(c.jobs.size()) + 1), false);
        for (const DiffPackInfo& job : vm.getDiffArray()) EXPECT_EQ(job.type, DiffPackInfo::kContentPatch);
    }
}

TEST_F(VersionCheckTest, AFailedFetchOrABadDescriptionKeepsTheLastCheck) {
    VersionManager& vm = checked(versionXml({{1, "M1"}, {2, "M2"}, {3, "M3"}}),
                                 remoteJson(remote({{1, "M1"}, {2, "M2"}, {3, "X3"}, {4, "M4"}})));
    ASSERT_EQ(versionsOf(vm.getDiffArray()), (std::vector<int>{3, 4}));

    LogCapture log;
    vm.OnVersionFileLoaded(false, "");
    // Only the status reports the failure; the jobs for patches 3 and 4 stay as the first check
    // made them.
    EXPECT_EQ(vm.getStatus(), -1);
    EXPECT_TRUE(log.contains("Load Remote Version File Failed!"));
    EXPECT_EQ(versionsOf(vm.getDiffArray()), (std::vector<int>{3, 4}));

    vm.OnVersionFileLoaded(true, "{ not json");
    EXPECT_EQ(vm.getStatus(), -1);
    EXPECT_EQ(versionsOf(vm.getDiffArray()), (std::vector<int>{3, 4}));
    // The remote description itself is reset, not kept from the last check as if current.
    EXPECT_EQ(vm.GetMaxPackVersion(), 0);
    EXPECT_EQ(vm.getRemoteFile().GetAppVersionCode(), 0);
    EXPECT_EQ(vm.getRemoteFile().GetAppSize(), 0);
    EXPECT_EQ(vm.getRemoteFile().GetAppUpdateUrl(), "");
}

// The description is read into a fresh model every time: a patch whose MD5 changed on the server
// between two checks is seen as changed.
TEST_F(VersionCheckTest, ASecondCheckSeesAPatchThatChangedOnTheServer) {
    VersionManager& vm = checked(versionXml({{1, "M1"}, {2, "M2"}, {3, "M3"}}),
                                 remoteJson(remote({{1, "M1"}, {2, "M2"}, {3, "M3"}})));
    ASSERT_EQ(vm.getStatus(), 0);
    // The local file is not read again. It still lists M3, so the server's X3 moves the agreed
    // version from 3 back to 2.
    vm.OnVersionFileLoaded(true, remoteJson(remote({{1, "M1"}, {2, "M2"}, {3, "X3"}})).c_str());
    EXPECT_EQ(vm.getStatus(), 1);
    EXPECT_EQ(vm.getReachedMaxVersion(), 2);
    EXPECT_EQ(versionsOf(vm.getDiffArray()), (std::vector<int>{3}));
    // The job must carry the server's new md5, not the local one.
    EXPECT_EQ(vm.getDiffArray()[0].pack.md5, std::string("X3"));
}

// The check's result reaches its callback as plain values, without a script state: a check with
// jobs, then one that found the description unreadable (the last jobs kept), then a failed fetch.
TEST_F(VersionCheckTest, TheResultCallbackGetsTheCheckAsPlainValues) {
    packtest::writeAll(writable("Version.xml"), versionXml({{1, "M1"}, {2, "M2"}}, 1));
    VersionManager& vm = freshManager();
    vm.InitLocalFiles();
    std::vector<VersionResult> results;
    // The callback is registered before the results are handed in. The test does not pump the
    // service, so exactly the three direct calls below are expected to report.
    vm.GetVersionInfo([&](const VersionResult& r) { results.push_back(r); }, "http://127.0.0.1:9/none.json");
    vm.OnVersionFileLoaded(true, remoteJson({{1, "M1", "", 100}, {2, "M2", "", 200}, {3, "M3", "", 300},
                                             {4, "M4", "", 400}}).c_str());
    vm.OnVersionFileLoaded(true, "{ not json");
    vm.OnVersionFileLoaded(false, "");
    ASSERT_EQ(results.size(), 3u);
    const VersionResult& r = results[0];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.jobCount, 2);
    EXPECT_EQ(r.reachedMaxVersion, 2);
    EXPECT_EQ(r.remoteMaxVersion, 4);
    // The 5 is the versionCode that versionXml writes; the remote 7, 99 and url are the fixed
    // gameVersion values in remoteJson.
    EXPECT_EQ(r.localAppVersionCode, 5);
    EXPECT_EQ(r.remoteAppVersionCode, 7);
    EXPECT_EQ(r.remoteAppSize, 99);
    EXPECT_EQ(r.remoteAppUrl, "http://x/app");
    // Only the jobs count: patches 3 and 4 give 300 + 400, while 1 and 2 are already present.
    EXPECT_EQ(r.totalJobSize, 700);
    EXPECT_FALSE(r.remoteLocalFlag);
    EXPECT_EQ(r.remoteCfgVersion, 4);
    EXPECT_EQ(r.remoteMapVersion, 4);
    // The status is carried over from the check before, which was 1. After a failed fetch it would
    // stay at -1.
    EXPECT_EQ(results[1].status, 1) << "an unreadable description changes nothing";
    EXPECT_EQ(results[1].jobCount, 2);
    EXPECT_EQ(results[2].status, -1);
    // A failed fetch changes the status, but the totals still describe the jobs kept.
    EXPECT_EQ(results[2].totalJobSize, 700);

    vm.resetCallbacks();
    vm.OnVersionFileLoaded(false, "");
    EXPECT_EQ(results.size(), 3u) << "no callback after resetCallbacks";
}

// ---- start-up ----

class InitLocalFilesTest : public VersionCheckTest {
protected:
    const std::string shipped = versionXml({{1, "M1"}, {2, "M2"}}, 1);
    std::string withStamp(std::string xml, int stamp) {
        // The 13 characters replaced are "<VersionFile " with its trailing space. versionXml
        // writes no timestamp of its own, so the attribute appears once.
        return xml.replace(xml.find("<VersionFile "), 13, "<VersionFile timestamp=\"" + std::to_string(stamp) + "\" ");
    }
};

TEST_F(InitLocalFilesTest, WithoutALocalFileTheShippedOneIsCopied) {
    assetsDir.write("Version.xml", shipped);
    LogCapture log;
    VersionManager& vm = freshManager();
    EXPECT_TRUE(vm.InitLocalFiles());
    // The local file is a byte for byte copy, not a model written out again.
    EXPECT_EQ(packtest::readAll(writable("Version.xml")), shipped);
    EXPECT_TRUE(log.contains("ReLoad new Pack Version File Succeeded: " + writable("Version.xml") + "!"));
    // The copy keeps the shipped numbers, not its list.
    EXPECT_EQ(vm.getLocalFile().GetCurMaxPackVersion(), 2);
    EXPECT_EQ(vm.GetLocalMaxCfgVersion(), 2);
    EXPECT_TRUE(vm.getLocalFile().GetPacks().empty());
}

TEST_F(InitLocalFilesTest, AnUnreadableLocalFileIsReplacedAndAGoodOneIsKept) {
    assetsDir.write("Version.xml", shipped);
    packtest::writeAll(writable("Version.xml"), "not xml at all");
    LogCapture log;
    freshManager().InitLocalFiles();
    EXPECT_TRUE(log.contains("Load Pack Version File Failed: " + writable("Version.xml") + "!"));
    EXPECT_EQ(packtest::readAll(writable("Version.xml")), shipped);

    // This local file lists three patches against two in the shipped one, so an overwrite would
    // show in both the list and the text.
    const std::string local = versionXml({{1, "M1"}, {2, "M2"}, {3, "M3"}}, 1);
    packtest::writeAll(writable("Version.xml"), local);
    VersionManager& vm = freshManager();
    vm.InitLocalFiles();
    vm.InitLocalFiles();   // read afresh: the patches are not listed twice
    EXPECT_EQ(versionsOf(vm.getLocalFile().GetPacks()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(packtest::readAll(writable("Version.xml")), local);
}

TEST_F(InitLocalFilesTest, ANewAppPackageOnOldContentClearsTheSettingsUnlessAPatchPackExists) {
    JavaBridge::setAppVersionCode(42);
    // The shipped file is stamped 2 and the local one 1, and the local versionCode 5 stands
    // against an app version code of 42. Together they make up a new package on old content.
    assetsDir.write("Version.xml", withStamp(shipped, 2));
    packtest::writeAll(writable("Version.xml"), withStamp(versionXml({{1, "M1"}}, 1), 1));
    // The score is only a witness: whether it survives shows if the settings were cleared.
    UserDefault::getInstance()->setIntegerForKey("score", 7);
    LogCapture log;
    VersionManager& vm = freshManager();
    vm.InitLocalFiles();
    EXPECT_TRUE(vm.isFullNewApk());
    EXPECT_FALSE(UserDefault::getInstance()->hasKey("score"));
    EXPECT_TRUE(log.contains("local apk app version 5, apk app version 42"));

    UserDefault::getInstance()->setIntegerForKey("score", 7);
    // The text is no valid pack, so the presence of "game.data" in the writable directory is
    // enough to keep the settings. The package still counts as new.
    packtest::writeAll(writable("game.data"), "a patch pack");
    freshManager().InitLocalFiles();
    EXPECT_TRUE(manager->isFullNewApk());
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("score"), 7);
    // TearDown does not restore this value, so it is set back here for the tests that follow.
    JavaBridge::setAppVersionCode(1);
}

}  // namespace
