// The resource service's packs with real files: opening at launch, the search order, the file
// utility's hooks, extracting to disk, and a slot filled on another thread while it is searched.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/java_bridge.h"
#include "pack_test_support.h"
#include "resource/res_service.h"
#include "update/pack_file_hooks.h"
#include "update/protected_file.h"
#include "update/zpack/zpack.h"

using namespace packtest;

namespace {

// Runs the resource service against real pack files in temporary directories. The fixture writes
// an assets pack and some loose files and installs the file hooks; a test then opens the packs it
// needs and reads by name. "shared.txt" exists in the assets pack, in the patch pack and on disk
// with a different text in each, so the text that comes back tells which source answered. Results
// arrive as allocated buffers, which the helpers turn into strings and free.
void makePack(const std::string& path, const std::map<std::string, std::string>& files) {
    zp::IPackage* pack = zp::create(path.c_str());
    ASSERT_NE(pack, nullptr);
    for (const auto& file : files) ASSERT_TRUE(put(pack, file.first, file.second));
    zp::close(pack);
}

// Takes ownership of the buffer and releases it with free, so it must not be used after the call.
// Null becomes "<missing>", which keeps an absent file apart from an empty one.
std::string take(unsigned char* bytes, unsigned long size) {
    if (!bytes) return "<missing>";
    std::string text(reinterpret_cast<char*>(bytes), size);
    std::free(bytes);
    return text;
}

// A read through one of the service's functions, as text.
template <class Read>
std::string readWith(Read read) {
    unsigned long size = 0;
    unsigned char* bytes = read(&size);
    return take(bytes, size);
}

class ResServicePacks : public ::testing::Test {
protected:
    // The assets pack is only written here, not opened: until a test calls OpenAssetsPak,
    // "shared.txt" reads as the disk text.
    void SetUp() override {
        files_ = gx::FileUtils::getInstance();
        files_->setDefaultResourceRootPath(assets_.path());
        files_->setWritablePath(writable_.path());
        gx::installPackFileHooks();
        makePack(assets_.file("game.data"),
                 {{"shared.txt", "from the assets pack"}, {"only_assets.txt", "assets only"}, {"music/theme.ogg", "OggS..."}});
        assets_.write("shared.txt", "from the disk");
        assets_.write("loose.txt", "loose on the disk");
        service_ = gx::ResService::getInstance();
    }
    // The service, the hooks and the file utility's paths outlive a single test, so each is put
    // back for the next one. GoogleTest destroys the fixture's members after TearDown, so the
    // service is gone before the temporary directories are.
    void TearDown() override {
        gx::ResService::destroyInstance();
        gx::removePackFileHooks();
        gx::JavaBridge::setExternalAssetPath("");
        files_->setDefaultResourceRootPath("");
        files_->setSearchPaths({});
    }
    // Both packs are called "game.data" and differ only in directory: assets path for one,
    // writable path for the other. A fatal assertion in here ends this helper, not the calling
    // test.
    void openBoth() {
        makePack(writable_.file("game.data"), {{"shared.txt", "from the patch pack"}, {"only_patch.txt", "patch only"}});
        ASSERT_TRUE(service_->OpenAssetsPak("game.data"));
        ASSERT_TRUE(service_->OpenPatchPak("game.data", false));
    }
    std::string read(const char* name, bool terminator = false) {
        unsigned long size = 0;
        unsigned char* bytes = service_->getFileDataFromFileSytem(name, &size, terminator);
        // With a terminator requested, the buffer holds one byte more than the reported size. For
        // "loose on the disk" the size is 17 and bytes[17] must be 0.
        if (bytes && terminator) {
            EXPECT_EQ(bytes[size], 0);
        }
        return take(bytes, size);
    }

    TempDir assets_, writable_, external_;
    gx::FileUtils* files_ = nullptr;
    gx::ResService* service_ = nullptr;
};

}  // namespace

