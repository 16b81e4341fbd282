/*
 * Advances actions on nodes over time. ActionManager::update passes the frame's time to step(), an
 * interval turns it into progress up to 1, and update(progress) applies that to the target.
 * Sequence and RepeatForever drive their children through the same start and step calls. Start
 * values are read in startWithTarget, so an action must be started before it is stepped. The
 * manager keeps a reference to the targets in its table and to the actions it runs, while the
 * create functions return autoreleased objects.
 */
#include "engine/core/action.h"

#include <algorithm>

#include "engine/nodes/node.h"

namespace gx {

bool ActionInterval::initWithDuration(float duration) {
    // A negative duration becomes zero, which step() treats as finished at once.
    duration_ = std::max(duration, 0.f);
    elapsed_ = 0;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    elapsed_ = 0;
}

void ActionInterval::step(float dt) {
    elapsed_ += dt;
    // Progress is capped at 1 but elapsed_ is not, because Sequence and RepeatForever read the
    // surplus from it. With duration 2, an elapsed time of 0.5 gives 0.25 and 2.5 gives 1.
    update(duration_ > 0 ? std::min(1.f, elapsed_ / duration_) : 1.f);
}

MoveBy* MoveBy::create(float duration, Vec2 delta) {
    auto* action = new MoveBy();
    action->initWithDuration(duration);
    action->delta_ = delta;
    action->autorelease();
    return action;
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    start_ = target->getPosition();
}

void MoveBy::update(float progress) {
    // Computed from the start position, not from the last one, so rounding does not add up, but
    // moves made by others in between are overwritten. From (10, 0) with delta (100, 0), progress
    // 0.25 gives (35, 0).
    if (target_) target_->setPosition(start_ + delta_ * progress);
}

MoveTo* MoveTo::create(float duration, Vec2 position) {
    auto* action = new MoveTo();
    action->initWithDuration(duration);
    action->end_ = position;
    action->autorelease();
    return action;
}

void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    // Needs start_, which the base call has just read. Worked out again at each start, so a
    // repeated action heads for end_ from wherever the node is then.
    delta_ = end_ - start_;
}

DelayTime* DelayTime::create(float duration) {
    auto* action = new DelayTime();
    action->initWithDuration(duration);
    action->autorelease();
    return action;
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* sequence = new Sequence();
    float total = 0;
    for (FiniteTimeAction* action : actions) {
        // The sequence stores plain pointers, so it takes a reference to each child here and gives
        // it back in the destructor. Entries must not be null.
        action->retain();
        total += action->getDuration();
    }
    sequence->actions_ = actions;
    sequence->initWithDuration(total);
    sequence->autorelease();
    return sequence;
}

Sequence::~Sequence() {
    for (FiniteTimeAction* action : actions_) action->release();
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    current_ = 0;
    // Later children are started when their turn comes, so that they read the state the earlier
    // ones left behind.
    if (!actions_.empty()) actions_[0]->startWithTarget(target);
}

void Sequence::stop() {
    // When all children have finished, current_ equals the size and there is none to stop.
    if (current_ < actions_.size()) actions_[current_]->stop();
    ActionInterval::stop();
}

// Time left over when a child finishes is given to the next child, so that a sequence takes
// exactly the sum of its children's durations.
void Sequence::step(float dt) {
    // Not used to pick the child, but an enclosing Sequence or RepeatForever reads it to find this
    // sequence's surplus time.
    elapsed_ += dt;
    float remaining = dt;
    while (current_ < actions_.size()) {
        FiniteTimeAction* action = actions_[current_];
        action->step(remaining);
        if (!action->isDone()) break;
        auto* timed = dynamic_cast<ActionInterval*>(action);
        // With children of 1 and 2 seconds and a step of 1.5, the first ends with 0.5 to spare,
        // and the second is started and stepped by 0.5 in the same call.
        remaining = timed ? std::max(0.f, timed->getElapsed() - timed->getDuration()) : 0.f;
        action->stop();
        if (++current_ < actions_.size()) actions_[current_]->startWithTarget(target_);
    }
}

// Decided by position rather than by time, so an empty sequence is done from the start.
bool Sequence::isDone() const { return current_ >= actions_.size(); }

RepeatForever* RepeatForever::create(ActionInterval* action) {
    auto* repeat = new RepeatForever();
    action->retain();
    repeat->inner_ = action;
    repeat->autorelease();
    return repeat;
}

RepeatForever::~RepeatForever() { inner_->release(); }

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    inner_->startWithTarget(target);
}

void RepeatForever::step(float dt) {
    inner_->step(dt);
    // An inner action without duration is not restarted, as it would use up none of the time.
    if (!inner_->isDone() || inner_->getDuration() <= 0) return;
    float overflow = inner_->getElapsed() - inner_->getDuration();
    inner_->startWithTarget(target_);
    // Carries the surplus into the next round to keep the rhythm: duration 1 and elapsed 1.3
    // restart with 0.3. There is one restart per call; if the surplus exceeds a whole round, the
    // rest stays in the inner action's elapsed time for the next step.
    inner_->step(overflow);
}

