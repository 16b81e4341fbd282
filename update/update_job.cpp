#include "update/update_job.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/platform/file_utils.h"
#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "update/zpack.h"
#include "update/zpack_package.h"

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

// A merge that stopped part-way has changed the package in memory only: its data went to space
// that the tables in the file do not list, and the tables were not rewritten (or the rewrite was
// cut off, which the backup undoes). Reading the tables of the file again therefore brings the
// package back to what it was before the merge; without this, the next flush (at the latest when
// the pack is closed) would commit a half-merged patch that "Version.xml" does not record.
void revertToLastFlush(zp::IPackage& target) {
    auto* package = dynamic_cast<zp::Package*>(&target);
    if (package && package->load(true)) return;
    GXLOGE("patch pack %s: could not return to its last finished update", target.packageFilename());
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
    fraction = downloadedBytes / (static_cast<float>(total) + existingBytes);
    return true;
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
    zp::IPackage* target = service->GetOrCreatePatchPak(kMainPackName);
    bool ok = target && target->patch(source, reportMergedEntry, service, false);
    if (!ok) {
        service->setWriteError(true, path + where);
        GXLOGE("patch fail %s", path.c_str());
        if (target) revertToLastFlush(*target);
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
