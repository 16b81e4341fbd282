// The property vocabulary. Each property is a small named class made by GX_PROPERTY; its Init
// entry gives the name, default text, format, getter and setter (captureless lambdas). A node of
// another kind than the set's is left alone and reads back as the default text.
#include "ui/property_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "csprite/sprite_ui.h"
#include "engine/nodes/label.h"
#include "engine/nodes/scale9_sprite.h"
#include "engine/nodes/sprite.h"
#include "engine/ui/control_button.h"
#include "engine/ui/control_slider.h"
#include "engine/ui/control_switch.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/scroll_view.h"
#include "ui/control_factory.h"
#include "ui/control_radio_button.h"
#include "ui/ui_sprites.h"

namespace gx {
namespace {

// Sizes a layout may ask for: fonts beyond this would build glyph atlases larger than any screen,
// label dimensions beyond it are no use either.
constexpr float kMaxFontSize = 256;
// Upper bound for each axis in dimensionsOf, which serves the Dimensions property of labels and of
// push buttons.
constexpr float kMaxDimension = 8192;
// Tag of the one child that the ContentSize setter keeps at the same size as its parent. A child
// that should follow the parent's size has to carry this tag.
constexpr int kContentSizeChildTag = -3;

// Filled by position in the brace lists of the Init functions, so the field order is part of every
// call. The last three fields may be left out: {"Zorder", "0", ValueFormat::Int} gives a saved
// property with a derived show kind and no options. To reach options, a call must spell out saved
// and showKind first, as TouchMode does with true, -1, kTouchModes. A new field belongs at the
// end, with a default value.
struct PropertyInfo {
    const char* name;
    // Also the text that get returns for a node of the wrong class. Init does not write it to a
    // node, so it should match what a fresh control really has.
    const char* defaultText;
    ValueFormat format;
    // Passed on to the ControlProperty constructor. It is false for Type, Style, TouchPriority and
    // ContentOffset.
    bool saved = true;
    // Given explicitly where the format alone would pick another kind: Style, AsProgress, and
    // OpacityModifyRGB of the nine-slice sprite.
    int showKind = -1;   // -1: from the format
    // The tokens of an Option property, in index order; empty for the other formats.
    std::vector<std::string> options = {};
};

// Only three formats have a show kind of their own. Numbers, points, sizes, rects and colours fall
// to the default and are shown as text.
int showKindOf(ValueFormat format) {
    switch (format) {
        case ValueFormat::Bool: return ControlProperty::kShowBool;
        case ValueFormat::Option: return ControlProperty::kShowOption;
        case ValueFormat::Image: return ControlProperty::kShowImage;
        default: return ControlProperty::kShowText;
    }
}

// Joins the node-level interface of ControlProperty to a pair of plain functions that work on T.
// The cast in get and set is the single place where the node's class is tested, so getters and
// setters can rely on a non-null T. This also lets one set hold properties for a derived class:
// the scroll view set contains TableView properties, which simply do nothing on a plain
// ScrollView.
template <class T>
class TypedProperty : public ControlProperty {
public:
    using Getter = std::string (*)(T*);
    using Setter = void (*)(T*, const char*);

