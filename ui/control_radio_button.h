// Radio buttons: controls that are exclusive within their group among their siblings. Selecting
// one deselects (without an event) every other selected member of its group that has the same
// parent node; equal group ids under different parents do not touch each other.
//
//   ControlRadioButton    a check button that selects on touch and stays selected when touched again
//   ControlRadioButtonEx  a push button that selects on a release inside it
//   ControlRadioButtonManager  group id -> members in registration order (not retained); members
//                              register when initialised and leave when destroyed
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "engine/ui/control_button.h"
#include "ui/control_check_button.h"

namespace gx {

// What makes a control a radio button.
class ControlRadioProtocal {
public:
    virtual ~ControlRadioProtocal() = default;
    virtual void setGroupID(int group) = 0;
    virtual int getGroupID() const = 0;
    // Deselects without sending an event (another member of the group was selected).
    virtual void resetRadioButton() = 0;
};

class ControlRadioButtonManager {
public:
    static ControlRadioButtonManager* sharedRadioManager();
    static ControlRadioButtonManager* existingInstance();   // null before first use / after release
    static void releaseInstance();

    void registerRadioButton(int group, Control* control);   // appends; no duplicate check
    void removeRadioButton(int group, Control* control);
    // Resets every other selected member of `group` with the same parent as `control`.
    void selectRadioButton(int group, Control* control);
    const std::vector<Control*>* getGroup(int group) const;

private:
    ControlRadioButtonManager() = default;
    std::map<int, std::vector<Control*>> groups_;
};

class ControlRadioButton : public ControlCheckButton, public ControlRadioProtocal {
public:
    static ControlRadioButton* create();
    static ControlRadioButton* create(Node* title, Node* background, Node* selectedMark);
    bool initWithTitleAndSprites(Node* title, Node* background, Node* selectedMark);

    void setSelected(bool selected) override;
    void setGroupID(int group) override;
    int getGroupID() const override { return group_; }
    void resetRadioButton() override;

protected:
    ControlRadioButton() { guiType_ = 7; }
    ~ControlRadioButton() override;
    void onPressed() override;

private:
    int group_ = 1;
    bool registered_ = false;
};

// Told when a ControlRadioButtonEx has laid itself out (its size may have changed). Owned by the
// button it is registered with.
class ControlRadioButtonExListener {
public:
    virtual ~ControlRadioButtonExListener() = default;
    virtual void onSizeChanged() = 0;
};

class ControlRadioButtonEx : public ControlButton, public ControlRadioProtocal {
public:
    static ControlRadioButtonEx* create();
    static ControlRadioButtonEx* create(Node* title, Node* background);
    bool initWithTitleAndBackground(Node* title, Node* background);

    void setSelected(bool selected) override;
    void setGroupID(int group) override;
    int getGroupID() const override { return group_; }
    void resetRadioButton() override;
    void layout() override;

    // Takes ownership; the previous listener is deleted. removeListener deletes the current one.
    void registerListener(ControlRadioButtonExListener* listener);
    void removeListener();
    ControlRadioButtonExListener* getListener() const { return listener_; }

    // Run when a touch lands on a radio button whose touch-down sound is on (the game's
    // "RadioBtnTouchDown").
    static void setRadioTouchDownHook(std::function<void()> hook);

protected:
    ControlRadioButtonEx() {
        guiType_ = 8;
        audioOnTouchDown_ = true;
    }
    ~ControlRadioButtonEx() override;
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    void onTouchCancelled(Touch* touch) override;   // lets go without choosing

private:
    int group_ = 1;
    bool registered_ = false;
    ControlRadioButtonExListener* listener_ = nullptr;   // owned
};

}  // namespace gx
