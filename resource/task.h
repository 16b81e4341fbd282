// Units of work for the service's workers. A Task runs Do() on a worker thread and Finish() back
// on the main thread; the service calls Free() when it is done with it.
#pragma once

#include <functional>
#include <utility>

namespace gx {

class Task {
public:
    virtual ~Task() = default;
    virtual bool Do() = 0;                  // the work; on a worker thread
    virtual void Finish() {}                // on the main thread, after Do
    virtual void Free() { delete this; }    // the service is done with the task
    // A request to stop early, from the main thread while Do may be running (true: cancelled by a
    // caller, false: the service is stopping). The task must tolerate it at any moment.
    virtual void Cancel(bool reason) { (void)reason; }
    virtual void setLimitSpeed(long kib) { (void)kib; }

    // Assigned by the service when the task is handed over; callers keep it to cancel the task.
    unsigned int GetId() const { return id_; }
    void SetId(unsigned int id) { id_ = id; }

private:
    unsigned int id_ = 0;
};

// A task made of two callables: the work (on the worker) and the finish, given the work's result
// (on the main thread).
class FuncTask : public Task {
public:
    FuncTask(std::function<bool()> work, std::function<void(bool)> finish)
        : work_(std::move(work)), finish_(std::move(finish)) {}

    bool Do() override {
        result_ = work_ ? work_() : false;
        return result_;
    }
    void Finish() override {
        if (finish_) finish_(result_);
    }

private:
    bool result_ = false;
    std::function<bool()> work_;
    std::function<void(bool)> finish_;
};

}  // namespace gx