    // info is a temporary that ends with the addProperty statement, which is why the options are
    // copied into a member. The description text is a temporary too and lives only while the base
    // constructor runs.
    TypedProperty(const PropertyInfo& info, int level, Getter getter, Setter setter)
        : ControlProperty(info.name, (std::string("Property to get/set control ") + info.name).c_str(), info.defaultText,
                          info.saved),
          options_(info.options), getter_(getter), setter_(setter) {
        // An explicit show kind of 0 or more wins; -1 falls back to the kind derived from the
        // format.
        setMeta(info.format, info.showKind >= 0 ? info.showKind : showKindOf(info.format), level);
    }
    // Returns a copy, so a caller may change the list without touching the property. It is empty
    // for InputMode and ReturnType, whose tokens are used only for reading back.
    std::vector<std::string> getOptionSelect() const override { return options_; }
    std::string get(Node* node) const override {
        // A null node also gives a null target, so it reads back as the default text just like a
        // node of another class.
        T* target = dynamic_cast<T*>(node);
        return target ? getter_(target) : getDefault();
    }
    void set(Node* node, const char* text) const override {
        // Null text becomes an empty string here, once for all setters. They hand v to string
        // searches, comparisons and std::string without a check of their own, so this conversion
        // must stay. A null node or one of another class is skipped.
        if (T* target = dynamic_cast<T*>(node)) setter_(target, text ? text : "");
    }

private:
    std::vector<std::string> options_;
    // Plain function pointers: only a lambda without captures converts to them. A setter that
    // needs a constant, such as a control state, takes it as a template argument or from a
    // constexpr instead.
    Getter getter_;
    Setter setter_;
};

// Gives each property its own C++ type with the inherited constructor and no behaviour added. The
// class names must differ within this file, while the layout names need not: "Color" is served by
// four classes, one each for controls, labels, sprites and nine-slice sprites. T decides which
// nodes the property acts on.
#define GX_PROPERTY(Class, T)                              \
    class Class final : public TypedProperty<T> {          \
    public:                                                \
        using TypedProperty<T>::TypedProperty;             \
    };

// Option values: the index of the token; an unknown token gives -1.
int optionIndex(const std::vector<std::string>& tokens, const char* text) {
    // The comparison is exact and case-sensitive, and text must not be null. With kHAlignments,
    // "kTextAlignmentRight" gives 2, while "right" or an empty string gives -1. Callers must test
    // for -1 before they cast the result to an enum.
    auto it = std::find(tokens.begin(), tokens.end(), text);
    return it == tokens.end() ? -1 : static_cast<int>(it - tokens.begin());
}

std::string optionToken(const std::vector<std::string>& tokens, int value) {
    // The inverse of optionIndex, with the range checked on both sides: for kHAlignments 2 gives
    // "kTextAlignmentRight", while 3 and -1 give an empty string. The test for a negative value
    // comes first, so the cast to size_t cannot turn it into a huge index.
    return value >= 0 && value < static_cast<int>(tokens.size()) ? tokens[static_cast<size_t>(value)] : "";
}

// The position of a token is its meaning in this list and the ones below, so entries must not be
// sorted or inserted in the middle. Here index 1 stands for AllAtOnce. The lists are built during
// static initialisation and copied when Init runs, so an Init called from another file's static
// initialiser could still find them empty.
const std::vector<std::string> kTouchModes = {"kTouchesOneByOne", "kTouchesAllAtOnce"};
// The index is cast directly to TextHAlignment and back, so this order has to equal the numeric
// order of that enum.
const std::vector<std::string> kHAlignments = {"kTextAlignmentLeft", "kTextAlignmentCenter", "kTextAlignmentRight"};
// Tied to the numeric values of TextVAlignment in the same way.
const std::vector<std::string> kVAlignments = {"kVerticalTextAlignmentTop", "kVerticalTextAlignmentCenter",
                                               "kVerticalTextAlignmentBottom"};
// The index goes to setInputFlag as a number without a cast or a table, so the order has to match
// the flag numbers of EditBox.
const std::vector<std::string> kInputFlags = {"kEditBoxInputFlagPassword", "kEditBoxInputFlagSensitive",
                                              "kEditBoxInputFlagInitialCapsWord", "kEditBoxInputFlagInitialCapsSentence",
                                              "kEditBoxInputFlagInitialCapsAllCharacters"};
// Used only to turn a mode number into its token; the InputMode setter parses a number and does
// not search this list.
const std::vector<std::string> kInputModes = {"kEditBoxInputModeAny",        "kEditBoxInputModeEmailAddr",
                                              "kEditBoxInputModeNumeric",    "kEditBoxInputModePhoneNumber",
                                              "kEditBoxInputModeUrl",        "kEditBoxInputModeDecimal",
                                              "kEditBoxInputModeSingleLine"};
// Used for reading back only, as with the input modes.
const std::vector<std::string> kReturnTypes = {"kKeyboardReturnTypeDefault", "kKeyboardReturnTypeDone",
                                               "kKeyboardReturnTypeSend", "kKeyboardReturnTypeSearch",
                                               "kKeyboardReturnTypeGo"};
// Cast directly to ScrollView::Direction, so the order has to follow that enum.
const std::vector<std::string> kDirections = {"kScrollViewDirectionHorizontal", "kScrollViewDirectionVertical",
                                              "kScrollViewDirectionBoth"};
// Cast directly to TableView::FillOrder, with the same demand on the order.
const std::vector<std::string> kFillOrders = {"kTableViewFillTopDown", "kTableViewFillBottomUp"};

// Limits a font size to the range 1 to 256: "18" stays 18, "0" becomes 1 and "1000" becomes 256.
// Labels, push buttons and check buttons all take their font size through here.
float fontSizeOf(const char* text) { return std::clamp(StrConv::parseReal(text), 1.f, kMaxFontSize); }

// Reads a label box and limits each axis by itself, then drops the fraction. "{120.7, -5}" becomes
// 120 by 0, and "{9000, 40}" becomes 8192 by 40. Since the clamp runs first, the truncation only
// sees values from 0 to 8192.
Size dimensionsOf(const char* text) {
    const Size size = StrConv::parseSize(text);
    return Size(std::trunc(std::clamp(size.width, 0.f, kMaxDimension)),
                std::trunc(std::clamp(size.height, 0.f, kMaxDimension)));
}

// Keeps the low eight bits, so a value outside 0 to 255 wraps around instead of stopping at the
// limit: "255" gives 255, "256" gives 0, "300" gives 44 and "-1" gives 255.
uint8_t opacityOf(const char* text) { return static_cast<uint8_t>(StrConv::parseInt(text) & 0xFF); }

// ---- node ----
GX_PROPERTY(TypeProperty, Node)
GX_PROPERTY(ZorderProperty, Node)
GX_PROPERTY(ScaleXProperty, Node)
GX_PROPERTY(ScaleYProperty, Node)
GX_PROPERTY(PositionProperty, Node)
GX_PROPERTY(SkewXProperty, Node)
GX_PROPERTY(SkewYProperty, Node)
GX_PROPERTY(IgnoreAnchorPointProperty, Node)
GX_PROPERTY(AnchorPointProperty, Node)
GX_PROPERTY(ContentSizeProperty, Node)
GX_PROPERTY(VisibleProperty, Node)
GX_PROPERTY(RotationXProperty, Node)
GX_PROPERTY(RotationYProperty, Node)
GX_PROPERTY(RenderGroupProperty, Node)
// ---- control ----
GX_PROPERTY(StyleProperty, Control)
GX_PROPERTY(TouchEnabledProperty, Control)
GX_PROPERTY(TouchModeProperty, Control)
GX_PROPERTY(TouchSwallowProperty, Control)
GX_PROPERTY(TouchPriorityProperty, Control)
GX_PROPERTY(AccelerometerEnabledProperty, Control)
GX_PROPERTY(KeypadEnabledProperty, Control)
GX_PROPERTY(HighlightedProperty, Control)
GX_PROPERTY(SelectedProperty, Control)
GX_PROPERTY(EnabledProperty, Control)
GX_PROPERTY(ControlOpacityModifyRGBProperty, Control)
GX_PROPERTY(ControlColorProperty, Control)
GX_PROPERTY(ControlOpacityProperty, Control)
// ---- push button ----
GX_PROPERTY(AdjustBackgroundImageProperty, ControlButton)
GX_PROPERTY(Scale9EnabledProperty, ControlButton)
GX_PROPERTY(ZoomOnTouchDownProperty, ControlButton)
GX_PROPERTY(LabelAnchorPointProperty, ControlButton)
GX_PROPERTY(HorizontalMarginProperty, ControlButton)
GX_PROPERTY(VerticalMarginProperty, ControlButton)
GX_PROPERTY(StateNormalTitleProperty, ControlButton)
GX_PROPERTY(StateNormalTitleColorProperty, ControlButton)
GX_PROPERTY(StateNormalTitleSizeProperty, ControlButton)
GX_PROPERTY(StateNormalBackgroundSpriteProperty, ControlButton)
GX_PROPERTY(StateNormalTitleResProperty, ControlButton)
GX_PROPERTY(StateSelectedBackgroundSpriteProperty, ControlButton)
GX_PROPERTY(StateHighlightedBackgroundSpriteProperty, ControlButton)
GX_PROPERTY(StateDisabledBackgroundSpriteProperty, ControlButton)
GX_PROPERTY(StateNormalTitleStrokeColorProperty, ControlButton)
GX_PROPERTY(StateNormalTitleStrokeEnableProperty, ControlButton)
GX_PROPERTY(LabelDimensionsProperty, ControlButton)
// ---- check and radio buttons ----
GX_PROPERTY(CheckButtonSelectedSpriteProperty, ControlCheckButton)
GX_PROPERTY(TextIntervalProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateNormalTitleProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateNormalTitleFontProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateNormalTitleColorProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateNormalTitleSizeProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateNormalBackgroundSpriteProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateSelectedBackgroundSpriteProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateHighlightedBackgroundSpriteProperty, ControlCheckButton)
GX_PROPERTY(CheckButtonStateDisabledBackgroundSpriteProperty, ControlCheckButton)
GX_PROPERTY(RadioGroupIDProperty, ControlRadioButton)
GX_PROPERTY(RadioExGroupIDProperty, ControlRadioButtonEx)
// ---- edit box ----
GX_PROPERTY(EditBoxTextProperty, EditBox)
GX_PROPERTY(PlaceHolderProperty, EditBox)
GX_PROPERTY(InputFlagProperty, EditBox)
GX_PROPERTY(InputModeProperty, EditBox)
GX_PROPERTY(ReturnTypeProperty, EditBox)
GX_PROPERTY(MaxLengthProperty, EditBox)
// ---- switch, slider ----
GX_PROPERTY(OnProperty, ControlSwitch)
GX_PROPERTY(ValueProperty, ControlSlider)
GX_PROPERTY(AsProgressProperty, ControlSlider)
GX_PROPERTY(MaximumValueProperty, ControlSlider)
GX_PROPERTY(MinimumValueProperty, ControlSlider)
GX_PROPERTY(MaximumAllowedValueProperty, ControlSlider)
GX_PROPERTY(MinimumAllowedValueProperty, ControlSlider)
GX_PROPERTY(ThumbSpriteProperty, ControlSlider)
GX_PROPERTY(ProgressSpriteProperty, ControlSlider)
GX_PROPERTY(BackgroundSpriteProperty, ControlSlider)
// ---- table view ----
GX_PROPERTY(ContentOffsetProperty, ScrollView)
GX_PROPERTY(ZoomScaleProperty, ScrollView)
GX_PROPERTY(DirectionProperty, ScrollView)
GX_PROPERTY(VerticalFillOrderProperty, TableView)
GX_PROPERTY(CellSizeProperty, TableView)
GX_PROPERTY(CellNumProperty, TableView)
// ---- TrueType label ----
GX_PROPERTY(StringProperty, Label)
GX_PROPERTY(HorizontalAlignmentProperty, Label)
GX_PROPERTY(VerticalAlignmentProperty, Label)
GX_PROPERTY(DimensionsProperty, Label)
GX_PROPERTY(FontSizeProperty, Label)
GX_PROPERTY(StrokeEnableProperty, Label)
GX_PROPERTY(StrokeColorProperty, Label)
GX_PROPERTY(UnderLineEnableProperty, Label)
GX_PROPERTY(LabelOpacityModifyRGBProperty, Label)
GX_PROPERTY(LabelColorProperty, Label)
GX_PROPERTY(LabelOpacityProperty, Label)
// ---- sprites ----
GX_PROPERTY(FlipXProperty, Sprite)
GX_PROPERTY(FlipYProperty, Sprite)
GX_PROPERTY(SpriteOpacityModifyRGBProperty, Sprite)
GX_PROPERTY(SpriteColorProperty, Sprite)
GX_PROPERTY(SpriteOpacityProperty, Sprite)
GX_PROPERTY(SpriteImageProperty, SpriteUI)
GX_PROPERTY(CapInsetsProperty, Scale9Sprite)
GX_PROPERTY(Scale9SpriteOpacityModifyRGBProperty, Scale9Sprite)
GX_PROPERTY(Scale9SpriteOpacityProperty, Scale9Sprite)
GX_PROPERTY(Scale9SpriteColorProperty, Scale9Sprite)
GX_PROPERTY(ImageProperty, Scale9Sprite)

// A background of one state: a new nine-slice sprite from the value.
template <int State>
void setBackground(ControlButton* b, const char* v) {
    // The sprite is made with the nine-slice flag the button has at this moment, so the result
    // depends on whether EnabledScale9 was set before this call. State is a template argument
    // because that makes every instance a plain function whose address fits Setter.
    b->setBackgroundSpriteForState(ui::makeScale9Sprite(v, b->isScale9Enabled()), State);
}
template <int State>
std::string getBackground(ControlButton* b) {
    // Reads the value back from the sprite itself; no copy of the layout text is kept here.
    return ui::imageValueOf(b->getBackgroundSpriteForState(State));
}

// The outline of the normal title acts only when that title is a text label.
void setTitleStrokeColor(ControlButton* b, const char* v) {
    // With no text label for the normal title the value is dropped, not stored, so a title has to
    // exist before its stroke is set.
    if (Label* label = b->getTitleTextLabelForState(Control::kStateNormal)) {
        // Passes the present outline size back in, so that only the colour changes. Switching the
        // outline on is left to setTitleStrokeEnable, which supplies the width.
        label->enableOutline(StrConv::parseColor4(v), label->getOutlineSize());
    }
}
std::string getTitleStrokeColor(ControlButton* b) {
    Label* label = b->getTitleTextLabelForState(Control::kStateNormal);
    // The text for a missing label equals the default of TitleStrokeColor, so a button without a
    // text title reads as unchanged.
    return label ? StrConv::color4ToStr(label->getEffectColor()) : "00000000";
}
void setTitleStrokeEnable(ControlButton* b, const char* v) {
    Label* label = b->getTitleTextLabelForState(Control::kStateNormal);
    if (!label) return;
    // True sets a width of 1 whatever the width was before, and passes the present effect colour
    // back in. That makes it work together with setTitleStrokeColor, which keeps the width and
    // changes the colour.
    StrConv::parseBool(v) ? label->enableOutline(label->getEffectColor(), 1) : label->disableEffect();
}
std::string getTitleStrokeEnable(ControlButton* b) {
    Label* label = b->getTitleTextLabelForState(Control::kStateNormal);
    // There is no separate flag: the stroke counts as enabled when the outline is wider than 0.
    return label ? StrConv::boolToStr(label->getOutlineSize() > 0) : "false";
}

// A box of one state of a check button: a new plain UI sprite from the value.
template <int State>
void setCheckBox(ControlCheckButton* b, const char* v) {
    // Unlike setBackground this does not look at a nine-slice flag, so the result does not depend
    // on another property being set first.
    b->setBackgroundSpriteForState(ui::makeSprite(v), State);
}
template <int State>
std::string getCheckBox(ControlCheckButton* b) {
    return ui::imageValueOf(b->getBackgroundSpriteForState(State));
}

}  // namespace

// Registers the properties shared by all node kinds. The other sets call this directly or through
// their base, so a change here reaches all of them. Each property is handed to addProperty as a
// raw pointer from new; this code neither keeps nor deletes it.
void NodePropertySet::Init() {
    const int l = ControlProperty::kLevelNode;
    // Read-only: the setter is empty, so a Type entry applied as a property changes nothing. The
    // getter asks the factory manager for the name that belongs to the node's GUI type number.
    addProperty(new TypeProperty({"Type", "0", ValueFormat::Text, false}, l,
        [](Node* n) { return std::string(ControlFactoryManager::shareControlFactoryMgr()->getNameByType(n->getGUIType())); },
        [](Node*, const char*) {}));
    addProperty(new ZorderProperty({"Zorder", "0", ValueFormat::Int}, l,
        [](Node* n) { return StrConv::intToStr(n->getLocalZOrder()); },
        [](Node* n, const char* v) { n->setLocalZOrder(StrConv::parseInt(v)); }));
    addProperty(new ScaleXProperty({"ScaleX", "1.0", ValueFormat::Real}, l,
        [](Node* n) { return StrConv::realToStr(n->getScaleX()); },
        [](Node* n, const char* v) { n->setScaleX(StrConv::parseReal(v)); }));
    addProperty(new ScaleYProperty({"ScaleY", "1.0", ValueFormat::Real}, l,
        [](Node* n) { return StrConv::realToStr(n->getScaleY()); },
        [](Node* n, const char* v) { n->setScaleY(StrConv::parseReal(v)); }));
    // Both coordinates travel in one text, so setting Position replaces x and y together. There is
    // no property here for one axis alone.
    addProperty(new PositionProperty({"Position", "{0.0, 0.0}", ValueFormat::Point}, l,
        [](Node* n) { return StrConv::pointToStr(n->getPosition()); },
        [](Node* n, const char* v) { n->setPosition(StrConv::parsePoint(v)); }));
    // Goes to the node's skew, which is a different setting from the rotation skew used by
    // RotationX further down.
    addProperty(new SkewXProperty({"SkewX", "0.0", ValueFormat::Real}, l,
        [](Node* n) { return StrConv::realToStr(n->getSkewX()); },
        [](Node* n, const char* v) { n->setSkewX(StrConv::parseReal(v)); }));
    addProperty(new SkewYProperty({"SkewY", "0.0", ValueFormat::Real}, l,
        [](Node* n) { return StrConv::realToStr(n->getSkewY()); },
        [](Node* n, const char* v) { n->setSkewY(StrConv::parseReal(v)); }));
    addProperty(new IgnoreAnchorPointProperty({"IgnoreAnchorPoint", "false", ValueFormat::Bool}, l,
        [](Node* n) { return StrConv::boolToStr(n->isIgnoreAnchorPointForPosition()); },
        [](Node* n, const char* v) { n->setIgnoreAnchorPointForPosition(StrConv::parseBool(v)); }));
    addProperty(new AnchorPointProperty({"AnchorPoint", "{0.5, 0.5}", ValueFormat::Point}, l,
        [](Node* n) { return StrConv::pointToStr(n->getAnchorPoint()); },
        [](Node* n, const char* v) { n->setAnchorPoint(StrConv::parsePoint(v)); }));
    // Setting the size has a side effect on one child, while reading looks at the node alone.
    addProperty(new ContentSizeProperty({"ContentSize", "{0, 0}", ValueFormat::Size}, l,
        [](Node* n) { return StrConv::sizeToStr(n->getContentSize()); },
        [](Node* n, const char* v) {
            // Parsed once, so the node and its child are sure to receive the same size.
            const Size size = StrConv::parseSize(v);
            n->setContentSize(size);
            // A node without such a child is normal and is skipped. The child's size is set
            // directly and not through this property, so the copying goes one level down and
            // stops.
            if (Node* child = n->getChildByTag(kContentSizeChildTag)) child->setContentSize(size);
        }));
    addProperty(new VisibleProperty({"Visible", "true", ValueFormat::Bool}, l,
        [](Node* n) { return StrConv::boolToStr(n->isVisible()); },
        [](Node* n, const char* v) { n->setVisible(StrConv::parseBool(v)); }));
    // RotationX and RotationY act on the two rotation skew values separately. To turn a node
    // without distorting it, a layout gives both the same angle.
    addProperty(new RotationXProperty({"RotationX", "0.0", ValueFormat::Real}, l,
        [](Node* n) { return StrConv::realToStr(n->getRotationSkewX()); },
        [](Node* n, const char* v) { n->setRotationSkewX(StrConv::parseReal(v)); }));
    addProperty(new RotationYProperty({"RotationY", "0.0", ValueFormat::Real}, l,
        [](Node* n) { return StrConv::realToStr(n->getRotationSkewY()); },
        [](Node* n, const char* v) { n->setRotationSkewY(StrConv::parseReal(v)); }));
    // The layout name is "newRenderGroup", which differs from the class name in wording and in its
    // lower-case start. Layouts have to use the text given here.
    addProperty(new RenderGroupProperty({"newRenderGroup", "false", ValueFormat::Bool}, l,
        [](Node* n) { return StrConv::boolToStr(n->isRenderGroup()); },
        [](Node* n, const char* v) { n->setRenderGroupEnabled(StrConv::parseBool(v)); }));
}

// Adds what interactive controls have beyond plain nodes. The button, check button, switch, slider
// and scroll view sets start from this one; the label and sprite sets start from NodePropertySet
// and have none of these properties.
void ControlPropertySet::Init() {
    // Registered ahead of the node properties, whereas the other derived sets call their base Init
    // first. It carries the node level although it works only on a Control. Moving it below the
    // base call would change the registration order in every set built on this one.
    addProperty(new StyleProperty({"Style", "true", ValueFormat::Text, false, ControlProperty::kShowStyle},
        ControlProperty::kLevelNode,
        [](Control* c) { return c->getStyle(); },
        [](Control* c, const char* v) { c->setStyle(v); }));
    NodePropertySet::Init();
    const int l = ControlProperty::kLevelControl;
    addProperty(new TouchEnabledProperty({"TouchEnabled", "true", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isTouchEnabled()); },
        [](Control* c, const char* v) { c->setTouchEnabled(StrConv::parseBool(v)); }));
    // The comparison in the getter yields false or true, which converts to index 0 or 1 of
    // kTouchModes.
    addProperty(new TouchModeProperty({"TouchMode", "kTouchesOneByOne", ValueFormat::Option, true, -1, kTouchModes}, l,
        [](Control* c) { return optionToken(kTouchModes, c->getTouchMode() == Control::TouchMode::AllAtOnce); },
        [](Control* c, const char* v) {
            // Only the exact token "kTouchesAllAtOnce" selects AllAtOnce. An unknown or empty text
            // gives -1 and so selects OneByOne, whereas the other option setters in this code
            // leave the present value alone in that case.
            c->setTouchMode(optionIndex(kTouchModes, v) == 1 ? Control::TouchMode::AllAtOnce : Control::TouchMode::OneByOne);
        }));
    addProperty(new TouchSwallowProperty({"TouchSwallow", "true", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isSwallowTouches()); },
        [](Control* c, const char* v) { c->setSwallowTouches(StrConv::parseBool(v)); }));
    // Known by name but without effect: set ignores the value and get answers "0" whatever was
    // set. A layout that still carries the entry finds a property for it.
    addProperty(new TouchPriorityProperty({"TouchPriority", "0", ValueFormat::Int, false}, l,
        [](Control*) { return std::string("0"); }, [](Control*, const char*) {}));
    addProperty(new AccelerometerEnabledProperty({"AccelerometerEnabled", "false", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isAccelerometerEnabled()); },
        [](Control* c, const char* v) { c->setAccelerometerEnabled(StrConv::parseBool(v)); }));
    addProperty(new KeypadEnabledProperty({"KeypadEnabled", "false", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isKeypadEnabled()); },
        [](Control* c, const char* v) { c->setKeypadEnabled(StrConv::parseBool(v)); }));
    addProperty(new HighlightedProperty({"Highlighted", "false", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isHighlighted()); },
        [](Control* c, const char* v) { c->setHighlighted(StrConv::parseBool(v)); }));
    addProperty(new SelectedProperty({"Selected", "false", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isSelected()); },
        [](Control* c, const char* v) { c->setSelected(StrConv::parseBool(v)); }));
    addProperty(new EnabledProperty({"Enabled", "true", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isEnabled()); },
        [](Control* c, const char* v) { c->setEnabled(StrConv::parseBool(v)); }));
    // The default text is "true" for controls but "false" for labels, sprites and nine-slice
    // sprites, so the entries of the same name are not interchangeable.
    addProperty(new ControlOpacityModifyRGBProperty({"OpacityModifyRGB", "true", ValueFormat::Bool}, l,
        [](Control* c) { return StrConv::boolToStr(c->isOpacityModifyRGB()); },
        [](Control* c, const char* v) { c->setOpacityModifyRGB(StrConv::parseBool(v)); }));
    // Goes through the three-part colour, so it does not set transparency; that is the job of
    // Opacity.
    addProperty(new ControlColorProperty({"Color", "FFFFFFFF", ValueFormat::Color3}, l,
        [](Control* c) { return StrConv::color3ToStr(c->getColor()); },
        [](Control* c, const char* v) { c->setColor(StrConv::parseColor3(v)); }));
    // The mask in the getter matches the one in opacityOf, so the text read back lies between 0
    // and 255.
    addProperty(new ControlOpacityProperty({"Opacity", "255", ValueFormat::Int}, l,
        [](Control* c) { return StrConv::intToStr(c->getOpacity() & 0xFF); },
        [](Control* c, const char* v) { c->setOpacity(opacityOf(v)); }));
}

