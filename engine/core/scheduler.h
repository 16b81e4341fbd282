// The scheduler: per-target updates every frame ordered by priority, timed selectors, and work
// posted to the main thread from any thread. One instance, owned by the director.
//
// A frame runs, in order: updates of priority below 0 (the system priority first), of priority 0,
// of priority above 0; then timed selectors; then the functions posted from other threads.
// Scheduling and unscheduling from inside a callback is safe: a removed entry never runs again,
// an added one runs from the next frame on.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/ref.h"

namespace gx {

// Engine services (the resource pump, the managers' deferred work, actions) run before nodes.
constexpr int kPrioritySystem = INT_MIN;

using SchedulerCallback = std::function<void(float dt)>;

class Scheduler : public Ref {
public:
    Scheduler();
    ~Scheduler() override;

    void update(float dt);

    // One update per target and frame. Scheduling a target again changes nothing.
    void scheduleUpdate(void* target, int priority, bool paused, SchedulerCallback callback);
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused) {
        scheduleUpdate(target, priority, paused, [target](float dt) { target->update(dt); });
    }
    void unscheduleUpdate(void* target);
    bool isScheduledUpdate(void* target) const;

    // Calls `callback` every `interval` seconds (0: every frame) after `delay`, `repeat` + 1 times,
    // or forever with kRepeatForever. The key names the selector within its target; scheduling an
    // existing key again updates its interval.
    static constexpr unsigned kRepeatForever = UINT_MAX - 1;
    void schedule(SchedulerCallback callback, void* target, float interval, unsigned repeat, float delay,
                  bool paused, const std::string& key);
    void scheduleOnce(SchedulerCallback callback, void* target, float delay, const std::string& key);
    void unschedule(const std::string& key, void* target);
    bool isScheduled(const std::string& key, void* target) const;

    void unscheduleAllForTarget(void* target);   // updates and selectors
    void unscheduleAll();

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    // Thread-safe: `function` runs on the main thread at the end of the next update.
    void performFunctionInMainThread(std::function<void()> function);

private:
    struct UpdateEntry;
    struct Timer;
    void insertUpdate(std::unique_ptr<UpdateEntry> entry);
    void runTimer(Timer& timer, float dt);
    void sweep();

    std::vector<std::unique_ptr<UpdateEntry>> updates_;   // sorted by priority, then by arrival
    std::vector<std::unique_ptr<UpdateEntry>> addedUpdates_;   // scheduled during an update
    std::unordered_map<void*, UpdateEntry*> updateByTarget_;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<void*> pausedTargets_;
    unsigned long long arrivals_ = 0;
    bool updating_ = false;

    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace gx
