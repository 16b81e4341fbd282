// Content fetched while the game runs: the pack of a map when the player enters it and the pack of
// a character level when the player reaches it. Each request starts its download at once; the
// file is checked against its MD5 and merged into the patch pack on the task worker, as the update
// flow does (version_manager.h), but nothing is recorded in "Version.xml".
//
// Reports go to one callback with the seven values of the update flow (event 1: download
// progress, file ready or failed; event 3: merge progress, merged or failed). A failed download
// or a wrong MD5 is reported as event 3 (failed) and then event 1 (failed).
//
// One job at a time: a second request while one runs takes over the statistics, the path and the
// progress listener, so the first job's reports then describe the second. The scripts start the
// next job after the event-3 report of the previous one.
//
// Files: map packs download to "map/<id>.data", level packs to "patchs/<subDir>.data" in the
// writable directory; a level pack whose subDir would leave "patchs/" fails at once.
//
// Threads: main thread only, except the merge, which runs on the task worker with its own copy of
// the path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/base/ref.h"
#include "update/pack_version_file.h"
#include "update/update_report.h"

namespace gx {

namespace update {
struct JobState;
}

class DownloadManager : public Ref {
public:
    enum JobType : int32_t {
        kMapPack = 6,
        kRoleLevelPack = 7,
    };

    static DownloadManager* getInstance();   // created on first use
    static void releaseInstance();

    // Creates the writable directory's "map" directory.
    DownloadManager();
    ~DownloadManager() override;

    // Each starts its job at once; always true (failures are reported).
    bool LoadMapPack(int mapId, unsigned int size, const std::string& subDir, const std::string& md5);
    bool LoadRoleLevelPack(int level, unsigned int size, const std::string& subDir, const std::string& md5);
    void ImmediateDiffPatch(const DiffPackInfo& job);

    // The steps of a job.
    void LoadPatchDBFinished(const DiffPackInfo& job, const std::string& path, const char* data, int size, bool ok,
                             bool cancelled);
    bool PatchDBFile(const char* path);   // merges on the calling thread
    void PatchDBFinished(bool ok, int type);
    void ExecuteScriptHandle(int event, bool ok, bool finished, float fraction, float speed, int type,
                             bool cancelled);

    void SetUpdateCallBack(UpdateCallback callback);
    void resetCallbacks();   // drops the callback
    void setIsCallbackProgress(bool report) { reportProgress_ = report; }
    void CancelJob();
    void SubmitLog(const char* url, std::map<std::string, std::string>& fields);

    // State, for tests.
    bool getIsCallbackProgress() const { return reportProgress_; }
    const DiffPackInfo& getCurrentJob() const { return currentJob_; }
    const std::string& getCurrentPath() const { return currentPath_; }
    unsigned int getCurrentTaskId() const { return currentTaskId_; }

    // The server path and the local file of a job; false for a type of another flow or a subDir
    // that is not safe.
    static bool jobPaths(const DiffPackInfo& job, std::string& serverPath, std::string& localFile);

private:
    void failJob(const DiffPackInfo& job, const std::string& path, bool ok, bool cancelled);
    void onDownloadProgress(int amount, int total);
    void onDownloadFinished(bool ok, bool cancelled);
    void startMerge(const DiffPackInfo& job, const std::string& path, bool cancelled);
    void onMergeProgress(int amount, uint32_t size, bool cancelled);

    DiffPackInfo currentJob_;
    int currentType_ = 0;
    std::string currentPath_;
    unsigned int currentTaskId_ = 0;
    bool reportProgress_ = true;
    std::unique_ptr<update::JobState> job_;   // update_job.h
};

}  // namespace gx
