// The version file: reading the XML file and the remote JSON description (with the habits the
// files in the field rely on), saving and reading back, and the queries and changes the update
// flow makes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "update/pack_version_file.h"

#include "../support/temp_dir.h"

using namespace gx;

namespace {

// Feeds PackVersionFile short XML and JSON texts and checks the numbers, patch list and flags it
// ends up with. Most tests load from memory; the disk tests save a model and read it back. The
// versionsOf helpers reduce patch and diff lists to their version numbers, so order, gaps and
// duplicates are compared in one step. The query tests build their models through the same
// loaders, so a loader fault shows up there too.
bool loadXml(PackVersionFile& file, const std::string& text) { return file.LoadFromData(text.data(), text.size()); }

std::vector<int> versionsOf(const PackVersionFile& file) {
    std::vector<int> versions;
    for (const PackInfo& pack : file.GetPacks()) versions.push_back(pack.version);
    return versions;
}

// Overload for the result of GetDiffPacks, where the version sits in the pack inside the diff. The
// order is kept.
std::vector<int> versionsOf(const std::vector<DiffPackInfo>& diffs) {
    std::vector<int> versions;
    for (const DiffPackInfo& diff : diffs) versions.push_back(diff.pack.version);
    return versions;
}

// Patches 1..n as the writer would list them, maxVersion n.
PackVersionFile consecutive(int n) {
    // For n = 2 this lists versions 1 and 2 with the md5 texts "M1" and "M2" and sets maxVersion
    // to 2.
    std::string xml = "<VersionFile maxVersion=\"" + std::to_string(n) + "\"><infoList>";
    for (int v = 1; v <= n; ++v) xml += "<info version=\"" + std::to_string(v) + "\" md5=\"M" + std::to_string(v) + "\"/>";
    xml += "</infoList></VersionFile>";
    PackVersionFile file;
    // ASSERT needs a function that returns void, so a failed load is only recorded here and the
    // model is returned anyway.
    EXPECT_TRUE(loadXml(file, xml));
    return file;
}

// The numbers are chosen to differ: the first patch is 10, the highest 12 and the last combined 9,
// so a getter reading the wrong attribute is caught. The root's name is arbitrary, and only the
// first info has a size.
const char kLocalXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<AnyRoot maxVersion="12" cfgVersion="3" mapVersion="4" lastCombinedVersion="9" level="30"
         versionCode="105" appVersion="1.0.5" install="apk" timestamp="777">
  <infoList>
    <info version="10" cfgVersion="2" size="5000" md5="AAAA"/>
    <info version="12" cfgVersion="3" md5="BBBB"/>
  </infoList>
</AnyRoot>)";

TEST(VersionFileXml, ReadsRootAttributesAndPatches) {
    PackVersionFile file;
    // isNotInit is the way to tell a model that was never filled from one that holds real zeros.
    EXPECT_TRUE(file.isNotInit());
    ASSERT_TRUE(loadXml(file, kLocalXml));
    EXPECT_FALSE(file.isNotInit());
    EXPECT_EQ(file.GetCurMaxPackVersion(), 12);
    EXPECT_EQ(file.GetCurMaxCfgVersion(), 3);
    EXPECT_EQ(file.GetCurMaxMapVersion(), 4);
    EXPECT_EQ(file.GetLastCombinedVersion(), 9);
    EXPECT_EQ(file.GetLocalPackLevel(), 30);
    EXPECT_EQ(file.GetAppVersionCode(), 105);
    EXPECT_EQ(file.GetAppVersionName(), "1.0.5");
    EXPECT_EQ(file.GetInstall(), "apk");
    EXPECT_EQ(file.GetTimestamp(), 777);
    EXPECT_EQ(file.GetAppInitPackVersion(), 10);   // the first info's version
    ASSERT_EQ(versionsOf(file), (std::vector<int>{10, 12}));
    EXPECT_EQ(file.GetPacks()[0].size, 5000u);
    EXPECT_STREQ(file.GetPacks()[0].md5, "AAAA");
    EXPECT_EQ(file.GetPacks()[1].size, 0u);
    EXPECT_TRUE(file.GetLevelPackInfoArray().empty());
}

