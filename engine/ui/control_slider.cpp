/*
 * Keeps a number within two ranges and draws it as a share of a track's width. A touch is turned
 * into a value by valueForLocation, and setValue is the one place that stores it, asks for a new
 * layout and sends the event. Layout then does the reverse, turning the value into a thumb
 * position and a progress scale. Both directions measure against minimum_ and maximum_, so a
 * narrower allowed range stops the thumb short of the track's ends.
 */
#include "engine/ui/control_slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/touch_dispatcher.h"

namespace gx {

ControlSlider* ControlSlider::create(Node* background, Node* progress, Node* thumb) {
    auto* slider = new ControlSlider();
    slider->initWithSprites(background, progress, thumb);
    slider->autorelease();
    return slider;
}

bool ControlSlider::initWithSprites(Node* background, Node* progress, Node* thumb) {
    Control::init();
    setBackgroundSprite(background);
    setProgressSprite(progress);
    setThumbSprite(thumb);
    return true;
}

void ControlSlider::replace(Node*& slot, Node* sprite, int z) {
    // Setting the same sprite again must stop here, or it would be taken out of the tree and added
    // back.
    if (slot == sprite) return;
    if (slot) slot->removeFromParent();
    slot = sprite;
    if (sprite) {
        // A sprite that still hangs under another node is detached first, since a node has one
        // parent at a time.
        if (sprite->getParent()) sprite->removeFromParent();
        addChild(sprite, z);
    }
    needsLayout();
}

void ControlSlider::setBackgroundSprite(Node* sprite) { replace(background_, sprite, 0); }
void ControlSlider::setProgressSprite(Node* sprite) { replace(progress_, sprite, 1); }
void ControlSlider::setThumbSprite(Node* sprite) { replace(thumb_, sprite, 2); }

// Non-finite input is refused; everything else is clamped into both ranges.
void ControlSlider::setValue(float value) {
    if (!std::isfinite(value)) return;
    const float low = std::max(minimum_, minimumAllowed_);
    const float high = std::min(maximum_, maximumAllowed_);
    // With a range of 0 to 10 and 2 to 8 allowed, 9 becomes 8. If the two ranges do not overlap,
    // low wins, because std::clamp needs low <= high.
    value = high >= low ? std::clamp(value, low, high) : low;
    if (value == value_) return;
    value_ = value;
    needsLayout();
    sendActionsForControlEvents(kEventValueChanged);
}

void ControlSlider::setMinimumValue(float value) {
    if (!std::isfinite(value)) return;
    minimum_ = minimumAllowed_ = value;
    // Keeps the range at least nominally one wide: a minimum of 5 over a maximum of 1 moves the
    // maximum to 6. The allowed limits are overwritten too, so a narrower allowed range has to be
    // set afterwards.
    if (maximum_ <= minimum_) maximum_ = maximumAllowed_ = minimum_ + 1;
    setValue(value_);
    // setValue returns early when the value stays the same, but the thumb still has to move
    // because the range changed.
    needsLayout();
}

void ControlSlider::setMaximumValue(float value) {
    if (!std::isfinite(value)) return;
    maximum_ = maximumAllowed_ = value;
    if (maximum_ <= minimum_) minimum_ = minimumAllowed_ = maximum_ - 1;
    setValue(value_);
    needsLayout();
}

void ControlSlider::setMinimumAllowedValue(float value) {
    if (std::isfinite(value)) minimumAllowed_ = value;
}

void ControlSlider::setMaximumAllowedValue(float value) {
    if (std::isfinite(value)) maximumAllowed_ = value;
}

void ControlSlider::layout() {
    Control::layout();
    Size size = background_ ? background_->getContentSize() : Size();
    if (size.width <= 0) size = getContentSize();
    Node::setContentSize(size);
    const float range = maximum_ - minimum_;
    // A value of 2.5 in 0 to 10 gives 0.25: on a track 200 wide the thumb's centre sits at x = 50.
    const float ratio = range > 0 ? std::clamp((value_ - minimum_) / range, 0.f, 1.f) : 0;
    if (background_) {
        background_->setAnchorPoint(Vec2(0.5f, 0.5f));
        background_->setPosition(size.width / 2, size.height / 2);
    }
    if (progress_) {
        progress_->setAnchorPoint(Vec2(0, 0.5f));
        progress_->setPosition(0, size.height / 2);
        progress_->setScaleX(ratio);
    }
    if (thumb_) {
        thumb_->setAnchorPoint(Vec2(0.5f, 0.5f));
        thumb_->setPosition(size.width * ratio, size.height / 2);
    }
}

// The track's box grown by the thumb's size, so the thumb can be grabbed at either end.
bool ControlSlider::isTouchInside(Touch* touch) const {
    if (!getParent()) return false;
    Rect box = getBoundingBox();
    const Size thumb = thumb_ ? thumb_->getContentSize() : Size();
    box.origin.x -= thumb.width / 2;
    box.size.width += thumb.width;
    // Uses the track's old height, so it must run before the height grows. A track 10 high with a
    // thumb 40 high moves down by 15 and becomes 40 high.
    box.origin.y -= std::max(0.f, thumb.height - box.size.height) / 2;
    box.size.height = std::max(box.size.height, thumb.height);
    return box.containsPoint(getParent()->convertTouchToNodeSpace(touch->getLocation()));
}

float ControlSlider::valueForLocation(Vec2 local) const {
    const float width = getContentSize().width;
    const float ratio = width > 0 ? std::clamp(local.x / width, 0.f, 1.f) : 0;
    return minimum_ + ratio * (maximum_ - minimum_);
}

bool ControlSlider::onTouchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    pushed_ = true;
    setHighlighted(true);
    setValue(valueForLocation(getTouchLocation(touch)));
    return true;
}

void ControlSlider::onTouchMoved(Touch* touch) { setValue(valueForLocation(getTouchLocation(touch))); }

void ControlSlider::onTouchEnded(Touch* touch) {
    setValue(valueForLocation(getTouchLocation(touch)));
    pushed_ = false;
    setHighlighted(false);
}

}  // namespace gx
