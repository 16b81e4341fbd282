// gamecore-tool pack diff: a patch pack of what changed between two content directories.
//
//   gamecore-tool pack diff [--compress] [--stamp N] OLD_DIR NEW_DIR OUT.data
//
// Every file of NEW_DIR that OLD_DIR does not have, or has with other bytes, goes into OUT.data
// under its name relative to NEW_DIR. A patch is merged by replacing entries, so it cannot remove
// anything: files only in OLD_DIR are listed as a note and stay in the game's packs. Empty files
// cannot be stored in a pack and are skipped with a note.
//
// The pack is built beside OUT.data and renamed over it at the end, so a failed run leaves no
// half-written patch. Exit codes as the other pack sub-commands: 0 done, 1 a file could not be
// read or written, 2 the command line is wrong.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool_io.h"
#include "update/zpack/zpack.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageLine = "usage: gamecore-tool pack diff [--compress] [--stamp N] OLD_DIR NEW_DIR OUT.data\n";

// Every regular file under `dir`, as names relative to it with forward slashes, sorted.
void collectFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& names) {
    DIR* handle = opendir(dir.c_str());
    if (!handle) return;
    std::vector<std::string> children;
    while (dirent* entry = readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            children.push_back(entry->d_name);
        }
    }
    closedir(handle);
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        const std::string path = dir + "/" + child;
        const std::string name = prefix.empty() ? child : prefix + "/" + child;
        if (tool::isDirectory(path)) {
            collectFiles(path, name, names);
        } else if (tool::isRegularFile(path)) {
            names.push_back(name);
        }
    }
}

// Whether `name` has the same bytes in both directories (false when OLD_DIR lacks it).
bool unchanged(const std::string& oldDir, const std::string& newDir, const std::string& name, bool& readable) {
    readable = true;
    if (!tool::isRegularFile(oldDir + "/" + name)) return false;
    std::vector<unsigned char> before, after;
    std::string error;
    if (!tool::readWholeFile(oldDir + "/" + name, before, error) || !tool::readWholeFile(newDir + "/" + name, after, error)) {
        std::fprintf(stderr, "gamecore-tool pack diff: %s\n", error.c_str());
        readable = false;
        return false;
    }
    return before == after;
}

struct DiffCounts {
    unsigned int changed = 0;
    unsigned int same = 0;
    unsigned int removed = 0;
};

bool addChanged(zp::IPackage* pack, const std::string& oldDir, const std::string& newDir, bool compress,
                unsigned int stamp, DiffCounts& counts) {
    std::vector<std::string> names;
    collectFiles(newDir, "", names);
    for (const std::string& name : names) {
        bool readable = true;
        if (unchanged(oldDir, newDir, name, readable)) {
            ++counts.same;
            continue;
        }
        if (!readable) return false;
        const std::string path = newDir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || st.st_size > 0xFFFFFFFFll) {
            std::fprintf(stderr, "gamecore-tool pack diff: cannot add %s\n", path.c_str());
            return false;
        }
        if (st.st_size == 0) {
            std::fprintf(stderr, "gamecore-tool pack diff: skipped %s: empty files cannot be stored\n", name.c_str());
            continue;
        }
        if (name.size() > zp::kMaxNameBytes) {
            std::fprintf(stderr, "gamecore-tool pack diff: cannot add %s: the name is longer than %u bytes\n",
                         name.c_str(), zp::kMaxNameBytes);
            return false;
        }
        if (!pack->addFile(name.c_str(), path.c_str(), static_cast<unsigned int>(st.st_size),
                           compress ? zp::kFileCompressed : 0, nullptr, nullptr, 0, stamp)) {
            std::fprintf(stderr, "gamecore-tool pack diff: cannot add %s\n", path.c_str());
            return false;
        }
        ++counts.changed;
    }
    return true;
}

void noteRemoved(const std::string& oldDir, const std::string& newDir, DiffCounts& counts) {
    std::vector<std::string> names;
    collectFiles(oldDir, "", names);
    for (const std::string& name : names) {
        if (tool::isRegularFile(newDir + "/" + name)) continue;
        std::fprintf(stderr, "gamecore-tool pack diff: note: %s is gone from %s; a patch cannot remove it\n",
                     name.c_str(), newDir.c_str());
        ++counts.removed;
    }
}

}  // namespace

// The arguments after "pack diff": OLD_DIR, NEW_DIR, OUT.data, with the options already read.
int runPackDiff(const std::vector<std::string>& positional, bool compress, unsigned int stamp) {
    if (positional.size() != 3) {
        std::fprintf(stderr, "gamecore-tool pack: diff needs OLD_DIR, NEW_DIR and OUT.data\n%s", kUsageLine);
        return kUsage;
    }
    const std::string& oldDir = positional[0];
    const std::string& newDir = positional[1];
    const std::string& out = positional[2];
    for (const std::string* dir : {&oldDir, &newDir}) {
        if (!tool::isDirectory(*dir)) {
            std::fprintf(stderr, "gamecore-tool pack diff: %s: not a directory\n", dir->c_str());
            return kFailed;
        }
    }
    const std::string temp = out + ".tmp";
    zp::IPackage* pack = zp::create(temp.c_str());
    if (!pack) {
        std::fprintf(stderr, "gamecore-tool pack diff: cannot create %s: %s\n", temp.c_str(), std::strerror(errno));
        return kFailed;
    }
    DiffCounts counts;
    bool ok = addChanged(pack, oldDir, newDir, compress, stamp, counts);
    zp::close(pack);
    if (ok && std::rename(temp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "gamecore-tool pack diff: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        std::remove(temp.c_str());
        return kFailed;
    }
    noteRemoved(oldDir, newDir, counts);
    std::printf("%s: %u files added or changed (%u unchanged, %u only in %s)\n", out.c_str(), counts.changed, counts.same,
                counts.removed, oldDir.c_str());
    return kOk;
}
