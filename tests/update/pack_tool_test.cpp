// gamecore-tool pack / protect / unprotect as content authors run them: real files, the real
// binary, its exit codes and messages.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "pack_test_support.h"
#include "tool_run.h"
#include "update/protected_file.h"
#include "update/zpack/zpack.h"

using namespace packtest;

namespace {

ToolRun tool(const std::string& args) { return runTool(GAMECORE_TOOL, args); }

class PackTool : public ::testing::Test {
protected:
    // The four files give packs of three entries, because pack creation skips empty.txt;
    // VerifyFindsDamagedEntries relies on that count. UI/Main.xml has capitals so that the tests
    // can look it up in another case.
    void SetUp() override {
        dir_.write("content/main.lua", "require('lib.util')\n");
        // Long and repetitive enough that --compress really stores it compressed, which the
        // listing and the damage test below need.
        dir_.write("content/lib/util.lua", repeatText("local x = 1 ", 3000));
        dir_.write("content/UI/Main.xml", "<ui/>");
        dir_.write("content/empty.txt", "");
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    TempDir dir_;
};

}  // namespace

TEST_F(PackTool, CreateListVerifyAndExtract) {
    ToolRun created = tool("pack create --compress --stamp 4 " + path("game.data") + " " + path("content"));
    ASSERT_EQ(created.code, 0) << created.output;
    EXPECT_NE(created.output.find("skipped empty.txt"), std::string::npos);
    // The temporary file next to the pack must be gone once creation has succeeded.
    EXPECT_FALSE(std::ifstream(path("game.data.tmp")).good());

    ToolRun listed = tool("pack list " + path("game.data"));
    ASSERT_EQ(listed.code, 0) << listed.output;
    EXPECT_NE(listed.output.find("lib/util.lua"), std::string::npos);
    EXPECT_NE(listed.output.find(" z- "), std::string::npos);   // compressed
    EXPECT_NE(listed.output.find(" 3000 "), std::string::npos);  // original size

    // Opened through the library and not the tool, so the tool's result is judged by something
    // other than its own listing.
    zp::IPackage* pack = zp::open(path("game.data").c_str(), zp::kOpenReadOnly);
    ASSERT_NE(pack, nullptr);
    // The file was added as UI/Main.xml, so this shows that lookup ignores case. The extraction at
    // the end shows that the pack still keeps the original spelling.
    EXPECT_EQ(get(pack, "ui/main.xml"), "<ui/>");
    unsigned int stamp = 0;
    // The null arguments are outputs this test does not ask for; only the stamp given by --stamp 4
    // is read back.
    pack->getFileInfo("main.lua", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &stamp);
    EXPECT_EQ(stamp, 4u);
    zp::close(pack);

    EXPECT_EQ(tool("pack verify " + path("game.data")).code, 0);
    ToolRun extracted = tool("pack extract " + path("game.data") + " " + path("out"));
    ASSERT_EQ(extracted.code, 0) << extracted.output;
    // The entry was stored compressed, so equal bytes here show that extraction unpacks it and
    // also creates the lib directory.
    EXPECT_EQ(readAll(path("out/lib/util.lua")), readAll(path("content/lib/util.lua")));
    EXPECT_EQ(readAll(path("out/UI/Main.xml")), "<ui/>");
}

TEST_F(PackTool, AddRemoveAndMergeNewerOnly) {
    // Stamp 5 here against stamp 3 for the patch below: the patch is deliberately the older one,
    // so --newer-only has something to hold back.
    ASSERT_EQ(tool("pack create --stamp 5 " + path("game.data") + " " + path("content")).code, 0);
    dir_.write("patch/main.lua", "print('patched')");
    dir_.write("patch/new.lua", "print('new')");
    ASSERT_EQ(tool("pack create --stamp 3 " + path("patch.data") + " " + path("patch")).code, 0);

    // main.lua exists on both sides and keeps its stamp 5 content, while new.lua has no
    // counterpart in the pack and comes in whatever its stamp.
    ASSERT_EQ(tool("pack merge --newer-only " + path("game.data") + " " + path("patch.data")).code, 0);
    zp::IPackage* pack = zp::open(path("game.data").c_str());
    EXPECT_EQ(get(pack, "main.lua"), "require('lib.util')\n");   // stamp 5 beats 3
    EXPECT_EQ(get(pack, "new.lua"), "print('new')");
    zp::close(pack);

    // Without --newer-only the stamps do not decide, so the patch's main.lua with stamp 3 now
    // replaces the one with stamp 5.
    ASSERT_EQ(tool("pack merge " + path("game.data") + " " + path("patch.data")).code, 0);
    // The last argument is the name inside the pack, so the entry need not be called like the file
    // it comes from.
    ASSERT_EQ(tool("pack add " + path("game.data") + " " + path("patch/new.lua") + " extra/renamed.lua").code, 0);
    // For a directory the last argument is a prefix: patch/main.lua is stored as more/main.lua.
    ASSERT_EQ(tool("pack add --compress " + path("game.data") + " " + path("patch") + " more").code, 0);
    ASSERT_EQ(tool("pack remove " + path("game.data") + " UI/Main.xml").code, 0);
    pack = zp::open(path("game.data").c_str());
    EXPECT_EQ(get(pack, "main.lua"), "print('patched')");
    EXPECT_EQ(get(pack, "extra/renamed.lua"), "print('new')");
    EXPECT_EQ(get(pack, "more/main.lua"), "print('patched')");
    // Asked in lower case although it was removed as UI/Main.xml. Lookup ignores case, so the
    // entry would be found here if it were still live.
    EXPECT_FALSE(pack->hasFile("ui/main.xml"));
    zp::close(pack);
}

TEST_F(PackTool, BadInputGetsAMessageAndANonZeroCode) {
    ASSERT_EQ(tool("pack create " + path("game.data") + " " + path("content")).code, 0);
    writeAll(path("bad.data"), "not a pack at all");
    // Built through the library, because the tool names entries after files found below a
    // directory and so would not produce a name that climbs out of it.
    zp::IPackage* pack = zp::create(path("evil.data").c_str());
    ASSERT_TRUE(put(pack, "../../escape.txt", "x"));
    zp::close(pack);

    // Code 2 stands for a command line that is wrong in itself, such as an unknown option or too
    // few arguments. Code 1 stands for a well-formed command that could not be carried out.
    struct Case {
        std::string args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"pack", 2, "a subcommand is needed"},
        {"pack frobnicate", 2, "unknown subcommand"},
        {"pack create " + path("x.data"), 2, "create needs PACK and DIR"},
        {"pack create " + path("x.data") + " " + path("nowhere"), 1, "not a directory"},
        {"pack create --stamp -1 " + path("x.data") + " " + path("content"), 2, "--stamp needs a number"},
        {"pack create --bogus " + path("x.data") + " " + path("content"), 2, "unknown option"},
        {"pack list " + path("missing.data"), 1, "no such file"},
        {"pack list " + path("bad.data"), 1, "not a valid pack"},
        {"pack verify " + path("bad.data"), 1, "not a valid pack"},
        {"pack remove " + path("game.data") + " nothere.lua", 1, "nothere.lua is not in the pack"},
        {"pack add " + path("game.data") + " " + path("nowhere.lua"), 1, "no such file or directory"},
        {"pack merge " + path("game.data") + " " + path("bad.data"), 1, "not a valid pack"},
        {"pack extract " + path("evil.data") + " " + path("out"), 1, "refused to extract '../../escape.txt'"},
        {"protect " + path("content/main.lua"), 2, "IN and OUT are needed"},
        {"protect --key abc " + path("content/main.lua") + " " + path("p"), 2, "--key needs 5 printable"},
        {"unprotect " + path("content/main.lua") + " " + path("u"), 1, "not a protected file"},
        {"protect " + path("missing") + " " + path("p"), 1, "missing"},
    };
    // EXPECT and not ASSERT inside the loop, so one failing case does not hide the rest; the trace
    // names the command line that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = tool(c.args);
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_FALSE(std::ifstream(path("escape.txt")).good());
}

