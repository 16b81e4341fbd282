// The model of a list of numbered content patches together with the app's own version numbers.
//
// The update flow keeps three of them: the local "Version.xml" in the writable directory (the
// patches merged so far), the "Version.xml" shipped in the app's assets (what the installed app
// already contains), and the remote JSON description fetched from the update server (every patch
// available). The XML files are read and written here; the JSON description is only read.
//
// The readers keep a few habits that the files in the field rely on: the JSON reader takes string
// values only (a number written without quotes is ignored), the XML writer leaves every patch's
// "size" out, and clone() copies the version numbers but empties the copy's patch list.
//
// No locking: each instance is used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

namespace gx {

// Copies `text` into a zero-terminated field of N bytes, cutting what does not fit.
template <size_t N>
void copyPackText(char (&field)[N], const char* text) {
    size_t i = 0;
    for (; text && text[i] != '\0' && i + 1 < N; ++i) field[i] = text[i];
    field[i] = '\0';
}

// One content patch.
struct PackInfo {
    int32_t version = 0;     // patch number; lists are ascending by it
    char subDir[64] = {};    // the patch's directory on the update server (JSON "url")
    char md5[64] = {};       // expected MD5 text of the patch file (JSON "code", XML "md5")
    uint32_t size = 0;       // bytes; 0 = unknown
    int32_t skip = 0;        // JSON "skip": kept, not used by the update flow
    int32_t cfgVersion = 0;  // configuration version the patch brings
    int32_t mapVersion = 0;  // map version the patch brings
};

// A level pack: wanted from character level `level` on.
struct LevelPackInfo : PackInfo {
    int32_t level = 0;
};

// The ordering of lookups: p.version < v.
inline bool lessversion(const PackInfo& p, int v) { return p.version < v; }

// One download job of the update flow.
struct DiffPackInfo {
    enum Type : int32_t {
        kContentPatch = 0,   // from comparing the version files; recorded in the local file
        kLevelPack = 2,
        kConfigPack = 4,     // a configuration pack at a given URL
        kExtraPack = 5,
    };

    int32_t type = kContentPatch;
    PackInfo pack;
    int32_t level = 0;      // level packs
    char name[256] = {};    // configuration packs: the script's name for it (kept, not used)
    char url[256] = {};     // configuration packs: the file's URL without query

    const char* getMD5() const { return pack.md5; }
    const char* getSubDir() const { return pack.subDir; }
    uint32_t getSize() const { return pack.size; }
};

class PackVersionFile {
public:
    // ---- reading and writing ----

    // The whole file through the engine's file reader, parsed as XML. False, and the model
    // unchanged, when it cannot be read or is not well-formed; false also when ParseXML fails.
    bool Load(const std::string& path);
    bool LoadFromData(const char* data, unsigned long size);
    // Fills the model from a parsed document: root attributes, then one patch per `info` of the
    // first `infoList`. False when there is no `infoList` (the root attributes are taken anyway).
    // Patches are appended in document order, unsorted: the file must list them ascending.
    bool ParseXML(tinyxml2::XMLDocument& document);
    // Fills the model from the remote JSON description. False when the text does not parse or
    // is not a JSON object (after the resets that start the read).
    bool LoadFromJsonData(const char* text);
    // Writes the XML form, indented; true when the file was written. The file is replaced whole,
    // so an interrupted save leaves the previous file.
    bool Save(const std::string& path);

    // ---- queries and changes ----

    bool isNotInit() const { return maxVersion_ == -1; }
    // True when the stamps differ: the files come from different app packages.
    bool compare(PackVersionFile& other) const { return timestamp_ != other.timestamp_; }
    // Copies the version numbers and texts of `source` and empties this object's patch list (the
    // source's patches are not copied). Always true.
    bool clone(PackVersionFile& source);
    bool GetLatestPack(PackInfo& out) const;
    // Exact match by binary search; the first of equal versions.
    bool GetPack(int version, PackInfo& out) const;
    // The patches after `from` up to the last one, ascending, one job (type 0) per version present.
    // False, with `out` empty, when there is none.
    bool GetDiffPacks(int from, std::vector<DiffPackInfo>& out) const;
    // Drops patches above `version` from the end of the list, walking down from maxVersion.
    // maxVersion itself stays.
    void clearDirtyData(int version);
    // Records a merged content patch (other job types are ignored).
    void AddDiffPack(const DiffPackInfo& diff);

    int GetAppVersionCode() const { return versionCode_; }
    int GetCurMaxPackVersion() const { return maxVersion_; }
    int GetCurMaxCfgVersion() const { return cfgVersion_; }
    int GetCurMaxMapVersion() const { return mapVersion_; }
    int GetAppInitPackVersion() const { return appInitPackVersion_; }
    int GetAppSize() const { return appSize_; }
    const std::string& GetAppUpdateUrl() const { return appUpdateUrl_; }
    int GetLocalPackLevel() const { return level_; }
    // No reader fills this list.
    const std::vector<LevelPackInfo>& GetLevelPackInfoArray() const { return levelPacks_; }
    bool getLocalIp() const { return local_ == 1; }

    void SetAppVersionCode(int code) { versionCode_ = code; }
    void SetAppVersionName(const char* name) { appVersion_ = name ? name : ""; }

    // Read-only views of the rest of the model.
    const std::vector<PackInfo>& GetPacks() const { return packs_; }
    const std::string& GetAppVersionName() const { return appVersion_; }
    const std::string& GetCode() const { return code_; }
    const std::string& GetInstall() const { return install_; }
    int GetTimestamp() const { return timestamp_; }
    int GetLastCombinedVersion() const { return lastCombinedVersion_; }

private:
    std::vector<PackInfo> packs_;
    std::vector<LevelPackInfo> levelPacks_;
    int32_t maxVersion_ = -1;
    int32_t appInitPackVersion_ = 0;
    int32_t lastCombinedVersion_ = 0;
    int32_t cfgVersion_ = 0;
    int32_t mapVersion_ = 0;
    std::string appVersion_;
    int32_t versionCode_ = 0;
    int32_t appSize_ = 0;
    std::string code_;
    int32_t level_ = 0;
    int32_t local_ = 0;
    int32_t timestamp_ = -1;
    std::string install_;
    std::string appUpdateUrl_;
};

}  // namespace gx
