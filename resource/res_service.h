// The resource service: slow work runs on three worker threads and every result comes back to the
// main thread, where the per-frame update hands it to its listeners.
//
//   resource worker  file reads, HTTP requests and request-bound tasks, by request id; requests
//                    with equal ids share one execution and are delivered to every listener
//   task worker      free-standing tasks (patching, downloads, decoding jobs)
//   post worker      free-standing tasks handed over by DoAsyncPostTask (HTTP form posts)
//
// Everything except NotifyUpdateProgressInfo, setWriteError and IsStopped is main-thread only.
//
// Design note: every hand-over between two threads is a single-producer single-consumer ring
// (see handover_ring.h). The rings have fixed sizes, and a full ring must never cost a request or
// a task: the main thread keeps what does not fit in a backlog of its own and moves it into the
// ring as the worker frees room (at the latest at the next frame), and a worker whose result ring
// is full waits until the main thread has drained some. So a burst of any size is delivered in
// order, and the only bound is memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/ref.h"
#include "foundation/circular_buffer.h"
#include "foundation/vector_map.h"
#include "resource/handover_ring.h"
#include "resource/res_load_info.h"
#include "resource/task.h"
#include "resource/worker_signal.h"

// ---- content packs (update/res_service_packs.cpp): the pack type the slots below hold ----
namespace zp {
class IPackage;
}

namespace gx {

class Scheduler;
struct ResRequest;

// One progress report from a worker: bytes moved since the last report, and the total.
struct UpdateProgressInfo {
    int64_t amount = 0;
    int64_t total = 0;
};

class ResService : public Ref {
public:
    static constexpr int kRequestQueueSlots = 1024;
    static constexpr int kResultQueueSlots = 1024;
    static constexpr int kTaskQueueSlots = 1024;
    static constexpr int kProgressQueueSlots = 256;
    static constexpr int kPriorityCount = 3;
    static constexpr int kResultsPerFrame = 4;
    static constexpr int kDefaultHttpTimeoutMs = 10000;

    using ProgressListener = std::function<void(int amount, int total)>;

    static ResService* getInstance();            // creates the service on first use
    static ResService* getInstanceIfExists();    // never creates
    // Stops the service and drops the singleton's reference (the director's purge does this).
    static void destroyInstance();

    // One instance per process: a second construction is a programming error.
    ResService();
    ~ResService() override;

    bool Start();    // the three workers: resource, task, post; true
    bool Stop();     // see the .cpp; true. Terminal: the service does not start again.
    void update(float dt);   // the per-frame pump; dt is not used
    bool IsStarted() const { return started_; }
    bool IsStopped() const { return stopWorkers_.load(std::memory_order_acquire); }   // any thread

    // Queues a load of `name` under `id`, or joins the request already queued under `id` (whose
    // name, kind and priority then stay). Returns the listener's handle. A name beginning with
    // "http" is always a URL request. `localPath` is the file an HTTP body goes to (null: memory).
    unsigned int RequestAsyncLoad(const char* name, unsigned int id, IResourceLoadListner* listener,
                                  unsigned char priority, bool reportProgress = false,
                                  ResRequestType type = RequestFile, const char* localPath = nullptr);
    // Runs `task` on the resource worker (always from queue 0) and delivers it to the listener as
    // a RequestTask result; the service owns the task from then on. When a request with the id
    // already exists, only the listener joins it and the task stays the caller's.
    unsigned int RequestAsyncTask(unsigned int id, Task* task, IResourceLoadListner* listener,
                                  unsigned char priority);
    unsigned int RequestAsyncTask(const char* name, Task* task, IResourceLoadListner* listener,
                                  unsigned char priority);
    // Withdraws one listener: its Free() is called at once and it is never completed. When it was
    // the last one, the request is dropped and a new request with the same id starts afresh.
    void AbortAsyncLoad(unsigned int id, unsigned int handle);

    // Free-standing tasks. The task's id is set before the call returns (keep it for cancelTask);
    // the service owns the task until it calls Free().
    void DoAsyncTask(Task* task);
    unsigned int DoAsyncTask(std::function<bool()> work, std::function<void(bool)> finish);
    void DoAsyncPostTask(Task* task);
    void cancelTask(unsigned int taskId);   // Cancel(true) on a live task; else nothing

    void AddUpdateProgressListner(ProgressListener listener);   // drops queued records first
    void RemoveUpdateProgressListner();                          // drops queued records

