// gamecore-tool version: publishes numbered content patches. For a list of patch packs it writes
// the update server's JSON description (what the game's version check reads), optionally a
// "Version.xml" that lists them (what an app ships that already contains them), and optionally
// lays the packs out the way the update server serves them.
//
//   gamecore-tool version [options] VERSION=PATCH[,key=value...] ...
//
// Each patch's MD5 and size are taken from its file. Every value of the JSON description is
// written as a string, as the game's reader wants. Exit codes: 0 done, 1 a file could not be read
// or written, 2 the command line is wrong.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "foundation/path_tool.h"
#include "tools/tool_io.h"
#include "update/update_signature.h"

using namespace gx;

namespace {

// Turns a command line into published patch files through one shared Options value.
// runVersionCommand has parseOptions fill it, then describePatches sorts the patches and completes
// each from its file, and after that the writers only read it. Output goes in a fixed order:
// staged copies, JSON, its signature, then XML. The first failure ends the run and leaves outputs
// already written in place. Parsing hands back a problem text that usage prints with the help,
// giving exit code 2, while later failures give 1.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: gamecore-tool version [options] VERSION=PATCH[,key=value...] ...\n"
    "  Describes numbered patches (pack files) for the update server; MD5 and size come from the files.\n"
    "  --json FILE          write the remote JSON description here\n"
    "  --xml FILE           write a Version.xml listing the patches (what an app that ships them carries)\n"
    "  --stage DIR          copy each patch to DIR/update/SUBDIR/patch.data, where the server serves it\n"
    "  --subdir PATTERN     server directory of each patch, %d standing for its version (default \"%d\")\n"
    "  --app-version N      version code of the newest app package (JSON gameVersion, XML versionCode)\n"
    "  --app-name TEXT      version name written to the XML (default \"0\")\n"
    "  --app-size N         size of the newest app package      --app-url URL   where it is fetched\n"
    "  --app-code TEXT      the gameVersion \"code\" text        --local         JSON \"local\": 1\n"
    "  --timestamp N        stamp of the XML (default -1; apps with different stamps are different packages)\n"
    "  --sign KEY           sign the JSON description with the private key KEY (gamecore-tool keygen): the\n"
    "                       Ed25519 signature goes to the JSON file's name + \".sig\", where the game fetches it\n"
    "  keys per patch: subdir=NAME, cfg=N (its configuration version), map=N (its map version), skip=N\n";

// Filled in two stages: parsePatch sets what the command line gives, and describePatches adds md5,
// size and a subDir that is still empty. The writers need both stages done.
struct Patch {
    int version = 0;
    std::string file;
    std::string subDir;
    int cfgVersion = 0;
    int mapVersion = 0;
    int skip = 0;
    std::string md5;
    unsigned long size = 0;
};

// An empty json, xml or stage means that output is not wanted, and an empty signKey means no
// signature. The numbers are long because parseInt writes a long, but it keeps them within 32
// bits.
struct Options {
    std::string json, xml, stage, signKey;
    std::string subDirPattern = "%d";
    long appVersion = 0, appSize = 0;
    std::string appName = "0", appUrl, appCode;
    bool local = false;
    long timestamp = -1;
    std::vector<Patch> patches;
};

int usage(const std::string& problem) {
    std::fprintf(stderr, "gamecore-tool version: %s\n%s", problem.c_str(), kUsageText);
    return kUsage;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "gamecore-tool version: %s\n", message.c_str());
    return kFailed;
}

// Accepts a decimal number only if it fills the whole text, so "12x" fails because strtol stops at
// the x. The range check matters where long has 64 bits: callers cast the result to int and rely
// on it fitting. Negative numbers pass, so a caller that needs a lower bound tests it itself. out
// may be changed even when the result is false.
bool parseInt(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && out >= -2147483647l - 1 && out <= 2147483647l;
}

// A server directory is also the name of the game's local download file, which refuses "..";
// it is part of a URL too, so it is kept to plain characters.
bool validSubDir(const std::string& subDir) {
    if (subDir.empty() || subDir.size() > 63 || subDir[0] == '/') return false;
    for (char c : subDir) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("._-/", c)) return false;
    }
    // The added slashes make ".." match only as a whole path component: "../x" becomes "/../x/"
    // and is refused, while "a..b" passes.
    return ("/" + subDir + "/").find("/../") == std::string::npos;
}