// Adds the push button properties. EditboxPropertySet and RadioButtonExPropertySet call this Init
// as well, so a name added here appears there too and must not clash with the ones they add.
void ButtonPropertySet::Init() {
    ControlPropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    addProperty(new AdjustBackgroundImageProperty({"AdjustBackgroundImage", "false", ValueFormat::Bool}, l,
        [](ControlButton* b) { return StrConv::boolToStr(b->doesAdjustBackgroundImage()); },
        [](ControlButton* b, const char* v) { b->setAdjustBackgroundImage(StrConv::parseBool(v)); }));
    // setBackground reads this flag each time it makes a sprite, so the flag affects backgrounds
    // set after it.
    addProperty(new Scale9EnabledProperty({"EnabledScale9", "false", ValueFormat::Bool}, l,
        [](ControlButton* b) { return StrConv::boolToStr(b->isScale9Enabled()); },
        [](ControlButton* b, const char* v) { b->setScale9Enabled(StrConv::parseBool(v)); }));
    addProperty(new ZoomOnTouchDownProperty({"ZoomOnTouchDown", "true", ValueFormat::Bool}, l,
        [](ControlButton* b) { return StrConv::boolToStr(b->getZoomOnTouchDown()); },
        [](ControlButton* b, const char* v) { b->setZoomOnTouchDown(StrConv::parseBool(v)); }));
    addProperty(new LabelAnchorPointProperty({"LabelAnchorPoint", "{0.5, 0.5}", ValueFormat::Point}, l,
        [](ControlButton* b) { return StrConv::pointToStr(b->getLabelAnchorPoint()); },
        [](ControlButton* b, const char* v) { b->setLabelAnchorPoint(StrConv::parsePoint(v)); }));
    // The control takes both margins in one call, so the vertical one is read and passed back.
    // With margins of 8 and 2, "12" leads to setMargins(12, 2).
    addProperty(new HorizontalMarginProperty({"HorizontalMargin", "8", ValueFormat::Int}, l,
        [](ControlButton* b) { return StrConv::intToStr(b->getHorizontalMargin()); },
        [](ControlButton* b, const char* v) { b->setMargins(StrConv::parseInt(v), b->getVerticalMargin()); }));
    // The mirror case: the horizontal margin is passed back, so the two properties can be set in
    // either order.
    addProperty(new VerticalMarginProperty({"VerticalMargin", "2", ValueFormat::Int}, l,
        [](ControlButton* b) { return StrConv::intToStr(b->getVerticalMargin()); },
        [](ControlButton* b, const char* v) { b->setMargins(b->getHorizontalMargin(), StrConv::parseInt(v)); }));
    addProperty(new StateNormalTitleProperty({"StateNormalTitle", "", ValueFormat::Text}, l,
        [](ControlButton* b) { return b->getTitleForState(Control::kStateNormal); },
        [](ControlButton* b, const char* v) { b->setTitleForState(v, Control::kStateNormal); }));
    // Three-part colour here, while the check button's property of the same name takes four parts.
    addProperty(new StateNormalTitleColorProperty({"StateNormalTitleColor", "FFFFFFFF", ValueFormat::Color3}, l,
        [](ControlButton* b) { return StrConv::color3ToStr(b->getTitleColorForState(Control::kStateNormal)); },
        [](ControlButton* b, const char* v) { b->setTitleColorForState(StrConv::parseColor3(v), Control::kStateNormal); }));
    // The default text is empty and not a number, so code that reads the default must be ready for
    // that. Values from a layout are limited by fontSizeOf, so "0" ends up as size 1.
    addProperty(new StateNormalTitleSizeProperty({"StateNormalTitleSize", "", ValueFormat::Real}, l,
        [](ControlButton* b) { return StrConv::realToStr(b->getTitleTTFSizeForState(Control::kStateNormal)); },
        [](ControlButton* b, const char* v) { b->setTitleTTFSizeForState(fontSizeOf(v), Control::kStateNormal); }));
    // Normal, selected, highlighted and disabled share one pair of templates and differ only in
    // the state argument. The argument must be the same in the getter and the setter, or a value
    // would be written to one state and read from another.
    addProperty(new StateNormalBackgroundSpriteProperty({"StateNormalBackgroundSprite", "", ValueFormat::Image}, l,
        &getBackground<Control::kStateNormal>, &setBackground<Control::kStateNormal>));
    // Uses an image as the title of the normal state, in place of text. The stroke and dimension
    // properties work on a text label only and find nothing to change when there is none.
    addProperty(new StateNormalTitleResProperty({"StateNormalResTitle", "", ValueFormat::Image}, l,
        [](ControlButton* b) { return ui::imageValueOf(b->getTitleLabelForState(Control::kStateNormal)); },
        [](ControlButton* b, const char* v) {
            // The nine-slice argument is fixed to false, so EnabledScale9 has no influence on a
            // title image, unlike on the backgrounds.
            b->setTitleLabelForState(ui::makeScale9Sprite(v, false), Control::kStateNormal);
        }));
    addProperty(new StateSelectedBackgroundSpriteProperty({"StateSelectedBackgroundSprite", "", ValueFormat::Image}, l,
        &getBackground<Control::kStateSelected>, &setBackground<Control::kStateSelected>));
    addProperty(new StateHighlightedBackgroundSpriteProperty({"StateHighlightedBackgroundSprite", "", ValueFormat::Image},
        l, &getBackground<Control::kStateHighlighted>, &setBackground<Control::kStateHighlighted>));
    addProperty(new StateDisabledBackgroundSpriteProperty({"StateDisabledBackgroundSprite", "", ValueFormat::Image}, l,
        &getBackground<Control::kStateDisabled>, &setBackground<Control::kStateDisabled>));
    // Named "TitleStrokeColor" in layouts, while the label set calls its own version
    // "StrokeColor".
    addProperty(new StateNormalTitleStrokeColorProperty({"TitleStrokeColor", "00000000", ValueFormat::Color4}, l,
        &getTitleStrokeColor, &setTitleStrokeColor));
    addProperty(new StateNormalTitleStrokeEnableProperty({"TitleStrokeEnable", "false", ValueFormat::Bool}, l,
        &getTitleStrokeEnable, &setTitleStrokeEnable));
    // Applies to the box of the normal title's text label, not to the size of the button.
    addProperty(new LabelDimensionsProperty({"Dimensions", "{0, 0}", ValueFormat::Size}, l,
        [](ControlButton* b) {
            Label* label = b->getTitleTextLabelForState(Control::kStateNormal);
            // Without a text label this reads as a default-constructed Size, so a reader need not
            // test for the missing label.
            return StrConv::sizeToStr(label ? label->getDimensions() : Size());
        },
        [](ControlButton* b, const char* v) {
            // As with the stroke, the value is dropped when the normal title has no text label.
            if (Label* label = b->getTitleTextLabelForState(Control::kStateNormal)) {
                const Size size = dimensionsOf(v);
                label->setDimensions(size.width, size.height);
                // The label was changed directly and not through the button, so the button has to
                // be told to arrange its parts again. Without this call it would keep the layout
                // made for the old label box.
                b->needsLayout();
            }
        }));
}

