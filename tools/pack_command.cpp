// gamecore-tool pack: builds, inspects and changes pack archives ("game.data" and patch packs).
//
// Exit codes: 0 done, 1 a file or pack could not be read or written (or verify found damage),
// 2 the command line is wrong.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool_io.h"
#include "update/zpack/zpack.h"

// pack diff lives in pack_diff_command.cpp.
int runPackDiff(const std::vector<std::string>& positional, bool compress, unsigned int stamp);

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: gamecore-tool pack SUBCOMMAND ...\n"
    "  create [--compress] [--stamp N] PACK DIR     pack every file under DIR (names relative to it)\n"
    "  list PACK                                    name, stored and original sizes, flags, stamp\n"
    "  add [--compress] [--stamp N] PACK FILE [NAME]   add or replace one file (NAME: its file name)\n"
    "  add [--compress] [--stamp N] PACK DIR [PREFIX]  add or replace every file under DIR\n"
    "  remove PACK NAME...                          remove files\n"
    "  extract PACK OUTDIR [NAME...]                write files (all of them by default) under OUTDIR\n"
    "  merge [--newer-only] PACK PATCH              merge PATCH into PACK (--newer-only: keep entries\n"
    "                                               whose stamp is higher than the patch's)\n"
    "  verify PACK                                  read and check every entry\n"
    "  diff [--compress] [--stamp N] OLD_DIR NEW_DIR OUT   a patch of the files NEW_DIR adds or changes\n";

// The parsed command line, in one form for all subcommands; each reads the fields it needs.
// `positional` leaves out the subcommand's name, so its first entry is the first operand.
struct Args {
    std::vector<std::string> positional;
    bool compress = false;
    bool newerOnly = false;
    unsigned int stamp = 0;
};

// Returns the exit code, so that a caller can report and leave in one statement. `fail` does the
// same for errors at run time, without the usage text.
int usage(const char* problem) {
    std::fprintf(stderr, "gamecore-tool pack: %s\n%s", problem, kUsageText);
    return kUsage;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "gamecore-tool pack: %s\n", message.c_str());
    return kFailed;
}

// Takes a plain decimal number from 0 to 4294967295. On false, `stamp` keeps its old value.
bool parseStamp(const char* text, unsigned int& stamp) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older error would
    // look like a bad number.
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    // strtoul alone accepts too much: it reads "12x" as 12, gives 0 for an empty text and wraps
    // "-1" to a huge value. Where long has 64 bits, 4294967296 raises no error and is caught only
    // by the last test.
    if (errno || !*text || *end || text[0] == '-' || value > 0xFFFFFFFFul) return false;
    stamp = static_cast<unsigned int>(value);
    return true;
}

// Options may stand anywhere after the subcommand. False with `problem` set on a bad option.
bool parseArgs(int argc, char** argv, Args& args, std::string& problem) {
    // Starts at 2 because argv[0] is the command and argv[1] the subcommand.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--compress") {
            args.compress = true;
        } else if (arg == "--newer-only") {
            args.newerOnly = true;
        } else if (arg == "--stamp") {
            // The bounds test runs first, so argv is not read past its end when --stamp comes
            // last. Stepping i here also keeps the number from being taken as a positional
            // argument.
            if (i + 1 >= argc || !parseStamp(argv[++i], args.stamp)) {
                problem = "--stamp needs a number from 0 to 4294967295";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here; it counts as a positional argument.
            problem = "unknown option '" + arg + "'";
            return false;
        } else {
            args.positional.push_back(arg);
        }
    }
    return true;
}

// Every regular file under `dir`, as names relative to it with forward slashes, sorted.
void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& names) {
    // `prefix` is the way from the top directory down to `dir`. It is empty at the top, so that
    // names do not start with a slash.
    DIR* handle = opendir(dir.c_str());
    if (!handle) return;
    std::vector<std::string> children;
    while (dirent* entry = readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) children.push_back(entry->d_name);
    }
    // Closed before the recursion below, so deep trees do not hold one open handle per level.
    closedir(handle);
    // readdir gives the file system's order; sorting makes the order repeatable. It works level by
    // level: directory "a" comes before "a.txt", so "a/x" is listed before "a.txt", although a
    // sort of the full names would put it after.
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        std::string path = dir + "/" + child;
        std::string name = prefix.empty() ? child : prefix + "/" + child;
        // Entries that are neither a directory nor a regular file, such as sockets, pass both
        // tests by and are left out.
        if (tool::isDirectory(path)) {
            listFiles(path, name, names);
        } else if (tool::isRegularFile(path)) {
            names.push_back(name);
        }
    }
}

