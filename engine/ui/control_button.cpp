/*
 * Builds a push button from title and background nodes kept per state, and turns touches into
 * control events. The setters store values or hidden child nodes and mark the layout as stale.
 * layout() later hides every node, picks the title and background for the current state, works out
 * the size and shows the two. A touch that starts on the button highlights it and sends
 * touch-down, moves send drag events, and the end sends up-inside or up-outside. The maps hold
 * plain pointers and the child list keeps the nodes alive, so nodes have to be swapped through
 * replaceChild.
 */
#include "engine/ui/control_button.h"

#include <algorithm>

#include "engine/core/touch_dispatcher.h"
#include "engine/nodes/label.h"
#include "engine/nodes/scale9_sprite.h"

namespace gx {
namespace {

constexpr float kZoom = 1.1f;
constexpr float kDefaultTitleSize = 24;

// One hook serves all buttons. It is empty until installed, which is why callTouchDownHook tests
// it first.
std::function<void()>& touchDownHook() {
    static std::function<void()> hook;
    return hook;
}

// A node's own size; a nine-slice sprite's is its original frame size until it is resized.
Size naturalSize(Node* node) {
    if (auto* label = dynamic_cast<Label*>(node)) return label->getContentSize();
    return node->getContentSize();
}

}  // namespace

ControlButton* ControlButton::create() { return create(nullptr, nullptr); }

ControlButton* ControlButton::create(Node* title, Node* background) {
    auto* button = new ControlButton();
    button->initWithTitleAndBackground(title, background);
    button->autorelease();
    return button;
}

bool ControlButton::initWithTitleAndBackground(Node* title, Node* background) {
    Control::init();
    if (title) setTitleLabelForState(title, kStateNormal);
    if (background) setBackgroundSpriteForState(background, kStateNormal);
    return true;
}

ControlButton::~ControlButton() = default;

void ControlButton::setTouchDownHook(std::function<void()> hook) { touchDownHook() = std::move(hook); }

void ControlButton::callTouchDownHook() {
    if (touchDownHook()) touchDownHook()();
}

// Looks up the state, then the normal state, then gives the fallback. With an entry for state 1
// only, asking for 2 returns the entry of 1; an empty table returns the fallback.
template <class T>
T ControlButton::stateOrNormal(const std::map<int, T>& table, int state, T fallback) {
    auto it = table.find(state);
    if (it == table.end()) it = table.find(kStateNormal);
    return it == table.end() ? fallback : it->second;
}

void ControlButton::setTitleForState(const std::string& title, int state) {
    titles_[state] = title;
    // This makes sure there is a node to show the text; layout() is what writes the string into
    // it.
    ensureTitleLabel(state);
    needsLayout();
}

std::string ControlButton::getTitleForState(int state) const { return stateOrNormal<std::string>(titles_, state, ""); }

void ControlButton::setTitleColorForState(const Color3B& color, int state) {
    titleColors_[state] = color;
    needsLayout();
}

Color3B ControlButton::getTitleColorForState(int state) const {
    return stateOrNormal<Color3B>(titleColors_, state, Color3B());
}

void ControlButton::setTitleTTFSizeForState(float size, int state) {
    titleSizes_[state] = size;
    // The size is stored first so that a label created here already starts with it. An existing
    // label is resized directly, because layout() does not apply sizes.
    if (Label* label = ensureTitleLabel(state)) label->setFontSize(size);
    needsLayout();
}

float ControlButton::getTitleTTFSizeForState(int state) const {
    return stateOrNormal<float>(titleSizes_, state, kDefaultTitleSize);
}

// A state that has a text title but no title node gets a label of its own.
Label* ControlButton::ensureTitleLabel(int state) {
    auto it = titleNodes_.find(state);
    // A title node that is not a Label yields null and stays in place, so setting a text does not
    // throw away a custom node.
    if (it != titleNodes_.end()) return dynamic_cast<Label*>(it->second);
    Label* label = Label::create("", getTitleTTFSizeForState(state));
    if (!label) return nullptr;
    replaceChild(titleNodes_, label, state, 1);
    return label;
}

// Puts node in the table slot for a state and removes what was there. A null node just empties the
// slot, after which lookups for that state fall back to the normal one.
void ControlButton::replaceChild(std::map<int, Node*>& table, Node* node, int state, int z) {
    auto it = table.find(state);
    // Setting the same node again must stop here, or it would be removed and added back for
    // nothing.
    if (it != table.end() && it->second == node) return;
    if (node) node->retain();   // it may be the old node's child being moved here
    if (it != table.end()) {
        it->second->removeFromParent();
        table.erase(it);
    }
    if (node) {
        if (node->getParent()) node->removeFromParent();
        // Comparing addresses tells which table is being filled: a new background takes on the
        // effect set earlier, a title does not.
        if (effect_ && &table == &backgrounds_) {
            if (auto* nine = dynamic_cast<Scale9Sprite*>(node)) nine->setEffect(effect_);
        }
        // Hidden until layout() chooses it; otherwise nodes of other states would show on top of
        // each other.
        node->setVisible(false);
        addChild(node, z);
        table[state] = node;
        // Gives back the reference taken above, now that the node has been added as a child.
        node->release();
    }
    needsLayout();
}

void ControlButton::setTitleLabelForState(Node* title, int state) { replaceChild(titleNodes_, title, state, 1); }

Node* ControlButton::getTitleLabelForState(int state) const {
    return stateOrNormal<Node*>(titleNodes_, state, nullptr);
}

Label* ControlButton::getTitleTextLabelForState(int state) const {
    return dynamic_cast<Label*>(getTitleLabelForState(state));
}

void ControlButton::setBackgroundSpriteForState(Node* sprite, int state) {
    // background_ points at what the last layout showed. It is cleared before the swap so that it
    // cannot outlive a removed node, and the next layout sets it again.
    if (sprite == background_) background_ = nullptr;
    auto it = backgrounds_.find(state);
    if (it != backgrounds_.end() && it->second == background_) background_ = nullptr;
    replaceChild(backgrounds_, sprite, state, 0);
}

Node* ControlButton::getBackgroundSpriteForState(int state) const {
    return stateOrNormal<Node*>(backgrounds_, state, nullptr);
}

void ControlButton::setMargins(int horizontal, int vertical) {
    marginH_ = horizontal;
    marginV_ = vertical;
    needsLayout();
}

void ControlButton::setLabelEffect(int outlineSize, const Color4B& color) {
    // Reaches the text labels present at the time of the call, as the outline is not stored for
    // later ones. A size of 0 or less takes the effect off.
    for (auto& [state, node] : titleNodes_) {
        auto* label = dynamic_cast<Label*>(node);
        if (!label) continue;
        outlineSize > 0 ? label->enableOutline(color, outlineSize) : label->disableEffect();
    }
}

void ControlButton::setGray(bool gray) {
    // The flag is kept besides colouring the children, because layout() sets the title colour anew
    // and would otherwise undo the gray.
    gray_ = gray;
    setColor(gray ? Color3B{128, 128, 128} : Color3B());
}

void ControlButton::setEffect(int effect) {
    effect_ = effect;
    for (auto& [state, node] : backgrounds_) {
        if (auto* nine = dynamic_cast<Scale9Sprite*>(node)) nine->setEffect(effect);
    }
}

void ControlButton::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool selected) {
    Control::setSelected(selected);
    needsLayout();
}

