// Control properties: every GUI type's properties set from text and read back as text, the value
// formats with their failure forms, and the set inheritance and metadata rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/nodes/label.h"
#include "engine/ui/control_button.h"
#include "ui/control_factory.h"
#include "engine/base/log.h"
#include "ui/control_property.h"
#include "ui/property_sets.h"
#include "ui_test_support.h"

namespace gx {
namespace {

// One step of a table: the text written to a property and the text the same property must give
// right after. Steps of one table run in order on one control, so a name may come twice and a
// later step sees what earlier ones left.
struct Case {
    const char* name;
    const char* value;
    const char* expected;   // what get reports after set
};

// One row of the big test. The guiType number picks both the factory and the property set, so a
// row also checks that these two agree on the type; the name is compared with the factory's type
// name and with the "Type" property.
struct TypeTable {
    const char* type;   // the layout type name (or the factory's for the switch)
    int guiType;
    std::vector<Case> cases;
};

// Shared by every row of tables(), since each type takes the plain node's properties. The expected
// text is the form the getter writes, not the input: "yes" comes back as "true", "-5" as "-5.0",
// and a ContentSize of {30.4, 40.6} as whole numbers rounded to nearest, {30, 41}.
const std::vector<Case> kNodeCases = {
    {"Zorder", "7", "7"},
    {"ScaleX", "2.5", "2.5"},
    {"ScaleY", "0.25", "0.2"},   // "%.1f" rounds to even
    {"Position", "{12.5, -3}", "{12.5, -3.0}"},
    {"SkewX", "10", "10.0"},
    {"SkewY", "-5", "-5.0"},
    {"IgnoreAnchorPoint", "yes", "true"},
    {"AnchorPoint", "{0, 1}", "{0.0, 1.0}"},
    {"ContentSize", "{30.4, 40.6}", "{30, 41}"},
    {"Visible", "false", "false"},
    {"RotationX", "30", "30.0"},
    {"RotationY", "45", "45.0"},
    {"newRenderGroup", "true", "true"},
};

// Added for the types built on the control, but not for sprites, labels and scale-9 sprites, which
// list their own Color and Opacity. TouchPriority is the odd one: 5 is written and 0 is read back.
// The steps leave the control selected, highlighted and disabled, and the cases joined after these
// run in that state.
const std::vector<Case> kControlCases = {
    {"TouchEnabled", "false", "false"},
    {"TouchMode", "kTouchesAllAtOnce", "kTouchesAllAtOnce"},
    {"TouchSwallow", "false", "false"},
    {"TouchPriority", "5", "0"},
    {"AccelerometerEnabled", "true", "true"},
    {"KeypadEnabled", "1", "true"},
    {"Highlighted", "true", "true"},
    {"Selected", "true", "true"},
    {"Enabled", "false", "false"},
    {"OpacityModifyRGB", "false", "false"},
    {"Color", "FF102030", "FF102030"},
    {"Opacity", "300", "44"},   // 300 & 0xFF
};

// Copies the parts one after another and keeps their order, which matters because the cases run as
// a sequence. The shared lists stay unchanged, so they can be joined into many rows.
std::vector<Case> join(std::initializer_list<std::vector<Case>> parts) {
    std::vector<Case> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The title text comes before its colour, size, stroke and dimensions, because the stroke and
// dimensions need a text label to act on. A sprite name keeps its colons ("a:b:c" stays whole),
// but a colon with nothing after it is dropped, so "ui:" reads back as "ui". Dimensions are cut to
// whole numbers, not rounded: 100.9 gives 100, where ContentSize would give 101.
const std::vector<Case> kButtonCases = {
    {"AdjustBackgroundImage", "true", "true"},
    {"EnabledScale9", "true", "true"},
    {"ZoomOnTouchDown", "false", "false"},
    {"LabelAnchorPoint", "{0, 0.5}", "{0.0, 0.5}"},
    {"HorizontalMargin", "20", "20"},
    {"VerticalMargin", "4", "4"},
    {"StateNormalTitle", "OK", "OK"},
    {"StateNormalTitleColor", "FF00FF00", "FF00FF00"},
    {"StateNormalTitleSize", "30", "30.0"},
    {"StateNormalBackgroundSprite", "ui:ok.png", "ui:ok.png"},
    {"StateSelectedBackgroundSprite", "a:b:c", "a:b:c"},
    {"StateHighlightedBackgroundSprite", "box.png", "box.png"},
    {"StateDisabledBackgroundSprite", "ui:", "ui"},
    {"TitleStrokeColor", "80112233", "80112233"},
    {"TitleStrokeEnable", "true", "true"},
    {"Dimensions", "{100.9, 20.2}", "{100, 20}"},
    {"StateNormalResTitle", "ui:title", "ui:title"},   // last: the title is then no text label
};

// Used by the check button and the radio button. The title colour is set twice to show that this
// property keeps alpha: eight digits come back as written, while six digits come back with alpha
// 00 in front. The sprite's Color property, by contrast, reads back with alpha FF.
const std::vector<Case> kCheckButtonCases = {
    {"SelectedSprite", "ui:tick", "ui:tick"},
    {"TextInterval", "6", "6"},
    {"StateNormalTitle", "Music", "Music"},
    {"StateNormalTitleFont", "fonts/title.ttf", "fonts/title.ttf"},
    {"StateNormalTitleColor", "FF00FF00", "FF00FF00"},   // opaque green
    {"StateNormalTitleColor", "00FF00", "0000FF00"},     // no alpha given: transparent green
    {"StateNormalTitleSize", "18", "18.0"},
    {"StateNormalBackgroundSprite", "ui:box", "ui:box"},
    {"StateSelectedBackgroundSprite", "a:b:c", "a:b:c"},
    {"StateHighlightedBackgroundSprite", "box.png", "box.png"},
    {"StateDisabledBackgroundSprite", "ui:", "ui"},
};

// Each row gets a freshly created control in the test, so the rows do not depend on one another
// and a new type can be added anywhere.
const std::vector<TypeTable>& tables() {
    // Built once, on the first call. Order inside a row does matter: "bogus" and "nonsense" expect
    // the value set by the step before, because an unknown enum name leaves the property alone,
    // and the slider's limits precede Value so that 9 is held to the allowed maximum of 8.
    // InputMode and ReturnType also take a number and read back as the enum's name, and the
    // slider's AsProgress reads "false" even after "1".
    static const std::vector<TypeTable> all = {
        {"UINode", 16, kNodeCases},
        {"UIControl", 1, join({{{"Style", "", ""}}, kNodeCases, kControlCases})},
        {"UISprite", 2, join({kNodeCases, {{"FlipX", "true", "true"}, {"FlipY", "yes", "true"},
                                           {"OpacityModifyRGB", "true", "true"}, {"Color", "FF00FF00", "FF00FF00"},
                                           {"Opacity", "128", "128"}, {"Image", "ui:hero", "ui:hero"}}})},
        {"UILabelTTF", 3, join({kNodeCases, {{"String", "Hello", "Hello"},
                                             {"HorizontalAlignment", "kTextAlignmentRight", "kTextAlignmentRight"},
                                             {"HorizontalAlignment", "bogus", "kTextAlignmentRight"},
                                             {"VerticalAlignment", "kVerticalTextAlignmentCenter", "kVerticalTextAlignmentCenter"},
                                             {"Dimensions", "{200.7, 50}", "{200, 50}"},
                                             {"FontSize", "30", "30.0"},
                                             {"FontSize", "1e30", "256.0"},   // huge sizes are capped
                                             {"StrokeColor", "FF4F2700", "FF4F2700"},
                                             {"StrokeEnable", "true", "true"},
                                             {"UnderLineEnable", "true", "true"},
                                             {"OpacityModifyRGB", "true", "true"},
                                             {"Color", "FF336699", "FF336699"},
                                             {"Opacity", "100", "100"}}})},
        {"UIScale9Sprite", 4, join({kNodeCases, {{"CapInsets", "{{1, 2},{3, 4}}", "{{1, 2},{3, 4}}"},
                                                 {"OpacityModifyRGB", "true", "true"}, {"Opacity", "9", "9"},
                                                 {"Color", "FF0000FF", "FF0000FF"}, {"Image", "res:img", "res:img"}}})},
        {"UIButton", 5, join({kNodeCases, kControlCases, kButtonCases})},
        {"UICheckButton", 6, join({kNodeCases, kControlCases, kCheckButtonCases})},
        {"UIRadioButton", 7, join({kNodeCases, kControlCases, kCheckButtonCases, {{"GroupIDProperty", "3", "3"}}})},
        {"UIRadioButtonEx", 8, join({kNodeCases, kControlCases, kButtonCases, {{"GroupIDProperty", "-2", "-2"}}})},
        {"UIEditBox", 9, join({kNodeCases, kControlCases, kButtonCases,
                               {{"Text", "name", "name"}, {"PlaceHolder", "Your name", "Your name"},
                                {"InputFlag", "kEditBoxInputFlagPassword", "kEditBoxInputFlagPassword"},
                                {"InputFlag", "nonsense", "kEditBoxInputFlagPassword"},
                                {"InputMode", "2", "kEditBoxInputModeNumeric"},
                                {"ReturnType", "3", "kKeyboardReturnTypeSearch"},
                                {"MaxLength", "12", "12"}}})},
        {"UISwitch", 10, join({kNodeCases, kControlCases, {{"On", "false", "false"}}})},
        {"UISlider", 11, join({kNodeCases, kControlCases,
                               {{"MaximumValue", "10", "10.0"}, {"MinimumValue", "2", "2.0"},
                                {"MaximumAllowedValue", "8", "8.0"}, {"MinimumAllowedValue", "3", "3.0"},
                                {"Value", "9", "8.0"},   // held inside the allowed range
                                {"AsProgress", "1", "false"},
                                {"ThumbSprite", "ui:thumb", "ui:thumb"}, {"ProgressSprite", "ui:bar", "ui:bar"},
                                {"BackgroundSprite", "track.png", "track.png"}}})},
        {"UITableView", 12, join({kNodeCases, kControlCases,
                                  {{"Direction", "kScrollViewDirectionHorizontal", "kScrollViewDirectionHorizontal"},
                                   {"VerticalFillOrder", "kTableViewFillBottomUp", "kTableViewFillBottomUp"},
                                   {"CellSize", "{50, 60}", "{50, 60}"}, {"CellNum", "4", "4"},
                                   {"CellNum", "99999999", "10000"},   // capped
                                   {"ZoomScale", "1.5", "1.5"}, {"ContentOffset", "{-10, 0}", "{-10.0, 0.0}"}}})},
    };
    return all;
}

// Adds nothing to the shared UI fixture; it only gives these tests a suite name of their own.
class PropertyTest : public uitest::UiTest {};

// Walks the rows: creates a control through the factory, finds the set by the same number, then
// writes and reads each case on that one control.
TEST_F(PropertyTest, EveryTypeSetsFromTextAndReadsBack) {
    ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
    ControlPropertyManager* properties = ControlPropertyManager::sharePropManger();
    for (const TypeTable& table : tables()) {
        // Puts the type name into the message of any failure in this pass, since the assertions
        // below are the same lines for every type.
        SCOPED_TRACE(table.type);
        UIBaseFactory* factory = factories->getFactory(table.guiType);
        // Must be fatal because the next line uses the pointer. A fatal failure leaves the whole
        // test, so the rows after it are not run.
        ASSERT_NE(factory, nullptr);
        // The type name is a C string, so its characters are compared here and not its address.
        EXPECT_STREQ(factory->getTypeName(), table.type);
        Node* node = factory->CreateControl();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getGUIType(), table.guiType);
        PropertySet* set = properties->getPropertySet(table.guiType);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->getProperty(node, "Type"), table.type);
        for (const Case& c : table.cases) {
            SCOPED_TRACE(c.name);
            // Checked before the write because setting an unknown name does nothing and reports
            // nothing; a missing property would otherwise show up only as a wrong value.
            ASSERT_TRUE(set->isPropertyPresent(c.name));
            set->setProperty(node, c.name, c.value);
            EXPECT_EQ(set->getProperty(node, c.name), c.expected) << "set to " << c.value;
        }
        // An unknown name is tolerated both ways: reading it gives empty text, and writing it is
        // ignored.
        EXPECT_EQ(set->getProperty(node, "NoSuchProperty"), "");
        set->setProperty(node, "NoSuchProperty", "1");   // nothing happens
    }
}

// Runs odd and malformed text through a single sprite, so that the result of a bad value is fixed:
// a default, never the previous value.
TEST_F(PropertyTest, ValueFormatsAndTheirFailureForms) {
    Node* node = ControlFactoryManager::shareControlFactoryMgr()->getFactory(kGUISprite)->CreateControl();
    PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(kGUISprite);
    // Booleans are case-sensitive: "TRUE" is false, while "10" counts as true. Numbers too large
    // for an int stop at its maximum, 2147483647, and nan and inf become 0. A missing closing
    // brace loses the whole pair: "{1, 2" gives {0.0, 0.0}, not the part that could be read.
    const struct {
        const char* name;
        const char* value;
        const char* expected;
    } cases[] = {
        {"Visible", "yes", "true"},   {"Visible", "TRUE", "false"},   {"Visible", "10", "true"},
        {"Color", "FF00FF00", "FF00FF00"}, {"Color", "zz", "FF000000"},   // unreadable: opaque black
        {"Color", "00FF0000", "FFFF0000"},   // alpha ignored
        {"Zorder", "abc", "0"},       {"Zorder", "99999999999", "2147483647"},
        {"ScaleX", "nan", "0.0"},     {"ScaleX", "inf", "0.0"},
        {"Position", "{1, 2", "{0.0, 0.0}"}, {"ContentSize", "garbage", "{0, 0}"},
    };
    for (const auto& c : cases) {
        set->setProperty(node, c.name, c.value);
        EXPECT_EQ(set->getProperty(node, c.name), c.expected) << c.name << " = " << c.value;
    }
    // The four-channel parser keeps alpha, unlike the sprite's Color property in the table above,
    // which reads back as opaque whatever alpha was given.
    EXPECT_EQ(StrConv::parseColor4("00FF00").a, 0);   // six digits: a fully transparent colour
    EXPECT_EQ(StrConv::color4ToStr(StrConv::parseColor4("80FF0000")), "80FF0000");
    // Rectangles are rounded to nearest when taken through text: 1.4 becomes 1 and 4.6 becomes 5.
    EXPECT_EQ(StrConv::rectToStr(StrConv::parseRect("{{1.4, 2},{3, 4.6}}")), "{{1, 2},{3, 5}}");
}

TEST_F(PropertyTest, ContentSizeAlsoResizesTheChildTaggedMinusThree) {
    Node* node = Node::create();
    Node* child = Node::create();
    // The third argument is the tag. The child is given no size of its own, so the 64 x 32 found
    // below can only come from the property set.
    node->addChild(child, 0, -3);
    ControlPropertyManager::sharePropManger()->getPropertySet(kGUINode)->setProperty(node, "ContentSize", "{64, 32}");
    EXPECT_EQ(child->getContentSize(), Size(64, 32));
}

// The control takes both margins in one call but the properties are one per axis, so writing one
// has to carry the other over.
TEST_F(PropertyTest, MarginsKeepTheOtherAxis) {
    auto* button = ControlButton::create();
    // Two different non-zero margins, so that a swapped or cleared axis would be seen: after the
    // write, 8 must have become 20 and 2 must still be 2.
    button->setMargins(8, 2);
    PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(kGUIButton);
    set->setProperty(button, "HorizontalMargin", "20");
    EXPECT_EQ(button->getHorizontalMargin(), 20);
    EXPECT_EQ(button->getVerticalMargin(), 2);
}

TEST_F(PropertyTest, TitleOutlineActsOnlyOnATextTitle) {
    auto* button = ControlButton::create();
    PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(kGUIButton);
    // Makes the text label that the two stroke properties work on, so it has to come first.
    set->setProperty(button, "StateNormalTitle", "Go");
    set->setProperty(button, "TitleStrokeColor", "FF112233");
    set->setProperty(button, "TitleStrokeEnable", "true");
    // The same label is held across the next writes; switching the stroke off must change its
    // outline from 1 to 0 in place.
    Label* label = button->getTitleTextLabelForState(Control::kStateNormal);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getOutlineSize(), 1);
    EXPECT_EQ(StrConv::color4ToStr(label->getEffectColor()), "FF112233");
    set->setProperty(button, "TitleStrokeEnable", "false");
    EXPECT_EQ(label->getOutlineSize(), 0);
    // Replaces the text title, so the label pointer is not used from here on. With no text label
    // to ask, the getters fall back to "false", a zero colour and a zero size.
    set->setProperty(button, "StateNormalResTitle", "ui:img");   // an image title
    EXPECT_EQ(set->getProperty(button, "TitleStrokeEnable"), "false");
    EXPECT_EQ(set->getProperty(button, "TitleStrokeColor"), "00000000");
    EXPECT_EQ(set->getProperty(button, "Dimensions"), "{0, 0}");
}