TEST_F(ResServicePacks, OpeningTheAssetsPakLogsAndHappensOnce) {
    gx::LogCapture log;
    EXPECT_TRUE(service_->OpenAssetsPak("game.data"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Default assets dir: " + assets_.path(),
                                                      "read assets _assets_pak: " + assets_.file("game.data")}));
    log.clear();
    // A second open succeeds without a log line, which shows that the filled slot is answered
    // early.
    EXPECT_TRUE(service_->OpenAssetsPak("game.data"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(read("only_assets.txt"), "assets only");
}

TEST_F(ResServicePacks, AMissingOrInvalidAssetsPakLeavesTheSlotEmpty) {
    gx::LogCapture log;
    EXPECT_FALSE(service_->OpenAssetsPak("missing.data"));
    EXPECT_TRUE(log.contains("read assets failed"));
    // A file that exists but is no pack must fail just like an absent one. Afterwards entries of
    // "game.data" are not found, while loose files still are.
    assets_.write("broken.data", "MV5P but nothing else");
    EXPECT_FALSE(service_->OpenAssetsPak("broken.data"));
    EXPECT_EQ(read("only_assets.txt"), "<missing>");
    EXPECT_EQ(read("loose.txt"), "loose on the disk");
}

TEST_F(ResServicePacks, AProtectedAssetsPakIsRestoredWhenRead) {
    std::string plain = readAll(assets_.file("game.data"));
    gx::Data protectedPack;
    ASSERT_TRUE(gx::protectFileData(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), true, true,
                                    &protectedPack));
    // The whole pack file is replaced by its protected form, so opening it and finding an entry
    // needs the restoring step to work on the pack itself, not on single entries.
    writeAll(assets_.file("game.data"), std::string(protectedPack.begin(), protectedPack.end()));
    EXPECT_TRUE(service_->OpenAssetsPak("game.data"));
    EXPECT_EQ(read("only_assets.txt"), "assets only");
}

TEST_F(ResServicePacks, ThePatchPakIsCreatedOnlyWhenAsked) {
    gx::LogCapture log;
    EXPECT_FALSE(service_->OpenPatchPak("game.data", false));
    // Without the create flag, a failed open logs one line and leaves no file behind.
    EXPECT_EQ(log.count("OpenPatchDB"), 1);
    EXPECT_FALSE(service_->IsPatchPakOpen());
    EXPECT_FALSE(std::ifstream(writable_.file("game.data")).good());
    zp::IPackage* created = service_->GetOrCreatePatchPak("game.data");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(service_->IsPatchPakOpen());
    // The second call must return the same pointer, since callers may still hold the first one.
    EXPECT_EQ(service_->GetOrCreatePatchPak("game.data"), created);
    EXPECT_TRUE(service_->OpenPatchPak("other.data", true));   // a pack is open: nothing else happens
    EXPECT_FALSE(std::ifstream(writable_.file("other.data")).good());
    EXPECT_EQ(created->getFileCount(), 0u);
}

TEST_F(ResServicePacks, SearchOrderIsPatchThenAssetsThenTheFileSystem) {
    openBoth();
    EXPECT_EQ(read("shared.txt"), "from the patch pack");
    // The name is matched without regard to case.
    EXPECT_EQ(read("SHARED.TXT", true), "from the patch pack");
    EXPECT_EQ(read("only_assets.txt"), "assets only");
    EXPECT_EQ(read("only_patch.txt"), "patch only");
    EXPECT_EQ(read("loose.txt", true), "loose on the disk");
    EXPECT_EQ(read("nowhere.txt"), "<missing>");

    // Despite its name, this function goes on to the assets pack when the patch pack lacks the
    // entry. It stops there: "loose.txt", which is only on disk, is not found.
    EXPECT_EQ(readWith([&](unsigned long* size) { return service_->getFileDataFromPatch("only_assets.txt", size, true); }),
              "assets only");
    EXPECT_EQ(readWith([&](unsigned long* size) { return service_->getFileDataFromPatch("loose.txt", size, false); }),
              "<missing>");
    EXPECT_TRUE(service_->isFileExistInData("only_patch.txt"));
    // Backslashes and capitals still match the entry "music/theme.ogg".
    EXPECT_TRUE(service_->isFileExistInData("Music\\Theme.ogg"));
    EXPECT_FALSE(service_->isFileExistInData("loose.txt"));
}