void ControlButton::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    needsLayout();
    // Acts only on a real change. Without the zoomed_ test a second highlight would take 1.1 as
    // the base and grow to 1.21, and the release would go back to 1.1 instead of 1.
    if (!zoomOnTouchDown_ || highlighted == zoomed_) return;
    if (highlighted) {
        baseScaleX_ = getScaleX();
        baseScaleY_ = getScaleY();
        setScaleX(baseScaleX_ * kZoom);
        setScaleY(baseScaleY_ * kZoom);
    } else {
        setScaleX(baseScaleX_);
        setScaleY(baseScaleY_);
    }
    zoomed_ = highlighted;
}

void ControlButton::setContentSize(const Size& size) {
    setPreferredSize(size);
    Control::setContentSize(size);
}

void ControlButton::layout() {
    Control::layout();
    for (auto& [state, node] : titleNodes_) node->setVisible(false);
    for (auto& [state, node] : backgrounds_) node->setVisible(false);
    const int state = getState();
    Node* title = getTitleLabelForState(state);
    if (auto* label = dynamic_cast<Label*>(title)) {
        // One label can serve several states through the fallback, so its text and colour are
        // written again for the state being shown.
        label->setString(getTitleForState(state));
        label->setColor(gray_ ? Color3B{128, 128, 128} : getTitleColorForState(state));
    }
    Size titleSize = title ? naturalSize(title) : Size();
    background_ = getBackgroundSpriteForState(state);

    Size size = preferredSize_;
    if (adjustBackgroundImage_) {
        // The background grows to fit the title. An 80x20 title with margins 10 and 5 needs
        // 100x30, so a preferred size of 200x25 ends as 200x30.
        size.width = std::max(size.width, titleSize.width + 2.f * marginH_);
        size.height = std::max(size.height, titleSize.height + 2.f * marginV_);
    } else if ((size.width <= 0 || size.height <= 0) && background_) {
        const Size own = dynamic_cast<Scale9Sprite*>(background_) ? static_cast<Scale9Sprite*>(background_)->getOriginalSize()
                                                                   : naturalSize(background_);
        // Each missing dimension is filled on its own: a preferred 120x0 with a 64x40 frame gives
        // 120x40.
        if (size.width <= 0) size.width = own.width;
        if (size.height <= 0) size.height = own.height;
    }
    // Last resort when neither the preferred size nor a background gave a dimension: the title's
    // own.
    if (size.width <= 0) size.width = titleSize.width;
    if (size.height <= 0) size.height = titleSize.height;
    // Node's version is called on purpose. This class's own would mark the layout as stale again
    // from inside layout().
    Node::setContentSize(size);

    if (background_) {
        background_->setContentSize(size);
        background_->setAnchorPoint(Vec2(0.5f, 0.5f));
        background_->setPosition(size.width / 2, size.height / 2);
        background_->setVisible(true);
    }
    if (title) {
        title->setAnchorPoint(labelAnchorPoint_);
        title->setPosition(size.width / 2, size.height / 2);
        title->setVisible(true);
    }
}

