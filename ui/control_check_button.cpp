/*
 * Stores a check button's titles, colours, fonts, nodes and boxes in maps keyed by control state
 * and arranges the ones that fit the current state. Setters such as setTitleColorForState() store
 * a value and call needsLayout(); layout() then reads getState(), takes each part from its map
 * with the normal state as fallback, and sizes the button. The maps hold plain pointers to nodes
 * that the button's child list keeps alive, so both have to change together. A touch runs
 * onTouchBegan() and then onPressed(), which flips the selection before sending the event, so
 * handlers see the new value.
 */
#include "ui/control_check_button.h"

#include <algorithm>
#include <cctype>

#include "engine/nodes/label.h"
#include "engine/nodes/scale9_sprite.h"
#include "engine/nodes/sprite.h"
#include "engine/render/gl_program.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

constexpr float kDefaultCheckTitleSize = 24;

// Tries the exact state, then the normal one, then gives `fallback`. A map holding only normal =
// 20 answers 20 for the selected state. A stored empty string counts as found and does not fall
// through.
template <class T>
T checkStateOrNormal(const std::map<int, T>& table, int state, T fallback) {
    auto it = table.find(state);
    if (it == table.end()) it = table.find(Control::kStateNormal);
    return it == table.end() ? fallback : it->second;
}

// Decides by the extension alone, ignoring case: "Title.TTF" passes, while "Helvetica" has no dot
// and counts as a system font name.
bool isFontFile(const std::string& font) {
    const size_t dot = font.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = font.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// Grey drawing for a box or mark: nine-slice sprites have it built in, plain sprites swap their
// program (only the plain textured one has a grey form).
void applyColorEffect(Node* node, int effect) {
    if (auto* nine = dynamic_cast<Scale9Sprite*>(node)) {
        if (nine->getEffect() != effect) nine->setEffect(effect);
        return;
    }
    auto* sprite = dynamic_cast<Sprite*>(node);
    if (!sprite || !sprite->getTexture()) return;
    // Starts from the texture's default program, not the sprite's current one, so going from grey
    // back to none restores normal drawing. A program with no grey form here is set unchanged.
    std::string name = sprite->getTexture()->getDefaultProgramName();
    if (effect == Scale9Sprite::kEffectGray && name == GLProgram::SHADER_POSITION_TEXTURE_COLOR) {
        name = GLProgram::SHADER_POSITION_TEXTURE_GRAY;
    }
    sprite->setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(name));
}

Rect unionOf(const Rect& a, const Rect& b) {
    const float x0 = std::min(a.getMinX(), b.getMinX()), y0 = std::min(a.getMinY(), b.getMinY());
    const float x1 = std::max(a.getMaxX(), b.getMaxX()), y1 = std::max(a.getMaxY(), b.getMaxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Size sizeOf(Node* node) {
    if (auto* label = dynamic_cast<Label*>(node)) return label->getContentSize();   // lays the text out
    return node->getContentSize();
}

}  // namespace

ControlCheckButton::ControlCheckButton() { guiType_ = 6; }

ControlCheckButton::~ControlCheckButton() = default;

ControlCheckButton* ControlCheckButton::create() {
    return create(Label::create("", kDefaultCheckTitleSize), nullptr, nullptr);
}

// A null title makes the init fail: the button is deleted and null returned. On success it is
// autoreleased, so the caller must add it to a parent or retain it to keep it.
ControlCheckButton* ControlCheckButton::create(Node* title, Node* background, Node* selectedMark) {
    auto* button = new ControlCheckButton();
    if (!button->initWithTitleAndSprites(title, background, selectedMark)) {
        delete button;
        return nullptr;
    }
    button->autorelease();
    return button;
}

bool ControlCheckButton::initWithTitleAndSprites(Node* title, Node* background, Node* selectedMark) {
    if (!title) return false;
    Control::init();
    // The text also goes into the title map, so that getTitleForState() reports it and a label
    // registered for another state can fall back to it in layout().
    if (auto* label = dynamic_cast<Label*>(title)) titles_[kStateNormal] = label->getString();
    setTitleLabelForState(title, kStateNormal);
    if (background) setBackgroundSpriteForState(background, kStateNormal);
    if (selectedMark) setSelectedSprite(selectedMark);
    return true;
}

void ControlCheckButton::setSelected(bool selected) {
    if (selected == isSelected()) return;
    Control::setSelected(selected);
    needsLayout();
}

void ControlCheckButton::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlCheckButton::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    needsLayout();
}