// Starts from ControlPropertySet and not from the push button set, so names such as EnabledScale9
// or HorizontalMargin do not exist for check buttons. The title and background names repeat those
// of the push button, but with classes whose cast asks for ControlCheckButton.
void CheckButtonPropertySet::Init() {
    ControlPropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    // A constexpr, so the lambdas below can use its value without capturing it. With a run-time
    // variable they would need a capture and would no longer convert to the Getter and Setter
    // pointers.
    constexpr int kNormal = Control::kStateNormal;
    // Separate from StateSelectedBackgroundSprite below: this one goes to setSelectedSprite, the
    // other to the background of the selected state.
    addProperty(new CheckButtonSelectedSpriteProperty({"SelectedSprite", "", ValueFormat::Image}, l,
        [](ControlCheckButton* b) { return ui::imageValueOf(b->getSelectedSprite()); },
        [](ControlCheckButton* b, const char* v) { b->setSelectedSprite(ui::makeSprite(v)); }));
    addProperty(new TextIntervalProperty({"TextInterval", "2", ValueFormat::Int}, l,
        [](ControlCheckButton* b) { return StrConv::intToStr(b->getTextInterval()); },
        [](ControlCheckButton* b, const char* v) { b->setTextInterval(StrConv::parseInt(v)); }));
    addProperty(new CheckButtonStateNormalTitleProperty({"StateNormalTitle", "", ValueFormat::Text}, l,
        [](ControlCheckButton* b) { return b->getTitleForState(kNormal); },
        [](ControlCheckButton* b, const char* v) { b->setTitleForState(v, kNormal); }));
    addProperty(new CheckButtonStateNormalTitleFontProperty({"StateNormalTitleFont", "Helvetica", ValueFormat::Text}, l,
        [](ControlCheckButton* b) { return b->getTitleTTFForState(kNormal); },
        [](ControlCheckButton* b, const char* v) { b->setTitleTTFForState(v, kNormal); }));
    // Uses the four-part colour, so the title's alpha is part of this value.
    addProperty(new CheckButtonStateNormalTitleColorProperty(
        {"StateNormalTitleColor", "FFFFFFFF", ValueFormat::Color4}, l,
        [](ControlCheckButton* b) { return StrConv::color4ToStr(b->getTitleColorForState(kNormal)); },
        [](ControlCheckButton* b, const char* v) { b->setTitleColorForState(StrConv::parseColor4(v), kNormal); }));
    // Shares the limits of 1 to 256 with the other font sizes, and like the push button's entry
    // has an empty default text.
    addProperty(new CheckButtonStateNormalTitleSizeProperty({"StateNormalTitleSize", "", ValueFormat::Real}, l,
        [](ControlCheckButton* b) { return StrConv::realToStr(b->getTitleTTFSizeForState(kNormal)); },
        [](ControlCheckButton* b, const char* v) { b->setTitleTTFSizeForState(fontSizeOf(v), kNormal); }));
    // The four box properties use getCheckBox and setCheckBox, which make plain UI sprites. The
    // push button's templates would not fit here, because their functions take a ControlButton.
    addProperty(new CheckButtonStateNormalBackgroundSpriteProperty(
        {"StateNormalBackgroundSprite", "", ValueFormat::Image}, l, &getCheckBox<Control::kStateNormal>,
        &setCheckBox<Control::kStateNormal>));
    addProperty(new CheckButtonStateSelectedBackgroundSpriteProperty(
        {"StateSelectedBackgroundSprite", "", ValueFormat::Image}, l, &getCheckBox<Control::kStateSelected>,
        &setCheckBox<Control::kStateSelected>));
    addProperty(new CheckButtonStateHighlightedBackgroundSpriteProperty(
        {"StateHighlightedBackgroundSprite", "", ValueFormat::Image}, l, &getCheckBox<Control::kStateHighlighted>,
        &setCheckBox<Control::kStateHighlighted>));
    addProperty(new CheckButtonStateDisabledBackgroundSpriteProperty(
        {"StateDisabledBackgroundSprite", "", ValueFormat::Image}, l, &getCheckBox<Control::kStateDisabled>,
        &setCheckBox<Control::kStateDisabled>));
}

