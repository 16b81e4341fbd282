// The service's HTTP side: URL and HTTP resource requests on the resource worker, downloads on
// the task worker, form posts on the post worker, and the two callbacks the transfers share.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "foundation/path_tool.h"
#include "resource/download_task.h"
#include "resource/http_task.h"
#include "resource/libcurl_wrapper.h"
#include "resource/res_request.h"
#include "resource/res_service.h"
#include "resource/transfer_limits.h"

namespace gx {
namespace {

constexpr int kResourceConnectTimeoutMs = 5000;

bool isFullUrl(const char* url) { return url && std::strncmp(url, "http", 4) == 0; }

// Keeps the body in a result record of its own (one byte more, zero, so text is terminated).
bool takeBody(ResLoadInfo& result, const std::vector<char>& body) {
    if (body.size() > static_cast<size_t>(INT_MAX)) return false;
    if (!MemTool::MallocResLoadInfo(result, static_cast<int>(body.size()))) return false;
    if (!body.empty()) std::memcpy(result.data, body.data(), body.size());
    return true;
}

}  // namespace

// ---- resource requests (resource worker) ----

// RequestHttp takes the descriptor's URL when it has one; otherwise, as RequestUrl, the request's
// name, under the remote URL path unless it is a URL itself. A body bound for a local file is
// appended to it, resuming from its current size; status 5 on any failure.
void ResService::ExcuteResRequest(ResRequest& request) {
    ResLoadInfo& result = request.result;
    result.data = nullptr;
    result.size = 0;
    result.status = kResLoadHttpFailed;
    HttpRequestInfo* http = request.http.get();
    if (!http) return;

    std::string url = request.type == RequestHttp && !http->url.empty() ? http->url.c_str() : request.name.c_str();
    if (!isFullUrl(url.c_str())) url = GetRemoteUrlPath() + url;

    LibcurlWrapper wrapper;
    wrapper.setAbortFlag(&stopWorkers_);   // a stopping service does not wait for a transfer
    if (!wrapper.Init(kResourceConnectTimeoutMs, http->timeout)) return;
    const TransferLimits limits = getTransferLimits();
    if (http->localPath.empty()) {
        wrapper.setMaxBodyBytes(limits.maxMemoryBodyBytes, "maxMemoryBodyBytes");
    } else {
        wrapper.setMaxBodyBytes(limits.maxUnknownSizeBytes, "maxUnknownSizeBytes");
    }
    if (request.reportProgress) wrapper.setProgressFunc(&ResService::FileHttpReqCtrlFun, this);

    FILE* file = nullptr;
    if (!http->localPath.empty()) {
        unsigned int existing = 0;
        PathTool::GetFileSize(http->localPath.c_str(), existing);
        file = std::fopen(http->localPath.c_str(), "ab+");
        if (!file) {
            // Nowhere to put the body: the request fails instead of reporting a file it never wrote.
            setWriteError(true, "ExcuteHttpRequest");
            return;
        }
        wrapper.setWriteFunc(&ResService::FileHttpWriteFunc, existing, file);
    }

    std::vector<char> body;
    bool ok = wrapper.SendRequest(url.c_str(), {}, nullptr, &body);
    ok = ok && !stopWorkers_.load(std::memory_order_acquire) && !stopPost_.load(std::memory_order_acquire);
    if (file && std::fclose(file) != 0 && ok) {
        setWriteError(true, "FileHttpWriteFunc");
        ok = false;
    }
    if (!ok) return;
    if (!file && !takeBody(result, body)) {
        GXLOGE("ResService: no room for the %zu bytes of %s", body.size(), url.c_str());
        return;
    }
    result.status = kResLoadOk;
}

// ---- downloads and posts (main thread) ----

Task* ResService::downHttpFile(const char* url, DownloadFinishFunc finish, const char* localPath,
                               ProgressListener progress, int speedLimitKib, uint64_t maxBytes) {
    GXLOG("DOWNLOAD URL%s", std::string(65, '=').c_str());
    // One listener for the whole service: the download started last owns it.
    AddUpdateProgressListner(std::move(progress));
    std::string target = localPath ? localPath : "";
    DownloadTask* task = nullptr;
    if (isFullUrl(url)) {
        task = new DownloadTask(this, url, target, std::move(finish), speedLimitKib, maxBytes);
        GXLOG("DOWNLOAD URL: %s", url);
    } else {
        std::string full = GetRemoteUrlPath() + (url ? url : "");
        task = new DownloadTask(this, full, target, std::move(finish), speedLimitKib, maxBytes);
        GXLOG("http DOWNLOAD URL: %s", full.c_str());
    }
    DoAsyncTask(task);
    return task;
}

void ResService::postHttpTask(const char* url, std::map<std::string, std::string>& fields, PostFinishFunc finish,
                              int connectTimeoutMs, int timeoutMs) {
    if (!url) return;
    DoAsyncPostTask(new HttpTask(url, fields, std::move(finish), connectTimeoutMs, timeoutMs));
}

// ---- the transfers' callbacks (worker threads) ----

unsigned long ResService::FileHttpReqCtrlFun(void* service, unsigned long amount, unsigned long total) {
    static_cast<ResService*>(service)->NotifyUpdateProgressInfo(static_cast<long>(amount), static_cast<long>(total));
    return 0;
}

unsigned long ResService::FileHttpWriteFunc(void* data, unsigned long size, unsigned long count, void* file) {
    size_t written = std::fwrite(data, size, count, static_cast<FILE*>(file));
    if (written < count) {
        // The service outlives its workers, so it is there while a transfer runs.
        if (ResService* service = getInstanceIfExists()) service->setWriteError(true, "FileHttpWriteFunc");
    }
    return static_cast<unsigned long>(written);
}

}  // namespace gx