void ControlCheckButton::setOpacity(uint8_t opacity) {
    Control::setOpacity(opacity);
    needsLayout();   // title colours carry their own alpha, scaled by this
}

void ControlCheckButton::setTextInterval(int interval) {
    if (interval == textInterval_) return;
    textInterval_ = interval;
    needsLayout();
}

// Null removes the mark. The field owns nothing: the retain and release only keep the sprite alive
// while it moves between parents.
void ControlCheckButton::setSelectedSprite(Node* sprite) {
    if (sprite == selectedSprite_) return;
    if (sprite) sprite->retain();   // it may be a child of the old mark
    if (selectedSprite_) selectedSprite_->removeFromParent();
    selectedSprite_ = sprite;
    if (sprite) {
        if (sprite->getParent()) sprite->removeFromParent();
        sprite->setVisible(false);
        addChild(sprite, 2);
        sprite->release();
    }
    needsLayout();
}

void ControlCheckButton::setTitleForState(const std::string& title, int state) {
    titles_[state] = title;
    needsLayout();
}

std::string ControlCheckButton::getTitleForState(int state) const {
    return checkStateOrNormal<std::string>(titles_, state, "");
}

void ControlCheckButton::setTitleColorForState(const Color4B& color, int state) {
    titleColors_[state] = color;
    needsLayout();
}

Color4B ControlCheckButton::getTitleColorForState(int state) const {
    return checkStateOrNormal<Color4B>(titleColors_, state, Color4B{255, 255, 255, 255});
}

void ControlCheckButton::setTitleTTFForState(const std::string& font, int state) {
    titleFonts_[state] = font;
    needsLayout();
}

std::string ControlCheckButton::getTitleTTFForState(int state) const {
    return checkStateOrNormal<std::string>(titleFonts_, state, "Helvetica");
}

void ControlCheckButton::setTitleTTFSizeForState(float size, int state) {
    titleSizes_[state] = size;
    needsLayout();
}

// Goes one step further than the other getters: with no stored size it reports the label's own
// font size, so layout() leaves such a label at the size it already has.
float ControlCheckButton::getTitleTTFSizeForState(int state) const {
    auto it = titleSizes_.find(state);
    if (it == titleSizes_.end()) it = titleSizes_.find(kStateNormal);
    if (it != titleSizes_.end()) return it->second;
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getFontSize() : kDefaultCheckTitleSize;
}

void ControlCheckButton::setTitleBMFontForState(const std::string& font, int state) { bmFonts_[state] = font; }

std::string ControlCheckButton::getTitleBMFontForState(int state) const {
    return checkStateOrNormal<std::string>(bmFonts_, state, "");
}

// Puts `node` in the table and among the button's children; null drops the state's own entry. The
// old entry is erased along with the child, since removal may free the node and layout() would
// then touch a dead pointer.
void ControlCheckButton::replaceChild(std::map<int, Node*>& table, Node* node, int state, int z) {
    auto it = table.find(state);
    if (it != table.end() && it->second == node) return;
    if (node) node->retain();   // it may be the old node's child being moved here
    if (it != table.end()) {
        it->second->removeFromParent();
        table.erase(it);
    }
    if (node) {
        if (node->getParent()) node->removeFromParent();
        node->setVisible(false);
        addChild(node, z);
        table[state] = node;
        node->release();
    }
    needsLayout();
}

void ControlCheckButton::setTitleLabelForState(Node* title, int state) {
    // The normal state's title is required: it is what every other state falls back to.
    if (!title && state == kStateNormal) return;
    replaceChild(titleNodes_, title, state, 1);
}