// Everything a check button has, plus the group number.
void RadioButtonPropertySet::Init() {
    CheckButtonPropertySet::Init();
    // The layout name really is "GroupIDProperty", with the suffix; existing layouts depend on
    // that spelling.
    addProperty(new RadioGroupIDProperty({"GroupIDProperty", "1", ValueFormat::Int}, ControlProperty::kLevelSpecific,
        [](ControlRadioButton* b) { return StrConv::intToStr(b->getGroupID()); },
        [](ControlRadioButton* b, const char* v) { b->setGroupID(StrConv::parseInt(v)); }));
}

// Built on the push button set, not on the check button set, so this radio button has margins,
// nine-slice backgrounds and a title stroke.
void RadioButtonExPropertySet::Init() {
    ButtonPropertySet::Init();
    // The same layout name as for ControlRadioButton but a class of its own, because the cast has
    // to ask for ControlRadioButtonEx.
    addProperty(new RadioExGroupIDProperty({"GroupIDProperty", "1", ValueFormat::Int}, ControlProperty::kLevelSpecific,
        [](ControlRadioButtonEx* b) { return StrConv::intToStr(b->getGroupID()); },
        [](ControlRadioButtonEx* b, const char* v) { b->setGroupID(StrConv::parseInt(v)); }));
}

