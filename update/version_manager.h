// The update flow: brings the game's content up to date with numbered patches from the update
// server.
//
// At start-up InitLocalFiles reconciles the local "Version.xml" (the patches merged so far, in the
// writable directory) with the one shipped in the app. A version check (GetVersionInfo) fetches
// the server's JSON description, settles the local state on the last patch both sides agree on
// and keeps the patches after it as a list of download jobs. The scripts start the jobs one at a
// time with LoadNextDiffPatch(n); each job downloads its file (resuming where that is safe),
// checks its MD5, merges it into the patch pack on the task worker and, for content patches,
// records it in "Version.xml". Level, extra and configuration packs join the list on demand and
// take the same path without being recorded. Nothing starts the next job by itself.
//
// Every step is reported to the update callback with seven values: event, ok, finished,
// fraction, speed (KiB/s), job type, cancelled. Event -2: InitDB; event 1: download progress,
// file ready (downloaded or already on disk, MD5 right) or failed; event 3: merge progress,
// merged or failed. A version check ends with one call of its callback with twelve values:
// status (1 jobs to do, 0 none, -1 not fetched), job count, reached max version, remote max
// version, local app version code, remote app version code, remote app size, remote app URL,
// total size of the jobs, remote "local" flag, remote cfg version, remote map version.
//
// Files: the patch pack and "Version.xml" in the writable directory, downloads under "patchs/".
// A job whose subDir would put its file outside "patchs/" fails like a failed download. A merge
// that fails leaves "Version.xml" as it was.
//
// Threads: main thread only, except the merge, which runs on the task worker on copies of the job
// record and the local version file; the main thread takes the recorded copy over when the merge
// has succeeded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/ref.h"
#include "update/pack_version_file.h"
#include "update/update_report.h"

namespace gx {

namespace update {
struct JobState;
}

class VersionManager : public Ref {
public:
    static constexpr int kDefaultLevelPackSpeed = 600;   // KiB/s
    // Version check results: jobs to do, nothing to do, the description could not be fetched (or
    // the check was cancelled), the description's signature is missing or wrong (the update is
    // refused; see update_signature.h).
    static constexpr int kStatusJobs = 1;
    static constexpr int kStatusUpToDate = 0;
    static constexpr int kStatusNotFetched = -1;
    static constexpr int kStatusBadSignature = -2;
    // The signature file is tiny; more than this is no signature.
    static constexpr uint64_t kMaxSignatureFileBytes = 1024;

    static VersionManager* getInstance();   // created on first use
    static void releaseInstance();          // drops the singleton's reference

    VersionManager();
    ~VersionManager() override;

    // ---- start-up and checks ----

    // Reads the shipped and the local "Version.xml"; a local file that is missing or unreadable
    // is replaced by the shipped one. Clears the stored settings when a new app package runs on
    // old content. Always true.
    bool InitLocalFiles();
    // Creates the download directory and sends event -2.
    void InitDB();
    // Fetches the remote description at `url`; `callback` gets the result (update_report.h).
    void GetVersionInfo(VersionCallback callback, const char* url);
    // The step after the description arrived (or did not): the comparison and the result call.
    void OnVersionFileLoaded(bool ok, const char* body);
    bool isFullNewApk() const { return fullNewApp_; }
    int GetMaxPackVersion() const { return remoteFile_.GetCurMaxPackVersion(); }
    int GetLocalMaxCfgVersion() const { return localFile_.GetCurMaxCfgVersion(); }
    void ClearLocalVersionXml();

    // ---- jobs ----

    bool LoadNextDiffPatch();
    bool LoadNextDiffPatch(int n);   // job n, 1-based
    bool LoadLevelPack(int level, unsigned int size, const std::string& subDir, const std::string& md5);
    bool LoadExtraPack(unsigned int size, const std::string& subDir, const std::string& md5);
    bool LoadConfigPack(const std::string& url, const std::string& name, const std::string& subDir,
                        unsigned int size, const std::string& md5);
    void GetLevelDiffPack(int& level, std::vector<LevelPackInfo>& out) const;
    std::vector<DiffPackInfo>& getDiffArray() { return jobs_; }
    void CancelJob();

