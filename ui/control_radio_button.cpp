/*
 * Keeps radio buttons exclusive through a shared manager that lists the members of each numbered
 * group. Selecting a button changes its own state first, then has the manager reset the other
 * selected members under the same parent. A reset goes straight to the base class's setter, so it
 * does not start another round. The manager holds plain pointers, so a button has to leave the
 * group it was registered under before its number changes or it is destroyed.
 */
#include "ui/control_radio_button.h"

#include <algorithm>

#include "engine/nodes/label.h"

namespace gx {
namespace {

ControlRadioButtonManager* g_radioManager = nullptr;

std::function<void()>& radioTouchDownHook() {
    static std::function<void()> hook;
    return hook;
}

// Registration shared by both radio kinds: once when initialised, again under a new group.
void joinGroup(Control* control, int group, bool& registered) {
    ControlRadioButtonManager::sharedRadioManager()->registerRadioButton(group, control);
    registered = true;
}

void leaveGroup(Control* control, int group, bool& registered) {
    // A button whose initialisation failed was never listed, so there is nothing to take out.
    if (!registered) return;
    // Looks only for an existing manager: a button destroyed after releaseInstance must not bring
    // a new one to life.
    if (ControlRadioButtonManager* manager = ControlRadioButtonManager::existingInstance()) {
        manager->removeRadioButton(group, control);
    }
    registered = false;
}

// After shutdown released the manager there is no group left to keep exclusive.
void resetSiblings(int group, Control* control) {
    if (ControlRadioButtonManager* manager = ControlRadioButtonManager::existingInstance()) {
        manager->selectRadioButton(group, control);
    }
}

}  // namespace

// ---- manager ----

ControlRadioButtonManager* ControlRadioButtonManager::sharedRadioManager() {
    if (!g_radioManager) g_radioManager = new ControlRadioButtonManager();
    return g_radioManager;
}

ControlRadioButtonManager* ControlRadioButtonManager::existingInstance() { return g_radioManager; }

void ControlRadioButtonManager::releaseInstance() {
    delete g_radioManager;
    g_radioManager = nullptr;
}

void ControlRadioButtonManager::registerRadioButton(int group, Control* control) {
    if (control) groups_[group].push_back(control);
}

void ControlRadioButtonManager::removeRadioButton(int group, Control* control) {
    auto it = groups_.find(group);
    if (it == groups_.end()) return;
    auto& members = it->second;
    // Takes out every entry equal to the control, so one registered twice leaves completely.
    members.erase(std::remove(members.begin(), members.end(), control), members.end());
    // An emptied group is dropped, and getGroup then gives null instead of an empty list.
    if (members.empty()) groups_.erase(it);
}

void ControlRadioButtonManager::selectRadioButton(int group, Control* control) {
    auto it = groups_.find(group);
    // Exclusivity is judged among siblings, so a button selected while it has no parent resets
    // nothing.
    if (it == groups_.end() || !control || !control->getParent()) return;
    // Resetting never changes the list, but copy it anyway: a reset is a virtual call.
    const std::vector<Control*> members = it->second;
    for (Control* other : members) {
        // With A and B under one parent and C under another, all in group 1, selecting B resets A
        // if it was selected and leaves C as it is.
        if (other == control || other->getParent() != control->getParent() || !other->isSelected()) continue;
        // The list holds plain controls, so the radio interface is looked up at run time; a member
        // without it is passed over.
        if (auto* radio = dynamic_cast<ControlRadioProtocal*>(other)) radio->resetRadioButton();
    }
}

const std::vector<Control*>* ControlRadioButtonManager::getGroup(int group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? nullptr : &it->second;
}

// ---- radio check button ----

ControlRadioButton* ControlRadioButton::create() {
    return create(Label::create("", 24), nullptr, nullptr);
}

ControlRadioButton* ControlRadioButton::create(Node* title, Node* background, Node* selectedMark) {
    auto* button = new ControlRadioButton();
    if (!button->initWithTitleAndSprites(title, background, selectedMark)) {
        delete button;
        return nullptr;
    }
    button->autorelease();
    return button;
}

bool ControlRadioButton::initWithTitleAndSprites(Node* title, Node* background, Node* selectedMark) {
    if (!ControlCheckButton::initWithTitleAndSprites(title, background, selectedMark)) return false;
    // The manager does not check for duplicates, so the flag keeps a repeated initialisation from
    // listing the button twice.
    if (!registered_) joinGroup(this, group_, registered_);
    return true;
}

ControlRadioButton::~ControlRadioButton() { leaveGroup(this, group_, registered_); }

void ControlRadioButton::setSelected(bool selected) {
    if (selected == isSelected()) return;
    ControlCheckButton::setSelected(selected);
    if (selected) resetSiblings(group_, this);
}

void ControlRadioButton::setGroupID(int group) {
    if (group == group_) return;
    // Has to run while group_ still holds the old number, or the old group would keep a pointer to
    // this button.
    leaveGroup(this, group_, registered_);
    group_ = group;
    joinGroup(this, group_, registered_);
}

// Bypasses this class's own setSelected, which is the one that resets siblings.
void ControlRadioButton::resetRadioButton() { ControlCheckButton::setSelected(false); }

// A touch chooses this button; touching the chosen one again changes nothing.
void ControlRadioButton::onPressed() {
    if (isSelected()) return;
    setSelected(true);
    // Sent after the siblings were reset, so a handler already sees the final state of the group.
    sendActionsForControlEvents(kEventValueChanged);
}

// ---- radio push button ----

void ControlRadioButtonEx::setRadioTouchDownHook(std::function<void()> hook) { radioTouchDownHook() = std::move(hook); }

ControlRadioButtonEx* ControlRadioButtonEx::create() { return create(nullptr, nullptr); }

ControlRadioButtonEx* ControlRadioButtonEx::create(Node* title, Node* background) {
    auto* button = new ControlRadioButtonEx();
    button->initWithTitleAndBackground(title, background);
    button->autorelease();
    return button;
}

bool ControlRadioButtonEx::initWithTitleAndBackground(Node* title, Node* background) {
    ControlButton::initWithTitleAndBackground(title, background);
    if (!registered_) joinGroup(this, group_, registered_);
    return true;
}

ControlRadioButtonEx::~ControlRadioButtonEx() {
    leaveGroup(this, group_, registered_);
    delete listener_;
}

void ControlRadioButtonEx::setSelected(bool selected) {
    if (selected == isSelected()) return;
    ControlButton::setSelected(selected);
    // Only selecting touches the siblings; deselecting may leave the group with no choice at all.
    if (selected) resetSiblings(group_, this);
}

void ControlRadioButtonEx::setGroupID(int group) {
    if (group == group_) return;
    leaveGroup(this, group_, registered_);
    group_ = group;
    joinGroup(this, group_, registered_);
}

void ControlRadioButtonEx::resetRadioButton() { ControlButton::setSelected(false); }

void ControlRadioButtonEx::layout() {
    ControlButton::layout();
    if (!listener_) return;
    // Layout runs while the scene is drawn: a listener that takes the button out of the scene
    // must not destroy it under the draw, so it stays alive until the frame is over.
    retain();
    autorelease();
    listener_->onSizeChanged();
}

void ControlRadioButtonEx::registerListener(ControlRadioButtonExListener* listener) {
    // Registering the current listener again must not delete it. Passing null just drops the
    // current one.
    if (listener == listener_) return;
    delete listener_;
    listener_ = listener;
}

void ControlRadioButtonEx::removeListener() {
    delete listener_;
    listener_ = nullptr;
}

bool ControlRadioButtonEx::onTouchBegan(Touch* touch) {
    // While one touch holds the button, a second one is refused.
    if (!acceptsTouch(touch) || pushed_) return false;
    pushed_ = true;
    sendActionsForControlEvents(kEventTouchDown);
    if (audioOnTouchDown_ && radioTouchDownHook()) radioTouchDownHook()();
    return true;
}

void ControlRadioButtonEx::onTouchMoved(Touch*) {}

void ControlRadioButtonEx::onTouchEnded(Touch* touch) {
    pushed_ = false;
    if (isTouchInside(touch)) {
        // Selected before the event, so handlers read the new state. Releasing on an already
        // selected button changes nothing but still sends the event.
        setSelected(true);
        sendActionsForControlEvents(kEventTouchUpInside);
    } else {
        sendActionsForControlEvents(kEventTouchUpOutside);
    }
}

void ControlRadioButtonEx::onTouchCancelled(Touch*) { pushed_ = false; }

}  // namespace gx
