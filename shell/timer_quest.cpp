#include "shell/timer_quest.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "engine/base/log.h"

namespace gx {
namespace {

static_assert(sizeof(TimerQuestItem) == 48, "a quest item is 48 bytes");

constexpr size_t kDueReserve = 16;

TimerQuestItem* newItem() {
    void* memory = std::malloc(sizeof(TimerQuestItem));
    if (!memory) std::abort();   // the process's allocation-failure policy
    return new (memory) TimerQuestItem();
}

}  // namespace

bool TimerQuestItem::Run(TimerCallbacks& callbacks) {
    if (!active) return true;
    // A script error is logged by the script layer and counts as 0, so the quest goes on.
    const int result = callbacks.run(handler);
    if (result != 0) return true;
    ++runCount;
    nextTime += interval;
    if (infinite) return false;
    return nextTime > endTime;
}

TimerQuest::TimerQuest(std::unique_ptr<TimerCallbacks> callbacks) : callbacks_(std::move(callbacks)) {
    due_.reserve(kDueReserve);
}

TimerQuest::~TimerQuest() { Stop(); }

uint32_t TimerQuest::AddDelayQuest(int handler, double delay) {
    // After its one run the next time lies 10 s past a deadline 1 s after that run: it ends.
    const double at = now_ + delay;
    return AllocItem(handler, false, at, 10.0, at + 1.0);
}

uint32_t TimerQuest::AddPeriodQuest(int handler, double period, double duration) {
    return AllocItem(handler, duration < 0, now_ + period, period, now_ + duration);
}

uint32_t TimerQuest::AddRunTimesQuest(int handler, double interval, unsigned times) {
    // The extra tenth of an interval absorbs rounding in the summed next times.
    return AllocItem(handler, false, now_ + interval, interval,
                     now_ + interval * times + 0.1 * interval);
}

uint32_t TimerQuest::AllocItem(int handler, bool infinite, double nextTime, double interval,
                               double endTime) {
    TimerQuestItem* item;
    if (pool_.empty()) {
        item = newItem();
    } else {
        item = pool_.back();
        pool_.pop_back();
    }
    item->id = ++lastId_;
    item->handler = handler;
    item->active = true;
    item->runCount = 0;
    item->infinite = infinite;
    item->nextTime = nextTime;
    item->interval = interval;
    item->endTime = endTime;
    byTime_.insert({static_cast<float>(nextTime), item});
    byId_.insert({item->id, item});
    return item->id;
}

void TimerQuest::CancelQuest(unsigned id) {
    auto found = byId_.find(id);
    if (found == byId_.end()) return;
    found->second->active = false;
    byId_.erase(found);
}

// Frees the callback, unless its script state is already closing or gone.
void TimerQuest::ReleaseHandler(TimerQuestItem* item) {
    if (item->handler == 0) return;
    if (callbacks_ && callbacks_->available()) callbacks_->release(item->handler);
    item->handler = 0;
}

void TimerQuest::Recycle(TimerQuestItem* item) {
    ReleaseHandler(item);
    pool_.push_back(item);
}

void TimerQuest::Update(double now, double /*second*/) {
    // A callback that updates its own scheduler would run the due list inside itself.
    if (updating_) {
        GXLOGW("TimerQuest::Update called from one of its own callbacks; ignored");
        return;
    }
    TimerCallbacks* callbacks = callbacks_ && callbacks_->available() ? callbacks_.get() : nullptr;
    updating_ = true;
    now_ = now;
    // All earlier keys plus the first key equal to now (upper_bound steps over one only).
    const auto last = byTime_.upper_bound(static_cast<float>(now));
    for (auto it = byTime_.begin(); it != last; ++it) due_.push_back(it->second);
    byTime_.erase(byTime_.begin(), last);

    for (TimerQuestItem* item : due_) {
        if (!item->active) {
            Recycle(item);
        } else if (!callbacks || item->Run(*callbacks)) {   // without its state a quest cannot run
            CancelQuest(item->id);
            Recycle(item);
        } else {
            byTime_.insert({static_cast<float>(item->nextTime), item});
        }
    }
    due_.clear();
    updating_ = false;
}

void TimerQuest::Stop() {
    // Quests in the due list of a running update (Stop called from a callback) are not in
    // byTime; marking every live quest inactive keeps their callbacks from running after Stop.
    for (auto& entry : byId_) entry.second->active = false;
    for (auto& entry : byTime_) Recycle(entry.second);
    for (TimerQuestItem* item : pool_) {
        item->~TimerQuestItem();
        std::free(item);
    }
    byTime_.clear();
    byId_.clear();
    pool_.clear();
}

}  // namespace gx