TEST(VersionFileXml, DefaultsAndInfosWithoutVersion) {
    PackVersionFile file;
    ASSERT_TRUE(loadXml(file, "<V maxVersion=\"7\"><infoList><info md5=\"X\"/><info/></infoList></V>"));
    // Infos without a version are kept in the list as version 0, not dropped.
    EXPECT_EQ(versionsOf(file), (std::vector<int>{0, 0}));
    EXPECT_EQ(file.GetAppInitPackVersion(), 7);   // no "version" on the first info: maxVersion's value
    // The defaults are not uniform: lastCombinedVersion falls back to 1, timestamp to -1, the
    // version name to "0" and the install text to empty.
    EXPECT_EQ(file.GetLastCombinedVersion(), 1);
    EXPECT_EQ(file.GetAppVersionName(), "0");
    EXPECT_EQ(file.GetInstall(), "");
    EXPECT_EQ(file.GetTimestamp(), -1);
    EXPECT_EQ(file.GetCurMaxCfgVersion(), 0);

    // A value that is not a number counts as absent; md5 texts are cut to 63 characters.
    PackVersionFile other;
    // 80 characters go in and strlen finds 63, so the cut text is still terminated.
    const std::string longMd5(80, 'F');
    ASSERT_TRUE(loadXml(other, "<V maxVersion=\"x\"><infoList><info version=\"3\" md5=\"" + longMd5 + "\"/></infoList></V>"));
    EXPECT_EQ(other.GetCurMaxPackVersion(), 0);
    EXPECT_EQ(std::strlen(other.GetPacks()[0].md5), 63u);
}

TEST(VersionFileXml, FailuresLeaveTheModelAsTheySay) {
    PackVersionFile file;
    EXPECT_FALSE(loadXml(file, "<V maxVersion=\"5\"><infoList>"));   // not well-formed: unchanged
    EXPECT_TRUE(file.isNotInit());
    EXPECT_FALSE(file.LoadFromData(nullptr, 0));
    EXPECT_FALSE(file.Load("/no/such/Version.xml"));
    EXPECT_TRUE(file.isNotInit());

    // No infoList: false, but the root attributes are taken.
    EXPECT_FALSE(loadXml(file, "<V maxVersion=\"5\" timestamp=\"9\"/>"));
    // A false result therefore does not mean that the model is untouched: it now counts as
    // initialised, with maxVersion 5 and no patches.
    EXPECT_FALSE(file.isNotInit());
    EXPECT_EQ(file.GetCurMaxPackVersion(), 5);
    EXPECT_EQ(file.GetTimestamp(), 9);
}

class VersionFileDisk : public ::testing::Test {
protected:
    // Must be declared before dir: members are initialised in declaration order, and dir is taken
    // from this one.
    ScopedTempDir tmp{"gamecore_version_"};
    const std::string dir = tmp.dir();
};

TEST_F(VersionFileDisk, SaveAndReadBackLosesOnlyTheSizes) {
    PackVersionFile original;
    ASSERT_TRUE(loadXml(original, kLocalXml));
    const std::string path = dir + "/Version.xml";
    ASSERT_TRUE(original.Save(path));

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string saved = text.str();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // The source's root was called AnyRoot; the writer uses its own root name and a fixed
    // attribute order.
    EXPECT_NE(saved.find("<VersionFile maxVersion=\"12\" cfgVersion=\"3\" mapVersion=\"4\" lastCombinedVersion=\"9\" "
                         "level=\"30\" versionCode=\"105\" appVersion=\"1.0.5\" install=\"apk\" timestamp=\"777\">"),
              std::string::npos);
    EXPECT_NE(saved.find("<info version=\"10\" cfgVersion=\"2\" md5=\"AAAA\"/>"), std::string::npos);
    EXPECT_EQ(saved.find("size"), std::string::npos);
    EXPECT_NE(saved.find("\n    <infoList>"), std::string::npos) << "written indented";

    PackVersionFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(versionsOf(back), versionsOf(original));
    EXPECT_EQ(back.GetPacks()[0].size, 0u);   // the writer leaves "size" out
    EXPECT_STREQ(back.GetPacks()[1].md5, "BBBB");
    EXPECT_EQ(back.GetTimestamp(), 777);
    EXPECT_EQ(back.GetAppVersionName(), "1.0.5");
    // The first patch has size 5000 in one model and 0 in the other, yet compare answers false, so
    // a differing size does not turn its result to true.
    EXPECT_FALSE(back.compare(original));

    // Save does not create the parent directory; it reports failure.
    EXPECT_FALSE(original.Save(dir + "/missing-dir/Version.xml"));
}

