/*
 * Holds a boolean and shows it by swapping two images and moving a thumb. A touch or a caller
 * changes it through setOn, which asks for a layout and sends the event; layout alone applies the
 * state to the child nodes.
 */
#include "engine/ui/control_switch.h"

namespace gx {

ControlSwitch* ControlSwitch::create(Node* mask, Node* on, Node* off, Node* thumb) {
    auto* control = new ControlSwitch();
    control->init();
    int z = 0;
    // The position in this list is the z order, and a null sprite still uses up its number, so the
    // thumb stays on top.
    for (Node* sprite : {on, off, mask, thumb}) {
        if (sprite) control->addChild(sprite, z);
        ++z;
    }
    control->mask_ = mask;
    control->on_sprite_ = on;
    control->off_sprite_ = off;
    control->thumb_ = thumb;
    if (mask) mask->setVisible(false);   // only its size is used: the images are drawn unclipped
    control->autorelease();
    return control;
}

void ControlSwitch::setOn(bool on, bool animated) {
    (void)animated;
    if (on == on_) return;
    on_ = on;
    needsLayout();
    sendActionsForControlEvents(kEventValueChanged);
}

void ControlSwitch::layout() {
    Control::layout();
    Size size = mask_ ? mask_->getContentSize() : Size();
    if (size.width <= 0 && on_sprite_) size = on_sprite_->getContentSize();
    Node::setContentSize(size);
    for (Node* sprite : {mask_, on_sprite_, off_sprite_}) {
        if (!sprite) continue;
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        sprite->setPosition(size.width / 2, size.height / 2);
    }
    if (on_sprite_) on_sprite_->setVisible(on_);
    if (off_sprite_) off_sprite_->setVisible(!on_);
    if (thumb_) {
        // Half the thumb's width keeps it within the ends: with a width of 100 and a thumb of 30
        // its centre is at 85 or 15.
        const float half = thumb_->getContentSize().width / 2;
        thumb_->setAnchorPoint(Vec2(0.5f, 0.5f));
        thumb_->setPosition(on_ ? size.width - half : half, size.height / 2);
    }
}

bool ControlSwitch::onTouchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    pushed_ = true;
    return true;
}

void ControlSwitch::onTouchEnded(Touch* touch) {
    pushed_ = false;
    // A release outside leaves the state alone, so a press can be cancelled by sliding off.
    if (isTouchInside(touch)) setOn(!on_);
}

}  // namespace gx
