// Publishing an update with gamecore-tool, read back by the game's own readers: "pack diff" puts
// exactly the added and changed files into the patch, and "version" writes a description and a
// Version.xml that PackVersionFile reads with the patches' MD5, size and server directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "foundation/path_tool.h"
#include "tests/update/pack_test_support.h"
#include "tests/update/tool_run.h"
#include "update/pack_version_file.h"
#include "update/update_signature.h"

using namespace gx;

using namespace packtest;

namespace {

ToolRun tool(const std::string& args) { return runTool(GAMECORE_TOOL, args); }

TEST(PublishTool, PackDiffHoldsWhatIsNewOrChanged) {
    TempDir dir;
    dir.write("old/ui/a.txt", "a1");
    dir.write("old/ui/same.txt", "same");
    dir.write("old/ui/gone.txt", "gone");
    // Same length as the old a.txt, so comparing sizes alone would not notice this change.
    dir.write("new/ui/a.txt", "a2");
    dir.write("new/ui/same.txt", "same");
    dir.write("new/ui/deep/b.txt", repeatText("b", 5000));
    dir.write("new/empty.txt", "");

    ToolRun run = tool("pack diff --compress " + dir.file("old") + " " + dir.file("new") + " " + dir.file("p.data"));
    ASSERT_EQ(run.code, 0) << run.output;
    // A file that exists only on the old side is reported in the output but puts nothing into the
    // patch.
    EXPECT_NE(run.output.find("ui/gone.txt is gone"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("skipped empty.txt"), std::string::npos) << run.output;
    zp::IPackage* patch = zp::open(dir.file("p.data").c_str(), zp::kOpenReadOnly);
    ASSERT_NE(patch, nullptr);
    // The whole content is compared, so an unchanged file that slipped into the patch would fail
    // the test as well.
    std::map<std::string, std::string> expected = {{"ui/a.txt", "a2"}, {"ui/deep/b.txt", repeatText("b", 5000)}};
    EXPECT_EQ(contents(patch), expected);
    zp::close(patch);
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("p.data.tmp")));

    EXPECT_EQ(tool("pack diff " + dir.file("old") + " " + dir.file("missing") + " " + dir.file("q.data")).code, 1);
    EXPECT_EQ(tool("pack diff " + dir.file("old") + " " + dir.file("new")).code, 2);
    // Covers both failed commands above: neither the directory that does not exist nor the
    // argument left out may leave a pack behind.
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("q.data")));
}

TEST(PublishTool, VersionWritesWhatTheGameReads) {
    TempDir dir;
    const std::string p1 = dir.write("p1.data", repeatText("patch one ", 3000));
    const std::string p2 = dir.write("p2.data", repeatText("patch two ", 2000));
    // The patches are given as 2 and then 1, to show that the order of the arguments does not
    // matter. --subdir is a pattern filled with the patch number, so 2 gets v2, while subdir=first
    // overrides it for patch 1.
    ToolRun run = tool("version --json " + dir.file("site/remote.json") + " --xml " + dir.file("Version.xml") +
                       " --stage " + dir.file("site") + " --app-version 12 --app-size 3456 --app-url http://x/app" +
                       " --timestamp 77 --subdir v%d 2=" + p2 + ",cfg=5,map=2 1=" + p1 + ",subdir=first,cfg=4");
    ASSERT_EQ(run.code, 0) << run.output;

    gx::PackVersionFile remote;
    ASSERT_TRUE(remote.LoadFromJsonData(readAll(dir.file("site/remote.json")).c_str()));
    ASSERT_EQ(remote.GetPacks().size(), 2u);
    // The list comes back in ascending order of version, so index 0 is patch 1 although it was
    // named last. Both references point into `remote` and are valid as long as it is.
    const gx::PackInfo& first = remote.GetPacks()[0];
    const gx::PackInfo& second = remote.GetPacks()[1];
    EXPECT_EQ(first.version, 1);
    EXPECT_STREQ(first.subDir, "first");
    // The digest is computed afresh from the source file, so the description is checked against
    // the patch itself.
    EXPECT_EQ(first.md5, PathTool::GetFileMd5(p1));
    EXPECT_EQ(first.size, readAll(p1).size());
    EXPECT_EQ(first.cfgVersion, 4);
    EXPECT_STREQ(second.subDir, "v2");
    EXPECT_EQ(second.mapVersion, 2);
    EXPECT_EQ(remote.GetCurMaxPackVersion(), 2);
    // The highest of the patches' own values: 4 from the first and 5 from the second.
    EXPECT_EQ(remote.GetCurMaxCfgVersion(), 5);
    EXPECT_EQ(remote.GetAppVersionCode(), 12);
    EXPECT_EQ(remote.GetAppSize(), 3456);
    EXPECT_EQ(remote.GetAppUpdateUrl(), "http://x/app");
    // Laid out where the update flow asks for it: update/<subDir>/patch.data.
    EXPECT_EQ(readAll(dir.file("site/update/first/patch.data")), readAll(p1));
    EXPECT_EQ(readAll(dir.file("site/update/v2/patch.data")), readAll(p2));

    gx::PackVersionFile shipped;
    // The same run wrote this file, and the same class reads it from XML instead of JSON. Both
    // descriptions must agree on the patches, down to the MD5.
    ASSERT_TRUE(shipped.Load(dir.file("Version.xml")));
    EXPECT_EQ(shipped.GetCurMaxPackVersion(), 2);
    EXPECT_EQ(shipped.GetAppVersionCode(), 12);
    EXPECT_EQ(shipped.GetTimestamp(), 77);
    ASSERT_EQ(shipped.GetPacks().size(), 2u);
    EXPECT_STREQ(shipped.GetPacks()[1].md5, second.md5);

    // What the game would refuse is refused here too, and nothing is written.
    EXPECT_EQ(tool("version --json " + dir.file("bad.json") + " 1=" + p1 + ",subdir=../up").code, 1);
    // Two patches that claim the same version number are refused, even though both files exist.
    EXPECT_EQ(tool("version --json " + dir.file("bad.json") + " 1=" + p1 + " 1=" + p2).code, 1);
    EXPECT_EQ(tool("version --json " + dir.file("bad.json") + " 1=" + dir.file("missing.data")).code, 1);
    // Neither --json nor --xml is given, so there is nothing to write; that is a usage error with
    // code 2, not a failure with code 1.
    EXPECT_EQ(tool("version 1=" + p1).code, 2);
    // The refused commands above share this output name, so one check covers them all.
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("bad.json")));
}