TEST(VersionFileJson, ReadsStringValuesOnlyAndSortsStably) {
    // The five entries cover a full one, two equal versions, a version given as a number and a
    // text with trailing letters. In document order the versions read 3, 1, 0, 1, 2: "2x" yields
    // its leading 2, and the unquoted 2 yields 0. A stable sort then puts C1a before C1b.
    const char* json = R"({
        "gameVersion": {"version": "210", "size": "123456", "code": "abc", "url": "http://x/app.apk"},
        "resVersion": [
            {"version": "3", "code": "C3", "url": "p3", "size": "30", "cfgVersion": "7", "mapVersion": "8", "skip": "1"},
            {"version": "1", "code": "C1a"},
            {"version": 2, "code": "NUMBER"},
            {"version": "1", "code": "C1b"},
            {"version": "2x", "size": 99, "cfgVersion": "-4"}
        ],
        "local": 1
    })";
    PackVersionFile remote;
    LogCapture log;
    ASSERT_TRUE(remote.LoadFromJsonData(json));
    // The logged size counts all the entries, including the one whose version was unusable.
    EXPECT_TRUE(log.contains("size: 5"));

    EXPECT_EQ(remote.GetAppVersionCode(), 210);
    EXPECT_EQ(remote.GetAppSize(), 123456);
    EXPECT_EQ(remote.GetCode(), "abc");
    EXPECT_EQ(remote.GetAppUpdateUrl(), "http://x/app.apk");
    EXPECT_TRUE(remote.getLocalIp());

    // The numeric "version" reads as 0; equal versions keep document order.
    ASSERT_EQ(versionsOf(remote), (std::vector<int>{0, 1, 1, 2, 3}));
    EXPECT_STREQ(remote.GetPacks()[0].md5, "NUMBER");
    EXPECT_STREQ(remote.GetPacks()[1].md5, "C1a");
    EXPECT_STREQ(remote.GetPacks()[2].md5, "C1b");
    EXPECT_EQ(remote.GetPacks()[3].size, 0u);          // 99 was a number
    // Signs are accepted, so a negative text comes through as a negative number.
    EXPECT_EQ(remote.GetPacks()[3].cfgVersion, -4);
    const PackInfo& last = remote.GetPacks()[4];
    EXPECT_STREQ(last.subDir, "p3");
    EXPECT_EQ(last.size, 30u);
    EXPECT_EQ(last.skip, 1);

    PackInfo found;
    // The lookup is by exact version: 1 is found, while 4 gives false even though lower versions
    // exist.
    ASSERT_TRUE(remote.GetPack(1, found));
    EXPECT_STREQ(found.md5, "C1a");   // the first of equal versions
    EXPECT_FALSE(remote.GetPack(4, found));

    // The description has no fields for these maxima; they come from the patch list, here all from
    // the version 3 entry.
    EXPECT_EQ(remote.GetCurMaxPackVersion(), 3);
    EXPECT_EQ(remote.GetCurMaxCfgVersion(), 7);
    EXPECT_EQ(remote.GetCurMaxMapVersion(), 8);
    // gameVersion supplies a code of 210 but no version name, so the name stays at its default.
    EXPECT_EQ(remote.GetAppVersionName(), "0");
}

TEST(VersionFileJson, ResetsFirstAndFailsOnTextThatIsNoDescription) {
    PackVersionFile remote;
    ASSERT_TRUE(loadXml(remote, kLocalXml));
    // A failed load leaves a mixture: the pack version drops from 12 to 0 and the name from
    // "1.0.5" to "0", while the cfg version 3 and both patches survive. Callers cannot go on using
    // such a model as the previous one.
    EXPECT_FALSE(remote.LoadFromJsonData("{\"gameVersion\": "));
    EXPECT_EQ(remote.GetCurMaxPackVersion(), 0);     // reset before the parse
    EXPECT_EQ(remote.GetAppVersionName(), "0");
    EXPECT_EQ(remote.GetCurMaxCfgVersion(), 3);      // left as it was
    EXPECT_EQ(remote.GetTimestamp(), 777);
    EXPECT_EQ(remote.GetPacks().size(), 2u);

    // This is valid JSON, but the top level is an array where an object is needed.
    EXPECT_FALSE(remote.LoadFromJsonData("[1, 2]"));
    EXPECT_FALSE(remote.LoadFromJsonData(nullptr));

    // Members of the wrong kind are passed over; "local" counts only beside "resVersion".
    PackVersionFile odd;
    // "resVersion" has the wrong kind here, but its presence is enough for "local" to count. In
    // the next model the key is absent and the flag stays false, though the load succeeds.
    ASSERT_TRUE(odd.LoadFromJsonData(R"({"gameVersion": 5, "resVersion": {"version": "9"}, "local": 1})"));
    EXPECT_TRUE(odd.GetPacks().empty());
    EXPECT_TRUE(odd.getLocalIp());
    PackVersionFile noRes;
    ASSERT_TRUE(noRes.LoadFromJsonData(R"({"local": 1, "resVersion2": []})"));
    EXPECT_FALSE(noRes.getLocalIp());
    EXPECT_EQ(noRes.GetCurMaxPackVersion(), 0);
}

