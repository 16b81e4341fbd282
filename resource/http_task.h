// A form post on the post worker: string fields, and files named by fields whose names begin with
// "file", sent as one multipart form; the answer goes to a callback on the main thread. Made by
// ResService::postHttpTask.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "resource/task.h"

namespace gx {

class HttpTask : public Task {
public:
    // (ok, response body); the body is valid during the call.
    using FinishFunc = std::function<void(bool ok, const char* body, size_t length)>;

    // `finish` may be empty (nobody waits for the answer).
    HttpTask(std::string url, std::map<std::string, std::string> fields, FinishFunc finish, int connectTimeoutMs,
             int timeoutMs);

    bool Do() override;        // post worker
    // Main thread: `finish`, if any, gets (ok, response body).
    void Finish() override;
    // The post ends early (the service is stopping, or a caller cancelled it) and fails.
    void Cancel(bool reason) override;

    bool IsOk() const { return ok_; }
    const std::vector<char>& GetResponse() const { return response_; }

private:
    std::string url_;
    std::map<std::string, std::string> fields_;
    FinishFunc finish_;   // main thread only
    std::vector<char> response_;
    bool ok_ = false;
    int connectTimeoutMs_;
    int timeoutMs_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace gx
