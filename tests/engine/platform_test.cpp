// The platform services: file utility, settings store, audio engine.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "engine/base/log.h"
#include "engine/platform/audio_engine.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/user_default.h"

#include "../support/temp_dir.h"

namespace gx {
namespace {

namespace fs = std::filesystem;

// Drives the file lookup, the settings store and the audio engine through their singletons,
// against files laid out in a temporary directory. A test writes its files with the
// standard-library helpers below, acts through a singleton, and often reads the disk back
// directly, so that the code under test does not confirm its own work. The singletons are shared
// state, so the fixture destroys them before and after each test and then points the writable path
// into the temporary directory. The settings tests depend on that path because their file lives
// there, and the audio tests put their sounds under the default resource root.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the parent directories first, because ofstream does not. The unnamed stream closes at
// the end of its statement, so the bytes are on disk when this returns. It bypasses the file
// utility and so leaves that utility's name cache alone, which the cache test relies on.
void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted because directory_iterator promises no order. Subdirectories are listed by name too but
// not entered, so a stray file next to the expected ones shows up in a comparison.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string asString(const Data& data) {
    return std::string(data.begin(), data.end());
}

// A fresh temporary directory per test, with the singletons reset around it.
class PlatformTest : public ::testing::Test {
protected:
    // The reset has to come first: it destroys the file utility, and a writable path set before it
    // would be lost with the old instance.
    void SetUp() override {
        resetSingletons();
        files()->setWritablePath(root_ + "/writable");
    }
    // The directory goes after this, with the fixture.
    void TearDown() override { resetSingletons(); }
    // The file utility goes last because the settings file path is built from its writable path.
    static void resetSingletons() {
        UserDefault::destroyInstance();
        AudioEngine::end();
        FileUtils::destroyInstance();
    }
    // Looks the instance up on each call, so no test keeps a pointer to an instance that a reset
    // has destroyed.
    static FileUtils* files() { return FileUtils::getInstance(); }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // Must stay declared above root_: members are initialized in declaration order, and root_
    // reads the directory name from this one.
    ScopedTempDir tmp_{"gx_platform_"};
    const std::string root_ = tmp_.dir();
};

// --- search paths ---------------------------------------------------------------------------

TEST_F(PlatformTest, SearchPathsThenDefaultRootInOrder) {
    // The two copies differ in content and place, so a lookup of both.txt reveals which search
    // path was tried first.
    writeText(path("a/both.txt"), "a");
    writeText(path("b/both.txt"), "b");
    writeText(path("b/only_b.txt"), "b");
    writeText(path("assets/only_root.txt"), "root");
    writeText(path("assets/sub/rel.txt"), "sub");
    files()->setDefaultResourceRootPath(path("assets"));
    // Four entries go in and three remain. The relative "sub" becomes assets/sub/, and the last
    // entry equals the first once the trailing slash is added.
    files()->setSearchPaths({path("a"), path("b"), "sub", path("a") + "/"});

    // Relative search paths follow the root; duplicates (with or without the slash) are dropped.
    EXPECT_EQ(files()->getSearchPaths(),
              (std::vector<std::string>{path("a/"), path("b/"), path("assets/sub/")}));
    EXPECT_EQ(files()->getDefaultResourceRootPath(), path("assets/"));

    // An empty expected path stands for not found, and the loop derives the isFileExist answer
    // from it. The name sub/rel.txt matches under none of the search paths, so it is found only
    // through the default root, which is tried last.
    const std::map<std::string, std::string> cases = {
        {"both.txt", path("a/both.txt")},
        {"only_b.txt", path("b/only_b.txt")},
        {"rel.txt", path("assets/sub/rel.txt")},
        {"only_root.txt", path("assets/only_root.txt")},
        {"sub/rel.txt", path("assets/sub/rel.txt")},
        {"missing.txt", ""},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(files()->fullPathForFilename(name), expected) << name;
        EXPECT_EQ(files()->isFileExist(name), !expected.empty()) << name;
    }

    files()->addSearchPath(path("b"), false);   // already there: no change
    // The true flag puts c ahead of a. The name both.txt was already resolved to a in the loop
    // above, so the new answer also needs the remembered one to be dropped when a path is added.
    files()->addSearchPath(path("c"), true);
    writeText(path("c/both.txt"), "c");
    EXPECT_EQ(files()->fullPathForFilename("both.txt"), path("c/both.txt"));
    EXPECT_EQ(files()->getStringFromFile("both.txt"), "c");
    // Three paths from before plus c; the repeated b added nothing.
    EXPECT_EQ(files()->getSearchPaths().size(), 4u);
}

TEST_F(PlatformTest, ResolvedNamesAreCachedUntilPurged) {
    writeText(path("a/x.txt"), "a");
    writeText(path("b/x.txt"), "b");
    files()->setSearchPaths({path("a"), path("b")});
    // This lookup fills the cache that the next steps test, hence an ASSERT: without it the later
    // results would mean nothing.
    ASSERT_EQ(files()->fullPathForFilename("x.txt"), path("a/x.txt"));

    fs::remove(path("a/x.txt"));   // behind the file utility's back
    // The answer names a file that no longer exists, since a cached name is returned without
    // another look at the disk.
    EXPECT_EQ(files()->fullPathForFilename("x.txt"), path("a/x.txt"));
    files()->purgeCachedEntries();
    EXPECT_EQ(files()->fullPathForFilename("x.txt"), path("b/x.txt"));

    // Not-found answers are not cached: a file that appears later is found.
    EXPECT_EQ(files()->fullPathForFilename("late.txt"), "");
    // Written behind the file utility, so nothing purges the cache here. The next lookup succeeds
    // only because the earlier miss was not remembered.
    writeText(path("b/late.txt"), "late");
    EXPECT_EQ(files()->fullPathForFilename("late.txt"), path("b/late.txt"));

    // Writing through the file utility drops the cache, so a new file in an earlier path wins.
    ASSERT_TRUE(files()->writeStringToFile("new", path("a/x.txt")));
    EXPECT_EQ(files()->fullPathForFilename("x.txt"), path("a/x.txt"));

    // Changing the paths drops the cache too.
    files()->setSearchPaths({path("b")});
    // The copy in a is still on disk, so only the new path list can lead to b.
    EXPECT_EQ(files()->fullPathForFilename("x.txt"), path("b/x.txt"));
}

TEST_F(PlatformTest, AbsolutePathsPassThrough) {
    writeText(path("abs.txt"), "abs");
    files()->setSearchPaths({path("a")});
    EXPECT_TRUE(FileUtils::isAbsolutePath("/x"));
    EXPECT_FALSE(FileUtils::isAbsolutePath("x/y"));
    EXPECT_FALSE(FileUtils::isAbsolutePath(""));
    EXPECT_EQ(files()->fullPathForFilename(path("abs.txt")), path("abs.txt"));
    // An absolute path comes back unchanged even when nothing is there. A non-empty result is
    // therefore no proof of existence; isFileExist must be asked for that.
    EXPECT_EQ(files()->fullPathForFilename(path("nope.txt")), path("nope.txt"));
    EXPECT_TRUE(files()->isFileExist(path("abs.txt")));
    EXPECT_FALSE(files()->isFileExist(path("nope.txt")));
    EXPECT_FALSE(files()->isFileExist(root_));   // a directory is not a file
    EXPECT_EQ(files()->getStringFromFile(path("abs.txt")), "abs");
    EXPECT_EQ(files()->getFileSize(path("abs.txt")), 3);
}

TEST_F(PlatformTest, MissingAndEmptyFiles) {
    writeText(path("assets/empty.txt"), "");
    files()->setDefaultResourceRootPath(path("assets"));
    LogCapture log;

    // Starts filled so that the check below shows a failed read clearing the caller's buffer
    // instead of leaving old bytes in it.
    Data data{1, 2, 3};
    EXPECT_FALSE(files()->getDataFromFile("nope.txt", data));
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(log.contains("Get data from file( nope.txt ) failed!"));
    EXPECT_TRUE(files()->getDataFromFile("nope.txt").empty());
    EXPECT_EQ(files()->getStringFromFile("nope.txt"), "");
    // Minus one marks a missing file, which keeps it apart from the size 0 of an empty one.
    EXPECT_EQ(files()->getFileSize("nope.txt"), -1);

    // An empty file is a successful read that also leaves the buffer empty, so only the returned
    // bool tells it from a missing file.
    data = {1};
    EXPECT_TRUE(files()->getDataFromFile("empty.txt", data));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(files()->getFileSize("empty.txt"), 0);
}

// --- hooks ----------------------------------------------------------------------------------

// A source holding files in memory, counting its calls.
struct MemorySource : FileDataSource {
    std::map<std::string, std::string> files;
    // Atomic because a source may be read from several worker threads at once, as in the
    // concurrency test.
    std::atomic<int> reads{0};
    // Counts misses as well as hits, so an unchanged counter proves the source was not asked to
    // read at all. On a miss the output is left as it was.
    bool readData(const std::string& name, Data& out) override {
        ++reads;
        auto it = files.find(name);
        if (it == files.end()) return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    // Not counted in reads: the counter covers readData alone.
    bool exists(const std::string& name) override { return files.count(name) != 0; }
};

TEST_F(PlatformTest, DataSourceServesFirstThenDisk) {
    writeText(path("assets/shared.txt"), "disk");
    writeText(path("assets/disk_only.txt"), "disk only");
    files()->setDefaultResourceRootPath(path("assets"));
    MemorySource source;
    // The name shared.txt is also on disk with other text, so the returned content tells which
    // side served it.
    source.files = {{"shared.txt", "pack"}, {"pack_only.txt", "pack only"}};
    files()->setDataSource(&source);
    EXPECT_EQ(files()->getDataSource(), &source);

    EXPECT_EQ(files()->getStringFromFile("shared.txt"), "pack");
    EXPECT_EQ(files()->getStringFromFile("pack_only.txt"), "pack only");
    // The source does not have this name, and its false return sends the read on to the disk.
    EXPECT_EQ(files()->getStringFromFile("disk_only.txt"), "disk only");
    EXPECT_TRUE(files()->isFileExist("pack_only.txt"));
    EXPECT_TRUE(files()->isFileExist("disk_only.txt"));
    EXPECT_FALSE(files()->isFileExist("neither.txt"));

    // Absolute paths and the disk-only read never ask the source.
    int reads = source.reads;
    // The source holds shared.txt under its relative name, yet the absolute path gets the disk
    // copy.
    EXPECT_EQ(files()->getStringFromFile(path("assets/shared.txt")), "disk");
    Data data;
    EXPECT_TRUE(files()->getDataFromFileSystem("shared.txt", data));
    EXPECT_EQ(asString(data), "disk");
    EXPECT_FALSE(files()->getDataFromFileSystem("pack_only.txt", data));
    EXPECT_EQ(source.reads, reads);

    // Detaching works at once: the shared name falls back to its disk copy, and the name only the
    // source had no longer exists.
    files()->setDataSource(nullptr);
    EXPECT_EQ(files()->getStringFromFile("shared.txt"), "disk");
    EXPECT_FALSE(files()->isFileExist("pack_only.txt"));
}

TEST_F(PlatformTest, ReadFilterSeesDiskReadsOnly) {
    writeText(path("assets/protected.bin"), "LOCK:secret");
    writeText(path("assets/plain.bin"), "plain");
    files()->setDefaultResourceRootPath(path("assets"));
    MemorySource source;
    source.files = {{"packed.bin", "LOCK:packed"}};
    files()->setDataSource(&source);
    int filtered = 0;
    // The filter edits the bytes in place and returns true only when it changed them. Data without
    // the marker is left alone and must reach the caller as read.
    files()->setReadFilter([&filtered](Data& data) {
        ++filtered;
        static const std::string marker = "LOCK:";
        // The size test comes first because std::equal reads as many bytes from data as the marker
        // has, and would run past the end of a shorter buffer.
        if (data.size() < marker.size() || !std::equal(marker.begin(), marker.end(), data.begin())) return false;
        data.erase(data.begin(), data.begin() + marker.size());
        return true;
    });

    EXPECT_EQ(files()->getStringFromFile("protected.bin"), "secret");
    EXPECT_EQ(files()->getStringFromFile(path("assets/protected.bin")), "secret");
    EXPECT_EQ(files()->getStringFromFile("plain.bin"), "plain");
    EXPECT_EQ(files()->getStringFromFile("packed.bin"), "LOCK:packed");   // pack data is as stored
    // Two reads of protected.bin, by relative and by absolute path, and one of plain.bin. The read
    // from the source did not pass through the filter.
    EXPECT_EQ(filtered, 3);

    files()->setReadFilter(nullptr);
    EXPECT_EQ(files()->getStringFromFile("protected.bin"), "LOCK:secret");
}

// Worker threads read through the hooks while the main thread swaps search paths and sources and
// destroys each source as soon as it is replaced: the swap must wait for reads still inside it.
TEST_F(PlatformTest, ConcurrentReadsWhileHooksChange) {
    // Both directories hold disk.txt, so whichever search path is current, a correct read gives
    // "a" or "b" and anything else counts as bad.
    writeText(path("a/disk.txt"), "a");
    writeText(path("b/disk.txt"), "b");
    files()->setSearchPaths({path("a")});
    LogCapture log;   // the reads of a name no source has are logged
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            while (!stop) {
                std::string disk = files()->getStringFromFile("disk.txt");
                std::string packed = files()->getStringFromFile("packed.txt");
                if (disk != "a" && disk != "b") ++bad;
                // An empty result is allowed, because for part of each round no source is
                // installed. What must not appear is a partial or foreign text.
                if (!packed.empty() && packed != "pack") ++bad;
                // The answer depends on timing and is ignored; the call is there to run the
                // source's exists() during the swaps.
                files()->isFileExist("packed.txt");
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto* source = new MemorySource();
        // Filled before it is installed, because nothing guards the map once the workers can reach
        // it.
        source->files = {{"packed.txt", "pack"}};
        files()->setDataSource(source);
        files()->setSearchPaths({round % 2 ? path("a") : path("b")});
        // Every third round installs a filter that changes nothing, the others an empty one. The
        // expected texts stay the same while the hook itself keeps changing.
        files()->setReadFilter(round % 3 ? ReadFilter() : ReadFilter([](Data&) { return false; }));
        // Must come before the delete. Once this returns no worker may still be inside the source,
        // or the delete would free the map under a running read.
        files()->setDataSource(nullptr);
        delete source;
    }
    // The workers hold references to the locals here and use the singleton, so they are stopped
    // and joined before the test ends. Destroying a thread that is still joinable would also
    // terminate the program.
    stop = true;
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(bad, 0);
}

// --- writing and directories ----------------------------------------------------------------

TEST_F(PlatformTest, CrashSafeWritesLeaveNoTemporaryFile) {
    std::string dir = path("out");
    ASSERT_TRUE(files()->createDirectory(dir));
    std::string target = dir + "/file.txt";
    ASSERT_TRUE(files()->writeStringToFile("first", target));
    ASSERT_TRUE(files()->writeDataToFile(Data{'s', 'e', 'c', 'o', 'n', 'd'}, target));
    EXPECT_EQ(readText(target), "second");
    // Lists the whole directory rather than checking one name, so a leftover temporary file is
    // caught whatever it is called.
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"file.txt"});