    // The steps of a job; public because the scripts may drive them.
    void LoadPatchDBFinished(int index, const std::string& path, const char* data, int size, bool ok,
                             bool cancelled);
    // Merges on the calling thread and records a content patch in the local version file.
    bool PatchDBFile(int index, const char* path);
    void PatchDBFinished(bool ok, int type);
    void ExecuteScriptHandle(int event, bool ok, bool finished, float fraction, float speed, int type,
                             bool cancelled);

    // ---- handlers and settings ----

    void SetUpdateCallBack(UpdateCallback callback);
    void resetCallbacks();   // drops both callbacks
    void setIsCallbackProgress(bool report) { reportProgress_ = report; }
    void setLevelPackSpeed(int kib) { levelPackSpeed_ = kib < 1 ? -1 : kib; }
    // The update public key (64 hex digits, from gamecore-tool keygen). With a key, every version
    // description must carry a valid signature or the update is refused (status -2); empty: no
    // check (a warning is logged once). False, and no change, for a key that is not well-formed.
    bool SetUpdatePublicKey(const std::string& publicKeyHex);
    const std::string& GetUpdatePublicKey() const { return updatePublicKey_; }
    void SubmitLog(const char* url, std::map<std::string, std::string>& fields);

    // ---- state, for the scripts' tables and for tests ----

    int getStatus() const { return status_; }
    int getNextJob() const { return nextJob_; }
    int getCurrentJob() const { return currentJob_; }
    int getLevelPackSpeed() const { return levelPackSpeed_; }
    bool getIsCallbackProgress() const { return reportProgress_; }
    int getReachedMaxVersion() const { return reachedMax_; }
    int getReachedCfgVersion() const { return reachedCfg_; }
    int getReachedMapVersion() const { return reachedMap_; }
    unsigned int getCurrentTaskId() const { return currentTaskId_; }
    const std::string& getVersionUrl() const { return versionUrl_; }
    const PackVersionFile& getLocalFile() const { return localFile_; }
    const PackVersionFile& getRemoteFile() const { return remoteFile_; }

    // The server path and the local file of a job; false when the job's subDir is not safe or its
    // type is not one of this flow's.
    static bool jobPaths(const DiffPackInfo& job, std::string& serverPath, std::string& localFile);

private:
    bool compareWithRemote();
    bool startJob(int index);
    void failJobAtStart(const DiffPackInfo& job);
    void onDownloadProgress(int amount, int total);
    void onDownloadFinished(bool ok, bool cancelled);
    void startMerge(int index, const std::string& path, bool cancelled);
    void onMergeProgress(int amount, uint32_t size, bool cancelled);
    void sendVersionResult();
    static std::string localVersionPath();
    // The fetch of a version check, with its signature (version_check_signed.cpp).
    void fetchDescription();
    void onDescriptionFetched(bool ok, const std::string& body);
    void onSignatureFetched(bool ok, const std::string& body, const std::string& signature);
    void refuseDescription(const char* why);

    std::vector<DiffPackInfo> jobs_;
    int nextJob_ = -1;
    int currentJob_ = 0;
    PackVersionFile localFile_;
    PackVersionFile remoteFile_;
    VersionCallback versionCallback_;
    int status_ = 0;
    bool fullNewApp_ = false;
    std::string versionUrl_;
    int currentType_ = 0;
    std::string currentPath_;
    int reachedMax_ = 0;
    int reachedCfg_ = 0;
    int reachedMap_ = 0;
    unsigned int currentTaskId_ = 0;
    unsigned int versionTaskId_ = 0;   // the running fetch of a version check, for CancelJob
    std::string updatePublicKey_;
    bool reportProgress_ = true;
    int levelPackSpeed_ = kDefaultLevelPackSpeed;
    std::unique_ptr<update::JobState> job_;   // update_job.h
};

}  // namespace gx
