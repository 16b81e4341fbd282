// A slider: a track (background), a progress bar drawn from the left up to the value and a thumb
// at the value. Touching or dragging sets the value from the touch's x; each change sends value
// changed. The value stays within [minimum, maximum] and within the allowed range.
#pragma once

#include "engine/ui/control.h"

namespace gx {

class Sprite;

class ControlSlider : public Control {
public:
    static ControlSlider* create(Node* background, Node* progress, Node* thumb);
    bool initWithSprites(Node* background, Node* progress, Node* thumb);

    void setValue(float value);
    float getValue() const { return value_; }
    void setMinimumValue(float value);
    float getMinimumValue() const { return minimum_; }
    void setMaximumValue(float value);
    float getMaximumValue() const { return maximum_; }
    void setMinimumAllowedValue(float value);
    float getMinimumAllowedValue() const { return minimumAllowed_; }
    void setMaximumAllowedValue(float value);
    float getMaximumAllowedValue() const { return maximumAllowed_; }

    void setBackgroundSprite(Node* sprite);
    Node* getBackgroundSprite() const { return background_; }
    void setProgressSprite(Node* sprite);
    Node* getProgressSprite() const { return progress_; }
    void setThumbSprite(Node* sprite);
    Node* getThumbSprite() const { return thumb_; }

    void layout() override;
    bool isTouchInside(Touch* touch) const override;

protected:
    ControlSlider() { guiType_ = 11; }
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;

private:
    void replace(Node*& slot, Node* sprite, int z);
    float valueForLocation(Vec2 local) const;

    Node* background_ = nullptr;   // children
    Node* progress_ = nullptr;
    Node* thumb_ = nullptr;
    float value_ = 0;
    float minimum_ = 0, maximum_ = 1;
    float minimumAllowed_ = 0, maximumAllowed_ = 1;
};

}  // namespace gx