TEST(VersionFileQueries, DiffPacksAtTheEndAndAcrossAGap) {
    PackVersionFile remote;
    ASSERT_TRUE(remote.LoadFromJsonData(R"({"resVersion": [
        {"version": "1"}, {"version": "2"}, {"version": "5", "code": "C5", "size": "50"}, {"version": "6"}]})"));
    // The list starts with three entries to show that it is emptied even when the answer is false.
    std::vector<DiffPackInfo> diffs(3);
    EXPECT_FALSE(remote.GetDiffPacks(6, diffs));
    EXPECT_TRUE(diffs.empty());

    // Versions 3 and 4 do not exist, so the result jumps from 2 straight to 5.
    ASSERT_TRUE(remote.GetDiffPacks(2, diffs));
    EXPECT_EQ(versionsOf(diffs), (std::vector<int>{5, 6}));
    EXPECT_EQ(diffs[0].type, 0);
    EXPECT_STREQ(diffs[0].getMD5(), "C5");
    EXPECT_EQ(diffs[0].getSize(), 50u);

    ASSERT_TRUE(remote.GetDiffPacks(-2000000000, diffs));   // far below: every version once
    EXPECT_EQ(versionsOf(diffs), (std::vector<int>{1, 2, 5, 6}));

    PackVersionFile empty;
    EXPECT_FALSE(empty.GetDiffPacks(0, diffs));
    PackInfo latest;
    // 42 is a marker: on an empty list GetLatestPack must leave the caller's object alone.
    latest.version = 42;
    EXPECT_FALSE(empty.GetLatestPack(latest));
    EXPECT_EQ(latest.version, 42);
    ASSERT_TRUE(remote.GetLatestPack(latest));
    EXPECT_EQ(latest.version, 6);
}

TEST(VersionFileQueries, ClearDirtyDataWalksDownFromMaxVersion) {
    PackVersionFile file = consecutive(8);
    // Patches 8, 7 and 6 go, and the bound itself stays.
    file.clearDirtyData(5);
    EXPECT_EQ(versionsOf(file), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(file.GetCurMaxPackVersion(), 8);   // not changed

    // maxVersion 6 with patches up to 8: the last one never equals 6 or less, nothing goes.
    PackVersionFile behind;
    ASSERT_TRUE(loadXml(behind, "<V maxVersion=\"6\"><infoList><info version=\"1\"/><info version=\"7\"/>"
                                "<info version=\"8\"/></infoList></V>"));
    behind.clearDirtyData(0);
    EXPECT_EQ(versionsOf(behind), (std::vector<int>{1, 7, 8}));

    // A gap below maxVersion is walked over; a far-away bound is not walked step by step.
    PackVersionFile gap;
    // The distance from maxVersion to the bound is 4000000000, too much for a 32-bit int and far
    // too much to count through. Both patches lie above the bound, so the list ends up empty.
    ASSERT_TRUE(loadXml(gap, "<V maxVersion=\"2000000000\"><infoList><info version=\"1\"/><info version=\"3\"/>"
                             "</infoList></V>"));
    gap.clearDirtyData(-2000000000);
    EXPECT_TRUE(gap.GetPacks().empty());
}

TEST(VersionFileQueries, AddDiffPackAndClone) {
    PackVersionFile local = consecutive(2);
    DiffPackInfo diff;
    diff.type = DiffPackInfo::kLevelPack;
    diff.pack.version = 9;
    // A level pack is ignored: the list does not change.
    local.AddDiffPack(diff);
    EXPECT_EQ(versionsOf(local), (std::vector<int>{1, 2}));

    diff.type = DiffPackInfo::kContentPatch;
    diff.pack.version = 3;
    diff.pack.cfgVersion = 11;
    diff.pack.mapVersion = 12;
    // A content patch is appended and also raises the model's pack, cfg and map versions to its
    // own.
    local.AddDiffPack(diff);
    EXPECT_EQ(versionsOf(local), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(local.GetCurMaxPackVersion(), 3);
    EXPECT_EQ(local.GetCurMaxCfgVersion(), 11);
    EXPECT_EQ(local.GetCurMaxMapVersion(), 12);

    PackVersionFile shipped;
    ASSERT_TRUE(loadXml(shipped, kLocalXml));
    // Clone overwrites the numbers and texts taken over from the earlier loads and additions: the
    // maximum goes from 3 to 12.
    ASSERT_TRUE(local.clone(shipped));
    EXPECT_TRUE(local.GetPacks().empty());   // neither its own patches nor the source's
    EXPECT_EQ(shipped.GetPacks().size(), 2u);
    EXPECT_EQ(local.GetCurMaxPackVersion(), 12);
    EXPECT_EQ(local.GetAppInitPackVersion(), 10);
    EXPECT_EQ(local.GetLastCombinedVersion(), 9);
    EXPECT_EQ(local.GetAppVersionName(), "1.0.5");
    EXPECT_EQ(local.GetInstall(), "apk");
    EXPECT_EQ(local.GetTimestamp(), 777);
    EXPECT_EQ(local.GetLocalPackLevel(), 30);
    // The lists differ, none against two, and compare still answers false.
    EXPECT_FALSE(local.compare(shipped));
}

}  // namespace
