// Touch and key dispatch. Touches come from the view (window input, the host's touch events,
// gx.Director:handleTouch) in design points with the origin at the bottom left, and go to
// listeners in scene order: listeners with a negative fixed priority first, then those bound to
// nodes from the front-most node (drawn last) to the back, then positive fixed priorities.
//
// One-by-one touch listeners claim a touch by returning true from onTouchBegan; a claimed touch's
// moves, end or cancel go to its claimers only. A swallowing listener that claims a touch hides
// its beginning from the listeners after it. Listeners bound to a node hear nothing while the
// node is not running or is hidden (itself or an ancestor). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/ref.h"
#include "engine/base/types.h"

namespace gx {

class Node;

class Touch : public Ref {
public:
    int getId() const { return id_; }
    Vec2 getLocation() const { return location_; }
    Vec2 getPreviousLocation() const { return previous_; }
    Vec2 getStartLocation() const { return start_; }
    Vec2 getDelta() const { return location_ - previous_; }
    void setTouchInfo(int id, Vec2 location);   // the first call also sets the start

private:
    friend class EventDispatcher;
    Touch() = default;
    int id_ = 0;
    bool started_ = false;
    Vec2 location_{0, 0}, previous_{0, 0}, start_{0, 0};
};

// What listeners share: binding (a node or a fixed priority), enabled, registration.
class EventListener : public Ref {
public:
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    Node* getSceneGraphNode() const { return node_; }
    int getFixedPriority() const { return fixedPriority_; }
    bool isRegistered() const { return registered_; }

protected:
    EventListener() = default;

private:
    friend class EventDispatcher;
    Node* node_ = nullptr;   // not retained: the node removes its listeners when it goes
    int fixedPriority_ = 0;
    bool enabled_ = true;
    bool registered_ = false;
    unsigned order_ = 0;     // order of registration, for equal priorities
};

class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();   // autoreleased

    std::function<bool(Touch*)> onTouchBegan;
    std::function<void(Touch*)> onTouchMoved;
    std::function<void(Touch*)> onTouchEnded;
    std::function<void(Touch*)> onTouchCancelled;

    void setSwallowTouches(bool swallow) { swallow_ = swallow; }
    bool isSwallowTouches() const { return swallow_; }

private:
    friend class EventDispatcher;
    EventListenerTouchOneByOne() = default;
    bool swallow_ = false;
    std::vector<int> claimed_;   // ids of the touches this listener claimed
};

class EventListenerKeyboard : public EventListener {
public:
    // Key codes of the phone's keys.
    static constexpr int kKeyBack = 6;
    static constexpr int kKeyMenu = 15;
    static constexpr int kKeyBackspace = 7;
    static constexpr int kKeyReturn = 10;

    static EventListenerKeyboard* create();   // autoreleased

    std::function<void(int keyCode)> onKeyPressed;
    std::function<void(int keyCode)> onKeyReleased;
    // Text typed on the keyboard (UTF-8), as the input method commits it.
    std::function<void(const std::string& text)> onTextInput;

private:
    EventListenerKeyboard() = default;
};

class EventDispatcher {
public:
    EventDispatcher() = default;
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // A listener is registered once (retained); registering it again is a programming error.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    void addEventListenerWithFixedPriority(EventListener* listener, int priority);   // priority != 0
    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* node);
    void removeAllEventListeners();
    size_t getListenerCount() const { return listeners_.size(); }

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    // phase: GLView::kTouchBegan .. kTouchCancelled; location in design points.
    void dispatchTouch(int phase, int id, Vec2 location);
    void dispatchKey(int keyCode, bool pressed);
    void dispatchText(const std::string& text);

private:
    void add(EventListener* listener);
    std::vector<EventListener*> orderedListeners() const;   // retained copies, dispatch order
    bool canHear(const EventListener* listener) const;
    void dispatchBegan(Touch* touch);
    void dispatchClaimed(int phase, Touch* touch);

    std::vector<EventListener*> listeners_;   // retained
    std::unordered_map<int, Touch*> touches_;  // retained, by id
    unsigned nextOrder_ = 0;
    bool enabled_ = true;
};

}  // namespace gx