// Builds on the push button set, so an edit box also takes the titles, margins and state
// backgrounds defined there.
void EditboxPropertySet::Init() {
    ButtonPropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    addProperty(new EditBoxTextProperty({"Text", "", ValueFormat::Text}, l,
        [](EditBox* e) { return e->getText(); }, [](EditBox* e, const char* v) { e->setText(v); }));
    addProperty(new PlaceHolderProperty({"PlaceHolder", "", ValueFormat::Text}, l,
        [](EditBox* e) { return e->getPlaceHolder(); }, [](EditBox* e, const char* v) { e->setPlaceHolder(v); }));
    // The one edit box choice that is written and read as a token; InputMode and ReturnType are
    // set from a number.
    addProperty(new InputFlagProperty({"InputFlag", "kEditBoxInputFlagSensitive", ValueFormat::Option, true, -1, kInputFlags},
        l, [](EditBox* e) { return optionToken(kInputFlags, e->getInputFlag()); },
        [](EditBox* e, const char* v) {
            const int flag = optionIndex(kInputFlags, v);
            // An unknown token leaves the present flag as it is, so -1 does not reach
            // setInputFlag.
            if (flag >= 0) e->setInputFlag(flag);
        }));
    // Set from the mode's number, read back as its token.
    addProperty(new InputModeProperty({"InputMode", "kEditBoxInputModeSingleLine", ValueFormat::Int}, l,
        [](EditBox* e) { return optionToken(kInputModes, e->getInputMode()); },
        [](EditBox* e, const char* v) { e->setInputMode(StrConv::parseInt(v)); }));
    // Set from a number like InputMode: "3" passes 3 to setReturnType, and a return type of 3
    // reads back as "kKeyboardReturnTypeSearch".
    addProperty(new ReturnTypeProperty({"ReturnType", "kKeyboardReturnTypeDefault", ValueFormat::Int}, l,
        [](EditBox* e) { return optionToken(kReturnTypes, e->getReturnType()); },
        [](EditBox* e, const char* v) { e->setReturnType(StrConv::parseInt(v)); }));
    // Negative numbers become 0, so "-5" gives 0 while "20" stays 20. The control therefore never
    // receives a negative length from a layout.
    addProperty(new MaxLengthProperty({"MaxLength", "0", ValueFormat::Int}, l,
        [](EditBox* e) { return StrConv::intToStr(e->getMaxLength()); },
        [](EditBox* e, const char* v) { e->setMaxLength(std::max(0, StrConv::parseInt(v))); }));
}

// The control properties plus a single on/off value.
void SwitchPropertySet::Init() {
    ControlPropertySet::Init();
    addProperty(new OnProperty({"On", "true", ValueFormat::Bool}, ControlProperty::kLevelSpecific,
        [](ControlSwitch* s) { return StrConv::boolToStr(s->isOn()); },
        [](ControlSwitch* s, const char* v) { s->setOn(StrConv::parseBool(v)); }));
}