    // A target that cannot be replaced: the write fails and the temporary file is removed.
    writeText(dir + "/busy/inner.txt", "x");
    LogCapture log;
    // The target busy is a directory with a file in it, which a file cannot replace.
    EXPECT_FALSE(files()->writeStringToFile("lost", dir + "/busy"));
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"busy", "file.txt"}));
    // Writing does not create missing parent directories; that is left to createDirectory. The
    // next line fails because its path has no file name.
    EXPECT_FALSE(files()->writeStringToFile("lost", dir + "/missing_dir/file.txt"));
    EXPECT_FALSE(files()->writeStringToFile("lost", dir + "/"));
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"busy", "file.txt"}));
    EXPECT_EQ(readText(target), "second");
}

TEST_F(PlatformTest, DirectoriesAndRemoval) {
    std::string deep = path("x/y/z");
    EXPECT_FALSE(files()->isDirectoryExist(deep));
    // Creates all three levels in one call and accepts a trailing slash.
    EXPECT_TRUE(files()->createDirectory(deep + "/"));
    EXPECT_TRUE(files()->isDirectoryExist(deep));
    EXPECT_TRUE(files()->createDirectory(deep));   // already there

    writeText(path("x/file"), "f");
    EXPECT_FALSE(files()->createDirectory(path("x/file/sub")));   // a file is in the way

    files()->setDefaultResourceRootPath(path("x"));
    // A relative directory name is resolved too, here against the default root.
    EXPECT_TRUE(files()->isDirectoryExist("y/z"));
    EXPECT_FALSE(files()->isDirectoryExist("file"));

    EXPECT_TRUE(files()->removeFile(path("x/file")));
    EXPECT_FALSE(files()->removeFile(path("x/file")));
    writeText(path("x/y/z/inner.txt"), "i");
    // The link points at the directory that contains x itself, so following it would delete the
    // whole test root, which is checked below.
    fs::create_symlink(root_, path("x/y/link"));   // removal must not follow it
    EXPECT_TRUE(files()->removeDirectory(path("x") + "/"));
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_TRUE(fs::exists(root_));
    EXPECT_FALSE(files()->removeDirectory(path("x")));
}