// A patch whose second entry cannot be merged (its name does not give its hash) changes nothing.
TEST_F(PackTool, AMergeThatFailsLeavesThePackAsItWas) {
    ASSERT_EQ(tool("pack create " + path("game.data") + " " + path("content")).code, 0);
    // a1.q is a good entry ahead of the damaged one, so the hasFile check at the end can tell a
    // merge that was undone from one that merely stopped halfway.
    zp::IPackage* patch = zp::create(path("patch.data").c_str());
    ASSERT_TRUE(put(patch, "a1.q", "first"));
    ASSERT_TRUE(put(patch, "zz9.w", "second"));
    ASSERT_TRUE(put(patch, "k3.e", "third"));
    zp::close(patch);
    std::string bytes = readAll(path("patch.data"));
    // Searching from the end with the newline included finds the name in the name table and not
    // some other use of the text.
    size_t name = bytes.rfind("zz9.w\n");   // the name table is stored as it is: too short to pack
    ASSERT_NE(name, std::string::npos);
    // Turns zz9.w into zz8.w. The length stays the same, so no offset or size in the file moves,
    // but the stored hash still belongs to zz9.w.
    bytes[name + 2] = '8';
    writeAll(path("patch.data"), bytes);
    zp::IPackage* pack = zp::open(path("game.data").c_str(), zp::kOpenReadOnly);
    const std::map<std::string, std::string> before = contents(pack);
    zp::close(pack);
    // Only the 128-byte header, which holds the tables' places and sizes, is compared byte for
    // byte. The entries are compared by content through `before`.
    const std::string header = readAll(path("game.data")).substr(0, 128);

    ToolRun merged = tool("pack merge " + path("game.data") + " " + path("patch.data"));
    EXPECT_EQ(merged.code, 1) << merged.output;
    EXPECT_NE(merged.output.find("the merge is undone, zz8.w could not be merged"), std::string::npos) << merged.output;
    EXPECT_EQ(readAll(path("game.data")).substr(0, 128), header);   // the tables were not rewritten
    pack = zp::open(path("game.data").c_str(), zp::kOpenReadOnly);
    EXPECT_EQ(contents(pack), before);
    EXPECT_FALSE(pack->hasFile("a1.q"));
    zp::close(pack);
    // No backup file may be left beside the pack after the merge has been undone.
    EXPECT_FALSE(std::ifstream(path("game.data.bak")).good());
}