// The control properties plus the slider's value, its two ranges and its three sprites. The number
// setters hand the parsed value straight to the slider; no check of one against the other is made
// here, so adding one means reading the partner value as the margin setters do.
void SliderPropertySet::Init() {
    ControlPropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    addProperty(new ValueProperty({"Value", "0.0", ValueFormat::Real}, l,
        [](ControlSlider* s) { return StrConv::realToStr(s->getValue()); },
        [](ControlSlider* s, const char* v) { s->setValue(StrConv::parseReal(v)); }));
    // Accepted without effect: set does nothing and get answers "false". The format is Real but
    // the show kind is forced to Bool, which the format alone would not give.
    addProperty(new AsProgressProperty({"AsProgress", "0.0", ValueFormat::Real, true, ControlProperty::kShowBool}, l,
        [](ControlSlider*) { return std::string("false"); }, [](ControlSlider*, const char*) {}));
    addProperty(new MaximumValueProperty({"MaximumValue", "1.0", ValueFormat::Real}, l,
        [](ControlSlider* s) { return StrConv::realToStr(s->getMaximumValue()); },
        [](ControlSlider* s, const char* v) { s->setMaximumValue(StrConv::parseReal(v)); }));
    addProperty(new MinimumValueProperty({"MinimumValue", "0.0", ValueFormat::Real}, l,
        [](ControlSlider* s) { return StrConv::realToStr(s->getMinimumValue()); },
        [](ControlSlider* s, const char* v) { s->setMinimumValue(StrConv::parseReal(v)); }));
    // The allowed pair is kept apart from MaximumValue and MinimumValue. Setting one pair here
    // does not write the other.
    addProperty(new MaximumAllowedValueProperty({"MaximumAllowedValue", "1.0", ValueFormat::Real}, l,
        [](ControlSlider* s) { return StrConv::realToStr(s->getMaximumAllowedValue()); },
        [](ControlSlider* s, const char* v) { s->setMaximumAllowedValue(StrConv::parseReal(v)); }));
    addProperty(new MinimumAllowedValueProperty({"MinimumAllowedValue", "0.0", ValueFormat::Real}, l,
        [](ControlSlider* s) { return StrConv::realToStr(s->getMinimumAllowedValue()); },
        [](ControlSlider* s, const char* v) { s->setMinimumAllowedValue(StrConv::parseReal(v)); }));
    // Each set makes a new sprite from the value, as do the progress and background entries; the
    // sprite that was there is not edited.
    addProperty(new ThumbSpriteProperty({"ThumbSprite", "", ValueFormat::Image}, l,
        [](ControlSlider* s) { return ui::imageValueOf(s->getThumbSprite()); },
        [](ControlSlider* s, const char* v) { s->setThumbSprite(ui::makeSprite(v)); }));
    addProperty(new ProgressSpriteProperty({"ProgressSprite", "", ValueFormat::Image}, l,
        [](ControlSlider* s) { return ui::imageValueOf(s->getProgressSprite()); },
        [](ControlSlider* s, const char* v) { s->setProgressSprite(ui::makeSprite(v)); }));
    addProperty(new BackgroundSpriteProperty({"BackgroundSprite", "", ValueFormat::Image}, l,
        [](ControlSlider* s) { return ui::imageValueOf(s->getBackgroundSprite()); },
        [](ControlSlider* s, const char* v) { s->setBackgroundSprite(ui::makeSprite(v)); }));
}

// Serves both ScrollView and TableView. The first three properties work on either, while the last
// three ask for a TableView: on a plain scroll view they ignore set and read back their default
// text.
void ScrollViewPropertySet::Init() {
    ControlPropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    // Marked as not saved, unlike the zoom scale, so the momentary scroll position is treated as
    // state and not as part of the layout.
    addProperty(new ContentOffsetProperty({"ContentOffset", "{0.0, 0.0}", ValueFormat::Point, false}, l,
        [](ScrollView* s) { return StrConv::pointToStr(s->getContentOffset()); },
        [](ScrollView* s, const char* v) { s->setContentOffset(StrConv::parsePoint(v), false); }));
    addProperty(new ZoomScaleProperty({"ZoomScale", "1.0", ValueFormat::Real}, l,
        [](ScrollView* s) { return StrConv::realToStr(s->getZoomScale()); },
        [](ScrollView* s, const char* v) { s->setZoomScale(StrConv::parseReal(v)); }));
    addProperty(new DirectionProperty({"Direction", "kScrollViewDirectionVertical", ValueFormat::Option, true, -1,
                                       kDirections}, l,
        [](ScrollView* s) { return optionToken(kDirections, static_cast<int>(s->getDirection())); },
        [](ScrollView* s, const char* v) {
            const int d = optionIndex(kDirections, v);
            // The test keeps -1 from being cast to a Direction; an unknown token leaves the
            // direction unchanged. "kScrollViewDirectionBoth" is index 2 and is cast to the enum
            // value 2.
            if (d >= 0) s->setDirection(static_cast<ScrollView::Direction>(d));
        }));
    addProperty(new VerticalFillOrderProperty({"VerticalFillOrder", "kTableViewFillTopDown", ValueFormat::Option, true,
                                               -1, kFillOrders}, l,
        [](TableView* t) { return optionToken(kFillOrders, static_cast<int>(t->getVerticalFillOrder())); },
        [](TableView* t, const char* v) {
            const int order = optionIndex(kFillOrders, v);
            // The same guard for the fill order, so only 0 and 1 can be cast.
            if (order >= 0) t->setVerticalFillOrder(static_cast<TableView::FillOrder>(order));
        }));
    // The default text is empty, so on a node that is not a TableView this reads as an empty
    // string and not as a size of zero.
    addProperty(new CellSizeProperty({"CellSize", "", ValueFormat::Size}, l,
        [](TableView* t) { return StrConv::sizeToStr(t->getCellSize()); },
        [](TableView* t, const char* v) { t->setCellSize(StrConv::parseSize(v)); }));
    addProperty(new CellNumProperty({"CellNum", "1", ValueFormat::Int}, l,
        [](TableView* t) { return StrConv::intToStr(t->getNumberOfCells()); },
        [](TableView* t, const char* v) { t->setNumberOfCells(StrConv::parseInt(v)); }));
}