// keygen and version --sign, checked by OpenSSL's own command line and by the game's check; a key
// that OpenSSL made signs as well, so the tool and the game cannot share a mistake unseen.
TEST(PublishTool, SignedDescriptionsVerifyWithOpenSslAndTheGame) {
    TempDir dir;
    const std::string patch = dir.write("p1.data", repeatText("patch one ", 300));
    ToolRun made = tool("keygen " + dir.file("update.key"));
    ASSERT_EQ(made.code, 0) << made.output;
    // 64 hex digits are the 32 bytes of an Ed25519 public key; whatever follows them in the file
    // is cut off.
    const std::string publicHex = readAll(dir.file("update.key.pub")).substr(0, 64);
    EXPECT_EQ(made.output, publicHex + "\n");
    struct stat st;
    ASSERT_EQ(stat(dir.file("update.key").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key is its owner's only";
    // Read before the second keygen, so that the comparison after it can show the key file was not
    // touched.
    const std::string key = readAll(dir.file("update.key"));
    EXPECT_EQ(tool("keygen " + dir.file("update.key")).code, 1) << "an existing key is never overwritten";
    EXPECT_EQ(readAll(dir.file("update.key")), key);

    ToolRun run = tool("version --json " + dir.file("site/remote.json") + " --sign " + dir.file("update.key") + " 1=" + patch);
    ASSERT_EQ(run.code, 0) << run.output;
    const std::string json = readAll(dir.file("site/remote.json"));
    const std::string signature = readAll(dir.file("site/remote.json.sig"));
    // An Ed25519 signature is 64 raw bytes, not hex text.
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_EQ(gx::update::checkSignature(publicHex, json, signature), gx::update::SignatureCheck::Valid);
    // One added space is enough to make the signature invalid: it covers the exact bytes of the
    // JSON file, so even reformatting it means signing again.
    EXPECT_EQ(gx::update::checkSignature(publicHex, json + " ", signature), gx::update::SignatureCheck::Invalid);

    // OpenSSL derives the public key from the private key file itself, so this check does not lean
    // on the .pub file that the tool wrote.
    ToolRun pem = runTool("openssl", "pkey -in " + dir.file("update.key") + " -pubout -out " + dir.file("pub.pem"));
    ASSERT_EQ(pem.code, 0) << pem.output;
    // -rawin is needed because Ed25519 signs the message itself and not a digest made beforehand.
    ToolRun verified = runTool("openssl", "pkeyutl -verify -pubin -inkey " + dir.file("pub.pem") + " -rawin -in " +
                                              dir.file("site/remote.json") + " -sigfile " + dir.file("site/remote.json.sig"));
    EXPECT_EQ(verified.code, 0) << verified.output;

    // A key made by OpenSSL: its raw public key is the last 32 bytes of the DER form.
    ASSERT_EQ(runTool("openssl", "genpkey -algorithm ed25519 -out " + dir.file("other.key")).code, 0);
    ASSERT_EQ(runTool("openssl", "pkey -in " + dir.file("other.key") + " -pubout -outform DER -out " + dir.file("other.der")).code, 0);
    const std::string der = readAll(dir.file("other.der"));
    // 12 bytes of DER prefix and 32 bytes of key. Checking the size first makes sure that
    // substr(12) below yields exactly the key.
    ASSERT_EQ(der.size(), 44u);
    std::string otherHex;
    // The loop variable is unsigned so that a byte such as e1 prints as two digits and not
    // sign-extended to eight.
    for (unsigned char c : der.substr(12)) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        otherHex += digits;
    }
    ASSERT_EQ(tool("version --json " + dir.file("other/remote.json") + " --sign " + dir.file("other.key") + " 1=" + patch).code, 0);
    EXPECT_EQ(gx::update::checkSignature(otherHex, readAll(dir.file("other/remote.json")), readAll(dir.file("other/remote.json.sig"))),
              gx::update::SignatureCheck::Valid);
    // The same description and signature against the first key: a well-formed signature by another
    // key must not pass.
    EXPECT_EQ(gx::update::checkSignature(publicHex, readAll(dir.file("other/remote.json")), readAll(dir.file("other/remote.json.sig"))),
              gx::update::SignatureCheck::Invalid);

    // A file that is no private key: nothing is published.
    ToolRun wrong = tool("version --json " + dir.file("bad/remote.json") + " --sign " + dir.file("update.key.pub") + " 1=" + patch);
    // The public key file is real output of keygen, but it holds hex text and no private key, so
    // signing has to fail before the JSON is written.
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.output.find("not an Ed25519 private key"), std::string::npos) << wrong.output;
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("bad/remote.json")));
    EXPECT_EQ(tool("version --xml " + dir.file("x.xml") + " --sign " + dir.file("update.key")).code, 2) << "--sign needs --json";
}

}  // namespace
