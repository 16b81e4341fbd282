/*
 * Holds the version numbers of the content and the list of its packs, read from XML or JSON and
 * written back as XML. Both readers fill the same fields and append to packs_, so they expect an
 * object whose list is still empty. The queries treat the list as ascending by version: the last
 * entry is the latest, and single versions are found by binary search. The JSON reader sorts the
 * list, while the XML reader and AddDiffPack keep the order they are given.
 */
#include "update/pack_version_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include <rapidjson/document.h>
#include <tinyxml2.h>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace gx {
namespace {

// ---- XML ----

const char* textAttribute(const tinyxml2::XMLElement& element, const char* name, const char* fallback) {
    const char* value = element.Attribute(name);
    return value ? value : fallback;
}

// Absent numbers become 0. The subDir, mapVersion and skip fields are not read from XML and keep
// their defaults.
PackInfo packFromInfo(const tinyxml2::XMLElement& info) {
    PackInfo pack;
    pack.version = info.IntAttribute("version", 0);
    pack.cfgVersion = info.IntAttribute("cfgVersion", 0);
    pack.size = static_cast<uint32_t>(info.IntAttribute("size", 0));
    copyPackText(pack.md5, info.Attribute("md5"));
    return pack;
}

// ---- JSON ----

using JsonValue = rapidjson::Value;

// The leading decimal integer of a text (after blanks, with an optional sign), 0 when there is
// none; values beyond the 32-bit range saturate.
int64_t leadingInteger(const char* text, int64_t low, int64_t high) {
    // "  -42abc" gives -42 and "abc" gives 0. With a low bound of 0, as for sizes, any negative
    // number ends up as 0.
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // For the 32-bit range the limit is 4294967295. "-99999999999" stops at 9999999999, is
        // negated and then clamped to -2147483648. One more digit on a value within the limit is
        // still far from the 64-bit maximum.
        if (value > high - low) break;   // already out of range; stop before it can overflow
    }
    if (negative) value = -value;
    return std::min(std::max(value, low), high);
}

// Members are taken only when they are JSON strings.
const char* stringMember(const JsonValue& object, const char* name) {
    // The lookup is only allowed on an object, so anything else counts as having no members. The
    // returned text belongs to the JSON document and must be copied before that goes.
    if (!object.IsObject()) return nullptr;
    auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsString()) return nullptr;
    return member->value.GetString();
}

int32_t intMember(const JsonValue& object, const char* name) {
    const char* text = stringMember(object, name);
    return text ? static_cast<int32_t>(leadingInteger(text, INT32_MIN, INT32_MAX)) : 0;
}

uint32_t sizeMember(const JsonValue& object, const char* name) {
    const char* text = stringMember(object, name);
    return text ? static_cast<uint32_t>(leadingInteger(text, 0, UINT32_MAX)) : 0;
}

// The JSON names differ from the fields: "code" holds the MD5 and "url" the subDir. A number
// written without quotes reads as 0, because stringMember takes strings only.
PackInfo packFromJson(const JsonValue& item) {
    PackInfo pack;
    pack.version = intMember(item, "version");
    pack.size = sizeMember(item, "size");
    copyPackText(pack.md5, stringMember(item, "code"));
    copyPackText(pack.subDir, stringMember(item, "url"));
    pack.cfgVersion = intMember(item, "cfgVersion");
    pack.mapVersion = intMember(item, "mapVersion");
    pack.skip = intMember(item, "skip");
    return pack;
}

// A JSON number as an unsigned 32-bit value (wrapping like the C conversion); a fraction or a
// value no integer can hold gives 0.
uint32_t unsignedNumber(const JsonValue& number) {
    // The unsigned test comes first, so only negative integers reach the signed one; -1 wraps to
    // 4294967295, which the caller's cast to int32_t turns back into -1.
    if (number.IsUint64()) return static_cast<uint32_t>(number.GetUint64());
    if (number.IsInt64()) return static_cast<uint32_t>(number.GetInt64());
    double value = number.GetDouble();
    // Converting a double outside the 64-bit range is undefined, so such values stop here; the
    // limits lie just inside that range. Others are cut towards zero, 2.7 to 2.
    if (!std::isfinite(value) || value <= -9.2e18 || value >= 9.2e18) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

}  // namespace

// ---- reading and writing ----