// Returns -1 on failure, which addOne can tell apart from the 0 of an empty file.
long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Adds one file; empty files are skipped with a note (a pack cannot hold an empty file).
bool addOne(zp::IPackage* pack, const std::string& name, const std::string& path, const Args& args) {
    long size = fileSize(path);
    // addFile takes the size as an unsigned int, so a larger file has to be refused before the
    // cast cuts its size short.
    if (size < 0 || size > 0xFFFFFFFFl) {
        std::fprintf(stderr, "gamecore-tool pack: cannot add %s: %s\n", path.c_str(),
                     size < 0 ? "cannot read it" : "larger than 4 GiB");
        return false;
    }
    if (size == 0) {
        std::fprintf(stderr, "gamecore-tool pack: skipped %s: empty files cannot be stored\n", name.c_str());
        // Counts as success, so one empty file does not stop a whole directory from being added.
        return true;
    }
    if (name.size() > zp::kMaxNameBytes || name.find('\n') != std::string::npos) {
        std::fprintf(stderr, "gamecore-tool pack: cannot add %s: the name is longer than %u bytes or has a line feed\n",
                     name.c_str(), zp::kMaxNameBytes);
        return false;
    }
    unsigned int flags = args.compress ? zp::kFileCompressed : 0;
    if (!pack->addFile(name.c_str(), path.c_str(), static_cast<unsigned int>(size), flags, nullptr, nullptr, 0,
                       args.stamp)) {
        std::fprintf(stderr, "gamecore-tool pack: cannot add %s\n", path.c_str());
        return false;
    }
    return true;
}

// Joins two paths for each file: with dir "assets", prefix "ui" and the relative name
// "icons/a.png", it reads "assets/icons/a.png" and stores "ui/icons/a.png". The first failure ends
// the loop.
bool addNames(zp::IPackage* pack, const std::string& dir, const std::vector<std::string>& names,
              const std::string& prefix, const Args& args) {
    for (const std::string& relative : names) {
        std::string name = prefix.empty() ? relative : prefix + "/" + relative;
        if (!addOne(pack, name, dir + "/" + relative, args)) return false;
    }
    return true;
}

bool addDirectory(zp::IPackage* pack, const std::string& dir, const std::string& prefix, const Args& args) {
    std::vector<std::string> names;
    listFiles(dir, "", names);
    return addNames(pack, dir, names, prefix, args);
}

// Compares device and inode, so two spellings of one path or two hard links match where a
// comparison of the texts would not. False if either file cannot be examined, as when the pack
// does not exist yet.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Prints the reason itself before returning null, so callers just return kFailed. Otherwise the
// caller has to close the pack. The subcommands that change a pack pass 0 as flags, the others
// kOpenReadOnly.
zp::IPackage* openPack(const std::string& path, unsigned int flags) {
    zp::IPackage* pack = zp::open(path.c_str(), flags);
    if (!pack) {
        // The path is looked up only after opening has failed, to choose between the two messages.
        std::fprintf(stderr, "gamecore-tool pack: %s: %s\n", path.c_str(),
                     access(path.c_str(), F_OK) == 0 ? "not a valid pack" : "no such file");
    }
    return pack;
}

std::string entryName(zp::IPackage* pack, unsigned int index) {
    // One byte more than the longest name, for the terminating zero.
    char name[zp::kMaxNameBytes + 1] = "";
    pack->getFileInfo(index, name, sizeof(name));
    return name;
}

// A name of a pack used as a path under a directory: relative, without "..".
bool safeRelative(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // Looks at one path component at a time and splits at both kinds of slash. "a/../b" is
    // refused, while "a..b" passes because its single component is not exactly "..".
    size_t start = 0;
    // With <= a trailing slash leads to one last round on an empty component, which substring
    // comparison allows at the very end. After the last component, start is size + 1 and the loop
    // ends.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// ---- subcommands ----

int runCreate(const Args& args) {
    if (args.positional.size() != 2) return usage("create needs PACK and DIR");
    const std::string& packPath = args.positional[0];
    const std::string& dir = args.positional[1];
    if (!tool::isDirectory(dir)) return fail(dir + ": not a directory");
    // The files are listed first (a pack being built inside DIR is not one of them), and the pack is
    // built beside the target and renamed over it at the end, so a failed run leaves no half pack.
    std::vector<std::string> names;
    listFiles(dir, "", names);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) { return sameFile(dir + "/" + name, packPath); }),
                names.end());
    std::string temp = packPath + ".tmp";
    zp::IPackage* pack = zp::create(temp.c_str());
    if (!pack) return fail("cannot create " + temp + ": " + std::strerror(errno));
    bool ok = addNames(pack, dir, names, "", args);
    // Read while the pack is still open, for the message printed after it is closed.
    unsigned int count = pack->getFileCount();
    zp::close(pack);
    // A failed add skips the rename, so an existing pack at the target stays as it was.
    if (!ok || std::rename(temp.c_str(), packPath.c_str()) != 0) {
        std::remove(temp.c_str());
        // When adding failed, addOne has already printed the reason and only the exit code is left
        // to return.
        return ok ? fail("cannot write " + packPath + ": " + std::strerror(errno)) : kFailed;
    }
    std::printf("%s: %u files\n", packPath.c_str(), count);
    return kOk;
}

