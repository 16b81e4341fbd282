/*
 * Edits a UTF-8 string from keyboard events and mirrors it into labels. Focus is one pointer
 * shared by all boxes, moved by beginEditing and endEditing. While a box is in the scene its
 * listener passes input to insertText and deleteBackward, which change text_, ask for a layout and
 * notify the handler. Layout then copies the text, or stars in its place, into the label. Lengths
 * count UTF-8 characters, not bytes.
 */
#include "engine/ui/edit_box.h"

#include "engine/core/director.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/nodes/label.h"

namespace gx {
namespace {

constexpr float kPadding = 6;
EditBox* g_focused = nullptr;

// Characters of UTF-8 text (continuation bytes do not count).
size_t utf8Length(const std::string& text) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx, so a two-byte character such as C3 A9 adds one.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The first `count` characters of `text`, never cutting a character.
std::string utf8Prefix(const std::string& text, size_t count) {
    size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        // The count goes up at the first byte of a character, so the loop stops at the start of
        // the first one too many. For C3 A9 61 and a count of 1 it stops at index 2 and keeps both
        // bytes of the first character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == count) break;
    }
    return text.substr(0, i);
}

}  // namespace

EditBox* EditBox::create(const Size& size, Node* background) {
    auto* box = new EditBox();
    box->initWithTitleAndBackground(nullptr, background);
    box->setZoomOnTouchDown(false);
    box->setPreferredSize(size);
    box->textLabel_ = Label::create("", 20);
    box->placeHolderLabel_ = Label::create("", 20);
    for (Label* label : {box->textLabel_, box->placeHolderLabel_}) {
        if (!label) continue;
        label->setAnchorPoint(Vec2(0, 0.5f));
        box->addChild(label, 2);
    }
    if (box->placeHolderLabel_) box->placeHolderLabel_->setColor(Color3B{128, 128, 128});
    box->autorelease();
    return box;
}

EditBox::~EditBox() {
    // Without this the shared pointer would outlive the box.
    if (g_focused == this) g_focused = nullptr;
    if (keys_) keys_->release();
}

EditBox* EditBox::focused() { return g_focused; }

void EditBox::setText(const std::string& text) {
    // Text set by code is cut to the limit like typed text, but the handler is not told.
    text_ = maxLength_ > 0 ? utf8Prefix(text, static_cast<size_t>(maxLength_)) : text;
    needsLayout();
}

void EditBox::setPlaceHolder(const std::string& text) {
    placeHolder_ = text;
    needsLayout();
}

void EditBox::setFontColor(const Color3B& color) {
    if (textLabel_) textLabel_->setColor(color);
}

void EditBox::setFontSize(float size) {
    if (textLabel_) textLabel_->setFontSize(size);
    if (placeHolderLabel_) placeHolderLabel_->setFontSize(size);
    needsLayout();
}

void EditBox::setPlaceholderFontColor(const Color3B& color) {
    if (placeHolderLabel_) placeHolderLabel_->setColor(color);
}

void EditBox::setInputMode(int mode) {
    if (mode >= kModeAny && mode <= kModeSingleLine) inputMode_ = mode;
}

void EditBox::setInputFlag(int flag) {
    if (flag >= kFlagPassword && flag <= kFlagCapsAll) inputFlag_ = flag;
    needsLayout();
}

void EditBox::setReturnType(int type) {
    if (type >= kReturnDefault && type <= kReturnGo) returnType_ = type;
}

void EditBox::notify(const char* event) {
    if (!handler_) return;
    retain();   // the handler may drop the last reference
    // Calls a copy, so the handler can replace itself through setHandler while it runs.
    Handler handler = handler_;
    handler(event, this);
    release();
}

void EditBox::beginEditing() {
    if (g_focused == this) return;
    // The old box hears "ended" before this one hears "began", and the pointer is set before
    // notifying so that isEditing is already true in the handler.
    if (g_focused) g_focused->endEditing();
    g_focused = this;
    notify("began");
}

void EditBox::endEditing() {
    if (g_focused != this) return;
    // Cleared before notifying, so a handler that calls endEditing again returns at once.
    g_focused = nullptr;
    notify("ended");
}

// Single-line modes take no line breaks; a full box takes nothing more.
void EditBox::insertText(const std::string& typed) {
    std::string text;
    for (char c : typed) {
        if (c == '\n' && inputMode_ != kModeAny) continue;
        text.push_back(c);
    }
    if (maxLength_ > 0) {
        const size_t have = utf8Length(text_);
        if (have >= static_cast<size_t>(maxLength_)) return;
        // With a limit of 5 and 3 characters held, typing 4 adds the first 2.
        text = utf8Prefix(text, static_cast<size_t>(maxLength_) - have);
    }
    if (text.empty()) return;
    text_ += text;
    needsLayout();
    notify("changed");
}

void EditBox::deleteBackward() {
    if (text_.empty()) return;
    // Walks back from the last byte to the first byte of its character, then erases from there to
    // the end, so a multi-byte character goes as a whole.
    size_t end = text_.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
    text_.erase(end);
    needsLayout();
    notify("changed");
}

void EditBox::onEnter() {
    ControlButton::onEnter();
    if (!keys_) {
        keys_ = EventListenerKeyboard::create();
        keys_->retain();
        keys_->onTextInput = [this](const std::string& text) {
            // Each box has a listener of its own, so the focus check decides which one takes the
            // input.
            if (isEditing()) insertText(text);
        };
        keys_->onKeyPressed = [this](int code) {
            if (!isEditing()) return;
            if (code == EventListenerKeyboard::kKeyBackspace) deleteBackward();
            if (code == EventListenerKeyboard::kKeyReturn) {
                // Sent before the focus is dropped, so the handler hears "return" while the box is
                // still editing, then "ended".
                notify("return");
                endEditing();
            }
        };
    }
    if (!keys_->isRegistered()) {
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys_, this);
    }
}

void EditBox::onExit() {
    // Gives up the focus first, so a box outside the scene does not keep it.
    endEditing();
    if (keys_ && keys_->isRegistered()) Director::getInstance()->getEventDispatcher()->removeEventListener(keys_);
    ControlButton::onExit();
}

void EditBox::onTouchEnded(Touch* touch) {
    const bool inside = isTouchInside(touch);
    ControlButton::onTouchEnded(touch);
    if (inside) beginEditing();
}

std::string EditBox::shownText() const {
    if (inputFlag_ != kFlagPassword) return text_;
    // One star per character, not per byte, so the length shown matches what was typed.
    return std::string(utf8Length(text_), '*');
}

void EditBox::layout() {
    ControlButton::layout();
    const Size& size = getContentSize();
    if (textLabel_) {
        textLabel_->setString(shownText());
        textLabel_->setPosition(kPadding, size.height / 2);
        textLabel_->setVisible(!text_.empty());
    }
    if (placeHolderLabel_) {
        placeHolderLabel_->setString(placeHolder_);
        placeHolderLabel_->setPosition(kPadding, size.height / 2);
        placeHolderLabel_->setVisible(text_.empty());
    }
}

}  // namespace gx
