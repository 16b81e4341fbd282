/*
 * Runs one content download at a time and merges the result into the patch pack. A job is turned
 * into a server path and a local file, the file is downloaded unless a usable copy is on disk, its
 * MD5 is checked, and the merge then runs on the task worker. The current job, path, type and
 * statistics are members shared by the download and merge callbacks, which is why jobs must not
 * overlap. Each stage reports through ExecuteScriptHandle.
 */
#include "update/download_manager.h"

#include <memory>
#include <utility>

#include "engine/base/log.h"
#include "engine/base/ref_singleton.h"
#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "update/update_job.h"

namespace gx {

namespace {

constexpr const char* kMapMergeWhere = " DownloadManager::PatchDBFile";
constexpr const char* kMapDirectory = "map";

}  // namespace

DownloadManager* DownloadManager::getInstance() { return RefSingleton<DownloadManager>::get(); }

void DownloadManager::releaseInstance() { RefSingleton<DownloadManager>::release(); }

DownloadManager::DownloadManager() : job_(std::make_unique<update::JobState>()) {
    const std::string writable = update::writablePath();
    // With no writable path the directory would be created relative to the working directory, so
    // nothing is created.
    if (!writable.empty()) PathTool::CreateDirectoryInDisk(writable + kMapDirectory);
}

DownloadManager::~DownloadManager() { RefSingleton<DownloadManager>::forget(this); }

// For map id 12 the local file is "map/12.data" under the writable directory. Only the level pack
// puts subDir into a local path, so only there is it checked first.
bool DownloadManager::jobPaths(const DiffPackInfo& job, std::string& serverPath, std::string& localFile) {
    const std::string writable = update::writablePath();
    switch (job.type) {
        case kMapPack:
            // The map id names the file, whatever the subDir.
            serverPath = update::formatPath("map/%s?v=%s", job.getSubDir(), job.getMD5());
            localFile = update::formatPath("%s%s/%d.data", writable.c_str(), kMapDirectory, job.level);
            return true;
        case kRoleLevelPack:
            if (!update::isSafeSubDir(job.getSubDir())) return false;
            serverPath = update::formatPath("level/%s/level.data?v=%s", job.getSubDir(), job.getMD5());
            localFile = update::formatPath("%s%s/%s.data", writable.c_str(), kJobDirectory, job.getSubDir());
            return true;
        default:
            return false;
    }
}

bool DownloadManager::LoadMapPack(int mapId, unsigned int size, const std::string& subDir, const std::string& md5) {
    ImmediateDiffPatch(update::makeJob(kMapPack, mapId, size, subDir, md5));
    return true;
}

bool DownloadManager::LoadRoleLevelPack(int level, unsigned int size, const std::string& subDir,
                                        const std::string& md5) {
    ImmediateDiffPatch(update::makeJob(kRoleLevelPack, level, size, subDir, md5));
    return true;
}

void DownloadManager::ImmediateDiffPatch(const DiffPackInfo& job) {
    std::string serverPath, localFile;
    if (!jobPaths(job, serverPath, localFile)) {
        // Reported as a failed download is: event 3, then event 1.
        PatchDBFinished(false, job.type);
        ExecuteScriptHandle(update::kEventDownload, false, false, 0, 0, job.type, false);
        GXLOGE("Load Patch DB Failed: %s! type %d, or its file leaves \"%s/\"", job.getSubDir(), job.type,
               kJobDirectory);
        return;
    }
    update::DiskState disk = update::inspectLocalFile(localFile, job.getSize(), job.getMD5());
    // A usable file skips the transfer but takes the same finishing path, so its MD5 is still
    // checked and the script still gets the download report.
    if (disk.useAsIs) {
        LoadPatchDBFinished(job, localFile, nullptr, 0, true, false);
        return;
    }

    // The statistics start from the bytes already on disk, and all job members are set before the
    // request, because the callbacks read them.
    job_->stats.begin(disk.existing, update::engineTime());
    currentType_ = job.type;
    currentJob_ = job;
    currentPath_ = localFile;
    // The callbacks hold a bare `this`. The watch expires together with the manager's job state,
    // so each callback tests it before it touches a member.
    std::weak_ptr<char> watch = job_->lifeline.watch();
    ResService::ProgressListener progress;
    // With progress reports off the listener stays empty, and the statistics are then not fed
    // during the download.
    if (reportProgress_) {
        progress = [this, watch](int amount, int total) {
            if (!watch.expired()) onDownloadProgress(amount, total);
        };
    }
    Task* task = ResService::getInstance()->downHttpFile(
        serverPath.c_str(),
        [this, watch](bool ok, unsigned char*, int, bool cancelled) {
            if (!watch.expired()) onDownloadFinished(ok, cancelled);
        },
        // The declared size bounds what the server may send (0: the ceiling for unknown sizes).
        localFile.c_str(), std::move(progress), -1, job.getSize());
    // Kept for CancelJob; 0 stands for no task.
    currentTaskId_ = task ? task->GetId() : 0;
}

void DownloadManager::onDownloadProgress(int amount, int total) {
    float fraction = 0;
    // The statistics are updated first, so they stay current even when reports were switched off
    // during the job. A false result from them means there is nothing to report for this call.
    if (!job_->stats.add(amount, total, update::engineTime(), fraction) || !reportProgress_) return;
    ExecuteScriptHandle(update::kEventDownload, true, false, fraction, job_->stats.speed, currentType_, false);
}

void DownloadManager::onDownloadFinished(bool ok, bool cancelled) {
    // The download's listener goes first, since startMerge installs its own on the same service.
    ResService::getInstance()->RemoveUpdateProgressListner();
    // A copy: the handlers called from here may start the next job, which replaces currentJob_.
    const DiffPackInfo job = currentJob_;
    // Copied for the same reason; the next step takes both by reference.
    const std::string path = currentPath_;
    LoadPatchDBFinished(job, path, nullptr, 0, ok, cancelled);
}

void DownloadManager::LoadPatchDBFinished(const DiffPackInfo& job, const std::string& path, const char*, int, bool ok,
                                          bool cancelled) {
    // The MD5 is taken from the file on disk, not from the reply, whose data parameters are
    // unnamed and unused. `cancelled` only travels on into the reports; success depends on `ok`
    // and the MD5.
    const std::string md5 = PathTool::GetFileMd5(path);
    GXLOG("isSucceed: %d", ok ? 1 : 0);
    if (ok && md5 == job.getMD5()) {
        GXLOG("Load Patch DB Succeeded: %s!", path.c_str());
        ExecuteScriptHandle(update::kEventDownload, true, true, 1.0f, 0, job.type, cancelled);
        startMerge(job, path, cancelled);
        return;
    }
    // Deleted after a failed transfer as well as after a wrong MD5, so the next attempt finds no
    // leftover to use or continue.
    PathTool::DeleteFileInDisk(path);
    PatchDBFinished(false, job.type);
    ResService::getInstance()->RemoveUpdateProgressListner();
    ExecuteScriptHandle(update::kEventDownload, false, false, 0, 0, job.type, cancelled);
    GXLOGE("Load Patch DB Failed: %s! suc:%d md5:%s", path.c_str(), ok ? 1 : 0, md5.c_str());
}

void DownloadManager::startMerge(const DiffPackInfo& job, const std::string& path, bool cancelled) {
    // Also when the file was already on disk and no download set it: the merge reports carry it.
    currentType_ = job.type;
    currentPath_ = path;
    // The download's byte counter serves again as the running total of merged bytes, so it starts
    // from zero.
    job_->stats.sampleBytes = 0;
    ResService* service = ResService::getInstance();
    std::weak_ptr<char> watch = job_->lifeline.watch();
    if (reportProgress_) {
        // Taken by value because the listener outlives this call, while `job` is only a reference.
        const uint32_t size = job.getSize();
        service->AddUpdateProgressListner([this, watch, size, cancelled](int amount, int) {
            if (!watch.expired()) onMergeProgress(amount, size, cancelled);
        });
    } else {
        service->RemoveUpdateProgressListner();
    }
    // The first function runs on the worker and captures only the service and a copy of the path,
    // never `this`. The second gets the merge result, and removes the listener before reporting so
    // that no progress follows the final report.
    service->DoAsyncTask([service, path] { return update::mergePatchFile(service, path, kMapMergeWhere); },
                         [this, watch](bool ok) {
                             if (watch.expired()) return;
                             ResService::getInstance()->RemoveUpdateProgressListner();
                             PatchDBFinished(ok, currentType_);
                         });
}

void DownloadManager::onMergeProgress(int amount, uint32_t size, bool cancelled) {
    // Each call brings an increment, so the amounts are summed: 100 and then 50 make 150 bytes to
    // set against the pack size.
    job_->stats.sampleBytes += static_cast<float>(amount);
    if (!reportProgress_) return;
    const float fraction = update::mergeFraction(job_->stats.sampleBytes, size);
    ExecuteScriptHandle(update::kEventMerge, true, false, fraction, 0, currentType_, cancelled);
}

// Blocks until the merge is done and sends no report; the caller gets only the result. A null path
// gives false.
bool DownloadManager::PatchDBFile(const char* path) {
    return path && update::mergePatchFile(ResService::getInstance(), path, kMapMergeWhere);
}

// Also called for jobs that never reached the merge, so the script sees an end to event 3 in every
// failure.
void DownloadManager::PatchDBFinished(bool ok, int type) {
    if (ok) {
        GXLOG("Patch DB Succeeded!");
        ExecuteScriptHandle(update::kEventMerge, true, true, 1.0f, 0, type, false);
    } else {
        GXLOGE("Patch DB Failed!");
        ExecuteScriptHandle(update::kEventMerge, false, false, 0, 0, type, false);
    }
}

void DownloadManager::ExecuteScriptHandle(int event, bool ok, bool finished, float fraction, float speed, int type,
                                          bool cancelled) {
    job_->reporter.report(event, ok, finished, fraction, speed, type, cancelled);
}


void DownloadManager::SetUpdateCallBack(UpdateCallback callback) { job_->reporter.set(std::move(callback)); }

void DownloadManager::resetCallbacks() { job_->reporter.reset(); }

void DownloadManager::CancelJob() {
    // Asks for an existing service only, so cancelling during shutdown does not create one.
    if (ResService* service = ResService::getInstanceIfExists()) service->cancelTask(currentTaskId_);
}

void DownloadManager::SubmitLog(const char* url, std::map<std::string, std::string>& fields) {
    update::submitLog(url, fields);
}

}  // namespace gx
