/*
 * Delivers touches, keys and typed text to registered listeners. For each event orderedListeners
 * builds a sorted, retained snapshot, so a handler may add or remove listeners during delivery,
 * and the snapshot is released at the end. Begins, keys and text ask canHear just before each
 * handler. A touch object stays in touches_ from its begin to its end or cancel, and a listener
 * that accepts the begin stores the id in claimed_, which routes the later phases.
 */
#include "engine/core/touch_dispatcher.h"

#include <algorithm>
#include <cassert>

#include "engine/core/director.h"
#include "engine/nodes/node.h"
#include "engine/nodes/scene.h"
#include "engine/platform/gl_view.h"

namespace gx {
namespace {

// Draw order of the running scene's nodes: children below z 0, the node, the other children.
void numberNodes(Node* node, std::unordered_map<const Node*, size_t>& order) {
    // The loop below relies on children sorted by local z, as it stops at the first one not below
    // 0. A node with children at z -1 and 1 yields 0 for the first child, 1 for itself and 2 for
    // the second.
    node->sortAllChildren();
    const auto& children = node->getChildren();
    size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) numberNodes(children[i], order);
    order.emplace(node, order.size());
    for (; i < children.size(); ++i) numberNodes(children[i], order);
}

bool visibleChain(const Node* node) {
    for (; node; node = node->getParent()) {
        if (!node->isVisible()) return false;
    }
    return true;
}

void retainAll(const std::vector<EventListener*>& listeners) {
    for (EventListener* listener : listeners) listener->retain();
}

void releaseAll(const std::vector<EventListener*>& listeners) {
    for (EventListener* listener : listeners) listener->release();
}

}  // namespace

void Touch::setTouchInfo(int id, Vec2 location) {
    id_ = id;
    // Read before location_ is overwritten; on the first call previous equals the new location,
    // which makes the delta zero.
    previous_ = started_ ? location_ : location;
    location_ = location;
    if (!started_) start_ = location;
    started_ = true;
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    auto* listener = new EventListenerTouchOneByOne();
    listener->autorelease();
    return listener;
}

EventListenerKeyboard* EventListenerKeyboard::create() {
    auto* listener = new EventListenerKeyboard();
    listener->autorelease();
    return listener;
}

EventDispatcher::~EventDispatcher() {
    removeAllEventListeners();
    for (auto& [id, touch] : touches_) touch->release();
}

void EventDispatcher::add(EventListener* listener) {
    assert(listener && !listener->registered_ && "a listener is registered once");
    listener->retain();
    listener->registered_ = true;
    listener->order_ = nextOrder_++;
    listeners_.push_back(listener);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    assert(node);
    listener->node_ = node;
    // Zero puts the listener in the scene group, between negative and positive priorities.
    listener->fixedPriority_ = 0;
    add(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
    assert(priority != 0 && "priority 0 is the scene graph's");
    listener->node_ = nullptr;
    listener->fixedPriority_ = priority;
    add(listener);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    auto at = std::find(listeners_.begin(), listeners_.end(), listener);
    if (at == listeners_.end()) return;
    listeners_.erase(at);
    // Clearing the flag tells a dispatch in progress, whose snapshot still holds the listener, to
    // skip it. The release comes last, as it may free the listener.
    listener->registered_ = false;
    listener->node_ = nullptr;
    listener->release();
}

void EventDispatcher::removeEventListenersForTarget(Node* node) {
    // Collected first, since each removal erases from listeners_ and would invalidate the loop
    // over it.
    std::vector<EventListener*> bound;
    for (EventListener* listener : listeners_) {
        if (listener->node_ == node) bound.push_back(listener);
    }
    for (EventListener* listener : bound) removeEventListener(listener);
}

void EventDispatcher::removeAllEventListeners() {
    std::vector<EventListener*> all = listeners_;
    for (EventListener* listener : all) removeEventListener(listener);
}

bool EventDispatcher::canHear(const EventListener* listener) const {
    if (!listener->registered_ || !listener->enabled_) return false;
    const Node* node = listener->node_;
    // Without a node only the two flags count, so fixed-priority listeners do not depend on the
    // scene.
    return !node || (node->isRunning() && visibleChain(node));
}

// Copies the listeners in dispatch order and retains each one; the caller must pass the result to
// releaseAll. Fixed priorities -5, 0, 3 run in that order, and inside group 0 the node drawn last
// comes first. Listeners on the same node compare equal, and the stable sort keeps them in
// registration order.
std::vector<EventListener*> EventDispatcher::orderedListeners() const {
    std::unordered_map<const Node*, size_t> order;
    if (Director::exists()) {
        if (Scene* scene = Director::getInstance()->getRunningScene()) numberNodes(scene, order);
    }
    auto nodeOrder = [&](const EventListener* l) {
        auto found = order.find(l->node_);
        // A node outside the running scene sorts as if drawn first, so at the back of its group.
        return found == order.end() ? size_t(0) : found->second;
    };
    std::vector<EventListener*> sorted = listeners_;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const EventListener* a, const EventListener* b) {
        const int pa = a->fixedPriority_, pb = b->fixedPriority_;
        if (pa != pb) return pa < pb;
        if (pa == 0) return nodeOrder(a) > nodeOrder(b);   // front-most first
        return a->order_ < b->order_;
    });
    retainAll(sorted);
    return sorted;
}

