// The main-thread side of the resource service: the request table, the per-frame pump, tasks,
// progress, and start and stop. The worker loops are in res_service_workers.cpp.
#include "resource/res_service.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <pthread.h>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "foundation/string_hash.h"
#include "resource/libcurl_wrapper.h"
#include "resource/res_request.h"

namespace gx {
namespace {

ResService* g_instance = nullptr;

bool beginsWithHttp(const char* name) { return name && std::strncmp(name, "http", 4) == 0; }

bool isHttpKind(ResRequestType type) { return type == RequestHttp || type == RequestUrl; }

// Shown by debuggers and profilers (at most 15 characters).
void nameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

unsigned char clampPriority(unsigned char priority) {
    return std::min<unsigned char>(priority, ResService::kPriorityCount - 1);
}

ResService::WriteErrorListener g_writeErrorListener = nullptr;

// Runs on the main thread.
void reportWriteError(const std::string& where) {
    if (g_writeErrorListener) g_writeErrorListener(where);
}

}  // namespace

// ---- the singleton ----

ResService* ResService::getInstance() {
    if (!g_instance) new ResService();   // the constructor registers itself
    return g_instance;
}

ResService* ResService::getInstanceIfExists() { return g_instance; }

void ResService::setWriteErrorListener(WriteErrorListener listener) { g_writeErrorListener = listener; }

void ResService::destroyInstance() {
    ResService* service = g_instance;
    if (!service) return;
    service->Stop();
    g_instance = nullptr;   // a script object may keep the stopped service alive a little longer
    service->release();
}

ResService::ResService() {
    assert(!g_instance && "ResService:Attempted to allocate a second instance of a singleton.");
    g_instance = this;
    LibcurlWrapper::globalInit();   // before any worker can start a transfer
    for (auto& queue : requestQueues_) queue.reset(new HandoverRing<ResRequest*>(kRequestQueueSlots));
    progress_.Init(kProgressQueueSlots);
    takeScheduler();
}

// Write errors are posted to the director's scheduler; taken on the main thread, before any worker
// runs, and kept alive for as long as the service may post.
void ResService::takeScheduler() {
    if (scheduler_ || !Director::exists()) return;
    scheduler_ = Director::getInstance()->getScheduler();
    scheduler_->retain();
}

ResService::~ResService() {
    Stop();   // every worker is joined: no transfer runs any more
    freeRejected();
    LibcurlWrapper::globalCleanup();   // last: after every task (and its easy handle) is gone
    if (scheduler_) scheduler_->release();
    if (g_instance == this) g_instance = nullptr;
}

// ---- start and stop ----

bool ResService::Start() {
    if (stopped_) {
        GXLOGW("ResService: Start after Stop is ignored");
        return false;
    }
    if (started_) return true;
    started_ = true;
    takeScheduler();
    resourceThread_ = std::thread([this] {
        nameThisThread("ResourceWorker");
        ThreadFunSimpleResourceHandle();
    });
    taskLane_.thread = std::thread([this] {
        nameThisThread("TaskWorker");
        ThreadFunSimpleTaskHandle();
    });
    postLane_.thread = std::thread([this] {
        nameThisThread("PostWorker");
        ThreadPostFunSimpleTaskHandle();
    });
    return true;
}

// Every listener still registered gets Free() and no completion; every task still queued gets
// Free() without Do() or Finish(); live tasks are told Cancel(false) first. Nothing is left
// running and no record is leaked. Not to be called from inside the pump (a listener or a
// task's Finish).
bool ResService::Stop() {
    if (stopped_) return true;
    assert(!updating_ && "ResService::Stop from inside the pump");
    stopped_ = true;
    stopWorkers_.store(true, std::memory_order_release);
    stopPost_.store(true, std::memory_order_release);
    for (auto& live : liveTasks_) live.second->Cancel(false);

    stopResourceWorker();
    dropAllRequests();

    stopTaskLane(taskLane_);
    stopTaskLane(postLane_);
    liveTasks_.clear();
    return true;
}

void ResService::stopResourceWorker() {
    resourceSignal_.notify();
    if (resourceThread_.joinable()) resourceThread_.join();
}

void ResService::dropAllRequests() {
    // Finished results first (the worker has ended, so everything below is this thread's).
    ResRequest* request = nullptr;
    while (results_.Read(request)) MemTool::FreeResLoadInfo(request->result);
    if (unpublished_) MemTool::FreeResLoadInfo(unpublished_->result);
    unpublished_ = nullptr;

    for (auto& entry : requests_) {
        for (ResListenerSlot& slot : entry.second->listeners) {
            IResourceLoadListner* listener = slot.listener;
            slot = ResListenerSlot();
            if (listener) listener->Free();
        }
    }
    requests_.clear();

    for (auto& queue : requestQueues_) {
        while (queue->Read(request)) {
        }
    }
    for (auto& backlog : requestBacklog_) backlog.clear();
    // Requests that never ran still hold their task (RequestTask): it is freed here.
    for (auto& record : records_) MemTool::FreeResLoadInfo(record->result);
    pool_.clear();
    records_.clear();
}

void ResService::stopTaskLane(TaskLane& lane) {
    lane.signal.notify();
    if (lane.thread.joinable()) lane.thread.join();
    // Freed here rather than on the worker: a task's Free may release main-thread state.
    Task* task = nullptr;
    while (lane.input.Read(task)) {
        if (task) task->Free();
    }
    for (Task* queued : lane.backlog) queued->Free();
    lane.backlog.clear();
    while (lane.output.Read(task)) {
        if (task) task->Free();
    }
    if (lane.unpublished) lane.unpublished->Free();
    lane.unpublished = nullptr;
}

// ---- requests ----

unsigned int ResService::GetHandle() {
    unsigned int handle = static_cast<unsigned int>(++handleCounter_);
    if (handle == 0) handle = static_cast<unsigned int>(++handleCounter_);   // 0 means "none"
    return handle;
}

ResRequest* ResService::findRequest(unsigned int id) {
    auto found = requests_.find(id);
    return found == requests_.end() ? nullptr : found->second;
}

ResRequest& ResService::newRequest(unsigned int id) {
    ResRequest* request = nullptr;
    if (!pool_.empty()) {
        request = pool_.back();
        pool_.pop_back();
    } else {
        records_.emplace_back(new ResRequest());
        request = records_.back().get();
    }
    request->reset();
    request->id = id;
    requests_[id] = request;
    return *request;
}

unsigned int ResService::RequestAsyncLoad(const char* name, unsigned int id, IResourceLoadListner* listener,
                                          unsigned char priority, bool reportProgress, ResRequestType type,
                                          const char* localPath) {
    assert(listener && "RequestAsyncLoad needs a listener");
    if (stopped_) return rejectListener(listener);
    if (ResRequest* existing = findRequest(id)) return CreateNewResCallback(*existing, listener);

    ResRequest& request = newRequest(id);
    request.type = beginsWithHttp(name) ? RequestUrl : type;
    request.name = name;
    request.timeout = 0;
    request.reportProgress = reportProgress;
    if (isHttpKind(request.type)) request.http.reset(new HttpRequestInfo());
    unsigned int handle = CreateNewResCallback(request, listener);
    CreateNewLoadQuest(request, priority, localPath);
    return handle;
}

unsigned int ResService::RequestAsyncTask(unsigned int id, Task* task, IResourceLoadListner* listener,
                                          unsigned char priority) {
    (void)priority;   // request-bound tasks always run from the first queue
    assert(task && listener && "RequestAsyncTask needs a task and a listener");
    if (stopped_) {
        rejectedTasks_.push_back(task);
        return rejectListener(listener);
    }
    if (ResRequest* existing = findRequest(id)) return CreateNewResCallback(*existing, listener);

    ResRequest& request = newRequest(id);
    request.type = RequestTask;
    unsigned int handle = CreateNewResCallback(request, listener);
    CreateNewLoadQuest(request, 0, nullptr);
    request.result.data = task;
    queueRequest(request, 0);
    return handle;
}

unsigned int ResService::RequestAsyncTask(const char* name, Task* task, IResourceLoadListner* listener,
                                          unsigned char priority) {
    return RequestAsyncTask(hashString(name, 0), task, listener, priority);
}

// Every listener is kept, however many join one request: a listener that is never called nor
// freed would wait forever (and leak if it deletes itself in Free).
unsigned int ResService::CreateNewResCallback(ResRequest& request, IResourceLoadListner* listener) {
    unsigned int handle = GetHandle();
    request.listeners.push_back(ResListenerSlot{handle, listener});
    return handle;
}

// Resets the result and, for HTTP kinds, the descriptor's target and timeout. File and HTTP loads
// are queued here; a task request is queued by its caller once the task is in the record.
void ResService::CreateNewLoadQuest(ResRequest& request, unsigned char priority, const char* localPath) {
    request.result = ResLoadInfo();
    request.result.type = static_cast<uint32_t>(request.type);
    request.result.status = kResLoadNotFound;
    bool toFile = localPath && localPath[0] != '\0';
    if (request.http) {
        request.http->localPath.clear();
        if (toFile) request.http->localPath = localPath;
        request.http->timeout = request.timeout != 0 ? request.timeout : (toFile ? 0 : kDefaultHttpTimeoutMs);
    }
    if (request.type != RequestTask) queueRequest(request, priority);
}

// The ring if the request fits and nothing is waiting before it, else the backlog (order kept).
void ResService::queueRequest(ResRequest& request, unsigned char priority) {
    int queue = clampPriority(priority);
    if (requestBacklog_[queue].empty() && requestQueues_[queue]->TryWrite(&request)) {
        resourceSignal_.notifyIfWaiting();
        return;
    }
    requestBacklog_[queue].push_back(&request);
}

void ResService::refillRequestQueues() {
    bool moved = false;
    for (int queue = 0; queue < kPriorityCount; ++queue) {
        auto& backlog = requestBacklog_[queue];
        while (!backlog.empty() && requestQueues_[queue]->TryWrite(backlog.front())) {
            backlog.pop_front();
            moved = true;
        }
    }
    if (moved) resourceSignal_.notifyIfWaiting();
}

void ResService::AbortAsyncLoad(unsigned int id, unsigned int handle) {
    if (IsStopped()) return;
    // A listener being delivered may withdraw a sibling (for instance by destroying it): the
    // sibling is then freed and skipped. The record is already out of the table.
    if (delivering_ && delivering_->id == id && withdrawListener(*delivering_, handle)) return;

    ResRequest* request = findRequest(id);
    if (!request) return;
    bool othersLeft = false;
    IResourceLoadListner* withdrawn = nullptr;
    for (ResListenerSlot& slot : request->listeners) {
        if (!slot.listener) continue;
        if (!withdrawn && slot.handle == handle) {
            withdrawn = slot.listener;
            slot = ResListenerSlot();
        } else {
            othersLeft = true;
        }
    }
    if (!withdrawn) return;
    if (!othersLeft) {
        // The record still travels through its queue and the worker; the id is free at once.
        request->aborted.store(true, std::memory_order_release);
        requests_.erase(id);
    }
    withdrawn->Free();   // last: Free may call back into the service
}

bool ResService::withdrawListener(ResRequest& request, unsigned int handle) {
    for (ResListenerSlot& slot : request.listeners) {
        if (!slot.listener || slot.handle != handle) continue;
        IResourceLoadListner* listener = slot.listener;
        slot = ResListenerSlot();
        listener->Free();
        return true;
    }
    return false;
}

unsigned int ResService::rejectListener(IResourceLoadListner* listener) {
    GXLOGW("ResService: request after Stop is not queued");
    rejectedListeners_.push_back(listener);
    return GetHandle();
}

// ---- the per-frame pump ----

void ResService::update(float dt) {
    (void)dt;
    assert(!updating_ && "ResService::update re-entered");
    updating_ = true;
    refillRequestQueues();
    deliverResults();
    drainProgress();
    refillTaskQueue(taskLane_);
    refillTaskQueue(postLane_);
    drainTaskResults(taskLane_);
    drainTaskResults(postLane_);
    freeRejected();
    updating_ = false;
}

void ResService::deliverResults() {
    int delivered = 0;
    ResRequest* request = nullptr;
    while (delivered < kResultsPerFrame && results_.Read(request)) {
        finishRequest(*request);
        ++delivered;
    }
    if (delivered > 0) resourceSignal_.notifyIfWaiting();   // it may wait for room
}

// An aborted request is neither delivered nor looked up (its id may name a new request by now),
// but what it produced is released rather than leaked.
void ResService::finishRequest(ResRequest& request) {
    if (!request.aborted.load(std::memory_order_acquire)) {
        assert(findRequest(request.id) == &request);
        // Out of the table before the listeners run: a listener asking for the same id again
        // starts a fresh request instead of joining one that is being delivered.
        requests_.erase(request.id);
        delivering_ = &request;
        ReleaseCallback(request);
        delivering_ = nullptr;
    }
    MemTool::FreeResLoadInfo(request.result);
    request.http.reset();
    recycle(request);
}

void ResService::ReleaseCallback(ResRequest& request) {
    for (size_t i = 0; i < request.listeners.size(); ++i) {
        IResourceLoadListner* listener = request.listeners[i].listener;
        if (!listener) continue;
        listener->OperationCompleted(request.listeners[i].handle, request.result);
        if (request.listeners[i].listener != listener) continue;   // withdrew itself: already freed
        request.listeners[i] = ResListenerSlot();
        listener->Free();
    }
}

void ResService::recycle(ResRequest& request) {
    request.reset();
    pool_.push_back(&request);
}

// ---- free-standing tasks ----

void ResService::DoAsyncTask(Task* task) { submitTask(taskLane_, task); }

unsigned int ResService::DoAsyncTask(std::function<bool()> work, std::function<void(bool)> finish) {
    Task* task = new FuncTask(std::move(work), std::move(finish));
    DoAsyncTask(task);
    return task->GetId();
}

void ResService::DoAsyncPostTask(Task* task) { submitTask(postLane_, task); }

void ResService::submitTask(TaskLane& lane, Task* task) {
    assert(task);
    task->SetId(static_cast<unsigned int>(taskIdCounter_++));
    if (stopped_) {
        GXLOGW("ResService: task after Stop is not run");
        rejectedTasks_.push_back(task);
        return;
    }
    liveTasks_.insert({task->GetId(), task});
    if (lane.backlog.empty() && lane.input.TryWrite(task)) {
        lane.signal.notifyIfWaiting();
        return;
    }
    lane.backlog.push_back(task);
}

void ResService::refillTaskQueue(TaskLane& lane) {
    bool moved = false;
    while (!lane.backlog.empty() && lane.input.TryWrite(lane.backlog.front())) {
        lane.backlog.pop_front();
        moved = true;
    }
    if (moved) lane.signal.notifyIfWaiting();
}

void ResService::drainTaskResults(TaskLane& lane) {
    bool drained = false;
    Task* task = nullptr;
    while (lane.output.Read(task)) {
        drained = true;
        if (!task) continue;
        task->Finish();
        liveTasks_.erase(task->GetId());
        task->Free();
    }
    if (drained) lane.signal.notifyIfWaiting();   // it may wait for room
}

void ResService::cancelTask(unsigned int taskId) {
    auto live = liveTasks_.find(taskId);
    if (live != liveTasks_.end()) live->second->Cancel(true);
}

void ResService::freeRejected() {
    std::vector<IResourceLoadListner*> listeners;
    listeners.swap(rejectedListeners_);
    for (IResourceLoadListner* listener : listeners) listener->Free();
    std::vector<Task*> tasks;
    tasks.swap(rejectedTasks_);
    for (Task* task : tasks) task->Free();
}

// ---- progress ----

void ResService::NotifyUpdateProgressInfo(long amount, long total) {
    UpdateProgressInfo info{amount, total};
    std::lock_guard<std::mutex> lock(progressMutex_);
    progress_.Write(&info);   // a full ring drops its oldest record: progress is advisory
    progressQueued_.store(true, std::memory_order_release);
}

void ResService::drainProgress() {
    if (!progressQueued_.load(std::memory_order_acquire)) return;   // most frames: no lock
    for (;;) {
        UpdateProgressInfo info;
        {
            std::lock_guard<std::mutex> lock(progressMutex_);
            if (progress_.IsEmpty()) {
                progressQueued_.store(false, std::memory_order_relaxed);
                return;
            }
            progress_.Read(&info);
        }
        // A copy, so a listener may replace or remove itself while it runs.
        ProgressListener listener = progressListener_;
        if (listener) listener(static_cast<int>(info.amount), static_cast<int>(info.total));
    }
}

void ResService::AddUpdateProgressListner(ProgressListener listener) {
    RemoveUpdateProgressListner();
    progressListener_ = std::move(listener);
}

void ResService::RemoveUpdateProgressListner() {
    {
        std::lock_guard<std::mutex> lock(progressMutex_);
        UpdateProgressInfo dropped;
        while (!progress_.IsEmpty()) progress_.Read(&dropped);
    }
    progressListener_ = nullptr;
}

// ---- settings and write errors ----

void ResService::SetRemoteUrlPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    remoteUrlPath_ = path;
}

std::string ResService::GetRemoteUrlPath() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return remoteUrlPath_;
}

void ResService::setWriteError(bool error, const std::string& where) {
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        lastWriteError_ = error ? where : std::string();
    }
    if (!error) return;
    GXLOGE("ResService: file write failed in %s", where.c_str());
    if (scheduler_) scheduler_->performFunctionInMainThread([where] { reportWriteError(where); });
}

std::string ResService::GetLastWriteError() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return lastWriteError_;
}

}  // namespace gx
