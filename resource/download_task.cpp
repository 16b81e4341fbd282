#include "resource/download_task.h"

#include <climits>
#include <cstdio>

#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "resource/transfer_limits.h"

namespace gx {

DownloadTask::DownloadTask(ResService* service, std::string url, std::string localPath, FinishFunc finish,
                           int speedLimitKib, uint64_t maxBytes)
    : service_(service),
      url_(std::move(url)),
      localPath_(std::move(localPath)),
      finish_(std::move(finish)),
      speedLimit_(speedLimitKib),
      maxBytes_(maxBytes) {
    wrapper_.setAbortFlag(&cancelled_);
}

bool DownloadTask::Do() {
    ok_ = false;
    if (cancelled_.load()) return false;
    ok_ = wrapper_.Init(0, 0);   // no time-outs: a download takes as long as it takes
    if (!ok_) return false;
    limitBody();
    if (speedLimit_.load() > 0) wrapper_.setSpeedLimit(speedLimit_.load());
    if (!localPath_.empty()) return ok_ = downloadToFile();
    ok_ = wrapper_.SendRequest(url_.c_str(), {}, nullptr, &body_);
    return ok_;
}

// A body in memory never passes the memory limit; one for a file stops past its declared size
// or, with none, past the ceiling for downloads of unknown size.
void DownloadTask::limitBody() {
    const TransferLimits limits = getTransferLimits();
    if (localPath_.empty()) {
        const bool own = maxBytes_ > 0 && maxBytes_ < limits.maxMemoryBodyBytes;
        wrapper_.setMaxBodyBytes(own ? maxBytes_ : limits.maxMemoryBodyBytes, own ? "of the request" : "maxMemoryBodyBytes");
    } else if (maxBytes_ > 0) {
        wrapper_.setMaxBodyBytes(maxBytes_, "the declared size");
    } else {
        wrapper_.setMaxBodyBytes(limits.maxUnknownSizeBytes, "maxUnknownSizeBytes");
    }
}

// Appends to what is already on disk, asking the server for the rest.
bool DownloadTask::downloadToFile() {
    unsigned int existing = 0;
    PathTool::GetFileSize(localPath_, existing);
    FILE* file = std::fopen(localPath_.c_str(), "ab+");
    if (!file) {
        service_->setWriteError(true, "_limitspeed");
        return false;
    }
    wrapper_.setProgressFunc(&ResService::FileHttpReqCtrlFun, service_);
    wrapper_.setWriteFunc(&ResService::FileHttpWriteFunc, existing, file);
    bool ok = wrapper_.SendRequest(url_.c_str(), {}, nullptr, &body_);
    if (std::fclose(file) != 0 && ok) {
        // The last buffered bytes did not reach the disk.
        service_->setWriteError(true, "FileHttpWriteFunc");
        ok = false;
    }
    return ok;
}

void DownloadTask::Finish() {
    unsigned char* data = nullptr;
    int size = 0;
    if (localPath_.empty()) {
        if (body_.size() > static_cast<size_t>(INT_MAX)) {
            ok_ = false;
            body_.clear();
        }
        size = static_cast<int>(body_.size());
        body_.push_back('\0');   // terminated for text; not counted
        if (size > 0) data = reinterpret_cast<unsigned char*>(body_.data());
    }
    if (finish_) finish_(ok_, data, size, cancelReason_);
}

void DownloadTask::Cancel(bool reason) {
    cancelReason_ = reason;
    cancelled_.store(true);
}

void DownloadTask::setLimitSpeed(long kib) {
    if (cancelled_.load()) return;
    int limit = kib > INT_MAX ? INT_MAX : static_cast<int>(kib);
    speedLimit_.store(limit);
    wrapper_.setSpeedLimit(limit);
}

}  // namespace gx