    // The platform's network-speed notification; accepted and recorded, nothing else.
    void setDownloadSpeedLimit(long limit) { downloadSpeedLimit_ = limit; }
    long getDownloadSpeedLimit() const { return downloadSpeedLimit_; }

    unsigned int GetHandle();   // the next listener handle (never 0)

    // The remote URL path that relative HTTP paths are appended to. Read by the workers.
    void SetRemoteUrlPath(const std::string& path);
    std::string GetRemoteUrlPath() const;
    bool CheckGamePatchCompress() const { return true; }

    // ---- HTTP: downloads, form posts and the transfers' callbacks (res_service_http.cpp) ----
    // (ok, the body - memory downloads only, zero-terminated - or null, its size, cancel reason)
    using DownloadFinishFunc = std::function<void(bool ok, unsigned char* data, int size, bool cancelReason)>;
    // Downloads `url` (under the remote URL path unless it begins with "http") on the task worker,
    // into memory or onto the end of `localPath` (null or empty: memory). `progress` replaces the
    // service's progress listener. The task's id may be given to cancelTask; speedLimitKib <= 0
    // means no limit. maxBytes: the size the body may not pass (0: the transfer limits'
    // ceiling for its kind, see transfer_limits.h).
    Task* downHttpFile(const char* url, DownloadFinishFunc finish, const char* localPath, ProgressListener progress,
                       int speedLimitKib = -1, uint64_t maxBytes = 0);
    // Posts `fields` as a multipart form on the post worker; a field whose name begins with "file"
    // uploads the file its value names. `finish` (may be empty) receives (ok, response body) on
    // the main thread. A null URL posts nothing.
    using PostFinishFunc = std::function<void(bool ok, const char* body, size_t length)>;
    void postHttpTask(const char* url, std::map<std::string, std::string>& fields, PostFinishFunc finish,
                      int connectTimeoutMs, int timeoutMs);
    // Worker side: progress into the progress queue (never stops a transfer), and writes to a
    // download's file, a short one reported as the write error "FileHttpWriteFunc".
    static unsigned long FileHttpReqCtrlFun(void* service, unsigned long amount, unsigned long total);
    static unsigned long FileHttpWriteFunc(void* data, unsigned long size, unsigned long count, void* file);
    // ---- end of HTTP ----

    // Worker side (any thread).
    void NotifyUpdateProgressInfo(long amount, long total);
    // Records a failed file write and has the write-error listener called with `where` on the
    // main thread (the script layer's calls the scripts' global "ShowError").
    void setWriteError(bool error, const std::string& where);
    using WriteErrorListener = void (*)(const std::string& where);
    static void setWriteErrorListener(WriteErrorListener listener);
    std::string GetLastWriteError() const;

    // Diagnostics (main thread): requests queued or running under an id, finished requests waiting
    // for delivery, tasks handed to a worker and not yet finished.
    size_t GetRequestCount() const { return requests_.size(); }
    int GetFinishedRequestCount() const { return results_.Count(); }
    size_t GetLiveTaskCount() const { return liveTasks_.size(); }

private:
    // One free-standing task worker with its rings.
    struct TaskLane {
        explicit TaskLane(std::atomic<bool>& stopFlag)
            : input(kTaskQueueSlots), output(kTaskQueueSlots), stop(stopFlag) {}
        HandoverRing<Task*> input;     // main -> worker
        HandoverRing<Task*> output;    // worker -> main
        std::deque<Task*> backlog;     // main thread: what did not fit into `input` yet
        WorkerSignal signal;
        Task* unpublished = nullptr;   // worker: ran, but stopped before it could hand it back
        std::atomic<bool>& stop;
        std::thread thread;
    };

    // Main thread: requests.
    ResRequest* findRequest(unsigned int id);
    ResRequest& newRequest(unsigned int id);
    unsigned int CreateNewResCallback(ResRequest& request, IResourceLoadListner* listener);
    void CreateNewLoadQuest(ResRequest& request, unsigned char priority, const char* localPath);
    void queueRequest(ResRequest& request, unsigned char priority);
    void refillRequestQueues();
    void deliverResults();
    void finishRequest(ResRequest& request);
    void ReleaseCallback(ResRequest& request);
    bool withdrawListener(ResRequest& request, unsigned int handle);
    void recycle(ResRequest& request);
    unsigned int rejectListener(IResourceLoadListner* listener);
    void takeScheduler();
    void stopResourceWorker();
    void dropAllRequests();

    // Main thread: tasks and progress.
    void submitTask(TaskLane& lane, Task* task);
    void refillTaskQueue(TaskLane& lane);
    void drainTaskResults(TaskLane& lane);
    void drainProgress();
    void stopTaskLane(TaskLane& lane);
    void freeRejected();