TEST_F(PlatformTest, WritablePathEndsWithSlashAndIsCreated) {
    files()->setWritablePath(path("data/save"));
    // The added slash lets callers append a file name directly, as the settings test does.
    EXPECT_EQ(files()->getWritablePath(), path("data/save/"));
    EXPECT_TRUE(fs::is_directory(path("data/save")));
}

// --- settings -------------------------------------------------------------------------------

TEST_F(PlatformTest, SettingsPersistAcrossInstances) {
    // Holds the characters XML treats specially, plus outer spaces, a newline and a tab. The value
    // is stored in an attribute, where a parser turns a raw newline or tab into a space, so these
    // survive only if they are escaped.
    const std::string tricky = "  <a & \"b\"> 'c'\n\tend  ";
    UserDefault* settings = UserDefault::getInstance();
    settings->setIntegerForKey("mapVersion", 7);
    // The lowest int, written as a subtraction because the literal 2147483648 does not fit an int
    // before the minus is applied.
    settings->setIntegerForKey("config_save", -2147483647 - 1);
    settings->setStringForKey("tricky key", tricky);
    settings->setStringForKey("empty", "");
    settings->setBoolForKey("flag", true);

    // Every change reaches the file at once, without a flush.
    std::string file = files()->getWritablePath() + "UserDefault.xml";
    EXPECT_EQ(UserDefault::getFilePath(), file);
    // Read from disk while the instance is still alive, so the write cannot have come from its
    // destruction.
    EXPECT_NE(readText(file).find("value=\"7\""), std::string::npos);
    EXPECT_EQ(listDir(files()->getWritablePath()), std::vector<std::string>{"UserDefault.xml"});

    UserDefault::destroyInstance();
    // The old pointer is dead after destroyInstance and must be fetched again. The new instance
    // can know the values only from the file.
    settings = UserDefault::getInstance();
    EXPECT_EQ(settings->getIntegerForKey("mapVersion", 0), 7);
    EXPECT_EQ(settings->getIntegerForKey("config_save", 0), -2147483647 - 1);
    EXPECT_EQ(settings->getStringForKey("tricky key"), tricky);
    EXPECT_TRUE(settings->hasKey("empty"));
    // A stored empty string counts as a value, so the default is not used.
    EXPECT_EQ(settings->getStringForKey("empty", "default"), "");
    EXPECT_TRUE(settings->getBoolForKey("flag", false));

    settings->deleteValueForKey("mapVersion");
    EXPECT_TRUE(settings->flush());
    UserDefault::destroyInstance();
    // The default 5 differs from the stored 7, so getting 5 shows that the deletion reached the
    // file.
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("mapVersion", 5), 5);
}

