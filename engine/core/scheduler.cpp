/*
 * Runs per-target update callbacks, then keyed timers, then functions posted under a mutex, in one
 * call to update. While updating_ is set nothing leaves the lists: removal only sets a flag, new
 * update entries wait in addedUpdates_, and sweep frees the flagged ones after the loops.
 * updateByTarget_ points into entries owned by the two update lists, so an entry must leave the
 * map before it is freed. A pause is remembered per target and also copied to its entries.
 */
#include "engine/core/scheduler.h"

#include <algorithm>

namespace gx {

struct Scheduler::UpdateEntry {
    void* target;
    int priority;
    unsigned long long arrival;
    bool paused;
    bool removed;
    SchedulerCallback callback;
};

struct Scheduler::Timer {
    void* target;
    std::string key;
    SchedulerCallback callback;
    float interval;
    unsigned repeat;
    float delay;
    float elapsed;
    unsigned timesExecuted;
    bool useDelay;
    bool paused;
    bool removed;
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

void Scheduler::insertUpdate(std::unique_ptr<UpdateEntry> entry) {
    auto before = [](const std::unique_ptr<UpdateEntry>& a, const std::unique_ptr<UpdateEntry>& b) {
        return a->priority != b->priority ? a->priority < b->priority : a->arrival < b->arrival;
    };
    // Places an entry after its equals, and arrival breaks ties, so priorities 0, 0, 5 take a new
    // 0 at index 2.
    auto at = std::upper_bound(updates_.begin(), updates_.end(), entry, before);
    updates_.insert(at, std::move(entry));
}

void Scheduler::scheduleUpdate(void* target, int priority, bool paused, SchedulerCallback callback) {
    if (updateByTarget_.count(target)) return;
    auto entry = std::make_unique<UpdateEntry>(
        UpdateEntry{target, priority, arrivals_++, paused || isTargetPaused(target), false, std::move(callback)});
    // Set at once even while updating, so a repeated call is refused and unscheduleUpdate can flag
    // an entry still waiting in addedUpdates_.
    updateByTarget_[target] = entry.get();
    if (updating_) {
        addedUpdates_.push_back(std::move(entry));
    } else {
        insertUpdate(std::move(entry));
    }
}

void Scheduler::unscheduleUpdate(void* target) {
    auto found = updateByTarget_.find(target);
    if (found == updateByTarget_.end()) return;
    found->second->removed = true;
    // Leaving the map now lets the target schedule a new update within the same callback, while
    // the flagged entry stays allocated until the sweep.
    updateByTarget_.erase(found);
    if (!updating_) sweep();
}

bool Scheduler::isScheduledUpdate(void* target) const { return updateByTarget_.count(target) != 0; }

void Scheduler::schedule(SchedulerCallback callback, void* target, float interval, unsigned repeat,
                         float delay, bool paused, const std::string& key) {
    for (auto& timer : timers_) {
        // A flagged timer does not count as existing, so a key unscheduled during a callback can
        // be scheduled anew before the sweep. For a live one only the interval changes; the new
        // callback, repeat and delay are dropped.
        if (!timer->removed && timer->target == target && timer->key == key) {
            timer->interval = interval;
            return;
        }
    }
    timers_.push_back(std::make_unique<Timer>(Timer{target, key, std::move(callback), interval, repeat, delay, 0.f,
                                                    0, delay > 0.f, paused || isTargetPaused(target), false}));
}

void Scheduler::scheduleOnce(SchedulerCallback callback, void* target, float delay, const std::string& key) {
    // Repeat 0 means a single run, after which runTimer flags the timer as removed.
    schedule(std::move(callback), target, 0.f, 0, delay, false, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    for (auto& timer : timers_) {
        if (timer->target == target && timer->key == key) timer->removed = true;
    }
    if (!updating_) sweep();
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const std::unique_ptr<Timer>& timer) {
        return !timer->removed && timer->target == target && timer->key == key;
    });
}

void Scheduler::unscheduleAllForTarget(void* target) {
    unscheduleUpdate(target);
    for (auto& timer : timers_) {
        if (timer->target == target) timer->removed = true;
    }
    if (!updating_) sweep();
}

void Scheduler::unscheduleAll() {
    for (auto& entry : updates_) entry->removed = true;
    for (auto& entry : addedUpdates_) entry->removed = true;
    for (auto& timer : timers_) timer->removed = true;
    updateByTarget_.clear();
    if (!updating_) sweep();
}

void Scheduler::pauseTarget(void* target) {
    // Remembered even when the target has nothing scheduled, so that whatever it schedules later
    // starts paused.
    if (!isTargetPaused(target)) pausedTargets_.push_back(target);
    if (auto found = updateByTarget_.find(target); found != updateByTarget_.end()) found->second->paused = true;
    for (auto& timer : timers_) {
        if (timer->target == target) timer->paused = true;
    }
}

void Scheduler::resumeTarget(void* target) {
    pausedTargets_.erase(std::remove(pausedTargets_.begin(), pausedTargets_.end(), target), pausedTargets_.end());
    if (auto found = updateByTarget_.find(target); found != updateByTarget_.end()) found->second->paused = false;
    for (auto& timer : timers_) {
        if (timer->target == target) timer->paused = false;
    }
}

bool Scheduler::isTargetPaused(void* target) const {
    return std::find(pausedTargets_.begin(), pausedTargets_.end(), target) != pausedTargets_.end();
}

void Scheduler::performFunctionInMainThread(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(postedMutex_);
    posted_.push_back(std::move(function));
}

// Adds dt and fires at most once per call. The delay phase ends with a call that counts as the
// first run and carries the excess over; later runs reset elapsed to zero. With delay 0.4,
// interval 0.3 and dt 0.25, the second step reaches 0.5, fires and keeps 0.1, and the third
// reaches 0.35 and fires again.
void Scheduler::runTimer(Timer& timer, float dt) {
    timer.elapsed += dt;
    if (timer.useDelay) {
        if (timer.elapsed < timer.delay) return;
        timer.callback(timer.elapsed);
        timer.elapsed -= timer.delay;
        timer.useDelay = false;
    } else {
        if (timer.elapsed < timer.interval) return;
        timer.callback(timer.elapsed);
        timer.elapsed = 0.f;
    }
    ++timer.timesExecuted;
    // The count includes the run just made: repeat 2 removes the timer after its third run, when 3
    // > 2.
    if (timer.repeat != kRepeatForever && timer.timesExecuted > timer.repeat) timer.removed = true;
}

void Scheduler::update(float dt) {
    updating_ = true;
    // Entries added during this loop wait in addedUpdates_, so indices stay valid.
    for (size_t i = 0; i < updates_.size(); ++i) {
        UpdateEntry& entry = *updates_[i];
        if (!entry.removed && !entry.paused) entry.callback(dt);
    }
    for (size_t i = 0; i < timers_.size(); ++i) {
        Timer& timer = *timers_[i];   // timers_ may grow during the callback: take it fresh each time
        if (!timer.removed && !timer.paused) runTimer(*timers_[i], dt);
    }
    updating_ = false;
    for (auto& entry : addedUpdates_) insertUpdate(std::move(entry));
    addedUpdates_.clear();
    sweep();

    std::vector<std::function<void()>> posted;
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        // Swapped out under the lock and run without it, so a posted function may post again
        // without deadlock; that one waits for the next update.
        posted.swap(posted_);
    }
    for (auto& function : posted) function();
}

void Scheduler::sweep() {
    updates_.erase(std::remove_if(updates_.begin(), updates_.end(),
                                  [](const std::unique_ptr<UpdateEntry>& e) { return e->removed; }),
                   updates_.end());
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](const std::unique_ptr<Timer>& t) { return t->removed; }),
                  timers_.end());
}

}  // namespace gx
