// Fuzz target for the restore on open: a pack file whose header is marked as updating and its
// backup file, both from the input. The pack is opened writable (restoring and rewriting the
// header), read through, changed and closed (flushing), then opened again and read.
//
// Input layout: bytes 0-1 = the length P of the pack part (little-endian), then P bytes of pack
// (byte 56 is set to 1, the updating flag), the rest = the backup file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/log.h"
#include "update/zpack/zpack.h"

#include "pack_fuzz_support.h"

namespace {

std::string g_dir;

using packfuzz::writeFile;

void readEverything(zp::IPackage* pack) {
    char name[zp::kMaxNameBytes + 1];
    for (unsigned int i = 0; i < pack->getFileCount(); ++i) {
        if (!pack->getFileInfo(i, name, sizeof(name))) continue;
        unsigned long size = 0;
        std::free(pack->readFile(name, &size, false));
    }
}

struct Setup {
    Setup() : capture(true) {
        g_dir = packfuzz::quietScratchDir("/tmp/pack_restore_fuzz_XXXXXX");
    }
    gx::LogCapture capture;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup();
    setup->capture.clear();
    if (size < 2) return 0;
    size_t packBytes = data[0] | (size_t(data[1]) << 8);
    data += 2;
    size -= 2;
    if (packBytes > size) packBytes = size;
    std::string pack = std::string(reinterpret_cast<const char*>(data), packBytes);
    if (pack.size() > 56) pack[56] = 1;
    const std::string path = g_dir + "game.data";
    writeFile(path, reinterpret_cast<const uint8_t*>(pack.data()), pack.size());
    writeFile(path + ".bak", data + packBytes, size - packBytes);

    if (zp::IPackage* opened = zp::open(path.c_str(), zp::kOpenReadOnly)) {
        readEverything(opened);
        zp::close(opened);
    }
    if (zp::IPackage* opened = zp::open(path.c_str(), 0)) {
        readEverything(opened);
        static const unsigned char kAdded[] = "added after the restore";
        opened->addPackData("fuzz/added.txt", zp::stringHash("fuzz/added.txt"), kAdded, sizeof(kAdded), 0,
                            sizeof(kAdded), 1, false);
        if (opened->getFileCount() > 0) {
            char name[zp::kMaxNameBytes + 1];
            if (opened->getFileInfo(0u, name, sizeof(name))) opened->removeFile(name);
        }
        zp::close(opened);
        zp::IPackage* again = zp::open(path.c_str(), 0);
        if (!again) std::abort();   // a pack this library wrote must open
        readEverything(again);
        zp::close(again);
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > (1 << 24)) std::abort();   // writes stayed near the data
    unlink((path + ".bak").c_str());
    return 0;
}
