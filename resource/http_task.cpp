/*
 * Runs one HTTP request as a task: Do sends the fields and keeps the answer, Finish hands it to
 * the callable. Cancel only raises an atomic flag, which Do checks before starting and gives to
 * the wrapper as its abort flag.
 */
#include "resource/http_task.h"

#include <cstring>

#include "resource/libcurl_wrapper.h"
#include "resource/transfer_limits.h"

namespace gx {

HttpTask::HttpTask(std::string url, std::map<std::string, std::string> fields, FinishFunc finish,
                   int connectTimeoutMs, int timeoutMs)
    : url_(std::move(url)),
      fields_(std::move(fields)),
      finish_(std::move(finish)),
      connectTimeoutMs_(connectTimeoutMs),
      timeoutMs_(timeoutMs) {}

bool HttpTask::Do() {
    ok_ = false;
    if (cancelled_.load()) return false;
    LibcurlWrapper wrapper;
    wrapper.setAbortFlag(&cancelled_);
    if (!wrapper.Init(connectTimeoutMs_, timeoutMs_)) return false;
    wrapper.setMaxBodyBytes(getTransferLimits().maxMemoryBodyBytes, "maxMemoryBodyBytes");   // the answer
    // A field named "file..." names a file to upload: its value is the file's path.
    for (auto field = fields_.begin(); field != fields_.end();) {
        // Matches any key beginning with these four letters, "filename" included; erasing it keeps
        // the path out of the plain fields.
        if (field->first.compare(0, 4, "file") == 0) {
            wrapper.AddFile(field->second, field->first);
            field = fields_.erase(field);
        } else {
            ++field;
        }
    }
    ok_ = wrapper.SendRequest(url_.c_str(), fields_, nullptr, &response_);
    return ok_;
}

void HttpTask::Finish() {
    // An empty answer arrives as "" with size 0, not as null.
    if (finish_) finish_(ok_, response_.empty() ? "" : response_.data(), response_.size());
}

void HttpTask::Cancel(bool reason) {
    (void)reason;
    cancelled_.store(true);
}

}  // namespace gx
