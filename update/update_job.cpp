#include "update/update_job.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/platform/file_utils.h"
#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "resource/transfer_limits.h"
#include "update/zpack/zpack.h"

namespace gx {
namespace update {

namespace {

constexpr size_t kLogPostThreshold = 256;
constexpr int kLogConnectTimeoutMs = 3000;
constexpr int kLogTimeoutMs = 10000;

// Each merged entry's stored bytes become one progress record (total 0 marks merge progress).
void reportMergedEntry(const char*, unsigned int storedBytes, void* service) {
    static_cast<ResService*>(service)->NotifyUpdateProgressInfo(static_cast<long>(storedBytes), 0);
}

// The merge copies stored bytes as they are, so an entry that does not unpack would be merged,
// recorded and only fail when the game reads it. Every live entry of a downloaded patch is
// unpacked once before the merge; `bad` names the first that does not.
bool everyEntryUnpacks(zp::IPackage& source, std::string& bad) {
    char name[zp::kMaxNameBytes + 1];
    const unsigned int count = source.getFileCount();
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int originSize = 0, storedBytes = 0, flags = 0;
        if (!source.getFileInfo(i, name, sizeof name, &originSize, &storedBytes, &flags)) {
            bad = "entry " + std::to_string(i);
            return false;
        }
        if (flags & zp::kFileDeleted) continue;
        unsigned long size = 0;
        unsigned char* bytes = source.readFile(name, &size);
        std::free(bytes);
        if (!bytes || size != originSize) {
            bad = name[0] ? name : "entry " + std::to_string(i);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string formatPath(const char* format, ...) {
    char buffer[kPathBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

bool isSafeSubDir(const char* subDir) {
    if (!subDir) return true;
    // Components end at either slash kind: the file system takes "/", the path helpers take both.
    const char* start = subDir;
    for (const char* p = subDir;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - start == 2 && start[0] == '.' && start[1] == '.') return false;
            if (*p == '\0') return true;
            start = p + 1;
        }
    }
}

std::string writablePath() { return FileUtils::getInstance()->getWritablePath(); }

DiskState inspectLocalFile(const std::string& path, uint32_t size, const char* md5) {
    DiskState state;
    unsigned int existing = 0;
    if (!PathTool::GetFileSize(path, existing)) existing = 0;
    if (size != 0 && existing >= size) {
        if (md5[0] == '\0' || PathTool::GetFileMd5(path) == md5) {
            state.useAsIs = true;
            state.existing = existing;
            return state;
        }
        PathTool::DeleteFileInDisk(path);
        existing = 0;
    }
    if (size != 0 && existing < size && existing != 0) {
        PathTool::DeleteFileInDisk(path);
        existing = 0;
    }
    state.existing = existing;
    return state;
}

void TransferStats::begin(unsigned int existing, float now) {
    existingBytes = static_cast<float>(existing);
    downloadedBytes = existingBytes;
    sampleStart = now;
    sampleBytes = 0;
}

bool TransferStats::add(int amount, int total, float now, float& fraction) {
    if (total == 0) return false;
    downloadedBytes += static_cast<float>(amount);
    sampleBytes += static_cast<float>(amount);
    float elapsed = now - sampleStart;
    if (elapsed > 1.0f) {
        speed = sampleBytes / 1024.0f / elapsed;
        sampleBytes = 0;
        sampleStart = now;
    }
    // A server may send more than it announced: the fraction stays within [0, 1].
    fraction = clampFraction(static_cast<double>(downloadedBytes) / (static_cast<double>(total) + existingBytes));
    return true;
}

float mergeFraction(float mergedBytes, uint32_t size) {
    return size ? clampFraction(static_cast<double>(mergedBytes) / size) : 0.0f;
}

float engineTime() {
    return Director::exists() ? static_cast<float>(Director::getInstance()->getEngTime()) : 0.0f;
}

bool mergePatchFile(ResService* service, const std::string& path, const char* where) {
    zp::IPackage* source = zp::open(path.c_str(), 0);
    if (!source) {
        GXLOGE("open pak fail %s", path.c_str());
        // A file that is not a pack is of no use: the next attempt downloads it again.
        PathTool::DeleteFileInDisk(path);
        return false;
    }
    std::string bad;
    if (!everyEntryUnpacks(*source, bad)) {
        GXLOGE("patch fail %s: %s does not unpack", path.c_str(), bad.c_str());
        service->setWriteError(true, path + where);
        zp::close(source);
        PathTool::DeleteFileInDisk(path);
        return false;
    }
    zp::IPackage* target = service->GetOrCreatePatchPak(kMainPackName);
    bool ok = target && target->patch(source, reportMergedEntry, service, false);
    if (!ok) {
        service->setWriteError(true, path + where);
        GXLOGE("patch fail %s", path.c_str());
    }
    zp::close(source);
    PathTool::DeleteFileInDisk(path);
    return ok;
}

void submitLog(const char* url, std::map<std::string, std::string>& fields) {
    auto log = fields.find("log");
    if (log == fields.end()) log = fields.emplace("log", std::string()).first;
    if (log->second.size() <= kLogPostThreshold || !url) return;
    ResService::getInstance()->postHttpTask(url, fields, nullptr, kLogConnectTimeoutMs, kLogTimeoutMs);
}

DiffPackInfo makeJob(int type, int level, unsigned int size, const std::string& subDir, const std::string& md5) {
    DiffPackInfo job;
    job.type = type;
    job.level = level;
    job.pack.size = size;
    copyPackText(job.pack.subDir, subDir.c_str());
    copyPackText(job.pack.md5, md5.c_str());
    return job;
}

}  // namespace update
}  // namespace gx