TEST_F(PlatformTest, SettingsGettersFallBackToDefaults) {
    UserDefault* settings = UserDefault::getInstance();
    settings->setStringForKey("text", "abc");
    // Larger than the int maximum of 2147483647. The getter returns the default instead of a
    // clamped or wrapped number, and it likewise rejects "12x" whole instead of taking 12.
    settings->setStringForKey("big", "99999999999");
    settings->setStringForKey("partial", "12x");
    settings->setStringForKey("yes", "1");
    EXPECT_EQ(settings->getIntegerForKey("missing", 3), 3);
    EXPECT_EQ(settings->getIntegerForKey("text", 3), 3);
    EXPECT_EQ(settings->getIntegerForKey("big", 3), 3);
    EXPECT_EQ(settings->getIntegerForKey("partial", 3), 3);
    // Asked with both defaults because "1" is not read as a bool: each call gives back its own
    // default.
    EXPECT_TRUE(settings->getBoolForKey("yes", true));
    EXPECT_FALSE(settings->getBoolForKey("yes", false));
    EXPECT_EQ(settings->getStringForKey("missing", "d"), "d");
}

TEST_F(PlatformTest, SettingsClearRemovesKeysAndFile) {
    UserDefault* settings = UserDefault::getInstance();
    settings->setIntegerForKey("mapVersion", 4);
    std::string file = UserDefault::getFilePath();
    ASSERT_TRUE(fs::exists(file));

    settings->clear();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(settings->hasKey("mapVersion"));
    // Destroying the instance after clear() must not write the file again.
    UserDefault::destroyInstance();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("mapVersion", -1), -1);
}