TEST_F(PackTool, VerifyFindsDamagedEntries) {
    ASSERT_EQ(tool("pack create --compress " + path("game.data") + " " + path("content")).code, 0);
    std::string image = readAll(path("game.data"));
    // The test's own parser supplies the entry's place in the file, so the damage can be aimed
    // without help from the library.
    ParsedPack parsed = parsePack(image);
    const ParsedEntry* util = findEntry(parsed, "lib/util.lua");
    ASSERT_NE(util, nullptr);
    // The damage below is meant to break a compressed stream, so the test stops here if the entry
    // was stored plain.
    ASSERT_TRUE(util->flags & zp::kFileCompressed);
    // Changes two neighbouring bytes in the middle of this entry's stored data; XOR with a nonzero
    // value is sure to alter each. Header and tables stay whole, so the pack still opens and only
    // this entry fails.
    image[util->offset + util->stored / 2] ^= 0x5a;
    image[util->offset + util->stored / 2 + 1] ^= 0x5a;
    writeAll(path("game.data"), image);
    ToolRun run = tool("pack verify " + path("game.data"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("lib/util.lua cannot be read or unpacked"), std::string::npos) << run.output;
    // Three entries and not four, since the empty file never went in.
    EXPECT_NE(run.output.find("1 of 3 entries are damaged"), std::string::npos) << run.output;
}

TEST_F(PackTool, ProtectAndUnprotectUseTheKeySetting) {
    std::string original = readAll(path("content/lib/util.lua"));
    // With neither --scramble nor --compress the tool applies both layers. The file then starts
    // with the scramble marker, because that layer is the outer one.
    ASSERT_EQ(tool("protect " + path("content/lib/util.lua") + " " + path("both")).code, 0);
    ASSERT_EQ(tool("protect --compress " + path("content/lib/util.lua") + " " + path("zipped")).code, 0);
    ASSERT_EQ(tool("protect --scramble --key Q1w2E " + path("content/lib/util.lua") + " " + path("keyed")).code, 0);
    EXPECT_EQ(readAll(path("both")).substr(0, 5), "mv#vk");
    EXPECT_EQ(readAll(path("zipped")).substr(0, 12), "mv2018#vkpr&");

    std::string both = readAll(path("both"));
    gx::Data restored;
    // Called without setting a key, so it also shows that the tool and the game start from the
    // same key.
    ASSERT_TRUE(gx::getRealFileData(reinterpret_cast<const unsigned char*>(both.data()), both.size(), &restored));
    EXPECT_EQ(std::string(restored.begin(), restored.end()), original);   // the game restores what the tool wrote

    ASSERT_EQ(tool("unprotect " + path("zipped") + " " + path("u1")).code, 0);
    EXPECT_EQ(readAll(path("u1")), original);
    ASSERT_EQ(tool("unprotect --key Q1w2E " + path("keyed") + " " + path("u2")).code, 0);
    EXPECT_EQ(readAll(path("u2")), original);
    // The command still succeeds: a file that is only scrambled carries nothing to check the key
    // against, so a wrong key shows only in the bytes that come out.
    ASSERT_EQ(tool("unprotect " + path("keyed") + " " + path("u3")).code, 0);   // wrong key: other bytes
    EXPECT_NE(readAll(path("u3")), original);
}
