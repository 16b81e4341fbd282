// A one-line text field on the push button: its background is the button's, its text and
// placeholder are labels inside. Touching it (release inside) gives it the keyboard focus; text
// input events then append to the text (up to the maximum length, in characters), backspace
// takes the last character away and return ends the editing. One edit box has the focus at a
// time. The handler hears "began", "changed", "return" and "ended".
#pragma once

#include <functional>
#include <string>

#include "engine/ui/control_button.h"

namespace gx {

class EventListenerKeyboard;
class Label;

class EditBox : public ControlButton {
public:
    enum InputMode { kModeAny, kModeEmailAddr, kModeNumeric, kModePhoneNumber, kModeUrl, kModeDecimal, kModeSingleLine };
    enum InputFlag { kFlagPassword, kFlagSensitive, kFlagInitialCapsWord, kFlagInitialCapsSentence, kFlagCapsAll };
    enum ReturnType { kReturnDefault, kReturnDone, kReturnSend, kReturnSearch, kReturnGo };
    using Handler = std::function<void(const std::string& event, EditBox* box)>;

    // A zero size gives a box that takes the background's size.
    static EditBox* create(const Size& size, Node* background);
    ~EditBox() override;

    void setText(const std::string& text);
    const std::string& getText() const { return text_; }
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return placeHolder_; }
    void setFontColor(const Color3B& color);
    void setFontSize(float size);
    void setPlaceholderFontColor(const Color3B& color);
    void setInputMode(int mode);
    int getInputMode() const { return inputMode_; }
    void setInputFlag(int flag);
    int getInputFlag() const { return inputFlag_; }
    void setReturnType(int type);
    int getReturnType() const { return returnType_; }
    void setMaxLength(int length) { maxLength_ = length; }
    int getMaxLength() const { return maxLength_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    void beginEditing();
    void endEditing();
    bool isEditing() const { return focused() == this; }
    static EditBox* focused();

    void insertText(const std::string& text);
    void deleteBackward();

    void onEnter() override;
    void onExit() override;
    void layout() override;

private:
    EditBox() { guiType_ = 9; }
    void onTouchEnded(Touch* touch) override;
    void notify(const char* event);
    std::string shownText() const;

    std::string text_;
    std::string placeHolder_;
    int inputMode_ = kModeSingleLine;
    int inputFlag_ = kFlagSensitive;
    int returnType_ = kReturnDefault;
    int maxLength_ = 0;   // 0: no limit
    Label* textLabel_ = nullptr;         // child
    Label* placeHolderLabel_ = nullptr;  // child
    EventListenerKeyboard* keys_ = nullptr;   // retained while in the scene
    Handler handler_;
};

}  // namespace gx
