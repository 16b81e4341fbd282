// The process dies during a merge. A child process runs the update job and is ended at each
// write the pack library makes in turn (before, in the middle of and after every write, through
// the library's write probe). After every death the next launch must find the patch pack
// consistent - exactly what it held before the merge or exactly what it holds after it, never a
// mix - with "Version.xml" recording patch 3 only when the pack holds it; and running the job
// again must complete.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "engine/platform/file_utils.h"
#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "tests/update/update_test_support.h"
#include "update/pack_version_file.h"
#include "update/version_manager.h"
#include "update/zpack/zpack_package.h"

using namespace gx;

namespace {

constexpr int kKilled = 77;
constexpr int kMerged = 0;
constexpr int kNotMerged = 3;
constexpr int kMaxWritePoints = 400;

const std::map<std::string, std::string> kBefore = {{"ui/a.txt", "a2"}, {"ui/keep.txt", "keep"}};
const std::map<std::string, std::string> kPatch = {
    {"ui/a.txt", "a3"}, {"ui/new.txt", "new3"}, {"ui/big.bin", packtest::noise(300000, 9)}};

std::map<std::string, std::string> after() {
    std::map<std::string, std::string> all = kBefore;
    for (const auto& [name, content] : kPatch) all[name] = content;
    return all;
}

int g_killAt = 0;
int g_writes = 0;
void killAtWrite() {
    if (++g_writes == g_killAt) _exit(kKilled);
}

// One launch of the game on `dir` that runs the update job; ended at write `killAt` (0: never).
// Returns in the child only by _exit: kMerged, kNotMerged or kKilled.
[[noreturn]] void launchAndUpdate(const std::string& dir, const std::string& json, int killAt) {
    FileUtils::getInstance()->setWritablePath(dir);
    ResService* service = ResService::getInstance();
    service->Start();
    service->OpenPatchPak("game.data", false);
    auto* manager = new VersionManager();
    manager->InitLocalFiles();
    manager->OnVersionFileLoaded(true, json.c_str());
    if (manager->getStatus() == 0) _exit(kMerged);   // the pack and Version.xml already hold patch 3
    g_killAt = killAt;
    zp::setWriteProbe(killAtWrite);
    manager->LoadNextDiffPatch(1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        service->update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (service->GetLiveTaskCount() > 0 && std::chrono::steady_clock::now() < deadline);
    service->update(0);
    _exit(manager->getLocalFile().GetCurMaxPackVersion() == 3 ? kMerged : kNotMerged);
}

int runChild(const std::string& dir, const std::string& json, int killAt) {
    pid_t pid = fork();
    if (pid == 0) launchAndUpdate(dir, json, killAt);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string copyOf(const std::string& from, const std::string& to) {
    std::string command = "rm -rf '" + to + "' && cp -r '" + from + "' '" + to + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return to + "/";
}

TEST(VersionManagerCrash, AMergeEndedAtAnyWriteLeavesAConsistentPackAndCanBeRunAgain) {
    packtest::TempDir work;
    const std::string seed = work.file("seed");
    PathTool::CreateDirectoryInDisk(seed + "/patchs");
    updatetest::writePack(seed + "/game.data", kBefore);
    updatetest::writePack(seed + "/patchs/3.data", kPatch);
    packtest::writeAll(seed + "/Version.xml", updatetest::versionXml({{1, "M1"}, {2, "M2"}}, 1));
    unsigned int size = 0;
    PathTool::GetFileSize(seed + "/patchs/3.data", size);
    const std::string json = updatetest::remoteJson(
        {{1, "M1", ""}, {2, "M2", ""}, {3, PathTool::GetFileMd5(seed + "/patchs/3.data"), "3", size}});

    int deaths = 0, diedAfterTheSwitch = 0;
    for (int killAt = 1; killAt <= kMaxWritePoints; ++killAt) {
        SCOPED_TRACE("ended at write " + std::to_string(killAt));
        const std::string dir = copyOf(seed, work.file("run"));
        int first = runChild(dir, json, killAt);
        ASSERT_TRUE(first == kKilled || first == kMerged) << first;
        if (first == kMerged) break;   // the job got past the last write
        ++deaths;

        // What the next launch finds.
        auto contents = updatetest::packContents(dir + "game.data");
        PackVersionFile local;
        ASSERT_TRUE(local.Load(dir + "Version.xml"));
        ASSERT_TRUE(contents == kBefore || contents == after()) << "a half-merged patch pack";
        if (contents == after()) ++diedAfterTheSwitch;
        if (local.GetCurMaxPackVersion() == 3) {
            EXPECT_EQ(contents, after());
        }

        EXPECT_EQ(runChild(dir, json, 0), kMerged) << "the job run again";
        EXPECT_EQ(updatetest::packContents(dir + "game.data"), after());
        PackVersionFile done;
        ASSERT_TRUE(done.Load(dir + "Version.xml"));
        EXPECT_EQ(done.GetCurMaxPackVersion(), 3);
        EXPECT_EQ(done.GetPacks().size(), 3u);
    }
    EXPECT_GT(deaths, 5) << "the merge was ended at only a few points";
    EXPECT_LT(diedAfterTheSwitch, deaths) << "no death came before the tables switched";
}

}  // namespace
