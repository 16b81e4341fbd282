// An on/off switch: the on or the off image under the mask's size, with the thumb at the right
// (on) or the left (off) end. A touch released on it toggles it and sends value changed.
#pragma once

#include "engine/ui/control.h"

namespace gx {

class ControlSwitch : public Control {
public:
    // Any sprite may be null (an image that could not be read).
    static ControlSwitch* create(Node* mask, Node* on, Node* off, Node* thumb);

    void setOn(bool on, bool animated = false);
    bool isOn() const { return on_; }
    void layout() override;

protected:
    ControlSwitch() { guiType_ = 10; }
    bool onTouchBegan(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;

private:
    Node* mask_ = nullptr;   // children
    Node* on_sprite_ = nullptr;
    Node* off_sprite_ = nullptr;
    Node* thumb_ = nullptr;
    bool on_ = true;
};

}  // namespace gx
