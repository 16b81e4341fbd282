// Path strings (split, break, parent, combine, trim) by tables of cases, and the file helpers on
// real files in a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/path_tool.h"

#include "../support/temp_dir.h"

using namespace gx;

namespace {

using Parts = std::vector<std::string>;

// The delimiters are a set of single characters, not one separator string. A maxSplits of 0 means
// no limit, and keep returns each run of delimiters as a part of its own.
struct SplitCase {
    const char* text;
    const char* delimiters;
    unsigned int maxSplits;
    bool keep;
    Parts expected;
};

// Empty pieces between delimiters are dropped, so text made only of delimiters gives no parts, yet
// empty text gives one empty part. Once the limit is reached the rest stays whole: two splits of
// "a,b,c,d" leave "c,d".
TEST(PathToolStrings, SplitCases) {
    const SplitCase cases[] = {
        {"a,,b,", ",", 0, false, {"a", "b"}},
        {"", ",", 0, false, {""}},
        {",,,", ",", 0, false, {}},
        {"a,b,c,d", ",", 2, false, {"a", "b", "c,d"}},
        {"a,;b", ",;", 0, true, {"a", ",;", "b"}},
        {"a,;", ",;", 0, true, {"a", ",;"}},
        {",a b", ", ", 0, false, {"a", "b"}},
        {"plain", ",", 0, false, {"plain"}},
        // A leading delimiter counts as a split of its own.
        {",a,b,c", ",", 1, false, {"a,b,c"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(PathTool::StringSplit(c.text, c.delimiters, c.maxSplits, c.keep), c.expected)
            << "'" << c.text << "' at '" << c.delimiters << "' max " << c.maxSplits;
    }
}

TEST(PathToolStrings, BreakParentAndCombineCases) {
    // The scheme is lowered and stays one part together with its slashes, while the host keeps its
    // case.
    EXPECT_EQ(PathTool::BreakPaths("HTTP://Host/x"), (Parts{"http://", "Host", "x"}));
    EXPECT_EQ(PathTool::BreakPaths("ftp://h/a"), (Parts{"ftp://", "h", "a"}));
    EXPECT_EQ(PathTool::BreakPaths("/a//b/"), (Parts{"a", "b"}));
    EXPECT_EQ(PathTool::BreakPaths("a\\b/c"), (Parts{"a", "b", "c"}));

    struct Case {
        const char* path;
        const char* parent;
    };
    // Results use forward slashes whatever the input had. A lone name has an empty parent, and the
    // root is its own parent.
    const Case parents[] = {
        {"\\data\\x\\y.bin", "/data/x"}, {"/data/x/y.bin", "/data/x"}, {"a/b/c", "a/b"}, {"c", ""},
        {"/", "/"}, {"http://host/a/b", "http://host/a"},
    };
    for (const Case& c : parents) EXPECT_EQ(PathTool::GetParentPath(c.path), c.parent) << c.path;

    struct Combine {
        const char* base;
        const char* relative;
        const char* expected;
    };
    // For "a/b" with "../c/./d", the ".." removes b, the "." is skipped, and c and d are added.
    // Surplus ".." steps stop at the empty path, and a leading slash or scheme survives the
    // rebuild.
    const Combine combines[] = {
        {"a/b", "../c/./d", "a/c/d"}, {"/a/b", "c", "/a/b/c"}, {"a/b", "../../..", ""},
        {"\\a", "b\\c", "/a/b/c"}, {"http://host/dir", "../f.zip", "http://host/f.zip"},
    };
    for (const Combine& c : combines) {
        EXPECT_EQ(PathTool::CombinePath(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
    }
}

TEST(PathToolStrings, TrimPrefixReplaceAndCase) {
    struct Trim {
        const char* text;
        bool left, right;
        const char* expected;
    };
    // Spaces, tabs and carriage returns are stripped, but a newline is not, so "x\n" comes back
    // unchanged.
    const Trim trims[] = {
        {" \tx \r", true, true, "x"}, {"x\n", true, true, "x\n"}, {" \t\r ", true, true, ""},
        {"  x  ", true, false, "x  "}, {"  x  ", false, true, "  x"},
    };
    for (const Trim& t : trims) {
        std::string s = t.text;
        PathTool::StringTrim(s, t.left, t.right);
        EXPECT_EQ(s, t.expected);
    }

    EXPECT_TRUE(PathTool::StringStartWith("HTTP://x", "http", true));
    EXPECT_FALSE(PathTool::StringStartWith("HTTP://x", "HTTP", true));   // the prefix is not folded
    EXPECT_TRUE(PathTool::StringStartWith("HTTP://x", "HTTP", false));
    // An empty prefix counts as no match, which differs from the usual convention.
    EXPECT_FALSE(PathTool::StringStartWith("ab", "", true));
    EXPECT_FALSE(PathTool::StringStartWith("ab", "abc", true));

    EXPECT_EQ(PathTool::StringReplace("aaa", "a", "aa"), "aaaaaa");   // inserted text is not rescanned
    EXPECT_EQ(PathTool::StringReplace("a.b.c", ".", "/"), "a/b/c");

    // Only ASCII letters change. The bytes C3 89 are an upper-case letter in UTF-8 and must pass
    // through untouched.
    std::string mixed = "AbZ\xC3\x89-9";
    PathTool::StringToLowerCase(mixed);
    EXPECT_EQ(mixed, "abz\xC3\x89-9");
}

class PathToolFiles : public ::testing::Test {
protected:
    // A file that cannot be opened reads as an empty string, so check existence separately where
    // the difference matters. Binary mode keeps the bytes exact.
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The pointer refers to the string's own storage. For a temporary, as in bytes("x"), it is
    // valid only until the end of the full expression, which covers the call it is passed to.
    static const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

    // Must stay declared before root, because members are initialised in declaration order and
    // root is read from it.
    ScopedTempDir tmp{"gamecore_pathtool_"};
    const std::string root = tmp.dir();
};

TEST_F(PathToolFiles, DirectoryChainStopsAtAComponentThatIsAFile) {
    // The backslash separates components like a slash, so this makes three nested directories.
    EXPECT_TRUE(PathTool::CreateDirectoryInDisk(root + "/a/b\\c/"));
    struct stat info;
    ASSERT_EQ(stat((root + "/a/b/c").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(PathTool::CreateDirectoryInDisk(root + "/a/b/c"));   // already there

    tmp.write("p", "file");
    EXPECT_FALSE(PathTool::CreateDirectoryInDisk(root + "/p/q"));
    EXPECT_EQ(read(root + "/p"), "file");
    EXPECT_FALSE(PathTool::IsFileExsit(root + "/p/q"));

    // Common Linux file systems allow 255 bytes per name, so a component of 1100 cannot be
    // created.
    EXPECT_FALSE(PathTool::CreateDirectoryInDisk(root + "/" + std::string(1100, 'x')));
}

TEST_F(PathToolFiles, SavingReplacesCreatesAndKeeps) {
    const std::string path = root + "/deep/er/file.bin";
    // The explicit length keeps the embedded zero; built from the literal alone, the string would
    // end after "one".
    const std::string first = std::string("one\0two", 7);
    // The directories deep and er do not exist yet, so saving has to create them first.
    ASSERT_TRUE(PathTool::SaveDataToFile(path, bytes(first), first.size()));
    EXPECT_EQ(read(path), first);
    // The odd starting value shows that the call really writes its output. On failure, further
    // down, it must become 0 rather than keep 99.
    unsigned int size = 99;
    EXPECT_TRUE(PathTool::GetFileSize(path, size));
    EXPECT_EQ(size, 7u);

    ASSERT_TRUE(PathTool::SaveDataToFile(path, bytes("x"), 1));
    EXPECT_EQ(read(path), "x");

    // True here does not mean the data was written: an existing file is left alone and still
    // counts as success.
    EXPECT_TRUE(PathTool::SaveDataToFileNoExist(path, bytes("changed"), 7));
    EXPECT_EQ(read(path), "x");
    EXPECT_TRUE(PathTool::SaveDataToFileNoExist(root + "/new/f", bytes("fresh"), 5));
    EXPECT_EQ(read(root + "/new/f"), "fresh");

    // A parent that is a file: nothing can be opened there.
    EXPECT_FALSE(PathTool::SaveDataToFile(path + "/below", bytes("x"), 1));

    EXPECT_TRUE(PathTool::DeleteFileInDisk(path));
    EXPECT_FALSE(PathTool::IsFileExsit(path));
    EXPECT_FALSE(PathTool::DeleteFileInDisk(path));
    size = 99;
    EXPECT_FALSE(PathTool::GetFileSize(path, size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(PathTool::IsFileExsit(root));   // a directory counts
}

TEST_F(PathToolFiles, CopyFileToTargetReportsAFailedFlush) {
    // The device is not present on every system, so the case is skipped where it is missing.
    if (!PathTool::IsFileExsit("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full accepts the open and refuses every byte.
    EXPECT_FALSE(PathTool::CopyFileToTarget(bytes("abc"), 3, "/dev/full"));
}

TEST_F(PathToolFiles, CopyFileToTargetLogsEachOutcome) {
    // The sink is a lambda without captures, so it reaches the local vector through this static
    // pointer.
    static std::vector<std::string>* lines = nullptr;
    std::vector<std::string> captured;
    lines = &captured;
    PathTool::setLogSink([](bool, const char* line) { lines->push_back(line); });

    const std::string target = root + "/t/target.bin";
    EXPECT_TRUE(PathTool::CopyFileToTarget(bytes("data"), 4, target));
    EXPECT_EQ(read(target), "data");
    EXPECT_TRUE(PathTool::CopyFileToTarget(bytes("xy"), 2, target));   // replaced, not appended
    EXPECT_EQ(read(target), "xy");
    EXPECT_FALSE(PathTool::CopyFileToTarget(bytes("x"), 1, target + "/below"));

    // The sink is removed before the pointer is cleared, since a line logged in between would go
    // through null. It also must not outlive the local vector.
    PathTool::setLogSink(nullptr);
    lines = nullptr;
    // A fatal check, because the lines below index up to 2. Each of the three copies logs one
    // line, whether it succeeds or fails.
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[0], "PathTool::CopyFileToTarget Succeeded!!!  tar_path:" + target);
    EXPECT_EQ(captured[2], "PathTool::CopyFileToTarget open tar_path failed:" + target + "/below");
}

TEST_F(PathToolFiles, Md5TextOfFilesAndStrings) {
    // Zeros stand for "no digest". Missing files, directories and empty input all give them, so a
    // caller cannot tell these apart from the text.
    const std::string zeros(32, '0');
    EXPECT_EQ(PathTool::GetFileMd5(root + "/missing"), zeros);
    tmp.write("empty", "");
    EXPECT_EQ(PathTool::GetFileMd5(root + "/empty"), zeros);
    EXPECT_EQ(PathTool::GetFileMd5(root), zeros);   // a directory cannot be read
    EXPECT_EQ(PathTool::GetStringMd5(""), zeros);

    // RFC 1321 test suite values.
    EXPECT_EQ(PathTool::GetStringMd5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(PathTool::GetStringMd5("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
    tmp.write("abc", "abc");
    EXPECT_EQ(PathTool::GetFileMd5(root + "/abc"), "900150983CD24FB0D6963F7D28E17F72");

    // Larger than one read: the pieces digest like the whole.
    std::string big(200 * 1024 + 17, '\0');
    // Multiplying by an odd number makes the low byte run through all 256 values before repeating.
    // The extra 17 bytes keep the size off a multiple of 1024, so reading in such blocks ends with
    // a partial one.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    tmp.write("big", big);
    EXPECT_EQ(PathTool::GetFileMd5(root + "/big"), PathTool::GetStringMd5(big));
}

}  // namespace