    // Workers.
    void ThreadFunSimpleResourceHandle();
    void ThreadFunSimpleTaskHandle() { runTaskLane(taskLane_); }
    void ThreadPostFunSimpleTaskHandle() { runTaskLane(postLane_); }
    ResRequest* takeNextRequest();
    void executeRequest(ResRequest& request);
    void readFile(ResRequest& request);
    void ExcuteResRequest(ResRequest& request);   // HTTP kinds (res_service_http.cpp)
    bool publishResult(ResRequest* request);
    void runTaskLane(TaskLane& lane);
    bool publishTask(TaskLane& lane, Task* task);
    bool anyRequestQueued() const;

    // Request table, records and queues.
    std::unordered_map<uint32_t, ResRequest*> requests_;
    std::vector<std::unique_ptr<ResRequest>> records_;   // owns every record, pooled or not
    std::vector<ResRequest*> pool_;
    std::unique_ptr<HandoverRing<ResRequest*>> requestQueues_[kPriorityCount];
    std::deque<ResRequest*> requestBacklog_[kPriorityCount];
    HandoverRing<ResRequest*> results_{kResultQueueSlots};
    ResRequest* delivering_ = nullptr;     // out of the table while its listeners are called
    ResRequest* unpublished_ = nullptr;    // resource worker: finished when the service stopped
    std::vector<unsigned char> readBuffer_;   // resource worker only
    uint64_t handleCounter_ = 0;

    WorkerSignal resourceSignal_;

    std::atomic<bool> stopWorkers_{false};   // resource and task workers
    std::atomic<bool> stopPost_{false};      // post worker
    bool started_ = false;
    bool stopped_ = false;
    bool updating_ = false;

    // Progress (written by any worker under progressMutex_, read by the main thread).
    std::mutex progressMutex_;
    CircularBuffer<UpdateProgressInfo> progress_;
    std::atomic<bool> progressQueued_{false};   // a hint for the main thread's poll
    ProgressListener progressListener_;

    // Tasks.
    TaskLane taskLane_{stopWorkers_};
    TaskLane postLane_{stopPost_};
    VectorMap<unsigned int, Task*> liveTasks_;
    int32_t taskIdCounter_ = 0;

    // What arrived after Stop: freed at the next update (the caller may still use it on return).
    std::vector<IResourceLoadListner*> rejectedListeners_;
    std::vector<Task*> rejectedTasks_;

    std::thread resourceThread_;
    Scheduler* scheduler_ = nullptr;   // where write errors are posted; retained

    mutable std::mutex settingsMutex_;   // remote URL path, last write error
    std::string remoteUrlPath_;
    std::string lastWriteError_;
    long downloadSpeedLimit_ = 0;

    // ---- content packs (update/res_service_packs.cpp) -----------------------------------------
    // The patch pack (writable directory, read-write) and the assets pack (the app's assets, in
    // memory), searched in that order before the file system. A slot may be filled on the task
    // worker while the resource worker searches, so it is published with release and read with
    // acquire semantics; packs are closed with the service, after its workers have stopped.
public:
    bool OpenAssetsPak(const char* name);
    bool OpenPatchPak(const char* name, bool createWhenMissing);
    zp::IPackage* GetOrCreatePatchPak(const char* name);
    bool IsPatchPakOpen() const;
    // Any thread. The buffers are the caller's, freed with free().
    unsigned char* getFileDataFromFileSytem(const char* name, unsigned long* size, bool addTerminator);
    unsigned char* getFileDataFromPatch(const char* name, unsigned long* size, bool addTerminator);
    bool isFileExistInData(const char* name);
    bool readFromPatchWriteToDisk(const char* name);

private:
    struct PakSlot {
        std::atomic<zp::IPackage*> pak{nullptr};
        void (*close)(zp::IPackage*) = nullptr;   // set with the pack, so resource/ needs no pack code
        ~PakSlot() {
            if (zp::IPackage* open = pak.load(std::memory_order_acquire)) close(open);
        }
    };
    zp::IPackage* GetOrOpenPatchPak(const char* name, bool createWhenMissing);
    PakSlot patchPak_;
    PakSlot assetsPak_;
    std::mutex pakMutex_;   // opening packs, the names extracted to disk
    std::unordered_map<std::string, std::string> extractedToDisk_;   // name -> the file written
    // ---- end of content packs -----------------------------------------------------------------
};

}  // namespace gx
