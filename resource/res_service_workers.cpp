// The worker side of the resource service. Each worker sleeps on its own mutex and condition
// variable (worker_signal.h) only when it has nothing to do, and holds no lock while it works.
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
    for (;;) {
        if (stopWorkers_.load(std::memory_order_acquire)) return nullptr;
        for (auto& queue : requestQueues_) {
            ResRequest* request = nullptr;
            if (queue->Read(request)) return request;
        }
        resourceSignal_.waitUntil([this] { return IsStopped() || anyRequestQueued(); });
    }
}

bool ResService::anyRequestQueued() const {
    for (const auto& queue : requestQueues_) {
        if (!queue->IsEmpty()) return true;
    }
    return false;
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

// Through the file utility, which asks the content packs first. The worker's read buffer is kept
// from file to file; the result gets a block of its own that a listener can take.
void ResService::readFile(ResRequest& request) {
    ResLoadInfo& result = request.result;
    result.data = nullptr;
    result.size = 0;
    result.status = kResLoadNotFound;
    Data& bytes = readBuffer_;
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
    bool published = false;
    resourceSignal_.waitUntil([&] {
        published = results_.TryWrite(request);
        return published || IsStopped();
    });
    if (!published) unpublished_ = request;   // Stop releases it after joining
    return published;
}

// ---- task and post workers ----

void ResService::runTaskLane(TaskLane& lane) {
    auto stopping = [&lane] { return lane.stop.load(std::memory_order_acquire); };
    for (;;) {
        lane.signal.waitUntil([&] { return stopping() || !lane.input.IsEmpty(); });
        if (stopping()) return;   // Stop frees what is left
        Task* task = nullptr;
        if (!lane.input.Read(task) || !task) continue;
        task->Do();
        if (!publishTask(lane, task)) return;
    }
}

bool ResService::publishTask(TaskLane& lane, Task* task) {
    bool published = false;
    lane.signal.waitUntil([&] {
        published = lane.output.TryWrite(task);
        return published || lane.stop.load(std::memory_order_acquire);
    });
    if (!published) lane.unpublished = task;
    return published;
}

}  // namespace gx