Node* ControlCheckButton::getTitleLabelForState(int state) const {
    return checkStateOrNormal<Node*>(titleNodes_, state, nullptr);
}

void ControlCheckButton::setBackgroundSpriteForState(Node* sprite, int state) {
    replaceChild(backgrounds_, sprite, state, 0);
}

Node* ControlCheckButton::getBackgroundSpriteForState(int state) const {
    return checkStateOrNormal<Node*>(backgrounds_, state, nullptr);
}

// Acts on the labels registered at this moment and stores nothing, so a label added later needs
// another call.
void ControlCheckButton::setLabelEffect(int outlineSize, const Color4B& color) {
    for (auto& [state, node] : titleNodes_) {
        auto* label = dynamic_cast<Label*>(node);
        if (!label) continue;
        outlineSize > 0 ? label->enableOutline(color, outlineSize) : label->disableEffect();
    }
}

// Sets `effectSet_` for good: from here on layout() applies the effect to the box and mark, even
// when it goes back to none.
void ControlCheckButton::setEffect(int effect) {
    effect_ = effect;
    effectSet_ = true;
    needsLayout();
}

void ControlCheckButton::layout() {
    Control::layout();
    // Hiding everything first keeps the previous state's nodes from staying on screen when the new
    // state picks others.
    for (auto& [state, node] : titleNodes_) node->setVisible(false);
    for (auto& [state, node] : backgrounds_) node->setVisible(false);
    if (selectedSprite_) selectedSprite_->setVisible(false);

    const int state = getState();
    Node* title = getTitleLabelForState(state);
    Node* background = getBackgroundSpriteForState(state);
    // One label can serve several states through the fallback, so its text, font, size and colour
    // are written again on each pass.
    if (auto* label = dynamic_cast<Label*>(title)) {
        const std::string text = getTitleForState(state);
        if (!text.empty()) label->setString(text);
        const std::string font = getTitleTTFForState(state);
        label->setFontFile(isFontFile(font) ? font : "");
        label->setFontSize(getTitleTTFSizeForState(state));
        const Color4B color = getTitleColorForState(state);
        label->setColor(Color3B{color.r, color.g, color.b});
        // Colour alpha and button opacity multiply: 128 and 128 give 128 * 128 / 255 = 64.
        label->setOpacity(static_cast<uint8_t>(color.a * getOpacity() / 255));
    }

    const Size box = background ? sizeOf(background) : Size();
    Rect bounds;
    if (background) {
        background->setAnchorPoint(Vec2(0.5f, 0.5f));
        background->setPosition(box.width / 2, box.height / 2);
        if (effectSet_) applyColorEffect(background, effect_);
        background->setVisible(true);
        bounds = background->getBoundingBox();
    }
    if (title) {
        sizeOf(title);   // a label lays its text out before its box is read
        title->setAnchorPoint(Vec2(0, 0.5f));
        // With a 20 by 20 box, an interval of 2 and a 40 by 10 title, the title spans x 22 to 62
        // and y 5 to 15, and the button becomes 62 by 20.
        title->setPosition(box.width + textInterval_, box.height / 2);
        title->setVisible(true);
        bounds = background ? unionOf(bounds, title->getBoundingBox()) : title->getBoundingBox();
    }
    // Tests the state, not isSelected(), so the mark stays hidden whenever getState() reports
    // anything but selected. It is left out of `bounds`: a mark larger than the box does not widen
    // the button.
    if (selectedSprite_ && state == kStateSelected) {
        selectedSprite_->setAnchorPoint(Vec2(0.5f, 0.5f));
        selectedSprite_->setPosition(box.width / 2, box.height / 2);
        if (effectSet_) applyColorEffect(selectedSprite_, effect_);
        selectedSprite_->setVisible(true);
    }
    Node::setContentSize(bounds.size);
}

bool ControlCheckButton::onTouchBegan(Touch* touch) {
    if (!acceptsTouch(touch)) return false;
    onPressed();
    return true;
}

void ControlCheckButton::onPressed() {
    setSelected(!isSelected());
    sendActionsForControlEvents(kEventValueChanged);
}

}  // namespace gx