TEST_F(PropertyTest, SetsInheritAndCarryTheirMetadata) {
    ControlPropertyManager* manager = ControlPropertyManager::sharePropManger();
    // The type numbers 13 and 14 have no property set, and the manager answers null for them, so
    // callers with an arbitrary number must check.
    EXPECT_EQ(manager->getPropertySet(13), nullptr);
    EXPECT_EQ(manager->getPropertySet(14), nullptr);
    // The default is metadata and can differ by type under the same name: a plain control says
    // "false", while the types 5 to 12 override it with "true".
    EXPECT_STREQ(manager->getPropertySet(kGUIControl)->getPropertyByName("TouchEnabled")->getDefault(), "false");
    for (int type : {5, 6, 7, 8, 9, 10, 11, 12}) {
        EXPECT_STREQ(manager->getPropertySet(type)->getPropertyByName("TouchEnabled")->getDefault(), "true") << type;
    }
    PropertySet* edit = manager->getPropertySet(kGUIEditBox);
    // Names come back in the order they were added: those of the base sets first, then the type's
    // own, which is why MaxLength ends the edit box's list. Code that reorders the adding changes
    // this list.
    const std::vector<std::string> names = edit->getPropertyNameArray();
    // Fatal because front() and names[1] below need entries to read.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "Style");   // the control set adds it before its base's properties
    EXPECT_EQ(names[1], "Type");
    EXPECT_EQ(names.back(), "MaxLength");
    // Each set holds its own objects.
    EXPECT_NE(edit->getPropertyByName("Zorder"), manager->getPropertySet(kGUIButton)->getPropertyByName("Zorder"));
    // Expected metadata per type and name: show is compared with getShowType, level with
    // getClassType, and saved with isWriteXml. The type is part of the key because an inherited
    // name can carry other values in another set.
    const struct {
        int type;
        const char* name;
        int show, level;
        bool saved;
    } meta[] = {
        {16, "Type", 0, 0, false},   {1, "Style", 4, 0, false},          {1, "Visible", 1, 0, true},
        {1, "TouchPriority", 0, 1, false}, {1, "TouchMode", 2, 1, true}, {5, "StateNormalBackgroundSprite", 3, 2, true},
        {11, "AsProgress", 1, 2, true}, {4, "OpacityModifyRGB", 0, 2, true}, {12, "ContentOffset", 0, 2, false},
    };
    for (const auto& m : meta) {
        ControlProperty* p = manager->getPropertySet(m.type)->getPropertyByName(m.name);
        ASSERT_NE(p, nullptr) << m.name;
        EXPECT_EQ(p->getShowType(), m.show) << m.name;
        EXPECT_EQ(p->getClassType(), m.level) << m.name;
        EXPECT_EQ(p->isWriteXml(), m.saved) << m.name;
        // The help text is a fixed phrase followed by the property's own name, so a property
        // registered with another one's help is caught here.
        EXPECT_EQ(std::string(p->getHelp()), std::string("Property to get/set control ") + m.name);
    }
    // The options are the very texts that setting the property accepts, in this order;
    // "kTouchesAllAtOnce" is the one written in the control cases.
    EXPECT_EQ(manager->getPropertySet(1)->getPropertyByName("TouchMode")->getOptionSelect(),
              (std::vector<std::string>{"kTouchesOneByOne", "kTouchesAllAtOnce"}));
}

TEST_F(PropertyTest, AddingTwiceOrNullIsRefusedWithALine) {
    // Has to exist before the calls below, so that their log lines are captured.
    LogCapture log;
    // A set of the test's own, not the manager's, because the test removes a property and the
    // manager's sets are shared with the other tests.
    NodePropertySet set;
    set.Init();
    const size_t count = set.getPropertyNameArray().size();
    // Each name is already taken, so every add is refused with a log line and the count stays as
    // it was.
    set.Init();   // every name again
    EXPECT_EQ(set.getPropertyNameArray().size(), count);
    EXPECT_TRUE(log.contains("already exists in the PropertySet."));
    // A null property is reported and skipped, not stored, so the set can still be used by the
    // lines that follow.
    set.addProperty(nullptr);
    EXPECT_TRUE(log.contains("The given Property object pointer is invalid."));
    set.removeProperty("Zorder");
    EXPECT_FALSE(set.isPropertyPresent("Zorder"));
}

}  // namespace
}  // namespace gx
