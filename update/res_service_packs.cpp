// The resource service's content packs: the patch pack in the writable directory, the assets pack
// copied from the app's assets into memory, and the search order over them and the file system.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/java_bridge.h"
#include "resource/res_service.h"
#include "update/zpack/zpack.h"

namespace gx {
namespace {

constexpr unsigned int kPatchPakBlockSize = 262144;

void closePack(zp::IPackage* pack) { zp::close(pack); }

// The pack library's lines go to the engine log; installed before main in every program that uses
// the service's packs (and with them the update flow).
void logPackLine(zp::LogLevel level, const char* line) {
    logWrite(level == zp::LogLevel::Error ? LogLevel::Error : LogLevel::Warn, kDefaultLogTag, line);
}
const bool kPackLogForwarded = (zp::setLogSink(logPackLine), true);

unsigned char* readFromPack(zp::IPackage* pack, const char* name, unsigned long* size, bool addTerminator) {
    if (!pack) return nullptr;
    return pack->readFile(name, size, addTerminator);
}

unsigned char* copyOut(const Data& data, unsigned long* size, bool addTerminator) {
    size_t total = data.size() + (addTerminator ? 1 : 0);
    auto* out = static_cast<unsigned char*>(std::malloc(total > 0 ? total : 1));
    if (!out) return nullptr;
    if (!data.empty()) std::memcpy(out, data.data(), data.size());
    if (addTerminator) out[data.size()] = 0;
    if (size) *size = data.size();
    return out;
}

// A relative name whose parts never leave the directory it is put under: no "..", not absolute,
// no empty name. Backslashes count as separators too, as they do in pack names.
bool staysInside(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
    const char* part = name;
    for (const char* c = name;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*c == '\0') return true;
            part = c + 1;
        }
    }
}

bool pathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Where extracted files go: the expansion-file directory the Java shell reported, else (iOS, the
// desktop host) the writable directory.
std::string extractionDirectory() {
    std::string dir = JavaBridge::getExternalAssetPath();
    if (dir.empty()) return FileUtils::getInstance()->getWritablePath();
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

bool ResService::OpenAssetsPak(const char* name) {
    std::lock_guard<std::mutex> lock(pakMutex_);
    if (assetsPak_.pak.load(std::memory_order_acquire)) return true;
    FileUtils* files = FileUtils::getInstance();
    std::string dir = files->getDefaultResourceRootPath();
    GXLOG("Default assets dir: %s", dir.c_str());
    std::string path = dir + (name ? name : "");
    Data bytes;
    if (!name || !files->getDataFromFileSystem(path, bytes)) {
        GXLOG("read assets failed");
        return false;
    }
    zp::IPackage* pack = nullptr;
    if (bytes.size() <= UINT32_MAX) pack = zp::openStream(bytes.data(), static_cast<unsigned int>(bytes.size()), 0);
    if (!pack) {
        GXLOGE("assets pack %s is not a valid pack", path.c_str());
        return false;
    }
    GXLOG("read assets _assets_pak: %s", path.c_str());
    assetsPak_.close = &closePack;
    assetsPak_.pak.store(pack, std::memory_order_release);
    return true;
}

bool ResService::OpenPatchPak(const char* name, bool createWhenMissing) {
    GXLOG("OpenPatchDB");
    return GetOrOpenPatchPak(name, createWhenMissing) != nullptr;
}

zp::IPackage* ResService::GetOrCreatePatchPak(const char* name) { return GetOrOpenPatchPak(name, true); }

zp::IPackage* ResService::GetOrOpenPatchPak(const char* name, bool createWhenMissing) {
    std::lock_guard<std::mutex> lock(pakMutex_);
    if (zp::IPackage* open = patchPak_.pak.load(std::memory_order_acquire)) return open;
    if (!name) return nullptr;
    std::string path = FileUtils::getInstance()->getWritablePath() + name;
    zp::IPackage* pack = zp::open(path.c_str(), 0);
    if (!pack && createWhenMissing) pack = zp::create(path.c_str(), kPatchPakBlockSize, 0);
    if (!pack) return nullptr;
    patchPak_.close = &closePack;
    patchPak_.pak.store(pack, std::memory_order_release);
    return pack;
}

bool ResService::IsPatchPakOpen() const { return patchPak_.pak.load(std::memory_order_acquire) != nullptr; }

unsigned char* ResService::getFileDataFromPatch(const char* name, unsigned long* size, bool) {
    if (!name) return nullptr;
    if (unsigned char* bytes = readFromPack(patchPak_.pak.load(std::memory_order_acquire), name, size, false)) {
        return bytes;
    }
    return readFromPack(assetsPak_.pak.load(std::memory_order_acquire), name, size, false);
}

unsigned char* ResService::getFileDataFromFileSytem(const char* name, unsigned long* size, bool addTerminator) {
    if (!name) return nullptr;
    zp::IPackage* packs[] = {patchPak_.pak.load(std::memory_order_acquire),
                             assetsPak_.pak.load(std::memory_order_acquire)};
    for (zp::IPackage* pack : packs) {
        if (unsigned char* bytes = readFromPack(pack, name, size, addTerminator)) return bytes;
    }
    Data data;
    if (!FileUtils::getInstance()->getDataFromFileSystem(name, data)) return nullptr;
    return copyOut(data, size, addTerminator);
}

bool ResService::isFileExistInData(const char* name) {
    if (!name) return false;
    zp::IPackage* patch = patchPak_.pak.load(std::memory_order_acquire);
    zp::IPackage* assets = assetsPak_.pak.load(std::memory_order_acquire);
    return (patch && patch->hasFile(name)) || (assets && assets->hasFile(name));
}

// A file from the packs as a real file (the audio player needs one). Written once: a file that is
// already there is kept. Names that would lead outside the target directory are refused.
bool ResService::readFromPatchWriteToDisk(const char* name) {
    if (!staysInside(name)) {
        GXLOGE("readFromPatchWriteToDisk: refused %s: not a name inside the target directory", name ? name : "(null)");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(pakMutex_);
        if (extractedToDisk_.count(name)) return true;
    }
    unsigned long size = 0;
    unsigned char* bytes = getFileDataFromPatch(name, &size, false);
    if (!bytes) return false;
    Data data(bytes, bytes + size);
    std::free(bytes);

    FileUtils* files = FileUtils::getInstance();
    std::string target = extractionDirectory() + name;
    std::string dir = target.substr(0, target.find_last_of('/'));
    bool ok = pathExists(target) || (files->createDirectory(dir) && files->writeDataToFile(data, target));
    if (!ok) {
        GXLOGE("readFromPatchWriteToDisk: cannot write %s", target.c_str());
        return false;
    }
    GXLOG("readFromPatchWriteToDisk: %s", target.c_str());
    std::lock_guard<std::mutex> lock(pakMutex_);
    extractedToDisk_[name] = target;
    return true;
}

}  // namespace gx
