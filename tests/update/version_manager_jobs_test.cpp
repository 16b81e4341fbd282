// The jobs of the update flow with real files and the real task worker: a file already on disk
// merged without a download, the merge recorded in "Version.xml", a file that is not a pack, a
// merge that fails part-way (the file size limit stops the patch pack from growing), a subDir
// from the server that would leave the download directory, a manager released while its merge
// runs, the download manager's map packs, and the level pack speed limit against a real server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/base/log.h"
#include "server/http_server.h"
#include "tests/update/update_test_support.h"
#include "update/download_manager.h"
#include "update/version_manager.h"

using namespace gx;
using updatetest::RemotePatch;
using updatetest::remoteJson;
using updatetest::versionXml;

namespace {

constexpr const char* kMergeWhere = " VersionManager::PatchDBFile";

class VersionJobsTest : public updatetest::UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        PathTool::CreateDirectoryInDisk(writable("patchs"));
        // The patch pack as the device has it: patches 1 and 2 merged.
        updatetest::writePack(writable("game.data"), {{"ui/a.txt", "a2"}, {"ui/keep.txt", "keep"}});
        ASSERT_TRUE(service->OpenPatchPak("game.data", false));
        localXml = versionXml({{1, "M1"}, {2, "M2"}}, 1);
        packtest::writeAll(writable("Version.xml"), localXml);
        manager = new VersionManager();
        manager->InitLocalFiles();
        manager->SetUpdateCallBack(log.callback());
    }
    void TearDown() override {
        if (manager) manager->release();
        UpdateFixture::TearDown();
    }

    // Puts patch 3's file in the download directory and has the check list it as the only job.
    std::string prepareJob3(const std::string& bytes, const std::string& subDir = "3") {
        std::string path = writable("patchs/" + subDir + ".data");
        packtest::writeAll(path, bytes);
        RemotePatch patch{3, PathTool::GetFileMd5(path), subDir, static_cast<unsigned>(bytes.size())};
        manager->OnVersionFileLoaded(true, remoteJson({{1, "M1", ""}, {2, "M2", ""}, patch}).c_str());
        EXPECT_EQ(manager->getDiffArray().size(), 1u);
        return path;
    }

    std::string packBytes(const std::map<std::string, std::string>& files) {
        std::string path = writable("built.data");
        updatetest::writePack(path, files);
        std::string bytes = packtest::readAll(path);
        PathTool::DeleteFileInDisk(path);
        return bytes;
    }

    updatetest::ReportLog log;
    VersionManager* manager = nullptr;
    std::string localXml;
};

TEST_F(VersionJobsTest, ACompleteFileOnDiskIsMergedWithoutADownloadAndRecorded) {
    std::string path = prepareJob3(packBytes({{"ui/a.txt", "a3"}, {"ui/new.txt", "new3"}}));
    ASSERT_TRUE(manager->LoadNextDiffPatch(1));
    // Ready at once: no download was started.
    ASSERT_EQ(log.reports().size(), 1u);
    EXPECT_TRUE(log.reports()[0].ok && log.reports()[0].finished);
    EXPECT_EQ(manager->getCurrentTaskId(), 0u);
    ASSERT_TRUE(pump([&] { return log.jobEnded(); }));

    updatetest::Report merged = log.last(3);
    EXPECT_TRUE(merged.ok && merged.finished) << merged.event;
    EXPECT_EQ(fromPatchPack("ui/a.txt"), "a3");
    EXPECT_EQ(fromPatchPack("ui/new.txt"), "new3");
    EXPECT_EQ(fromPatchPack("ui/keep.txt"), "keep");
    EXPECT_FALSE(PathTool::IsFileExsit(path));
    PackVersionFile saved;
    ASSERT_TRUE(saved.Load(writable("Version.xml")));
    EXPECT_EQ(saved.GetCurMaxPackVersion(), 3);
    EXPECT_EQ(saved.GetPacks().size(), 3u);
    EXPECT_EQ(manager->getLocalFile().GetCurMaxPackVersion(), 3);
    EXPECT_FALSE(manager->LoadNextDiffPatch());
}

TEST_F(VersionJobsTest, AFileThatIsNotAPackFailsAtTheMergeAndChangesNothing) {
    std::string path = prepareJob3(packtest::noise(5000, 3));
    LogCapture capture;
    ASSERT_TRUE(manager->LoadNextDiffPatch(1));
    ASSERT_TRUE(pump([&] { return log.jobEnded(); }));
    EXPECT_TRUE(log.last(1).ok);
    updatetest::Report merged = log.last(3);
    EXPECT_EQ(merged.event, 3);
    EXPECT_FALSE(merged.ok || merged.finished);
    EXPECT_TRUE(capture.contains("open pak fail " + path));
    EXPECT_TRUE(capture.contains("Patch DB Failed!"));
    EXPECT_EQ(packtest::readAll(writable("Version.xml")), localXml);
    EXPECT_EQ(fromPatchPack("ui/a.txt"), "a2");
    EXPECT_EQ(manager->getLocalFile().GetCurMaxPackVersion(), 2);
}