CallFunc* CallFunc::create(std::function<void()> function) {
    auto* action = new CallFunc();
    action->function_ = std::move(function);
    action->autorelease();
    return action;
}

void CallFunc::update(float) {
    // Calling an empty std::function would throw, so an action without a function does nothing.
    if (function_) function_();
}

ActionManager::~ActionManager() { removeAllActions(); }

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    auto found = targets_.find(target);
    if (found == targets_.end()) {
        target->retain();
        order_.push_back(target);
        found = targets_.emplace(target, Element{}).first;
        // `paused` counts just for a target that is new to the table; a known target keeps its
        // present state.
        found->second.paused = paused;
    }
    action->retain();
    found->second.actions.push_back(action);
    action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
    for (Node* target : order_) {
        auto& actions = targets_[target].actions;
        auto at = std::find(actions.begin(), actions.end(), action);
        if (at == actions.end()) continue;
        // Taken off the list before the release, which may destroy the action.
        actions.erase(at);
        action->release();
        dropIfEmpty(target);
        return;
    }
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    auto found = targets_.find(target);
    if (found == targets_.end()) return;
    auto& actions = found->second.actions;
    // Removes the first match; further actions with the same tag keep running.
    auto at = std::find_if(actions.begin(), actions.end(), [tag](Action* a) { return a->getTag() == tag; });
    if (at == actions.end()) return;
    Action* action = *at;
    actions.erase(at);
    action->release();
    dropIfEmpty(target);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    auto found = targets_.find(target);
    if (found == targets_.end()) return;
    std::vector<Action*> actions;
    // The list is emptied before anything is released, so a destructor that reaches back into the
    // manager does not change the list being looped over.
    actions.swap(found->second.actions);
    for (Action* action : actions) action->release();
    dropIfEmpty(target);
}

void ActionManager::removeAllActions() {
    // A copy, because dropIfEmpty erases from order_ during the loop.
    std::vector<Node*> targets = order_;
    for (Node* target : targets) removeAllActionsFromTarget(target);
}

size_t ActionManager::getNumberOfRunningActionsInTarget(Node* target) const {
    auto found = targets_.find(target);
    return found == targets_.end() ? 0 : found->second.actions.size();
}

void ActionManager::pauseTarget(Node* target) {
    // A target without an entry is ignored and the pause is not remembered.
    if (auto found = targets_.find(target); found != targets_.end()) found->second.paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (auto found = targets_.find(target); found != targets_.end()) found->second.paused = false;
}

// While updating, empty targets stay in the table: releasing a target there could destroy the
// node whose action is being stepped.
void ActionManager::dropIfEmpty(Node* target) {
    if (updating_) {
        dropDeferred_ = true;
        return;
    }
    auto found = targets_.find(target);
    if (found == targets_.end() || !found->second.actions.empty()) return;
    targets_.erase(found);
    order_.erase(std::remove(order_.begin(), order_.end(), target), order_.end());
    // Comes last because it may destroy the node; by then neither the table nor order_ refers to
    // it.
    target->release();
}

// One table lookup per target: while updating, no entry leaves the table (see dropIfEmpty), and
// entries added meanwhile do not move the others, so the element stays valid across the steps.
void ActionManager::update(float dt) {
    updating_ = true;
    // A copy, since a step may append targets to order_; those get their first step in the next
    // update.
    std::vector<Node*> targets = order_;
    std::vector<Node*> emptied;
    for (Node* target : targets) {
        auto found = targets_.find(target);
        if (found == targets_.end()) continue;
        Element& element = found->second;
        size_t i = 0;
        // The pause flag is read again before each action, so an action that pauses its own target
        // holds back the ones after it.
        while (!element.paused && i < element.actions.size()) {
            Action* action = element.actions[i];
            // Keeps the action alive if its own step removes it from the list; the release at the
            // end of the loop body matches this.
            action->retain();
            action->step(dt);
            // The step may have added or removed actions of this target: find ours again.
            std::vector<Action*>& actions = element.actions;
            size_t at = i < actions.size() && actions[i] == action
                            ? i
                            : static_cast<size_t>(std::find(actions.begin(), actions.end(), action) - actions.begin());
            if (at == actions.size()) {
                // The action is gone, so the next one has normally slid into its slot and the
                // index stays, limited to the new size.
                i = std::min(i, actions.size());
            } else if (action->isDone()) {
                action->stop();
                actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(at));
                action->release();
                i = at;
            } else {
                // Continues from where the action is now: with A, B, C, if B's step removes A, B
                // is found at 0 and C at 1 comes next.
                i = at + 1;
            }
            action->release();
        }
        if (element.actions.empty()) emptied.push_back(target);
    }
    // Cleared before the cleanup below, as dropIfEmpty would otherwise just defer again.
    updating_ = false;
    // Targets emptied from outside their own steps (an action removing another's) are found by
    // the full pass; the usual case only visits the targets whose last action ended.
    const bool fullPass = dropDeferred_;
    dropDeferred_ = false;
    // dropIfEmpty checks again, so a target that gained an action after being noted as emptied
    // stays in the table.
    for (Node* target : fullPass ? targets : emptied) dropIfEmpty(target);
}

}  // namespace gx