// Replaces each %d by the version and copies everything else, including a lone %, so "v%d" with
// version 3 gives "v3". The pattern comes from the command line, so it is expanded by hand rather
// than used as a printf format.
std::string expandPattern(const std::string& pattern, int version) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            out += std::to_string(version);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// "3=patch3.data,subdir=v3,cfg=2" -> one patch (subDir filled in later when not given).
bool parsePatch(const std::string& arg, Patch& patch, std::string& problem) {
    size_t equals = arg.find('=');
    long version = 0;
    // Versions start at 1, which keeps 0 free for the "no patch" state that writeXml records.
    if (equals == std::string::npos || !parseInt(arg.substr(0, equals), version) || version < 1) {
        problem = "'" + arg + "' is not VERSION=PATCH with a version of 1 or more";
        return false;
    }
    patch.version = static_cast<int>(version);
    std::vector<std::string> parts = PathTool::StringSplit(arg.substr(equals + 1), ",");
    if (parts.empty() || parts[0].empty()) {
        problem = "'" + arg + "' names no patch file";
        return false;
    }
    patch.file = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        size_t at = parts[i].find('=');
        // Without an '=' the position is npos, so substr takes the whole part as the key and the
        // value stays empty. An empty value fails both branches below and is reported as a bad
        // option.
        std::string key = parts[i].substr(0, at);
        std::string value = at == std::string::npos ? std::string() : parts[i].substr(at + 1);
        long number = 0;
        if (key == "subdir" && !value.empty()) {
            patch.subDir = value;
        } else if ((key == "cfg" || key == "map" || key == "skip") && parseInt(value, number)) {
            (key == "cfg" ? patch.cfgVersion : key == "map" ? patch.mapVersion : patch.skip) = static_cast<int>(number);
        } else {
            problem = "bad patch option '" + parts[i] + "' (subdir=NAME, cfg=N, map=N, skip=N)";
            return false;
        }
    }
    return true;
}

bool parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--local") {
            options.local = true;
            continue;
        }
        // Any argument longer than "--" that starts with it is an option; the rest, a bare "--"
        // included, goes to parsePatch. --local was handled above because it is the one option
        // without a value.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            if (i + 1 >= argc) {
                problem = arg + " needs a value";
                return false;
            }
            // The next argument is consumed whatever it looks like, which is what lets
            // "--timestamp -1" work.
            std::string value = argv[++i];
            bool ok = true;
            if (arg == "--json") options.json = value;
            else if (arg == "--xml") options.xml = value;
            else if (arg == "--stage") options.stage = value;
            else if (arg == "--sign") options.signKey = value;
            else if (arg == "--subdir") options.subDirPattern = value;
            else if (arg == "--app-name") options.appName = value;
            else if (arg == "--app-url") options.appUrl = value;
            else if (arg == "--app-code") options.appCode = value;
            else if (arg == "--app-version") ok = parseInt(value, options.appVersion);
            else if (arg == "--app-size") ok = parseInt(value, options.appSize);
            else if (arg == "--timestamp") ok = parseInt(value, options.timestamp);
            else {
                problem = "unknown option '" + arg + "'";
                return false;
            }
            if (!ok) {
                problem = arg + " needs a number";
                return false;
            }
            continue;
        }
        Patch patch;
        if (!parsePatch(arg, patch, problem)) return false;
        options.patches.push_back(patch);
    }
    // These checks wait until all arguments are read, since options may come in any order.
    if (!options.signKey.empty() && options.json.empty()) {
        problem = "--sign signs the JSON description: give --json too";
        return false;
    }
    if (options.json.empty() && options.xml.empty() && options.stage.empty()) {
        problem = "nothing to write: give --json, --xml or --stage";
        return false;
    }
    // An app that ships no patches still ships its Version.xml (its app version and stamp).
    if (options.patches.empty() && (!options.json.empty() || !options.stage.empty())) {
        problem = "no patches";
        return false;
    }
    return true;
}

