// What a node needs from the frame loop: the scheduler its updates and timers run on, the action
// manager that runs its actions, the event dispatcher whose listeners die with it, and the size a
// new scene takes. These live in engine/core, a layer above the nodes: the director injects a
// provider of its services (Node::setServicesProvider), so nodes never reach the director or
// include anything of engine/core.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/base/types.h"

namespace gx {

class Action;
class ActionManager;
class Node;
class Scheduler;

class NodeServices {
public:
    virtual ~NodeServices() = default;

    virtual Scheduler* scheduler() = 0;
    virtual ActionManager* actionManager() = 0;

    // The scheduler: the node's update (calls Node::update) and its keyed timers.
    virtual void scheduleUpdate(Node* node, int priority, bool paused) = 0;
    virtual void unscheduleUpdate(Node* node) = 0;
    // Once after `delay`, or every `interval` for ever.
    virtual void schedule(std::function<void(float)> callback, Node* node, float interval, bool forever, float delay,
                          bool paused, const std::string& key) = 0;
    virtual void unschedule(const std::string& key, Node* node) = 0;
    virtual void unscheduleAll(Node* node) = 0;

    // The action manager.
    virtual void addAction(Action* action, Node* node, bool paused) = 0;
    virtual void removeAction(Action* action) = 0;
    virtual void removeActionByTag(int tag, Node* node) = 0;
    virtual void removeAllActions(Node* node) = 0;
    virtual size_t runningActionCount(Node* node) = 0;

    // Scheduler and action manager together.
    virtual void pause(Node* node) = 0;
    virtual void resume(Node* node) = 0;

    virtual void removeEventListeners(Node* node) = 0;
    virtual Size winSize() = 0;
};

// The services, or null: with `create` the provider may start the frame loop (the director is
// made on first use), without it it answers only while one runs (a node being destroyed).
using NodeServicesProvider = NodeServices* (*)(bool create);

}  // namespace gx
