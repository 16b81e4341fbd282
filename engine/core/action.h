// Actions change a node over time; the action manager steps them once per frame.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/base/ref.h"
#include "engine/base/types.h"

namespace gx {

class Node;

class Action : public Ref {
public:
    static constexpr int kInvalidTag = -1;

    virtual void startWithTarget(Node* target) { target_ = target; }
    virtual void stop() { target_ = nullptr; }
    virtual void step(float dt) = 0;
    virtual void update(float progress) { (void)progress; }   // progress in [0, 1]
    virtual bool isDone() const { return true; }

    Node* getTarget() const { return target_; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

protected:
    Node* target_ = nullptr;
    int tag_ = kInvalidTag;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return duration_; }
    void setDuration(float duration) { duration_ = duration; }

protected:
    float duration_ = 0;
};

class ActionInstant : public FiniteTimeAction {
public:
    void step(float) override { update(1.f); }
};

// A timed action: progress runs from 0 to 1 over its duration.
class ActionInterval : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return elapsed_ >= duration_; }
    float getElapsed() const { return elapsed_; }

protected:
    bool initWithDuration(float duration);
    float elapsed_ = 0;
    bool firstTick_ = true;
};

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, Vec2 delta);
    void startWithTarget(Node* target) override;
    void update(float progress) override;

protected:
    Vec2 delta_{0, 0};
    Vec2 start_{0, 0};
};

class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, Vec2 position);
    void startWithTarget(Node* target) override;

private:
    Vec2 end_{0, 0};
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
};

// Runs its actions one after the other.
class Sequence : public ActionInterval {
public:
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    ~Sequence() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;

private:
    std::vector<FiniteTimeAction*> actions_;   // retained
    size_t current_ = 0;
};

class RepeatForever : public Action {
public:
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return false; }

private:
    ActionInterval* inner_ = nullptr;   // retained
};

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> function);
    void update(float progress) override;

private:
    std::function<void()> function_;
};

// Steps every running action once per frame (scheduled with the system priority).
// Targets are retained while they have actions.
class ActionManager : public Ref {
public:
    ~ActionManager() override;

    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    size_t getNumberOfRunningActionsInTarget(Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    void update(float dt);

private:
    struct Element {
        std::vector<Action*> actions;   // retained
        bool paused = false;
    };
    void dropIfEmpty(Node* target);
    std::unordered_map<Node*, Element> targets_;
    std::vector<Node*> order_;   // targets in the order they got their first action
    bool updating_ = false;
    bool dropDeferred_ = false;   // a target may have been emptied while updating
};

}  // namespace gx