TEST_F(PlatformTest, DamagedSettingsFileReadsAsEmpty) {
    // Plain text, an element cut off in the middle, well-formed XML with another root element, and
    // raw bytes. The last needs its explicit length because it starts with a zero byte, where a
    // plain literal would end.
    const std::vector<std::string> damaged = {
        "not xml at all",
        "<?xml version=\"1.0\"?><UserDefault><entry key=\"a\" value=\"1\"",
        "<?xml version=\"1.0\"?><Other><entry key=\"a\" value=\"1\"/></Other>",
        std::string("\0\xff\xfe", 3),
    };
    for (const std::string& content : damaged) {
        UserDefault::destroyInstance();
        writeText(UserDefault::getFilePath(), content);
        // In place before the instance is created, so a message logged while loading is caught.
        LogCapture log;
        UserDefault* settings = UserDefault::getInstance();
        // The third content holds a well-formed entry with a = 1, so -1 shows that nothing is
        // taken from a file with the wrong root.
        EXPECT_EQ(settings->getIntegerForKey("a", -1), -1) << content;
        EXPECT_TRUE(log.contains("damaged settings file")) << content;

        // The next change replaces the damaged file with a good one.
        settings->setIntegerForKey("a", 2);
        UserDefault::destroyInstance();
        EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("a", -1), 2) << content;
    }
}