// Fills subDir, MD5 and size; sorts by version and refuses duplicates.
bool describePatches(Options& options) {
    // The order is relied on later: equal versions become neighbours, so the loop finds duplicates
    // by looking one entry back, and patches.back() is the highest version for writeXml and the
    // closing summary.
    std::sort(options.patches.begin(), options.patches.end(),
              [](const Patch& a, const Patch& b) { return a.version < b.version; });
    for (size_t i = 0; i < options.patches.size(); ++i) {
        Patch& patch = options.patches[i];
        if (i > 0 && options.patches[i - 1].version == patch.version) {
            std::fprintf(stderr, "gamecore-tool version: version %d is given twice\n", patch.version);
            return false;
        }
        // A subdir given with the patch wins over the pattern. Either way the result passes
        // through validSubDir, because stagePatches builds a path from it.
        if (patch.subDir.empty()) patch.subDir = expandPattern(options.subDirPattern, patch.version);
        if (!validSubDir(patch.subDir)) {
            std::fprintf(stderr, "gamecore-tool version: '%s' is not a server directory (letters, digits, . _ - /, no ..)\n",
                         patch.subDir.c_str());
            return false;
        }
        struct stat st;
        if (stat(patch.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xFFFFFFFFll) {
            std::fprintf(stderr, "gamecore-tool version: %s: %s\n", patch.file.c_str(),
                         st.st_size > 0xFFFFFFFFll ? "larger than 4 GiB" : "not a readable file");
            return false;
        }
        // The size is at most 0xFFFFFFFF here, so the cast to unsigned int in writeXml loses
        // nothing.
        patch.size = static_cast<unsigned long>(st.st_size);
        patch.md5 = PathTool::GetFileMd5(patch.file);
    }
    return true;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // fall into the control character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Holds the six characters of an escape and the terminating zero.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The signature of the exact bytes of the description; made before anything is written, so a
// wrong key leaves the published files as they were.
bool signJson(const std::string& keyFile, const std::string& json, std::string& signature) {
    std::vector<unsigned char> pem;
    std::string error;
    // The key is passed on only if it could be read, and both steps report through the same error
    // text, so one message serves either failure.
    if (!tool::readWholeFile(keyFile, pem, error) ||
        !gx::update::signMessage(std::string(pem.begin(), pem.end()), json, signature, error)) {
        std::fprintf(stderr, "gamecore-tool version: cannot sign with %s: %s\n", keyFile.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Puts the number in quotes, so 5 is written as "5".
std::string jsonNumberText(long value) { return jsonString(std::to_string(value)); }

// Builds the description as text by hand; outside text goes through jsonString so that it cannot
// break the syntax. In a patch entry the MD5 goes out as "code" and the server directory as "url".
// The local flag is written as a bare 1 or 0.
std::string describeJson(const Options& options) {
    std::string out = "{\n  \"gameVersion\": {\"version\": " + jsonNumberText(options.appVersion) +
                      ", \"size\": " + jsonNumberText(options.appSize) + ", \"code\": " + jsonString(options.appCode) +
                      ", \"url\": " + jsonString(options.appUrl) + "},\n  \"resVersion\": [";
    for (size_t i = 0; i < options.patches.size(); ++i) {
        const Patch& p = options.patches[i];
        // The comma goes before each entry except the first, so none trails after the last.
        out += std::string(i ? "," : "") + "\n    {\"version\": " + jsonNumberText(p.version) +
               ", \"size\": " + jsonNumberText(static_cast<long>(p.size)) + ", \"code\": " + jsonString(p.md5) +
               ", \"url\": " + jsonString(p.subDir) + ", \"cfgVersion\": " + jsonNumberText(p.cfgVersion) +
               ", \"mapVersion\": " + jsonNumberText(p.mapVersion) + ", \"skip\": " + jsonNumberText(p.skip) + "}";
    }
    out += "\n  ],\n  \"local\": " + std::string(options.local ? "1" : "0") + "\n}\n";
    return out;
}

bool writeXml(const Options& options) {
    const Patch none;   // an app that ships no patch is at version 0
    // Both choices are const objects, so this binds to one of them without a copy. The highest
    // version supplies the file's top-level numbers.
    const Patch& last = options.patches.empty() ? none : options.patches.back();
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    // The document owns the nodes it creates, so nothing here is deleted by hand.
    tinyxml2::XMLElement* root = document.NewElement("VersionFile");
    root->SetAttribute("maxVersion", last.version);
    root->SetAttribute("cfgVersion", last.cfgVersion);
    root->SetAttribute("mapVersion", last.mapVersion);
    root->SetAttribute("lastCombinedVersion", 0);
    root->SetAttribute("level", 0);
    root->SetAttribute("versionCode", static_cast<int>(options.appVersion));
    root->SetAttribute("appVersion", options.appName.c_str());
    root->SetAttribute("install", "");
    root->SetAttribute("timestamp", static_cast<int>(options.timestamp));
    document.InsertEndChild(root);
    tinyxml2::XMLElement* list = document.NewElement("infoList");
    root->InsertEndChild(list);
    for (const Patch& p : options.patches) {
        tinyxml2::XMLElement* info = document.NewElement("info");
        info->SetAttribute("version", p.version);
        info->SetAttribute("cfgVersion", p.cfgVersion);
        info->SetAttribute("md5", p.md5.c_str());
        info->SetAttribute("size", static_cast<unsigned int>(p.size));
        list->InsertEndChild(info);
    }
    // Passing false for compact writes the XML indented over several lines.
    if (document.SaveFile(options.xml.c_str(), false) != tinyxml2::XML_SUCCESS) {
        std::fprintf(stderr, "gamecore-tool version: cannot write %s\n", options.xml.c_str());
        return false;
    }
    return true;
}

// Creates the directory an output file goes to.
bool makeParent(const std::string& path) {
    // "out/v.json" needs "out", while "v.json" and "/v.json" need nothing created and count as
    // success.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 || tool::makeDirectories(path.substr(0, slash));
}

// Copies each patch through memory, one whole file at a time: with stage "www" and subDir "3" the
// target is www/update/3/patch.data. It stops at the first failure, and copies made before it
// stay.
bool stagePatches(const Options& options) {
    for (const Patch& p : options.patches) {
        std::string dir = options.stage + "/update/" + p.subDir;
        std::vector<unsigned char> bytes;
        std::string error;
        if (!tool::makeDirectories(dir) || !tool::readWholeFile(p.file, bytes, error) ||
            !tool::writeWholeFile(dir + "/patch.data", bytes.data(), bytes.size(), error)) {
            std::fprintf(stderr, "gamecore-tool version: cannot stage %s in %s %s\n", p.file.c_str(), dir.c_str(),
                         error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// argv[0] is "version".
int runVersionCommand(int argc, char** argv) {
    // Tested before parsing, where "--help" would count as an option lacking its value. The text
    // goes to standard output with exit code 0, since help was asked for.
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help"))) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    Options options;
    std::string problem;
    if (!parseOptions(argc, argv, options, problem)) return usage(problem);
    // Must run before any writer: until then MD5, size and default directories are empty and the
    // patches unsorted.
    if (!describePatches(options)) return kFailed;
    // The patches first: a description is published only once the files it lists are in place.
    if (!options.stage.empty() && !stagePatches(options)) return kFailed;
    if (!options.json.empty()) {
        std::string json = describeJson(options);
        std::string error, signature;
        if (!options.signKey.empty() && !signJson(options.signKey, json, signature)) return kFailed;
        if (!makeParent(options.json) ||
            !tool::writeWholeFile(options.json, reinterpret_cast<const unsigned char*>(json.data()), json.size(), error)) {
            // An empty error means makeParent failed, because writeWholeFile sets a message
            // whenever it returns false.
            return fail(error.empty() ? "cannot create the directory of " + options.json : error);
        }
        // Beside the description, after it: where the game fetches it (update_signature.h).
        const std::string signatureFile = options.json + gx::update::kSignatureSuffix;
        // The signature stays empty when no key was given, and then no signature file is written.
        if (!signature.empty() &&
            !tool::writeWholeFile(signatureFile, reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), error)) {
            return fail(error);
        }
    }
    if (!options.xml.empty() && (!makeParent(options.xml) || !writeXml(options))) return kFailed;
    // Only an XML-only run gets here without patches, and front() and back() must not be called on
    // an empty vector.
    if (options.patches.empty()) {
        std::printf("no patches\n");
    } else {
        std::printf("%zu patches, %d to %d\n", options.patches.size(), options.patches.front().version,
                    options.patches.back().version);
    }
    return kOk;
}