void EventDispatcher::dispatchTouch(int phase, int id, Vec2 location) {
    if (!enabled_) return;
    Touch* touch = nullptr;
    auto found = touches_.find(id);
    if (phase == GLView::kTouchBegan) {
        if (found != touches_.end()) {   // a begin without an end: the old touch is cancelled
            // Cancelling first clears the old claims on this id, so they cannot carry over to the
            // new touch.
            dispatchClaimed(GLView::kTouchCancelled, found->second);
            found->second->release();
            touches_.erase(found);
        }
        touch = new Touch();
        touches_.emplace(id, touch);
        touch->setTouchInfo(id, location);
        dispatchBegan(touch);
        return;
    }
    if (found == touches_.end()) return;   // never began (or was already ended)
    touch = found->second;
    touch->setTouchInfo(id, location);
    if (phase == GLView::kTouchMoved) {
        dispatchClaimed(phase, touch);
        return;
    }
    // Taken out of the map before the handlers run, so a begin with the same id sent from a
    // handler starts a separate touch; the map's reference is given back after them.
    touches_.erase(found);
    dispatchClaimed(phase, touch);
    touch->release();
}

void EventDispatcher::dispatchBegan(Touch* touch) {
    std::vector<EventListener*> listeners = orderedListeners();
    for (EventListener* base : listeners) {
        auto* listener = dynamic_cast<EventListenerTouchOneByOne*>(base);
        if (!listener || !canHear(listener) || !listener->onTouchBegan) continue;
        if (!listener->onTouchBegan(touch)) continue;
        // Only an accepted begin gets here, so a swallowing listener that returns false hides
        // nothing.
        listener->claimed_.push_back(touch->getId());
        if (listener->swallow_) break;
    }
    releaseAll(listeners);
}

void EventDispatcher::dispatchClaimed(int phase, Touch* touch) {
    std::vector<EventListener*> listeners = orderedListeners();
    const int id = touch->getId();
    for (EventListener* base : listeners) {
        auto* listener = dynamic_cast<EventListenerTouchOneByOne*>(base);
        if (!listener) continue;
        auto claim = std::find(listener->claimed_.begin(), listener->claimed_.end(), id);
        if (claim == listener->claimed_.end()) continue;
        // End and cancel drop the claim before the registration check, so a listener removed
        // during this dispatch does not keep a stale id.
        if (phase != GLView::kTouchMoved) listener->claimed_.erase(claim);
        if (!listener->registered_) continue;
        const auto& handler = phase == GLView::kTouchMoved   ? listener->onTouchMoved
                              : phase == GLView::kTouchEnded ? listener->onTouchEnded
                                                             : listener->onTouchCancelled;
        if (handler) handler(touch);
    }
    releaseAll(listeners);
}

void EventDispatcher::dispatchKey(int keyCode, bool pressed) {
    if (!enabled_) return;
    std::vector<EventListener*> listeners = orderedListeners();
    for (EventListener* base : listeners) {
        auto* listener = dynamic_cast<EventListenerKeyboard*>(base);
        if (!listener || !canHear(listener)) continue;
        // Keys have no claims or swallowing: each keyboard listener that can hear gets the event
        // if its handler is set.
        const auto& handler = pressed ? listener->onKeyPressed : listener->onKeyReleased;
        if (handler) handler(keyCode);
    }
    releaseAll(listeners);
}

void EventDispatcher::dispatchText(const std::string& text) {
    if (!enabled_) return;
    std::vector<EventListener*> listeners = orderedListeners();
    for (EventListener* base : listeners) {
        auto* listener = dynamic_cast<EventListenerKeyboard*>(base);
        if (listener && canHear(listener) && listener->onTextInput) listener->onTextInput(text);
    }
    releaseAll(listeners);
}

}  // namespace gx
