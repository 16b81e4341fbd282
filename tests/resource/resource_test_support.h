// Shared pieces of the resource tests: a temporary directory of real files, a pack-style data
// source that serves that directory and counts its reads (the file utility's real hook), a
// listener that records what the service tells it, and a bounded pump that waits on deliveries.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/platform/file_utils.h"
#include "resource/res_service.h"

#include "../support/temp_dir.h"
#include "../support/time_scale.h"

namespace restest {

// The resource tests' directories all share one name pattern.
class TempDir : public ScopedTempDir {
public:
    TempDir() : ScopedTempDir("gamecore_resource_") {}
};

// Serves the relative names it is asked for from a directory, as a content pack would, and
// counts the reads per name. Called from the resource worker.
class CountingSource : public gx::FileDataSource {
public:
    explicit CountingSource(std::string root) : root_(std::move(root)) {}
    bool readData(const std::string& name, gx::Data& out) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++reads_[name];
            order_.push_back(name);
        }
        return gx::FileUtils::getInstance()->getDataFromFileSystem(root_ + name, out);
    }
    bool exists(const std::string& name) override { return gx::FileUtils::getInstance()->isFileExist(root_ + name); }

    int reads(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = reads_.find(name);
        return found == reads_.end() ? 0 : found->second;
    }
    std::vector<std::string> order() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    std::string root_;
    mutable std::mutex mutex_;
    std::map<std::string, int> reads_;
    std::vector<std::string> order_;
};

// Installs the source for the scope of a test.
class ScopedSource {
public:
    explicit ScopedSource(gx::FileDataSource* source) { gx::FileUtils::getInstance()->setDataSource(source); }
    ~ScopedSource() { gx::FileUtils::getInstance()->setDataSource(nullptr); }
};

// One entry per call the service makes, in order, shared by several listeners.
struct Journal {
    std::vector<std::string> events;
    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
};

class RecordingListener : public gx::IResourceLoadListner {
public:
    RecordingListener(std::string tag, Journal& journal) : tag_(std::move(tag)), journal_(journal) {}
    void OperationCompleted(unsigned int handle, gx::ResLoadInfo& info) override {
        lastHandle = handle;
        status = info.status;
        type = info.type;
        if (info.status == gx::kResLoadOk && info.data && info.type != gx::RequestTask) {
            bytes.assign(static_cast<const char*>(info.data), static_cast<size_t>(info.size));
        }
        ++completions;
        journal_.events.push_back("complete " + tag_);
    }
    void Free() override {
        ++frees;
        journal_.events.push_back("free " + tag_);
    }

    unsigned int lastHandle = 0;
    uint32_t status = 99;
    uint32_t type = 99;
    std::string bytes;
    int completions = 0;
    int frees = 0;

private:
    std::string tag_;
    Journal& journal_;
};

// Calls `frame` until `done` holds or the time is up; yields in between (never sleeps).
inline bool pumpUntil(const std::function<void()>& frame, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + gx::test::scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        frame();
        std::this_thread::yield();
    }
    return true;
}

// Waits, without pumping, until the worker has finished `count` requests.
inline bool waitForFinished(gx::ResService& service, int count,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return pumpUntil([] {}, [&] { return service.GetFinishedRequestCount() >= count; }, limit);
}

}  // namespace restest
