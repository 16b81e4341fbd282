// Fuzz target for merging a hostile patch: the input is a patch file, merged into a small pack
// that already holds files. A merge is all or nothing: when patch() fails, the target must read
// exactly as before, both at once and after it is closed and opened again; when it succeeds, the
// target must open again and every file of the patch must be readable as the patch has it.
//
// Input layout: byte 0 bit 0 = merge newer-only; the rest = the patch file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "update/zpack/zpack.h"

#include "pack_fuzz_support.h"

namespace {

std::string g_dir;

using packfuzz::writeFile;

using Contents = std::map<std::string, std::string>;

std::string read(zp::IPackage* pack, const std::string& name) {
    unsigned long size = 0;
    unsigned char* bytes = pack->readFile(name.c_str(), &size, false);
    std::string content = bytes ? std::string(reinterpret_cast<char*>(bytes), size) : "<unreadable>";
    std::free(bytes);
    return content;
}

Contents contents(zp::IPackage* pack) {
    Contents files;
    char name[zp::kMaxNameBytes + 1];
    for (unsigned int i = 0; i < pack->getFileCount(); ++i) {
        unsigned int flags = 0;
        if (!pack->getFileInfo(i, name, sizeof(name), nullptr, nullptr, &flags) || (flags & zp::kFileDeleted)) continue;
        files[name] = read(pack, name);
    }
    return files;
}

void put(zp::IPackage* pack, const std::string& name, const std::string& content, unsigned int stamp) {
    if (!pack->addPackData(name.c_str(), zp::stringHash(name.c_str()), reinterpret_cast<const unsigned char*>(content.data()),
                           static_cast<unsigned int>(content.size()), 0, static_cast<unsigned int>(content.size()),
                           stamp, false)) {
        std::abort();
    }
}

// The target: three files flushed, one of them then replaced and one added without a flush, so
// that the merge starts from a changed pack.
zp::IPackage* makeTarget(const std::string& path) {
    zp::IPackage* pack = zp::create(path.c_str());
    if (!pack) std::abort();
    put(pack, "scripts/main.lua", "print('main')", 5);
    put(pack, "ui/main.xml", std::string(3000, 'u'), 5);
    put(pack, "a", "first a", 5);
    pack->flush();
    put(pack, "ui/main.xml", "<ui/>", 6);
    put(pack, "b", "unflushed b", 6);
    return pack;
}

struct Setup {
    Setup() {
        g_dir = packfuzz::quietScratchDir("/tmp/pack_merge_fuzz_XXXXXX");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup();
    (void)setup;
    if (size < 1) return 0;
    const bool newerOnly = (data[0] & 1) != 0;
    const std::string patchPath = g_dir + "patch.data", targetPath = g_dir + "game.data";
    writeFile(patchPath, data + 1, size - 1);
    zp::IPackage* patch = zp::open(patchPath.c_str(), zp::kOpenReadOnly);
    if (!patch) return 0;
    const Contents patchFiles = contents(patch);

    zp::IPackage* target = makeTarget(targetPath);
    const Contents before = contents(target);
    const bool merged = target->patch(patch, nullptr, nullptr, newerOnly);
    const Contents after = contents(target);
    if (!merged && after != before) std::abort();   // a failed merge left something behind
    if (merged && !newerOnly) {
        // Looked up as readers do, by the name's hash: names that differ only in case or slash
        // kind are one file.
        for (const auto& [name, content] : patchFiles) {
            if (content != "<unreadable>" && read(target, name) != content) std::abort();
        }
    }
    zp::close(target);
    zp::IPackage* again = zp::open(targetPath.c_str(), 0);
    if (!again) std::abort();   // a pack this library wrote must open
    if (contents(again) != after) std::abort();
    zp::close(again);
    zp::close(patch);
    unlink((targetPath + ".bak").c_str());
    return 0;
}