// The pack library's own lines reach the engine log.
TEST_F(ResServicePacks, PackLinesGoToTheEngineLog) {
    zp::IPackage* patch = zp::create(writable_.file("game.data").c_str());
    const std::string bogus = "not a zlib stream";
    // Stores 17 bytes flagged as compressed, with 100 given as the size. They are no zlib stream,
    // so unpacking cannot yield the expected length.
    ASSERT_TRUE(patch->addPackData("shared.txt", zp::stringHash("shared.txt"),
                                   reinterpret_cast<const unsigned char*>(bogus.data()), 100, zp::kFileCompressed,
                                   static_cast<unsigned int>(bogus.size()), 0, false));
    zp::close(patch);
    // The assets pack stays closed, so the next source after the damaged patch entry is the disk.
    ASSERT_TRUE(service_->OpenPatchPak("game.data", false));
    gx::LogCapture log;
    EXPECT_EQ(read("shared.txt"), "from the disk");   // the damaged entry reads as missing
    EXPECT_EQ(log.count("read shared.txt fail, dstlen != entry.originSize! return null"), 1);
}

TEST_F(ResServicePacks, TheFileUtilityReadsThroughThePacks) {
    openBoth();
    gx::Data protectedText;
    std::string secret = "restored on reading";
    ASSERT_TRUE(gx::protectFileData(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), true, true,
                                    &protectedText));
    // This protected file lies loose on disk, so restoring must also work outside packs, through
    // the file utility as well as through the service.
    writeAll(assets_.file("secret.txt"), std::string(protectedText.begin(), protectedText.end()));

    EXPECT_EQ(files_->getStringFromFile("shared.txt"), "from the patch pack");
    EXPECT_EQ(files_->getStringFromFile("only_assets.txt"), "assets only");
    EXPECT_EQ(files_->getStringFromFile("secret.txt"), secret);
    EXPECT_TRUE(files_->isFileExist("only_patch.txt"));
    EXPECT_TRUE(files_->isFileExist("loose.txt"));
    EXPECT_FALSE(files_->isFileExist("nowhere.txt"));
    EXPECT_EQ(readWith([&](unsigned long* size) { return service_->getFileDataFromFileSytem("secret.txt", size, false); }),
              secret);

    // The hooks stay installed while the service is gone, so they have to cope with that. From
    // here on service_ dangles and only files_ may be used; TearDown calls destroyInstance once
    // more.
    gx::ResService::destroyInstance();   // no service, no packs: the disk answers
    EXPECT_EQ(files_->getStringFromFile("shared.txt"), "from the disk");
    EXPECT_FALSE(files_->isFileExist("only_patch.txt"));
}

TEST_F(ResServicePacks, ExtractingTwiceWritesOnce) {
    openBoth();
    gx::LogCapture log;
    std::string target = writable_.file("music/theme.ogg");
    // The entry comes from the assets pack, since the patch pack has no such file.
    EXPECT_TRUE(service_->readFromPatchWriteToDisk("music/theme.ogg"));
    EXPECT_EQ(readAll(target), "OggS...");
    // The changed text acts as a marker: a second write would put "OggS..." back.
    writeAll(target, "changed on disk");
    EXPECT_TRUE(service_->readFromPatchWriteToDisk("music/theme.ogg"));
    EXPECT_EQ(readAll(target), "changed on disk");
    EXPECT_EQ(log.count("readFromPatchWriteToDisk: " + target), 1);
    EXPECT_FALSE(service_->readFromPatchWriteToDisk("nowhere.ogg"));
}

