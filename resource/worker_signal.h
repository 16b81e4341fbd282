// A worker's sleep: its own mutex and condition variable, plus a flag that tells producers whether
// the worker is asleep, so that handing work to a busy worker never touches the worker's mutex.
//
// Why no wake-up is lost: the worker sets `waiting` and then re-checks its condition; a producer
// publishes its change and then reads `waiting`. The condition's state is published either with a
// sequentially consistent store (a ring's count) or under a lock that the re-check also takes (a
// ring's lock), so at least one side sees the other's store: either the re-check sees the new
// work, or the producer sees the flag and wakes the worker under the worker's mutex, which the
// worker holds from its re-check until it sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace gx {

class WorkerSignal {
public:
    // Worker: returns once `ready()` holds.
    template <typename Ready>
    void waitUntil(Ready ready) {
        if (ready()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            waiting_.store(true, std::memory_order_seq_cst);
            if (ready()) break;
            wake_.wait(lock);
        }
        waiting_.store(false, std::memory_order_relaxed);
    }

    // Producer, after publishing work: wakes the worker if it sleeps.
    void notifyIfWaiting() {
        if (!waiting_.load(std::memory_order_seq_cst)) return;
        notify();
    }

    // Unconditionally: for the stop flags, which the worker reads under the mutex.
    void notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> waiting_{false};
};

}  // namespace gx