// --- audio ----------------------------------------------------------------------------------

TEST_F(PlatformTest, SilentAudioKeepsPlayingState) {
    // One letter is no real sound; for the playing state tested here it is enough that the files
    // exist.
    writeText(path("assets/music.ogg"), "m");
    writeText(path("assets/hit.wav"), "e");
    files()->setDefaultResourceRootPath(path("assets"));
    LogCapture log;
    AudioEngine* audio = AudioEngine::getInstance();

    audio->playBackgroundMusic("missing.ogg", true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_TRUE(log.contains("AudioEngine: background music 'missing.ogg' not found"));

    audio->playBackgroundMusic("music.ogg", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    // The path is kept as the caller passed it, not as the resolved full path.
    EXPECT_EQ(audio->getBackgroundMusicPath(), "music.ogg");
    audio->pauseBackgroundMusic();   // going to the background
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->resumeBackgroundMusic();  // back in the foreground
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->stopBackgroundMusic();
    audio->resumeBackgroundMusic();  // nothing to resume
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());

    // Zero is the id for no effect, so it must not be handed out for one that started.
    EXPECT_EQ(audio->playEffect("missing.wav"), 0u);
    unsigned once = audio->playEffect("hit.wav");
    unsigned looped = audio->playEffect("hit.wav", true);
    EXPECT_NE(once, 0u);
    EXPECT_NE(looped, once);
    // A one-shot effect gets a valid id but does not count as playing afterwards; the looped one
    // plays until it is paused or stopped.
    EXPECT_FALSE(audio->isEffectPlaying(once));
    EXPECT_TRUE(audio->isEffectPlaying(looped));
    audio->pauseEffect(looped);
    EXPECT_FALSE(audio->isEffectPlaying(looped));
    audio->resumeEffect(looped);
    EXPECT_TRUE(audio->isEffectPlaying(looped));

    // Volumes are clamped to 0 through 1. NAN needs its own row because every ordered comparison
    // with it is false, so a clamp built on plain comparisons could let it through.
    const std::vector<std::pair<float, float>> volumes = {
        {0.5f, 0.5f}, {-1.0f, 0.0f}, {2.0f, 1.0f}, {NAN, 0.0f}};
    for (const auto& [in, out] : volumes) {
        audio->setBackgroundMusicVolume(in);
        audio->setEffectsVolume(in);
        EXPECT_EQ(audio->getBackgroundMusicVolume(), out) << in;
        EXPECT_EQ(audio->getEffectsVolume(), out) << in;
    }

    audio->playBackgroundMusic("music.ogg");
    // Cleared so that the messages checked below can come only from end(). At this point the
    // looped effect and the music are both still playing.
    log.clear();
    AudioEngine::end();   // shutdown stops what still plays
    EXPECT_TRUE(log.contains("AudioEngine: stop effect"));
    EXPECT_TRUE(log.contains("AudioEngine: stop background music music.ogg"));
    EXPECT_TRUE(log.contains("AudioEngine: ended"));
    EXPECT_FALSE(AudioEngine::getInstance()->isBackgroundMusicPlaying());
}

}  // namespace
}  // namespace gx
