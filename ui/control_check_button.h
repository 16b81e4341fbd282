// The check button: a box (a background sprite per state) with a title beside it, and a check mark
// shown over the box while selected. A touch that lands on it toggles the selection and sends
// value changed; moves and releases do nothing. Layout puts the box at the origin and the title
// `text interval` points to its right, centred on the box; a state without its own title, colour,
// title node or box falls back to the normal state's. A box or mark whose picture is still on its
// way lays the button out again when it arrives (the control base's pending-child hook). Main
// thread only.
#pragma once

#include <map>
#include <string>

#include "engine/ui/control.h"

namespace gx {

class Label;

class ControlCheckButton : public Control {
public:
    // With an empty text label as title and no sprites.
    static ControlCheckButton* create();
    // `title` is required (any node; a text label shows the per-state titles).
    static ControlCheckButton* create(Node* title, Node* background, Node* selectedMark);
    bool initWithTitleAndSprites(Node* title, Node* background, Node* selectedMark);

    void setSelected(bool selected) override;
    void setEnabled(bool enabled) override;
    void setHighlighted(bool highlighted) override;
    void setOpacity(uint8_t opacity) override;

    void setTextInterval(int interval);
    int getTextInterval() const { return textInterval_; }
    void setSelectedSprite(Node* sprite);
    Node* getSelectedSprite() const { return selectedSprite_; }

    void setTitleForState(const std::string& title, int state);
    std::string getTitleForState(int state) const;
    std::string getCurrentTitle() const { return getTitleForState(getState()); }
    void setTitleColorForState(const Color4B& color, int state);
    Color4B getTitleColorForState(int state) const;
    Color4B getCurrentTitleColor() const { return getTitleColorForState(getState()); }
    // The title font of a state: a font file (.ttf, .otf, .ttc) or a system font name, which shows
    // in the default font. Bitmap font names are kept for the scripts; titles draw as TrueType.
    void setTitleTTFForState(const std::string& font, int state);
    std::string getTitleTTFForState(int state) const;
    void setTitleTTFSizeForState(float size, int state);
    float getTitleTTFSizeForState(int state) const;
    void setTitleBMFontForState(const std::string& font, int state);
    std::string getTitleBMFontForState(int state) const;
    void setTitleLabelForState(Node* title, int state);
    Node* getTitleLabelForState(int state) const;
    void setTitleLabel(Node* title) { setTitleLabelForState(title, kStateNormal); }
    Node* getTitleLabel() const { return getTitleLabelForState(getState()); }
    void setBackgroundSpriteForState(Node* sprite, int state);
    Node* getBackgroundSpriteForState(int state) const;
    void setBackgroundSprite(Node* sprite) { setBackgroundSpriteForState(sprite, kStateNormal); }
    Node* getBackgroundSprite() const { return getBackgroundSpriteForState(getState()); }

    // Outline on every title that is a text label (size 0 removes the label effects).
    void setLabelEffect(int outlineSize, const Color4B& color);
    // A colour effect on the boxes and the check mark (Scale9Sprite::kEffectNone / kEffectGray).
    void setEffect(int effect);
    int getEffect() const { return effect_; }

    void layout() override;

protected:
    ControlCheckButton();
    ~ControlCheckButton() override;
    bool onTouchBegan(Touch* touch) override;
    // What an accepted touch does: toggles and sends value changed.
    virtual void onPressed();

private:
    void replaceChild(std::map<int, Node*>& table, Node* node, int state, int z);

    std::map<int, std::string> titles_;
    std::map<int, Color4B> titleColors_;
    std::map<int, std::string> titleFonts_;
    std::map<int, float> titleSizes_;
    std::map<int, std::string> bmFonts_;
    std::map<int, Node*> titleNodes_;    // children of the button
    std::map<int, Node*> backgrounds_;   // children of the button
    Node* selectedSprite_ = nullptr;     // a child of the button
    int textInterval_ = 2;
    int effect_ = 0;
    bool effectSet_ = false;   // until then the sprites keep the programs they chose
};

}  // namespace gx
