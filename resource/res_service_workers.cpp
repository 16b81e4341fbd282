// The worker side of the resource service. Each worker checks its input while holding its own
// mutex, sleeps on its own condition variable only when there is nothing to do, and never holds
// the mutex while it works.
#include <climits>
#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "resource/res_request.h"
#include "resource/res_service.h"

namespace gx {

// ---- resource worker ----

void ResService::ThreadFunSimpleResourceHandle() {
    while (ResRequest* request = takeNextRequest()) {
        if (!request->aborted.load(std::memory_order_acquire)) executeRequest(*request);
        if (!publishResult(request)) return;
    }
}

// The first request of the queues 0, 1, 2; null once the service stops.
ResRequest* ResService::takeNextRequest() {
    std::unique_lock<std::mutex> lock(resourceMutex_);
    for (;;) {
        if (stopWorkers_.load(std::memory_order_acquire)) return nullptr;
        for (auto& queue : requestQueues_) {
            ResRequest* request = nullptr;
            if (queue->Read(request)) return request;
        }
        resourceWake_.wait(lock);
    }
}

void ResService::executeRequest(ResRequest& request) {
    switch (request.type) {
        case RequestFile:
            readFile(request);
            break;
        case RequestHttp:
        case RequestUrl:
            ExcuteResRequest(request);
            break;
        case RequestTask: {
            Task* task = static_cast<Task*>(request.result.data);
            request.result.status = task && task->Do() ? kResLoadOk : kResLoadTaskFailed;
            break;
        }
    }
}

// Through the file utility, which asks the content packs first.
void ResService::readFile(ResRequest& request) {
    ResLoadInfo& result = request.result;
    result.data = nullptr;
    result.size = 0;
    result.status = kResLoadNotFound;
    Data bytes;
    if (!FileUtils::getInstance()->getDataFromFile(request.name.c_str(), bytes)) return;
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        GXLOGE("ResService: %s is too large to load (%zu bytes)", request.name.c_str(), bytes.size());
        return;
    }
    if (!MemTool::MallocResLoadInfo(result, static_cast<int>(bytes.size()))) {
        GXLOGE("ResService: out of memory loading %s", request.name.c_str());
        return;
    }
    if (!bytes.empty()) std::memcpy(result.data, bytes.data(), bytes.size());
    result.status = kResLoadOk;
}

// A full result ring makes the worker wait for the main thread to deliver some (a few per frame),
// rather than overwrite a finished request. False when the service stopped meanwhile.
bool ResService::publishResult(ResRequest* request) {
    if (results_.TryWrite(request)) return true;
    std::unique_lock<std::mutex> lock(resourceMutex_);
    resourceWaitingForRoom_ = true;
    bool published = false;
    resourceWake_.wait(lock, [&] {
        if (stopWorkers_.load(std::memory_order_acquire)) return true;
        published = results_.TryWrite(request);
        return published;
    });
    resourceWaitingForRoom_ = false;
    if (!published) unpublished_ = request;   // Stop releases it after joining
    return published;
}

// ---- task and post workers ----

void ResService::runTaskLane(TaskLane& lane) {
    for (;;) {
        Task* task = nullptr;
        {
            std::unique_lock<std::mutex> lock(lane.mutex);
            lane.wake.wait(lock, [&] { return lane.stop.load(std::memory_order_acquire) || !lane.input.IsEmpty(); });
            if (lane.stop.load(std::memory_order_acquire)) return;   // Stop frees what is left
            lane.input.Read(task);
        }
        if (!task) continue;
        task->Do();
        if (!publishTask(lane, task)) return;
    }
}

bool ResService::publishTask(TaskLane& lane, Task* task) {
    if (lane.output.TryWrite(task)) return true;
    std::unique_lock<std::mutex> lock(lane.mutex);
    lane.waitingForRoom = true;
    bool published = false;
    lane.wake.wait(lock, [&] {
        if (lane.stop.load(std::memory_order_acquire)) return true;
        published = lane.output.TryWrite(task);
        return published;
    });
    lane.waitingForRoom = false;
    if (!published) lane.unpublished = task;
    return published;
}

}  // namespace gx