bool ControlButton::onTouchBegan(Touch* touch) {
    // While one touch holds the button, a second one is refused. pushed_ is cleared in
    // onTouchEnded, which a cancelled touch also reaches through the base class.
    if (!acceptsTouch(touch) || pushed_) return false;
    pushed_ = true;
    inside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(kEventTouchDown);
    if (audioOnTouchDown_) callTouchDownHook();
    return true;
}

void ControlButton::onTouchMoved(Touch* touch) {
    // A button disabled or selected in mid-touch loses its highlight and sends no more drag
    // events, yet stays pushed until the touch ends.
    if (!pushed_ || !isEnabled() || isSelected()) {
        if (isHighlighted()) setHighlighted(false);
        return;
    }
    const bool inside = isTouchInside(touch);
    if (inside != inside_) setHighlighted(inside);
    // The event depends on the previous position as well, so inside_ is updated only afterwards.
    // Sliding off sends 16 once, further moves outside send 4, and coming back sends 8.
    int event = inside ? (inside_ ? kEventDragInside : kEventDragEnter) : (inside_ ? kEventDragExit : kEventDragOutside);
    inside_ = inside;
    sendActionsForControlEvents(event);
}

void ControlButton::onTouchEnded(Touch* touch) {
    pushed_ = false;
    // Dropping the highlight first also restores the scale, so the inside test below runs against
    // the button at its normal size, not the zoomed one.
    setHighlighted(false);
    sendActionsForControlEvents(isTouchInside(touch) ? kEventTouchUpInside : kEventTouchUpOutside);
}

}  // namespace gx