// Starts from the node set, because a label is not treated as a control here. That is why colour,
// opacity and OpacityModifyRGB are defined again with Label as their class.
void LabelTTFPropertySet::Init() {
    NodePropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    addProperty(new StringProperty({"String", "", ValueFormat::Text}, l,
        [](Label* t) { return t->getString(); }, [](Label* t, const char* v) { t->setString(v); }));
    addProperty(new HorizontalAlignmentProperty({"HorizontalAlignment", "kTextAlignmentLeft", ValueFormat::Option, true,
                                                 -1, kHAlignments}, l,
        [](Label* t) { return optionToken(kHAlignments, static_cast<int>(t->getHorizontalAlignment())); },
        [](Label* t, const char* v) {
            const int a = optionIndex(kHAlignments, v);
            // Both alignments go through one call, so the vertical one is read and passed back
            // unchanged. "kTextAlignmentCenter" is index 1 and alters the horizontal part only; an
            // unknown token alters nothing.
            if (a >= 0) t->setAlignment(static_cast<TextHAlignment>(a), t->getVerticalAlignment());
        }));
    addProperty(new VerticalAlignmentProperty({"VerticalAlignment", "kVerticalTextAlignmentTop", ValueFormat::Option, true,
                                               -1, kVAlignments}, l,
        [](Label* t) { return optionToken(kVAlignments, static_cast<int>(t->getVerticalAlignment())); },
        [](Label* t, const char* v) {
            const int a = optionIndex(kVAlignments, v);
            // The horizontal alignment is passed back here. Swapping the two arguments would not
            // compile, as they have different enum types.
            if (a >= 0) t->setAlignment(t->getHorizontalAlignment(), static_cast<TextVAlignment>(a));
        }));
    addProperty(new DimensionsProperty({"Dimensions", "{0, 0}", ValueFormat::Size}, l,
        [](Label* t) { return StrConv::sizeToStr(t->getDimensions()); },
        [](Label* t, const char* v) {
            // Whole numbers from 0 to 8192 for each axis, by the same rule as the title label of a
            // button.
            const Size size = dimensionsOf(v);
            t->setDimensions(size.width, size.height);
        }));
    addProperty(new FontSizeProperty({"FontSize", "18", ValueFormat::Real}, l,
        [](Label* t) { return StrConv::realToStr(t->getFontSize()); },
        [](Label* t, const char* v) { t->setFontSize(fontSizeOf(v)); }));
    // Works like TitleStrokeEnable of the push button, but on the label itself, so no missing
    // label has to be handled.
    addProperty(new StrokeEnableProperty({"StrokeEnable", "false", ValueFormat::Bool}, l,
        [](Label* t) { return StrConv::boolToStr(t->getOutlineSize() > 0); },
        [](Label* t, const char* v) {
            // True gives a width of 1 and keeps the effect colour; a wider outline is reduced to 1
            // as well.
            StrConv::parseBool(v) ? t->enableOutline(t->getEffectColor(), 1) : t->disableEffect();
        }));
    // The present width is passed back in, so setting a colour neither widens nor narrows the
    // outline.
    addProperty(new StrokeColorProperty({"StrokeColor", "FF4F2700", ValueFormat::Color4}, l,
        [](Label* t) { return StrConv::color4ToStr(t->getEffectColor()); },
        [](Label* t, const char* v) { t->enableOutline(StrConv::parseColor4(v), t->getOutlineSize()); }));
    addProperty(new UnderLineEnableProperty({"UnderLineEnable", "false", ValueFormat::Bool}, l,
        [](Label* t) { return StrConv::boolToStr(t->isUnderlined()); },
        [](Label* t, const char* v) {
            // Three cases: true underlines, false on an underlined label removes the line, and
            // false on a label without one does nothing. The last case matters because
            // disableEffect would otherwise run on a label that may have only an outline.
            if (StrConv::parseBool(v)) {
                t->enableUnderline();
            } else if (t->isUnderlined()) {
                // Read before disableEffect, since that call is not limited to the underline and
                // the width is needed afterwards.
                const int outline = t->getOutlineSize();
                t->disableEffect();
                // Puts the outline back at its old width, so that removing the underline does not
                // cost the label its stroke. A width of 0 means there was none to restore.
                if (outline > 0) t->enableOutline(t->getEffectColor(), outline);
            }
        }));
    addProperty(new LabelOpacityModifyRGBProperty({"OpacityModifyRGB", "false", ValueFormat::Bool}, l,
        [](Label* t) { return StrConv::boolToStr(t->isOpacityModifyRGB()); },
        [](Label* t, const char* v) { t->setOpacityModifyRGB(StrConv::parseBool(v)); }));
    addProperty(new LabelColorProperty({"Color", "FFFFFFFF", ValueFormat::Color3}, l,
        [](Label* t) { return StrConv::color3ToStr(t->getColor()); },
        [](Label* t, const char* v) { t->setColor(StrConv::parseColor3(v)); }));
    addProperty(new LabelOpacityProperty({"Opacity", "255", ValueFormat::Int}, l,
        [](Label* t) { return StrConv::intToStr(t->getOpacity()); },
        [](Label* t, const char* v) { t->setOpacity(opacityOf(v)); }));
}

// Starts from the node set. All its own properties but Image work on any Sprite; Image asks for a
// SpriteUI, so on another sprite it is ignored and reads back as an empty text.
void SpritePropertySet::Init() {
    NodePropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    addProperty(new FlipXProperty({"FlipX", "false", ValueFormat::Bool}, l,
        [](Sprite* s) { return StrConv::boolToStr(s->isFlippedX()); },
        [](Sprite* s, const char* v) { s->setFlippedX(StrConv::parseBool(v)); }));
    addProperty(new FlipYProperty({"FlipY", "false", ValueFormat::Bool}, l,
        [](Sprite* s) { return StrConv::boolToStr(s->isFlippedY()); },
        [](Sprite* s, const char* v) { s->setFlippedY(StrConv::parseBool(v)); }));
    addProperty(new SpriteOpacityModifyRGBProperty({"OpacityModifyRGB", "false", ValueFormat::Bool}, l,
        [](Sprite* s) { return StrConv::boolToStr(s->isOpacityModifyRGB()); },
        [](Sprite* s, const char* v) { s->setOpacityModifyRGB(StrConv::parseBool(v)); }));
    addProperty(new SpriteColorProperty({"Color", "FFFFFFFF", ValueFormat::Color3}, l,
        [](Sprite* s) { return StrConv::color3ToStr(s->getColor()); },
        [](Sprite* s, const char* v) { s->setColor(StrConv::parseColor3(v)); }));
    addProperty(new SpriteOpacityProperty({"Opacity", "255", ValueFormat::Int}, l,
        [](Sprite* s) { return StrConv::intToStr(s->getOpacity()); },
        [](Sprite* s, const char* v) { s->setOpacity(opacityOf(v)); }));
    addProperty(new SpriteImageProperty({"Image", "", ValueFormat::Image}, l,
        [](SpriteUI* s) { return ui::imageValueOf(s); },
        [](SpriteUI* s, const char* v) {
            // Splits at the first colon only: "ui:button" gives the resource "ui" and the image
            // "button", and "a:b:c" gives "a" and "b:c". Without a colon the whole text is the
            // resource and the image name is empty.
            const char* colon = std::strchr(v, ':');
            // A copy is needed because the resource part inside v does not end in a null
            // character. It must live until the call below has returned, as c_str points into it.
            const std::string resource = colon ? std::string(v, colon) : std::string(v);
            s->initWithResCspriteLoader(resource.c_str(), colon ? colon + 1 : "");
        }));
}

// Starts from the node set and uses Scale9Sprite throughout, so the sprite set's properties, such
// as FlipX, are not part of it.
void Scale9SpritePropertySet::Init() {
    NodePropertySet::Init();
    const int l = ControlProperty::kLevelSpecific;
    // The rect is written as an origin and a size in nested braces, as the default text shows, and
    // all four numbers are replaced together.
    addProperty(new CapInsetsProperty({"CapInsets", "{{0, 0},{0, 0}}", ValueFormat::Rect}, l,
        [](Scale9Sprite* s) { return StrConv::rectToStr(s->getCapInsets()); },
        [](Scale9Sprite* s, const char* v) { s->setCapInsets(StrConv::parseRect(v)); }));
    // The format stays Bool, but the show kind is set to text by hand; left at -1 it would become
    // kShowBool as in the other sets.
    addProperty(new Scale9SpriteOpacityModifyRGBProperty({"OpacityModifyRGB", "false", ValueFormat::Bool, true,
                                                          ControlProperty::kShowText}, l,
        [](Scale9Sprite* s) { return StrConv::boolToStr(s->isOpacityModifyRGB()); },
        [](Scale9Sprite* s, const char* v) { s->setOpacityModifyRGB(StrConv::parseBool(v)); }));
    addProperty(new Scale9SpriteOpacityProperty({"Opacity", "255", ValueFormat::Int}, l,
        [](Scale9Sprite* s) { return StrConv::intToStr(s->getOpacity()); },
        [](Scale9Sprite* s, const char* v) { s->setOpacity(opacityOf(v)); }));
    addProperty(new Scale9SpriteColorProperty({"Color", "FFFFFFFF", ValueFormat::Color3}, l,
        [](Scale9Sprite* s) { return StrConv::color3ToStr(s->getColor()); },
        [](Scale9Sprite* s, const char* v) { s->setColor(StrConv::parseColor3(v)); }));
    // Changes the image of the existing sprite. The button setters make a new sprite instead, but
    // here the sprite is the layout's own node, so it has to stay the same object.
    addProperty(new ImageProperty({"Image", "", ValueFormat::Image}, l,
        [](Scale9Sprite* s) { return ui::imageValueOf(s); },
        [](Scale9Sprite* s, const char* v) { ui::setScale9Image(s, v); }));
}

}  // namespace gx