int runList(const Args& args) {
    if (args.positional.size() != 1) return usage("list needs PACK");
    zp::IPackage* pack = openPack(args.positional[0], zp::kOpenReadOnly);
    if (!pack) return kFailed;
    std::printf("%-48s %10s %10s %-5s %10s\n", "name", "stored", "original", "flags", "stamp");
    // The count includes entries marked as deleted, and they are listed too. The flags column
    // reads "z-" for a compressed live entry and "-d" for an uncompressed deleted one.
    for (unsigned int i = 0; i < pack->getFileCount(); ++i) {
        char name[zp::kMaxNameBytes + 1] = "";
        unsigned int origin = 0, stored = 0, flags = 0, stamp = 0;
        pack->getFileInfo(i, name, sizeof(name), &origin, &stored, &flags, nullptr, nullptr, &stamp);
        std::string flagText = std::string(flags & zp::kFileCompressed ? "z" : "-") + (flags & zp::kFileDeleted ? "d" : "-");
        std::printf("%-48s %10u %10u %-5s %10u\n", name, stored, origin, flagText.c_str(), stamp);
    }
    zp::close(pack);
    return kOk;
}

int runAdd(const Args& args) {
    if (args.positional.size() < 2 || args.positional.size() > 3) return usage("add needs PACK, SOURCE and maybe NAME");
    const std::string& source = args.positional[1];
    std::string name = args.positional.size() == 3 ? args.positional[2] : std::string();
    zp::IPackage* pack = openPack(args.positional[0], 0);
    if (!pack) return kFailed;
    // Stays false when the source is neither a directory nor a regular file, which gives the
    // failure exit code.
    bool ok = false;
    if (tool::isDirectory(source)) {
        // For a directory the optional third argument is a prefix for all names; left empty, the
        // names stay relative to the directory.
        ok = addDirectory(pack, source, name, args);
    } else if (tool::isRegularFile(source)) {
        // "art/a.png" gives "a.png". Without a slash find_last_of returns npos, and npos + 1 wraps
        // to 0, so the whole source becomes the name.
        if (name.empty()) name = source.substr(source.find_last_of('/') + 1);
        ok = addOne(pack, name, source, args);
    } else {
        std::fprintf(stderr, "gamecore-tool pack: %s: no such file or directory\n", source.c_str());
    }
    zp::close(pack);
    return ok ? kOk : kFailed;
}

int runRemove(const Args& args) {
    if (args.positional.size() < 2) return usage("remove needs PACK and at least one NAME");
    zp::IPackage* pack = openPack(args.positional[0], 0);
    if (!pack) return kFailed;
    bool ok = true;
    // A name that is not in the pack is reported and the loop goes on, so the others are still
    // removed although the exit code is 1.
    for (size_t i = 1; i < args.positional.size(); ++i) {
        if (!pack->removeFile(args.positional[i].c_str())) {
            std::fprintf(stderr, "gamecore-tool pack: %s is not in the pack\n", args.positional[i].c_str());
            ok = false;
        }
    }
    zp::close(pack);
    return ok ? kOk : kFailed;
}

bool extractOne(zp::IPackage* pack, const std::string& name, const std::string& outDir) {
    // The name comes from the pack and is about to become part of a path, so it is checked before
    // anything is read or written.
    if (!safeRelative(name)) {
        std::fprintf(stderr, "gamecore-tool pack: refused to extract '%s': it would leave %s\n", name.c_str(),
                     outDir.c_str());
        return false;
    }
    unsigned long size = 0;
    // The buffer passes to this function, which has to release it with std::free once the file is
    // written.
    unsigned char* bytes = pack->readFile(name.c_str(), &size, false);
    if (!bytes) {
        std::fprintf(stderr, "gamecore-tool pack: cannot read %s from the pack\n", name.c_str());
        return false;
    }
    std::string target = outDir + "/" + name;
    std::string error;
    // The parent folders have to exist before the write: "art/a.png" under "out" first makes
    // "out/art". The target always holds a slash, because one was just put after outDir.
    bool ok = tool::makeDirectories(target.substr(0, target.find_last_of('/'))) &&
              tool::writeWholeFile(target, bytes, size, error);
    std::free(bytes);
    if (!ok) std::fprintf(stderr, "gamecore-tool pack: cannot write %s %s\n", target.c_str(), error.c_str());
    return ok;
}