bool PackVersionFile::Load(const std::string& path) {
    Data bytes;
    // An unreadable file returns before any field is changed, and so does text that is not
    // well-formed XML.
    if (!FileUtils::getInstance()->getDataFromFile(path, bytes)) return false;
    return LoadFromData(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool PackVersionFile::LoadFromData(const char* data, unsigned long size) {
    if (!data || size == 0) return false;
    tinyxml2::XMLDocument document;
    if (document.Parse(data, size) != tinyxml2::XML_SUCCESS) return false;
    return ParseXML(document);
}

bool PackVersionFile::ParseXML(tinyxml2::XMLDocument& document) {
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root) return false;
    versionCode_ = 0;
    timestamp_ = -1;
    appSize_ = 0;
    level_ = 0;
    appUpdateUrl_.clear();

    maxVersion_ = root->IntAttribute("maxVersion", 0);
    // The initial pack version is that of the first listed pack: with maxVersion 12 and packs 10,
    // 11 and 12 it becomes 10. With no pack listed it stays 12.
    appInitPackVersion_ = maxVersion_;
    root->QueryIntAttribute("cfgVersion", &cfgVersion_);   // unchanged when absent
    root->QueryIntAttribute("mapVersion", &mapVersion_);
    lastCombinedVersion_ = root->IntAttribute("lastCombinedVersion", 1);
    level_ = root->IntAttribute("level", 0);
    versionCode_ = root->IntAttribute("versionCode", 0);
    appVersion_ = textAttribute(*root, "appVersion", "0");
    install_ = textAttribute(*root, "install", "");
    timestamp_ = root->IntAttribute("timestamp", -1);

    const tinyxml2::XMLElement* list = root->FirstChildElement("infoList");
    // The head fields have already been replaced here, so false does not mean the object is
    // unchanged. An empty "infoList" is accepted.
    if (!list) return false;
    const tinyxml2::XMLElement* first = list->FirstChildElement("info");
    if (first) first->QueryIntAttribute("version", &appInitPackVersion_);
    for (const tinyxml2::XMLElement* info = first; info; info = info->NextSiblingElement("info")) {
        packs_.push_back(packFromInfo(*info));
    }
    return true;
}

bool PackVersionFile::Save(const std::string& path) {
    tinyxml2::XMLDocument document;
    document.InsertFirstChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("VersionFile");
    document.InsertEndChild(root);
    root->SetAttribute("maxVersion", maxVersion_);
    root->SetAttribute("cfgVersion", cfgVersion_);
    root->SetAttribute("mapVersion", mapVersion_);
    root->SetAttribute("lastCombinedVersion", lastCombinedVersion_);
    root->SetAttribute("level", level_);
    root->SetAttribute("versionCode", versionCode_);
    root->SetAttribute("appVersion", appVersion_.c_str());
    root->SetAttribute("install", install_.c_str());
    root->SetAttribute("timestamp", timestamp_);

    tinyxml2::XMLElement* list = root->InsertNewChildElement("infoList");
    // Only these three values are kept for each pack, so a pack that is saved and loaded again has
    // size 0 and no subDir.
    for (const PackInfo& pack : packs_) {
        tinyxml2::XMLElement* info = list->InsertNewChildElement("info");
        info->SetAttribute("version", pack.version);
        info->SetAttribute("cfgVersion", pack.cfgVersion);
        info->SetAttribute("md5", pack.md5);
    }

    // Without a file the printer collects the text in memory, and the file utility then writes it
    // in one go.
    tinyxml2::XMLPrinter printer(nullptr, false);
    document.Print(&printer);
    // CStrSize counts the terminating zero.
    std::string text(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
    return FileUtils::getInstance()->writeStringToFile(text, path);
}

bool PackVersionFile::LoadFromJsonData(const char* text) {
    // Reset before the text is looked at, so after a failure these fields are blank rather than
    // left from an earlier load. The cfgVersion and mapVersion fields are not part of this and
    // change only when a pack supplies them.
    versionCode_ = 0;
    appSize_ = 0;
    level_ = 0;
    appVersion_ = "0";
    maxVersion_ = 0;
    lastCombinedVersion_ = 0;
    code_.clear();
    install_.clear();
    appUpdateUrl_.clear();
    if (!text) return false;

    rapidjson::Document document;
    // Iterative: a deeply nested text must not run the parser out of stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text);
    if (document.HasParseError() || !document.IsObject()) return false;

    auto game = document.FindMember("gameVersion");
    if (game != document.MemberEnd()) {
        // No type check is needed: if "gameVersion" is not an object, the helpers return 0 or
        // null.
        versionCode_ = intMember(game->value, "version");
        appSize_ = intMember(game->value, "size");
        if (const char* code = stringMember(game->value, "code")) code_ = code;
        if (const char* url = stringMember(game->value, "url")) appUpdateUrl_ = url;
    }

    auto res = document.FindMember("resVersion");
    if (res != document.MemberEnd()) {
        if (res->value.IsArray()) {
            GXLOG("size: %d", static_cast<int>(res->value.Size()));
            for (const JsonValue& item : res->value.GetArray()) packs_.push_back(packFromJson(item));
        }
        // "local" is looked up only when "resVersion" is present, and local_ keeps its value when
        // there is no such number.
        auto local = document.FindMember("local");
        if (local != document.MemberEnd() && local->value.IsNumber()) {
            local_ = static_cast<int32_t>(unsignedNumber(local->value));
        }
    }

    // GetPack and the uses of back() depend on this order. The sort is stable, so packs of equal
    // version keep their order in the text.
    std::stable_sort(packs_.begin(), packs_.end(),
                     [](const PackInfo& a, const PackInfo& b) { return a.version < b.version; });
    // The totals come from the highest version: packs listed as 3, 1, 2 give maxVersion 3, with
    // the cfgVersion and mapVersion of pack 3.
    if (!packs_.empty()) {
        mapVersion_ = packs_.back().mapVersion;
        cfgVersion_ = packs_.back().cfgVersion;
        maxVersion_ = packs_.back().version;
    }
    return true;
}

// ---- queries and changes ----

bool PackVersionFile::clone(PackVersionFile& source) {
    code_ = source.code_;
    install_ = source.install_;
    versionCode_ = source.versionCode_;
    timestamp_ = source.timestamp_;
    appSize_ = source.appSize_;
    level_ = source.level_;
    appInitPackVersion_ = source.appInitPackVersion_;
    maxVersion_ = source.maxVersion_;
    lastCombinedVersion_ = source.lastCombinedVersion_;
    cfgVersion_ = source.cfgVersion_;
    mapVersion_ = source.mapVersion_;
    appVersion_ = source.appVersion_;
    // The head fields are copied but the packs are not, so the result describes the source's
    // version with an empty list. local_ is not copied either.
    packs_.clear();
    return true;
}

bool PackVersionFile::GetLatestPack(PackInfo& out) const {
    if (packs_.empty()) return false;
    out = packs_.back();
    return true;
}

bool PackVersionFile::GetPack(int version, PackInfo& out) const {
    // Finds the first pack not below the version, which may be a later one: with packs 1, 3 and 5,
    // asking for 4 lands on 5, hence the equality test. Of equal versions the first is returned.
    auto found = std::lower_bound(packs_.begin(), packs_.end(), version, lessversion);
    if (found == packs_.end() || found->version != version) return false;
    out = *found;
    return true;
}

// Every version from `from` + 1 to the last one is looked up; only versions that occur in the list
// can be found, so those are the only ones tried (a `from` far below the list would otherwise
// mean billions of lookups).
bool PackVersionFile::GetDiffPacks(int from, std::vector<DiffPackInfo>& out) const {
    // Emptied even when the result is false, so old entries never remain.
    out.clear();
    if (packs_.empty() || packs_.back().version <= from) return false;
    const int last = packs_.back().version;
    std::vector<int> versions;
    for (const PackInfo& pack : packs_) {
        if (pack.version > from && pack.version <= last) versions.push_back(pack.version);
    }
    std::sort(versions.begin(), versions.end());
    // Equal versions give one entry: packs 1, 2, 2, 4 with `from` 1 yield 2 and 4, in ascending
    // order. Each entry carries the pack that GetPack finds.
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    for (int version : versions) {
        DiffPackInfo diff;
        if (!GetPack(version, diff.pack)) continue;
        diff.type = DiffPackInfo::kContentPatch;
        out.push_back(diff);
    }
    return true;
}

// Walking i from maxVersion down to version + 1, the last patch goes whenever its version equals
// i. Between removals nothing happens until i reaches the last patch's version, so i jumps there;
// once the last patch lies above i it can never match again.
void PackVersionFile::clearDirtyData(int version) {
    int64_t i = maxVersion_;
    // With maxVersion 10, packs 3, 7, 9 and `version` 5, i drops to 9 and removes it, goes from 8
    // to 7 and removes that, then from 6 to 3, which ends the loop with pack 3 left. maxVersion_
    // itself is not changed.
    while (i > version && !packs_.empty()) {
        const int64_t last = packs_.back().version;
        if (last > i) return;
        if (last == i) {
            packs_.pop_back();
            --i;
        } else {
            i = last;
        }
    }
}

void PackVersionFile::AddDiffPack(const DiffPackInfo& diff) {
    // Packs of other types leave the content version alone. Patches must be added in ascending
    // order, as GetDiffPacks delivers them, because the pack goes to the end of the list and its
    // version becomes the maximum.
    if (diff.type != DiffPackInfo::kContentPatch) return;
    cfgVersion_ = diff.pack.cfgVersion;
    mapVersion_ = diff.pack.mapVersion;
    maxVersion_ = diff.pack.version;
    packs_.push_back(diff.pack);
}

}  // namespace gx
