// Timers for the scripts: callbacks ("quests") that run once after a delay, periodically for a
// duration or forever, or a fixed number of times. The scripts drive the scheduler with Update
// from their per-frame function and pass the time themselves; nothing here reads a clock.
//
// Design note. Live quests sit in a sorted vector keyed by their next time in single precision,
// so the quests due in one update are a prefix found by one halving search. The keys are floats
// on purpose: scripts compare "now" the same way, and equal keys keep the scheduler's fixed
// order (the most recently inserted first; of several quests whose key equals the update time
// only the first runs now, the rest in the next update). A callback may add and cancel quests
// while the scheduler updates: the due prefix is moved to a scratch list before any callback
// runs, and cancelling only marks an item, which is dropped when its time comes. Items are
// recycled through a pool rather than freed after every run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vector_map.h"

namespace gx {

// What runs the quests' callbacks, which the scheduler knows only by their handler numbers. The
// script layer supplies one bound to a script state (script/timer_classes.h).
class TimerCallbacks {
public:
    virtual ~TimerCallbacks() = default;
    // False once the callbacks can no longer run (their script state is gone): quests then end
    // and nothing is released.
    virtual bool available() const = 0;
    // Runs the callback; a non-zero result ends the quest (a failed call counts as 0).
    virtual int run(int32_t handler) = 0;
    virtual void release(int32_t handler) = 0;
};

// One quest. Plain data, allocated with the C allocator and recycled through the pool.
struct TimerQuestItem {
    uint32_t id;
    int32_t handler;     // script handler of the callback; 0 once released
    bool infinite;       // never ends by time
    double interval;     // added to nextTime after each run
    double endTime;      // finished when, after a run, nextTime is greater than this
    double nextTime;
    int32_t runCount;    // completed runs
    bool active;         // false once cancelled

    // Calls the callback unless cancelled; true when the quest is finished.
    bool Run(TimerCallbacks& callbacks);
};

class TimerQuest {
public:
    // Handlers are run and released through `callbacks`.
    explicit TimerQuest(std::unique_ptr<TimerCallbacks> callbacks);
    ~TimerQuest();
    TimerQuest(const TimerQuest&) = delete;
    TimerQuest& operator=(const TimerQuest&) = delete;

    // Each takes ownership of `handler` (released when the quest ends) and returns the quest id.
    uint32_t AddDelayQuest(int handler, double delay);
    // A negative duration runs until cancelled or until the callback returns a true value.
    uint32_t AddPeriodQuest(int handler, double period, double duration);
    uint32_t AddRunTimesQuest(int handler, double interval, unsigned times);

    // Ids that are not live are ignored.
    void CancelQuest(unsigned id);

    // Sets the time and runs what is due. `second` is accepted and ignored.
    void Update(double now, double second);

    // Cancels every quest and frees all item storage; ids keep counting.
    void Stop();

    // For tests and diagnostics.
    size_t liveCount() const { return byId_.size(); }
    size_t queuedCount() const { return byTime_.size(); }
    size_t pooledCount() const { return pool_.size(); }
    uint32_t lastId() const { return lastId_; }

private:
    uint32_t AllocItem(int handler, bool infinite, double nextTime, double interval, double endTime);
    void Recycle(TimerQuestItem* item);
    void ReleaseHandler(TimerQuestItem* item);

    VectorMap<float, TimerQuestItem*> byTime_;
    uint32_t lastId_ = 0;
    double now_ = 0.0;
    VectorMap<uint32_t, TimerQuestItem*> byId_;
    std::vector<TimerQuestItem*> due_;
    std::vector<TimerQuestItem*> pool_;
    bool updating_ = false;       // guards against an Update from inside a callback
    std::unique_ptr<TimerCallbacks> callbacks_;
};

}  // namespace gx