int runExtract(const Args& args) {
    if (args.positional.size() < 2) return usage("extract needs PACK and OUTDIR");
    zp::IPackage* pack = openPack(args.positional[0], zp::kOpenReadOnly);
    if (!pack) return kFailed;
    // The first two arguments are PACK and OUTDIR; what follows names the entries. An empty list
    // means the whole pack.
    std::vector<std::string> names(args.positional.begin() + 2, args.positional.end());
    if (names.empty()) {
        for (unsigned int i = 0; i < pack->getFileCount(); ++i) {
            unsigned int flags = 0;
            pack->getFileInfo(i, nullptr, 0, nullptr, nullptr, &flags);
            // Deleted entries still have an index, so they have to be filtered out here.
            if (!(flags & zp::kFileDeleted)) names.push_back(entryName(pack, i));
        }
    }
    bool ok = true;
    // extractOne stands to the left of && so that every name is tried even after a failure.
    for (const std::string& name : names) ok = extractOne(pack, name, args.positional[1]) && ok;
    zp::close(pack);
    return ok ? kOk : kFailed;
}

int runMerge(const Args& args) {
    if (args.positional.size() != 2) return usage("merge needs PACK and PATCH");
    // The patch is opened first, so if it cannot be read the pack is never opened for changes.
    zp::IPackage* patch = openPack(args.positional[1], zp::kOpenReadOnly);
    if (!patch) return kFailed;
    zp::IPackage* pack = openPack(args.positional[0], 0);
    bool ok = pack && pack->patch(patch, nullptr, nullptr, args.newerOnly);
    // If the pack did not open, openPack has already said why; this message is for a merge that
    // started and failed.
    if (pack && !ok) std::fprintf(stderr, "gamecore-tool pack: merging %s failed\n", args.positional[1].c_str());
    zp::close(pack);
    zp::close(patch);
    return ok ? kOk : kFailed;
}

int runVerify(const Args& args) {
    if (args.positional.size() != 1) return usage("verify needs PACK");
    zp::IPackage* pack = openPack(args.positional[0], zp::kOpenReadOnly);
    if (!pack) return kFailed;
    unsigned int live = 0, damaged = 0;
    for (unsigned int i = 0; i < pack->getFileCount(); ++i) {
        char name[zp::kMaxNameBytes + 1] = "";
        unsigned int origin = 0, stored = 0, flags = 0;
        pack->getFileInfo(i, name, sizeof(name), &origin, &stored, &flags);
        // Deleted entries are neither read nor counted, so the totals below speak of live entries
        // only.
        if (flags & zp::kFileDeleted) continue;
        ++live;
        unsigned long size = 0;
        // Reading the entry is the check itself: it has to yield data, and as many bytes as the
        // directory gives for the original size.
        unsigned char* bytes = pack->readFile(name, &size, false);
        const char* problem = nullptr;
        if (!bytes) {
            problem = stored == 0 ? "has no data" : "cannot be read or unpacked";
        } else if (size != origin) {
            problem = "has the wrong size";
        }
        // `bytes` can be null here, which std::free accepts.
        std::free(bytes);
        if (problem) {
            std::fprintf(stderr, "gamecore-tool pack: %s %s\n", name, problem);
            ++damaged;
        }
    }
    zp::close(pack);
    // With 10 entries, 2 of them deleted and 1 unreadable, this prints "1 of 8 entries are
    // damaged" and returns 1.
    if (damaged) return fail(std::to_string(damaged) + " of " + std::to_string(live) + " entries are damaged");
    std::printf("%s: %u entries ok\n", args.positional[0].c_str(), live);
    return kOk;
}

// Ties a subcommand's name to its handler, whose return value becomes the exit code. A new
// subcommand needs a row in the table below and a line in kUsageText.
struct Subcommand {
    const char* name;
    int (*run)(const Args& args);
};

// The lambda for diff adapts runPackDiff, which takes separate values and not Args. It captures
// nothing, and only for that reason converts to the plain function pointer.
const Subcommand kSubcommands[] = {
    {"create", runCreate}, {"list", runList},   {"add", runAdd},       {"remove", runRemove},
    {"extract", runExtract}, {"merge", runMerge}, {"verify", runVerify},
    {"diff", [](const Args& args) { return runPackDiff(args.positional, args.compress, args.stamp); }},
};

}  // namespace

// argv[0] is "pack".
int runPackCommand(int argc, char** argv) {
    if (argc < 2) return usage("a subcommand is needed");
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    Args args;
    std::string problem;
    for (const Subcommand& sub : kSubcommands) {
        if (std::strcmp(sub.name, argv[1]) != 0) continue;
        // Options are parsed only once the name has matched, so an unknown subcommand is reported
        // as such even when its options are wrong too.
        if (!parseArgs(argc, argv, args, problem)) return usage(problem.c_str());
        return sub.run(args);
    }
    return usage((std::string("unknown subcommand '") + argv[1] + "'").c_str());
}
