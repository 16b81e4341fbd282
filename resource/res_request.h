// Private to the resource service and its HTTP part: one queued unit of the resource worker and
// the HTTP descriptor of URL requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "resource/res_load_info.h"

namespace gx {

using ResPath = CryStackStringT<char, 256>;

// The HTTP side of a RequestHttp or RequestUrl request; zeroed when created. Paths keep their
// full length (a cut path would name another file).
struct HttpRequestInfo {
    unsigned char kind = 0;
    ResPath url;               // used by RequestHttp
    unsigned char priority = 0;
    int32_t timeout = 0;       // milliseconds; 0 = no overall limit
    int32_t retryCount = 0;
    ResPath localPath;         // empty: keep the body in memory
};

struct ResListenerSlot {
    unsigned int handle = 0;
    IResourceLoadListner* listener = nullptr;   // null once withdrawn or delivered
};

struct ResRequest {
    ResRequestType type = RequestFile;
    ResPath name;                   // file path, URL or task name
    uint32_t id = 0;                // equal ids share one request
    int32_t timeout = 0;            // HTTP timeout in milliseconds for URL requests; 0 = default
    bool reportProgress = false;
    std::vector<ResListenerSlot> listeners;   // registration order
    ResLoadInfo result;
    std::atomic<bool> aborted{false};   // every listener withdrew before completion
    std::unique_ptr<HttpRequestInfo> http;

    // Back to the state of a new record; the listener vector keeps its storage for reuse.
    void reset() {
        type = RequestFile;
        name.clear();
        id = 0;
        timeout = 0;
        reportProgress = false;
        listeners.clear();
        result = ResLoadInfo();
        aborted.store(false, std::memory_order_relaxed);
        http.reset();
    }
};

}  // namespace gx
