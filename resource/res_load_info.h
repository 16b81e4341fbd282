// What the resource service hands back: the kinds of request, the result record every listener
// receives, the listener interface, and the two buffer routines every producer of a result uses.
#pragma once

#include <cstdint>

namespace gx {

// The kind of a resource request (value 3 is not used).
enum ResRequestType : int32_t {
    RequestFile = 0,   // read a whole file through the pack-aware file reader
    RequestHttp = 1,   // HTTP request described by the request's HTTP descriptor
    RequestUrl = 2,    // HTTP GET of the request's name (a URL, or a path under the remote URL path)
    RequestTask = 4,   // run the Task given with the request
};

// ResLoadInfo::status values. A listener tests for kResLoadOk before using `data`.
enum ResLoadStatus : uint32_t {
    kResLoadOk = 0,
    kResLoadTaskFailed = 1,   // the task's work reported failure
    kResLoadNotFound = 2,     // file not found / not executed; also the value while queued
    kResLoadHttpFailed = 5,   // the HTTP transfer failed
};

// The result of a request, passed by reference to every listener of the request in turn. A
// listener that keeps the bytes takes `data` and clears `data` and `size`; whatever is left is
// freed after delivery. For RequestTask, `data` is the Task.
struct ResLoadInfo {
    uint32_t type = RequestFile;
    uint32_t status = kResLoadNotFound;
    void* data = nullptr;
    int32_t size = 0;
};

// The receiver of a request's result (spelled so across the code base).
class IResourceLoadListner {
public:
    // The result is ready (main thread).
    virtual void OperationCompleted(unsigned int handle, ResLoadInfo& info) = 0;
    // The service no longer refers to this listener; it may delete itself. Called exactly once per
    // registration: after OperationCompleted, or instead of it when the registration is withdrawn
    // or the service stops.
    virtual void Free() = 0;
    virtual ~IResourceLoadListner() = default;
};

struct MemTool {
    // Sets data null and size 0; for len > 0 allocates len + 1 bytes (malloc, the last one zero, so
    // text is terminated) and stores data and size = len. False only when the allocation fails.
    static bool MallocResLoadInfo(ResLoadInfo& info, int len);
    // Releases what a record still holds: the task of a RequestTask record (its Free), or the bytes
    // of a successful load. Anything else is left alone.
    static void FreeResLoadInfo(ResLoadInfo& info);
};

}  // namespace gx
