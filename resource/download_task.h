// A download on the task worker: fetches a URL into memory or onto the end of a local file (asking
// for the bytes from the file's current size on), with progress for file downloads, an optional
// speed limit and cancellation. Made by ResService::downHttpFile.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "resource/libcurl_wrapper.h"
#include "resource/task.h"

namespace gx {

class ResService;

class DownloadTask : public Task {
public:
    // (ok, the body or null - memory downloads only, zero-terminated -, its size, cancel reason)
    using FinishFunc = std::function<void(bool ok, unsigned char* data, int size, bool cancelReason)>;

    // An empty local path keeps the body in memory. speedLimitKib <= 0: no limit. maxBytes: the
    // size the body may not pass (a patch's declared size); 0 takes the limit of its kind from
    // the transfer limits (transfer_limits.h), which a memory body never passes either.
    DownloadTask(ResService* service, std::string url, std::string localPath, FinishFunc finish, int speedLimitKib,
                 uint64_t maxBytes = 0);

    bool Do() override;                     // task worker
    void Finish() override;                 // main thread: calls the finish callable
    // Main thread, at any moment: the transfer (or its start) ends and the download finishes
    // with ok false. `reason` is true for a caller's cancelTask, false when the service stops.
    void Cancel(bool reason) override;
    void setLimitSpeed(long kib) override;  // a running download follows it unless cancelled

    const std::string& GetUrl() const { return url_; }
    const std::string& GetLocalPath() const { return localPath_; }

private:
    bool downloadToFile();
    void limitBody();

    ResService* service_;
    std::string url_;
    std::string localPath_;
    FinishFunc finish_;
    std::atomic<bool> cancelled_{false};
    bool cancelReason_ = false;   // main thread
    bool ok_ = false;             // written by Do, read by Finish after the hand-over
    std::vector<char> body_;
    std::atomic<int> speedLimit_;
    uint64_t maxBytes_ = 0;
    // Made with the task rather than in Do, so that Cancel and setLimitSpeed on the main thread
    // reach it without racing the worker; only its thread-safe setters are used from there.
    LibcurlWrapper wrapper_;
};

}  // namespace gx
