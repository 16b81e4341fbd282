// Fuzz target for pack images from outside (the assets pack, downloaded patches): the bytes are
// opened as an in-memory pack in each open mode, and every entry is listed, looked up and read,
// unpacked and packed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/base/log.h"
#include "update/zpack/zpack.h"

namespace {

void readEverything(zp::IPackage* pack) {
    char name[zp::kMaxNameBytes + 1];
    for (unsigned int i = 0; i < pack->getFileCount(); ++i) {
        unsigned int origin = 0, stored = 0, flags = 0, stamp = 0;
        unsigned long long digest = 0;
        if (!pack->getFileInfo(i, name, sizeof(name), &origin, &stored, &flags, nullptr, &digest, &stamp)) continue;
        pack->hasFile(name);
        unsigned long size = 0;
        std::free(pack->readFile(name, &size, (i & 1) != 0));
        unsigned long long hash = 0;
        std::free(pack->readPackData(name, &hash, &origin, &flags, &stored));
        pack->getFileInfo(name, nullptr, 0, &origin);
    }
}

struct QuietLog {
    QuietLog() : capture(true) {
        zp::setLogSink([](zp::LogLevel, const char*) {});
    }
    gx::LogCapture capture;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietLog* quiet = new QuietLog();
    quiet->capture.clear();
    for (unsigned int flags : {0u, zp::kOpenReadOnly, zp::kOpenNoNames}) {
        zp::IPackage* pack = zp::openStream(data, static_cast<unsigned int>(size), flags);
        if (!pack) continue;
        readEverything(pack);
        zp::close(pack);
    }
    return 0;
}
