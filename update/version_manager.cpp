/*
 * Runs the update from version check to merged patch. InitLocalFiles() settles the local version
 * record, which GetVersionInfo() compares with the server's description to build the job list; so
 * it comes first. LoadNextDiffPatch() then takes one job through download, MD5 check, merge on the
 * task worker and record, and reports the steps to the update callback. Nothing here moves on to
 * the next listed job by itself: the caller asks for it. The current job's index, path and type
 * are single members shared by the callbacks, so one job runs at a time. Callbacks handed to the
 * resource service check a lifeline token before they touch the manager.
 */
#include "update/version_manager.h"

#include <cstring>
#include <memory>
#include <utility>

#include "engine/base/log.h"
#include "engine/base/ref_singleton.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/java_bridge.h"
#include "engine/platform/user_default.h"
#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "resource/transfer_limits.h"
#include "update/update_job.h"

namespace gx {

namespace {

// Appended to the file path in a write error, hence the leading space.
constexpr const char* kMergeWhere = " VersionManager::PatchDBFile";
// Names of stored settings: under a changed name, the values already saved on a device would no
// longer be found.
constexpr const char* kMapVersionKey = "mapVersion";
constexpr const char* kConfigVersionKey = "config_save";

// The merge of one job and, for a content patch, its record in `record`, saved to `savePath`.
// Runs on the task worker (on copies) or on the caller's thread (PatchDBFile).
bool mergeAndRecord(ResService* service, const DiffPackInfo& job, const std::string& path, PackVersionFile& record,
                    const std::string& savePath) {
    // The merge comes before the record, so the version file does not list a patch that the pack
    // lacks. A failed save makes the result false although the pack already holds the patch. Jobs
    // other than content patches are merged without being written to the version file.
    bool ok = update::mergePatchFile(service, path, kMergeWhere);
    if (ok && job.type == DiffPackInfo::kContentPatch) {
        record.AddDiffPack(job);
        ok = record.Save(savePath);
    }
    return ok;
}

}  // namespace

VersionManager* VersionManager::getInstance() { return RefSingleton<VersionManager>::get(); }

void VersionManager::releaseInstance() { RefSingleton<VersionManager>::release(); }

VersionManager::VersionManager() : job_(std::make_unique<update::JobState>()) {}

// Defined here, where JobState is a complete type, as the unique_ptr needs to delete it.
// Destroying job_ also expires the token, so callbacks that arrive later return at once.
VersionManager::~VersionManager() { RefSingleton<VersionManager>::forget(this); }

std::string VersionManager::localVersionPath() { return update::writablePath() + kVersionFileName; }

// ---- start-up ----

bool VersionManager::InitLocalFiles() {
    // Picks the local version record: the file in the writable directory when it is usable,
    // otherwise a copy of the one shipped with the app. Read and write failures are logged and the
    // result is still true.
    FileUtils* files = FileUtils::getInstance();
    const std::string writable = files->getWritablePath();
    const std::string assets = files->getDefaultResourceRootPath();
    const std::string localPath = writable + kVersionFileName;
    const std::string shippedPath = assets + kVersionFileName;
    GXLOG("write_path %s assets_path %s", writable.c_str(), assets.c_str());

    const int appCode = JavaBridge::getAppVersionCode();
    const std::string appName = JavaBridge::getAppVersionName();
    GXLOG("apk app version %d", appCode);

    PackVersionFile shipped;
    Data shippedBytes;
    if (files->getDataFromFile(shippedPath, shippedBytes)) {
        shipped.LoadFromData(reinterpret_cast<const char*>(shippedBytes.data()), shippedBytes.size());
        // The code and name of the installed app replace what the shipped file says, so the
        // comparison below is made against the app that is running.
        shipped.SetAppVersionCode(appCode);
        shipped.SetAppVersionName(appName.c_str());
    }
    if (PathTool::IsFileExsit(shippedPath)) GXLOG("apk_version_path %s", shippedPath.c_str());

    // Every call reads the local file afresh (a second call must not list its patches twice).
    localFile_ = PackVersionFile();
    if (PathTool::IsFileExsit(localPath)) {
        if (localFile_.Load(localPath)) {
            GXLOG("Load Pack Version File Succeeded: %s!", localPath.c_str());
        } else {
            GXLOGE("Load Pack Version File Failed: %s!", localPath.c_str());
        }
    }
    GXLOG("local apk max pack version %d, apk max pack version %d", localFile_.GetCurMaxPackVersion(),
          shipped.GetCurMaxPackVersion());
    GXLOG("local apk app version %d, apk app version %d", localFile_.GetAppVersionCode(),
          shipped.GetAppVersionCode());

    fullNewApp_ = localFile_.compare(shipped);
    // Both conditions must hold before the settings are cleared: where a patch pack exists, the
    // stored settings stay.
    if (fullNewApp_ && !PathTool::IsFileExsit(writable + kMainPackName)) {
        UserDefault::getInstance()->clear();
        GXLOG("new app package without a patch pack: stored settings cleaned");
    }

    // The shipped file is read again and written byte for byte, so the copy on disk lacks the app
    // code and name set on `shipped` above, while the model in memory is cloned from the one that
    // has them. An empty file is not written, and a failed write does not stop the clone.
    if (localFile_.isNotInit()) {
        PathTool::DeleteFileInDisk(localPath);
        Data bytes;
        if (files->getDataFromFile(shippedPath, bytes) && !bytes.empty() && !files->writeDataToFile(bytes, localPath)) {
            GXLOGE("could not write %s", localPath.c_str());
        }
        if (localFile_.clone(shipped)) {
            GXLOG("ReLoad new Pack Version File Succeeded: %s!", localPath.c_str());
        } else {
            GXLOGE("ReLoad new Pack Version File Failed: %s!", localPath.c_str());
        }
    }
    GXLOG("end InitLocalFiles %s %s", writable.c_str(), assets.c_str());
    return true;
}

void VersionManager::InitDB() {
    const std::string writable = update::writablePath();
    if (writable.empty()) {
        ExecuteScriptHandle(update::kEventInitDB, false, false, 1.0f, 0, update::kNoJobType, false);
        return;
    }
    // jobPaths() puts downloads in this directory, so InitDB() belongs before the first job.
    PathTool::CreateDirectoryInDisk(writable + kJobDirectory);
    ExecuteScriptHandle(update::kEventInitDB, true, true, 1.0f, 0, update::kNoJobType, false);
}

// Deletes the file alone: localFile_ keeps its contents until InitLocalFiles() runs again, and the
// next recorded content patch writes the file anew.
void VersionManager::ClearLocalVersionXml() { PathTool::DeleteFileInDisk(localVersionPath()); }

// ---- the version check ----

void VersionManager::GetVersionInfo(VersionCallback callback, const char* url) {
    // Both members are set before the fetch because they are read when it ends: the signature's
    // URL is formed from versionUrl_, and the result goes to versionCallback_.
    versionCallback_ = std::move(callback);
    versionUrl_ = url ? url : "";
    fetchDescription();   // with its signature when an update key is set: version_check_signed.cpp
}

// Gets `ok` as true for a description whose signature matched, or for a fetched one when no update
// key is set. Either way the version handler gets one result.
void VersionManager::OnVersionFileLoaded(bool ok, const char* body) {
    if (!ok) {
        status_ = -1;
        GXLOGE("Load Remote Version File Failed!");
    } else {
        GXLOG("Load Remote Version File Succeeded!");
        // A fresh model per check: the reader appends to the list it is given, so reading into the
        // last check's model would keep that check's entries ahead of the new ones.
        // A description that does not parse still replaces the last one (the reader resets it
        // first): the handler must not be shown the previous check's remote values as current.
        // The status and the job list of the previous check stay.
        PackVersionFile remote;
        const bool parsed = remote.LoadFromJsonData(body ? body : "");
        remoteFile_ = std::move(remote);
        if (parsed) status_ = compareWithRemote() ? 1 : 0;
    }
    sendVersionResult();
}

// Settles the local state on the last patch that the local file and the server agree on, drops
// the local entries after it and makes the remote patches after it the job list.
bool VersionManager::compareWithRemote() {
    PackVersionFile& local = localFile_;
    PackVersionFile& remote = remoteFile_;
    GXLOG("remote app version %d, local app version %d", remote.GetAppVersionCode(), JavaBridge::getAppVersionCode());
    GXLOG("remote pak version %d, local apk version %d", remote.GetCurMaxPackVersion(), local.GetCurMaxPackVersion());

    int max = local.GetCurMaxPackVersion();
    int cfg = local.GetCurMaxCfgVersion();
    // The walk below lowers the pack and config versions on a disagreement, but not this one.
    int map = local.GetCurMaxMapVersion();
    PackInfo latest;
    if (local.GetLatestPack(latest)) {
        max = latest.version;
        cfg = latest.cfgVersion;
        PackInfo last = latest;
        // Walks the local versions upwards from the app's first one until the two sides disagree.
        // Say the local record runs from 10 to 14 and the MD5 of 13 differs: max becomes 12 and,
        // if local entry 13 has cfgVersion 7, cfg becomes 6. If instead 13 is absent locally,
        // `last` is still entry 12, so max is 12 and cfg is one below that entry's cfgVersion.
        // With no disagreement the values of the latest entry stand.
        for (int v = local.GetAppInitPackVersion(); latest.version != 0 && v <= latest.version; ++v) {
            PackInfo mine, theirs;
            const bool haveMine = local.GetPack(v, mine);
            if (haveMine) last = mine;
            if (!haveMine || !remote.GetPack(v, theirs)) {
                max = last.version;
                cfg = last.cfgVersion - 1;
                break;
            }
            if (std::strcmp(mine.md5, theirs.md5) != 0) {
                max = v - 1;
                cfg = last.cfgVersion - 1;
                break;
            }
        }
    }
    if (max != local.GetCurMaxPackVersion()) local.clearDirtyData(max);

    // The subtractions above can reach -1, for instance when the MD5 of version 0 differs; such a
    // value is reported, stored and compared as 0.
    reachedMax_ = max < 0 ? 0 : max;
    reachedCfg_ = cfg < 0 ? 0 : cfg;
    reachedMap_ = map < 0 ? 0 : map;
    UserDefault::getInstance()->setIntegerForKey(kMapVersionKey, reachedMap_);
    UserDefault::getInstance()->setIntegerForKey(kConfigVersionKey, reachedCfg_);

    // Uses the clamped version, after the local entries beyond it are gone, so a patch whose MD5
    // differed is listed again from the server's side.
    remote.GetDiffPacks(reachedMax_, jobs_);
    nextJob_ = jobs_.empty() ? -1 : 0;
    return !jobs_.empty();
}

// Builds the result from the members as they stand. After a failed fetch, jobs_ and remoteFile_
// are still those of the previous check, so their counts and versions go out beside the status -1.
void VersionManager::sendVersionResult() {
    if (!versionCallback_) return;
    VersionResult result;
    // Sizes from the server: summed in 64 bits and handed on saturated, never overflowing.
    uint64_t sum = 0;
    for (const DiffPackInfo& job : jobs_) sum = saturatingAdd(sum, job.getSize());
    result.totalJobSize = clampToInt(sum);
    result.status = status_;
    result.jobCount = static_cast<int>(jobs_.size());
    result.reachedMaxVersion = reachedMax_;
    result.remoteMaxVersion = remoteFile_.GetCurMaxPackVersion();
    result.localAppVersionCode = localFile_.GetAppVersionCode();
    result.remoteAppVersionCode = remoteFile_.GetAppVersionCode();
    result.remoteAppSize = remoteFile_.GetAppSize();
    result.remoteAppUrl = remoteFile_.GetAppUpdateUrl();
    result.remoteLocalFlag = remoteFile_.getLocalIp();
    result.remoteCfgVersion = remoteFile_.GetCurMaxCfgVersion();
    result.remoteMapVersion = remoteFile_.GetCurMaxMapVersion();
    // A copy: the callback may start another check, which replaces the callback.
    VersionCallback callback = versionCallback_;
    callback(result);
}

// ---- jobs ----

bool VersionManager::jobPaths(const DiffPackInfo& job, std::string& serverPath, std::string& localFile) {
    // Forms the server path by job type and the local name from subDir alone. A content patch with
    // subDir "105" and MD5 "ab" comes from "update/105/patch.data?v=ab" and is saved as "105.data"
    // in the job directory. Jobs with the same subDir share one local file, whatever their type.
    // False means an unknown type or a refused subDir; serverPath may be filled by then, but
    // localFile is not.
    const char* subDir = job.getSubDir();
    const char* md5 = job.getMD5();
    switch (job.type) {
        case DiffPackInfo::kContentPatch: serverPath = update::formatPath("update/%s/patch.data?v=%s", subDir, md5); break;
        case DiffPackInfo::kLevelPack: serverPath = update::formatPath("level/%s/level.data?v=%s", subDir, md5); break;
        case DiffPackInfo::kConfigPack: serverPath = update::formatPath("%s?v=%s", job.url, md5); break;
        case DiffPackInfo::kExtraPack: serverPath = update::formatPath("extra/%s/extra_00.data?v=%s", subDir, md5); break;
        default: return false;
    }
    if (!update::isSafeSubDir(subDir)) return false;
    localFile = update::formatPath("%s%s/%s.data", update::writablePath().c_str(), kJobDirectory, subDir);
    return true;
}

bool VersionManager::LoadNextDiffPatch(int n) {
    // `n` counts from 1: with four jobs, 4 selects index 3. Zero or less selects nothing, and the
    // call below returns false.
    nextJob_ = n > 0 ? n - 1 : -1;
    return LoadNextDiffPatch();
}

bool VersionManager::LoadNextDiffPatch() {
    // This range check is what lets startJob() index jobs_ directly. False means that there was no
    // job to start; a job that starts and then fails still gives true, and its failure arrives as
    // a report.
    if (nextJob_ < 0 || nextJob_ >= static_cast<int>(jobs_.size())) return false;
    return startJob(nextJob_);
}

bool VersionManager::startJob(int index) {
    // A copy, because the handlers called from here may change jobs_, which would invalidate a
    // reference.
    const DiffPackInfo job = jobs_[static_cast<size_t>(index)];
    std::string serverPath, localFile;
    if (!jobPaths(job, serverPath, localFile)) {
        // Moved on before the report: a handler that answers the failure with LoadNextDiffPatch()
        // gets the following job and not this one again.
        nextJob_ = index + 1;
        failJobAtStart(job);
        return true;
    }
    update::DiskState disk = update::inspectLocalFile(localFile, job.getSize(), job.getMD5());
    // A file already complete on disk skips the download and joins the flow where a finished
    // download does, so LoadPatchDBFinished() compares its MD5 before the merge like any other.
    if (disk.useAsIs) {
        nextJob_ = index + 1;
        LoadPatchDBFinished(index, localFile, nullptr, 0, true, false);
        return true;
    }

    // `existing` is above 0 just for a job of unknown size, the one case in which
    // inspectLocalFile() keeps a partial file.
    job_->stats.begin(disk.existing, update::engineTime());
    // Set before the request starts: the callbacks below receive neither index, path nor type and
    // read them from these members.
    currentType_ = job.type;
    currentPath_ = localFile;
    currentJob_ = index;
    std::weak_ptr<char> watch = job_->lifeline.watch();
    ResService::ProgressListener progress;
    // Left empty when reports are off. onDownloadProgress() tests the flag again, as it may change
    // while the download runs.
    if (reportProgress_) {
        progress = [this, watch](int amount, int total) {
            if (!watch.expired()) onDownloadProgress(amount, total);
        };
    }
    const int speedLimit = job.type == DiffPackInfo::kLevelPack ? levelPackSpeed_ : -1;
    Task* task = ResService::getInstance()->downHttpFile(
        serverPath.c_str(),
        [this, watch](bool ok, unsigned char*, int, bool cancelled) {
            if (!watch.expired()) onDownloadFinished(ok, cancelled);
        },
        // The declared size bounds what the server may send (0: the ceiling for unknown sizes).
        localFile.c_str(), std::move(progress), speedLimit, job.getSize());
    currentTaskId_ = task ? task->GetId() : 0;
    nextJob_ = index + 1;
    return true;
}

// A job whose file could not be named safely fails as a failed download does.
void VersionManager::failJobAtStart(const DiffPackInfo& job) {
    currentType_ = job.type;
    GXLOGE("Load Patch DB Failed: %s! the job's directory leaves \"%s/\"", job.getSubDir(), kJobDirectory);
    ExecuteScriptHandle(update::kEventDownload, false, false, 0, 0, job.type, false);
}

void VersionManager::onDownloadProgress(int amount, int total) {
    float fraction = 0;
    // add() runs first, so bytes are counted even with reports off. The fraction includes what was
    // on disk: with 100 bytes there, 300 announced and 200 received, it is (100 + 200) / (300 +
    // 100) = 0.75.
    if (!job_->stats.add(amount, total, update::engineTime(), fraction) || !reportProgress_) return;
    ExecuteScriptHandle(update::kEventDownload, true, false, fraction, job_->stats.speed, currentType_, false);
}

void VersionManager::onDownloadFinished(bool ok, bool cancelled) {
    // Must come before LoadPatchDBFinished(): that may start the merge, which installs its own
    // listener, and removing it afterwards would silence the merge progress.
    ResService::getInstance()->RemoveUpdateProgressListner();
    // A copy: the handlers called from here may start another job, which replaces currentPath_.
    const std::string path = currentPath_;
    LoadPatchDBFinished(currentJob_, path, nullptr, 0, ok, cancelled);
}

void VersionManager::LoadPatchDBFinished(int index, const std::string& path, const char*, int, bool ok,
                                         bool cancelled) {
    // A version check that ends during the download rebuilds jobs_, so the index kept from the
    // start may lie past the end of a shorter list. That case is logged without a report.
    if (index < 0 || index >= static_cast<int>(jobs_.size())) {
        GXLOGE("LoadPatchDBFinished: there is no job %d", index);
        return;
    }
    const DiffPackInfo job = jobs_[static_cast<size_t>(index)];
    // Taken from the file on disk, not from received bytes, so a file that was there beforehand
    // gets the same check. It is computed after a failed download too, for the log line.
    const std::string md5 = PathTool::GetFileMd5(path);
    currentType_ = job.type;
    GXLOG("isSucceed: %d", ok ? 1 : 0);
    if (ok && md5 == job.getMD5()) {
        GXLOG("Load Patch DB Succeeded: %s!", path.c_str());
        ExecuteScriptHandle(update::kEventDownload, true, true, 1.0f, 0, job.type, cancelled);
        startMerge(index, path, cancelled);
        return;
    }
    GXLOGE("Load Patch DB Failed: %s! suc:%d md5:%s", path.c_str(), ok ? 1 : 0, md5.c_str());
    // Deleted before the report, because the handler may start the same job again at once.
    // Cancelled downloads lose their partial file here as well.
    PathTool::DeleteFileInDisk(path);
    ExecuteScriptHandle(update::kEventDownload, false, false, 0, 0, job.type, cancelled);
}

// The merge runs on the task worker on copies of the job and of the local version file; the
// main thread records the job in its own copy once the merged file is saved. So the worker never
// shares the local file with the main thread, and a failed merge changes nothing here.
void VersionManager::startMerge(int index, const std::string& path, bool cancelled) {
    const DiffPackInfo job = jobs_[static_cast<size_t>(index)];
    // Set again because a file found complete on disk gets here without startJob() having set
    // them.
    currentJob_ = index;
    currentPath_ = path;
    // The same counter now adds up merged bytes; a remainder from the download would push the
    // merge fraction too high.
    job_->stats.sampleBytes = 0;
    ResService* service = ResService::getInstance();
    std::weak_ptr<char> watch = job_->lifeline.watch();
    if (reportProgress_) {
        // Merge progress arrives with a total of 0, so the listener carries the job's declared
        // size itself.
        const uint32_t size = job.getSize();
        service->AddUpdateProgressListner([this, watch, size, cancelled](int amount, int) {
            if (!watch.expired()) onMergeProgress(amount, size, cancelled);
        });
    } else {
        service->RemoveUpdateProgressListner();
    }
    // Held through a pointer because the merge modifies the record, which a by-value capture in a
    // lambda that is not mutable would forbid.
    auto record = std::make_shared<PackVersionFile>(localFile_);
    const std::string savePath = localVersionPath();
    // The worker's part captures no `this`: if the manager goes away meanwhile, the merge and the
    // saved version file still complete. Just the second part, which touches members, checks the
    // token.
    service->DoAsyncTask([service, job, path, record, savePath] {
                             return mergeAndRecord(service, job, path, *record, savePath);
                         },
                         [this, watch, job](bool ok) {
                             if (watch.expired()) return;
                             // Removed before PatchDBFinished(), whose handler may start another
                             // job with a listener of its own.
                             ResService::getInstance()->RemoveUpdateProgressListner();
                             if (ok) localFile_.AddDiffPack(job);
                             PatchDBFinished(ok, currentType_);
                         });
}

void VersionManager::onMergeProgress(int amount, uint32_t size, bool cancelled) {
    // Counted even with reports off, so the fraction is right if they are switched on midway. For
    // a job of 1000 bytes, entries of 400 and then 350 stored bytes report 0.4 and 0.75; a job
    // without a size reports 0.
    job_->stats.sampleBytes += static_cast<float>(amount);
    if (!reportProgress_) return;
    const float fraction = update::mergeFraction(job_->stats.sampleBytes, size);
    ExecuteScriptHandle(update::kEventMerge, true, false, fraction, 0, currentType_, cancelled);
}

// Merges at once on the caller's thread and straight into localFile_, without the copy that
// startMerge() makes, so it must not overlap other use of that record. The outcome is the return
// value; no finished or failed report is sent. The file at `path` is deleted whether or not the
// merge succeeds.
bool VersionManager::PatchDBFile(int index, const char* path) {
    if (index < 0 || index >= static_cast<int>(jobs_.size()) || !path) {
        GXLOGE("PatchDBFile: there is no job %d", index);
        return false;
    }
    return mergeAndRecord(ResService::getInstance(), jobs_[static_cast<size_t>(index)], path, localFile_,
                          localVersionPath());
}

void VersionManager::PatchDBFinished(bool ok, int type) {
    if (ok) {
        GXLOG("Patch DB Succeeded!");
        ExecuteScriptHandle(update::kEventMerge, true, true, 1.0f, 0, type, false);
    } else {
        GXLOGE("Patch DB Failed!");
        ExecuteScriptHandle(update::kEventMerge, false, false, 0, 0, type, false);
    }
}

bool VersionManager::LoadLevelPack(int level, unsigned int size, const std::string& subDir, const std::string& md5) {
    // The pack joins the end of the job list and starts right away: with three jobs listed it
    // becomes the fourth, and nextJob_ then stands past the end. Earlier jobs that have not run
    // are then reached through LoadNextDiffPatch(n). The result is true in any case; success or
    // failure comes through the update callback.
    jobs_.push_back(update::makeJob(DiffPackInfo::kLevelPack, level, size, subDir, md5));
    LoadNextDiffPatch(static_cast<int>(jobs_.size()));
    return true;
}

bool VersionManager::LoadExtraPack(unsigned int size, const std::string& subDir, const std::string& md5) {
    // Follows the same path as a level pack, with level 0 and without the level packs' speed
    // limit.
    jobs_.push_back(update::makeJob(DiffPackInfo::kExtraPack, 0, size, subDir, md5));
    LoadNextDiffPatch(static_cast<int>(jobs_.size()));
    return true;
}

bool VersionManager::LoadConfigPack(const std::string& url, const std::string& name, const std::string& subDir,
                                    unsigned int size, const std::string& md5) {
    DiffPackInfo job = update::makeJob(DiffPackInfo::kConfigPack, 0, size, subDir, md5);
    // makeJob() does not take these two. The url is what jobPaths() uses as the server path of a
    // config pack, while subDir still names the local file.
    copyPackText(job.url, url.c_str());
    copyPackText(job.name, name.c_str());
    jobs_.push_back(job);
    LoadNextDiffPatch(static_cast<int>(jobs_.size()));
    return true;
}

void VersionManager::GetLevelDiffPack(int& level, std::vector<LevelPackInfo>& out) const {
    level = localFile_.GetLocalPackLevel();
    out.clear();
    for (const LevelPackInfo& pack : remoteFile_.GetLevelPackInfoArray()) {
        // Strictly above the local level, in the server's order: at level 20, remote packs for 10,
        // 20 and 30 leave the one for 30.
        if (pack.level > level) out.push_back(pack);
    }
}

// Also ends a version check in progress: its failure reaches the version handler (status -1).
void VersionManager::CancelJob() {
    // Does not create the service just to cancel: without one, no task can be running.
    ResService* service = ResService::getInstanceIfExists();
    if (!service) return;
    service->cancelTask(currentTaskId_);
    // The id is 0 when no check is being fetched. While one is, it belongs to the description or
    // to its signature, whichever is loading.
    if (versionTaskId_) service->cancelTask(versionTaskId_);
}

// ---- handlers ----

void VersionManager::ExecuteScriptHandle(int event, bool ok, bool finished, float fraction, float speed, int type,
                                         bool cancelled) {
    job_->reporter.report(event, ok, finished, fraction, speed, type, cancelled);
}

void VersionManager::SetUpdateCallBack(UpdateCallback callback) { job_->reporter.set(std::move(callback)); }

// Running jobs and checks are not stopped: they go on, and their reports and results reach nobody
// until new callbacks are set.
void VersionManager::resetCallbacks() {
    job_->reporter.reset();
    versionCallback_ = nullptr;
}

void VersionManager::SubmitLog(const char* url, std::map<std::string, std::string>& fields) {
    update::submitLog(url, fields);
}

}  // namespace gx