// The patch pack may not grow past its current size plus a little: the first entry of the patch
// fits, the next one does not. The pack must come out as it was, in memory and on disk.
TEST_F(VersionJobsTest, AMergeThatFailsPartWayLeavesThePatchPackAsItWas) {
    std::string path = prepareJob3(packBytes({{"ui/a.txt", "a3"},
                                              {"ui/big1.bin", packtest::noise(200000, 1)},
                                              {"ui/big2.bin", packtest::noise(200000, 2)}}));
    const auto before = updatetest::packContents(writable("game.data"));
    unsigned int packSize = 0;
    ASSERT_TRUE(PathTool::GetFileSize(writable("game.data"), packSize));

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limited = saved;
    limited.rlim_cur = packSize + 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    LogCapture capture;
    ASSERT_TRUE(manager->LoadNextDiffPatch(1));
    bool ended = pump([&] { return log.jobEnded(); });
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_TRUE(ended);

    EXPECT_FALSE(log.last(3).ok);
    EXPECT_TRUE(capture.contains("patch fail " + path));
    EXPECT_EQ(service->GetLastWriteError(), path + kMergeWhere);
    EXPECT_EQ(packtest::readAll(writable("Version.xml")), localXml);
    EXPECT_EQ(fromPatchPack("ui/a.txt"), "a2");
    EXPECT_EQ(fromPatchPack("ui/big1.bin"), "<missing>");
    // Closing the service closes (and flushes) the pack: still nothing of the patch.
    ResService::destroyInstance();
    EXPECT_EQ(updatetest::packContents(writable("game.data")), before);
}

TEST_F(VersionJobsTest, ASubDirFromTheServerThatLeavesTheDownloadDirectoryFailsTheJob) {
    RemotePatch patch{3, "0123", "../game", 10};
    manager->OnVersionFileLoaded(true, remoteJson({{1, "M1", ""}, {2, "M2", ""}, patch}).c_str());
    ASSERT_EQ(manager->getDiffArray().size(), 1u);
    LogCapture capture;
    EXPECT_TRUE(manager->LoadNextDiffPatch(1));
    ASSERT_EQ(log.reports().size(), 1u);
    EXPECT_EQ(log.reports()[0].event, 1);
    EXPECT_FALSE(log.reports()[0].ok);
    EXPECT_TRUE(capture.contains("Load Patch DB Failed: ../game!"));
    // "patchs/../game.data" is the patch pack itself; it is still there and whole.
    EXPECT_EQ(fromPatchPack("ui/a.txt"), "a2");
    ResService::destroyInstance();
    EXPECT_EQ(updatetest::packContents(writable("game.data")).at("ui/keep.txt"), "keep");
    EXPECT_FALSE(manager->LoadNextDiffPatch());
}

// The merge owns copies of what it needs: a manager released while it runs is simply not told.
TEST_F(VersionJobsTest, AManagerReleasedDuringItsMergeIsNotCalledBack) {
    prepareJob3(packBytes({{"ui/a.txt", "a3"}}));
    ASSERT_TRUE(manager->LoadNextDiffPatch(1));
    manager->release();
    manager = nullptr;
    log.clear();
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_TRUE(log.reports().empty());
    EXPECT_EQ(fromPatchPack("ui/a.txt"), "a3");
}

TEST_F(VersionJobsTest, AMapPackOnDiskIsMergedWithoutADownload) {
    std::unique_ptr<DownloadManager, void (*)(DownloadManager*)> maps(new DownloadManager(),
                                                                      [](DownloadManager* m) { m->release(); });
    maps->SetUpdateCallBack(log.callback());
    std::string file = writable("map/12.data");
    EXPECT_TRUE(PathTool::IsFileExsit(writable("map")));
    packtest::writeAll(file, packBytes({{"map/12/terrain.bin", "terrain"}}));
    unsigned int size = 0;
    PathTool::GetFileSize(file, size);
    EXPECT_TRUE(maps->LoadMapPack(12, size, "anything", PathTool::GetFileMd5(file)));
    ASSERT_TRUE(pump([&] { return log.jobEnded(); }));
    auto reports = log.reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(reports.front().event == 1 && reports.front().ok && reports.front().finished);
    EXPECT_TRUE(reports.back().event == 3 && reports.back().ok && reports.back().finished);
    for (const updatetest::Report& r : reports) {
        EXPECT_EQ(r.type, 6);
        EXPECT_TRUE(r.ok);
        EXPECT_NE(r.event == 1 && !r.finished, true) << "a download progress report";
    }
    EXPECT_EQ(fromPatchPack("map/12/terrain.bin"), "terrain");
    EXPECT_FALSE(PathTool::IsFileExsit(file));
    EXPECT_EQ(packtest::readAll(writable("Version.xml")), localXml);
}

// A level pack is fetched at most at the level pack speed; setLevelPackSpeed(0) lifts the limit.
TEST_F(VersionJobsTest, LevelPacksFollowTheLevelPackSpeed) {
    packtest::TempDir root;
    root.write("level/L1/level.data", packBytes({{"level/1.bin", packtest::noise(250000, 4)}}));
    gamecore_server::HttpServerOptions options;
    options.root = root.path();
    gamecore_server::HttpServer server(options);
    ASSERT_TRUE(server.start());
    service->SetRemoteUrlPath("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    const std::string md5 = PathTool::GetFileMd5(root.file("level/L1/level.data"));
    unsigned int size = 0;
    PathTool::GetFileSize(root.file("level/L1/level.data"), size);

    auto timedLevelPack = [&] {
        log.clear();
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(manager->LoadLevelPack(1, size, "L1", md5));
        EXPECT_TRUE(pump([&] { return log.jobEnded(); }));
        EXPECT_TRUE(log.last(3).ok) << "the level pack merged";
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    manager->setLevelPackSpeed(100);
    double limited = timedLevelPack();
    EXPECT_GT(limited, 2.0);   // 250 KB at 100 KiB/s
    manager->setLevelPackSpeed(0);
    EXPECT_EQ(manager->getLevelPackSpeed(), -1);
    double unlimited = timedLevelPack();
    EXPECT_LT(unlimited, limited / 2);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().path, "/level/L1/level.data");
    EXPECT_EQ(manager->getDiffArray().back().type, DiffPackInfo::kLevelPack);
    EXPECT_EQ(manager->getDiffArray().back().level, 1);
}

}  // namespace