TEST_F(ResServicePacks, AFileAlreadyOnDiskIsKept) {
    openBoth();
    // Nothing was extracted before in this test, so only the file on disk can make the service
    // hold back. Keeping it still counts as success.
    writable_.write("only_patch.txt", "was here first");
    EXPECT_TRUE(service_->readFromPatchWriteToDisk("only_patch.txt"));
    EXPECT_EQ(readAll(writable_.file("only_patch.txt")), "was here first");
}

TEST_F(ResServicePacks, ExtractionGoesToTheExternalAssetPathWhenReported) {
    openBoth();
    gx::JavaBridge::setExternalAssetPath(external_.path());
    EXPECT_TRUE(service_->readFromPatchWriteToDisk("only_assets.txt"));
    EXPECT_EQ(readAll(external_.file("only_assets.txt")), "assets only");
    EXPECT_FALSE(std::ifstream(writable_.file("only_assets.txt")).good());
}

// Pack names come from downloaded content: none may lead the write outside the target directory.
TEST_F(ResServicePacks, ExtractionRefusesNamesThatLeaveTheTargetDirectory) {
    // The names really are entries of the pack, so a refusal cannot be mistaken for a failed
    // lookup. The check for "refused" in the log confirms this.
    makePack(writable_.file("game.data"), {{"../escaped.txt", "x"}, {"a/../../escaped.txt", "x"},
                                           {"a\\..\\..\\escaped.txt", "x"}, {"/tmp/escaped.txt", "x"}, {"..", "x"}});
    ASSERT_TRUE(service_->OpenPatchPak("game.data", false));
    for (const char* name : {"../escaped.txt", "a/../../escaped.txt", "a\\..\\..\\escaped.txt", "/tmp/escaped.txt", "..", ""}) {
        SCOPED_TRACE(name);
        gx::LogCapture log;
        EXPECT_FALSE(service_->readFromPatchWriteToDisk(name));
        EXPECT_TRUE(log.contains("refused"));
    }
    EXPECT_FALSE(service_->readFromPatchWriteToDisk(nullptr));
    // Searching from size - 2 skips a possible trailing slash. For "/tmp/ab/" (size 8) the search
    // starts at 6, finds the slash at 4 and keeps "/tmp/".
    std::string parent = writable_.path().substr(0, writable_.path().rfind('/', writable_.path().size() - 2) + 1);
    EXPECT_FALSE(std::ifstream(parent + "escaped.txt").good());
}

// The update flow creates the patch pack on the task worker while the resource worker searches.
TEST_F(ResServicePacks, APatchPakOpenedOnAnotherThreadIsSeenWhole) {
    ASSERT_TRUE(service_->OpenAssetsPak("game.data"));
    makePack(writable_.file("game.data"), {{"shared.txt", "from the patch pack"}});
    std::atomic<bool> opened{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        // Runs at least 2000 rounds and goes on until the opener has finished, so reads overlap
        // the opening even when that thread starts late.
        for (int i = 0; i < 2000 || !opened.load(); ++i) {
            // The state must be sampled before the read. The other way round, a pack opened
            // between the two would make a correct assets text count as wrong.
            bool patchOpen = service_->IsPatchPakOpen();
            std::string got = readWith(
                [&](unsigned long* size) { return service_->getFileDataFromFileSytem("shared.txt", size, false); });
            if (got != "from the assets pack" && got != "from the patch pack") ++wrong;
            if (patchOpen && got != "from the patch pack") ++wrong;
        }
    });
    std::thread opener([&] {
        // EXPECT rather than ASSERT: a fatal failure would leave the lambda before opened is set,
        // and the reader would loop forever.
        EXPECT_NE(service_->GetOrCreatePatchPak("game.data"), nullptr);
        opened.store(true);
    });
    opener.join();
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
