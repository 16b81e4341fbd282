// The push button: a title (a text label or any node) and a background (a nine-slice sprite or
// any node) per state, the normal state's standing in for a state without its own. Pressing it
// highlights it (and zooms it a little when zoom on touch down is on); releasing sends touch up
// inside or outside. The background follows the title's size plus the margins when "adjust
// background image" is on, else the preferred size (or the background's own size).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/ui/control.h"

namespace gx {

class Label;

class ControlButton : public Control {
public:
    static ControlButton* create();
    static ControlButton* create(Node* title, Node* background);
    bool initWithTitleAndBackground(Node* title, Node* background);
    ~ControlButton() override;

    void setTitleForState(const std::string& title, int state);
    std::string getTitleForState(int state) const;
    void setTitleColorForState(const Color3B& color, int state);
    Color3B getTitleColorForState(int state) const;
    void setTitleTTFSizeForState(float size, int state);
    float getTitleTTFSizeForState(int state) const;
    void setTitleLabelForState(Node* title, int state);   // replaces the state's title node
    Node* getTitleLabelForState(int state) const;
    Label* getTitleTextLabelForState(int state) const;   // null when the title is not a text label
    void setBackgroundSpriteForState(Node* sprite, int state);
    Node* getBackgroundSpriteForState(int state) const;
    Node* getBackgroundSprite() const { return background_; }   // the shown one

    void setAdjustBackgroundImage(bool adjust) { adjustBackgroundImage_ = adjust; needsLayout(); }
    bool doesAdjustBackgroundImage() const { return adjustBackgroundImage_; }
    void setZoomOnTouchDown(bool zoom) { zoomOnTouchDown_ = zoom; }
    bool getZoomOnTouchDown() const { return zoomOnTouchDown_; }
    void setLabelAnchorPoint(Vec2 anchor) { labelAnchorPoint_ = anchor; needsLayout(); }
    Vec2 getLabelAnchorPoint() const { return labelAnchorPoint_; }
    void setMargins(int horizontal, int vertical);
    int getHorizontalMargin() const { return marginH_; }
    int getVerticalMargin() const { return marginV_; }
    void setPreferredSize(const Size& size) { preferredSize_ = size; needsLayout(); }
    const Size& getPreferredSize() const { return preferredSize_; }
    void setScale9Enabled(bool enabled) { scale9Enabled_ = enabled; }
    bool isScale9Enabled() const { return scale9Enabled_; }
    // When on, pressing the button also runs the touch-down hook (the game's click sound).
    void setAudioOnTouchDown(bool on) { audioOnTouchDown_ = on; }
    bool getAudioOnTouchDown() const { return audioOnTouchDown_; }
    static void setTouchDownHook(std::function<void()> hook);
    // Applies a label effect to every title that is a text label: outline size and colour (size 0
    // removes the effects).
    void setLabelEffect(int outlineSize, const Color4B& color);
    void setGray(bool gray);
    // A colour effect on the nine-slice backgrounds (Scale9Sprite::kEffectNone / kEffectGray),
    // those set later included.
    void setEffect(int effect);
    int getEffect() const { return effect_; }

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void layout() override;
    // Layout files size a button through its content size: it becomes the preferred size.
    void setContentSize(const Size& size) override;

protected:
    ControlButton() { guiType_ = 5; }
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    Label* ensureTitleLabel(int state);
    static void callTouchDownHook();

    bool audioOnTouchDown_ = false;

private:
    template <class T>
    static T stateOrNormal(const std::map<int, T>& table, int state, T fallback);
    void replaceChild(std::map<int, Node*>& table, Node* node, int state, int z);

    std::map<int, std::string> titles_;
    std::map<int, Color3B> titleColors_;
    std::map<int, float> titleSizes_;
    std::map<int, Node*> titleNodes_;    // children of the button
    std::map<int, Node*> backgrounds_;   // children of the button
    Node* background_ = nullptr;         // the one shown
    bool adjustBackgroundImage_ = false;
    bool zoomOnTouchDown_ = true;
    bool scale9Enabled_ = false;
    bool inside_ = false;
    bool gray_ = false;
    int effect_ = 0;
    Vec2 labelAnchorPoint_{0.5f, 0.5f};
    int marginH_ = 8, marginV_ = 2;
    Size preferredSize_;
    float baseScaleX_ = 1, baseScaleY_ = 1;
    bool zoomed_ = false;
};

}  // namespace gx
