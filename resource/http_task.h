// A form post on the post worker: string fields, and files named by fields whose names begin with
// "file", sent as one multipart form; the answer goes to a script function. Made by
// ResService::postHttpTask.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "engine/script/script_handler_mgr.h"
#include "resource/task.h"

namespace gx {

class HttpTask : public Task {
public:
    // `handler` (0 = none) is a handler id of `stack`; the task releases it when it is freed.
    HttpTask(std::string url, std::map<std::string, std::string> fields, LuaStack* stack, int handler,
             int connectTimeoutMs, int timeoutMs);

    bool Do() override;        // post worker
    // Main thread: the handler, if any, gets (ok, response body).
    void Finish() override;
    // The post ends early (the service is stopping, or a caller cancelled it) and fails.
    void Cancel(bool reason) override;

    bool IsOk() const { return ok_; }
    const std::vector<char>& GetResponse() const { return response_; }

private:
    std::string url_;
    std::map<std::string, std::string> fields_;
    ScriptHandler handler_;   // main thread only
    std::vector<char> response_;
    bool ok_ = false;
    int connectTimeoutMs_;
    int timeoutMs_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace gx
