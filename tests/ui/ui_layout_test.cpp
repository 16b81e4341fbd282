// The layout loader and styles: every layout type name, the window rules (duplicates, the table
// view's cells, document order, first-letter names), bad files, and styles from style files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/nodes/label.h"
#include "engine/ui/control_button.h"
#include "engine/ui/scroll_view.h"
#include "ui/control_factory.h"
#include "ui/control_property.h"
#include "ui/layout_auxiliary.h"
#include "ui/layout_check.h"
#include "ui/style_manager.h"
#include "ui_test_support.h"

namespace gx {
namespace {

// The tests feed small layout and style texts to the loader, the style manager and the checker,
// then look controls up by name and compare their type, parent, properties and the logged lines. A
// layout text becomes a tree of controls in document order, with styles and properties applied
// along the way, and a bad window is left out with a logged line while an unreadable text leaves
// no controls at all. Styles live in one shared manager, so they must be loaded there before a
// layout that names them is built. The checker reads the same texts but collects issues with file
// and line instead of building controls.
class LayoutTest : public uitest::UiTest {
protected:
    // The loader takes a writable buffer, so the text is passed by value, and the zero added at
    // its end is left out of the length given. The buffer is gone when this returns, so the layout
    // must not keep pointers into it. A wrong result is recorded with EXPECT and not ASSERT, so
    // the caller still gets the layout to examine.
    ControlLayoutAuxiliary* build(std::string text, bool expectOk = true) {
        ControlLayoutAuxiliary* layout = ControlLayoutAuxiliary::create();
        layout->setPath("test.layout");
        text.push_back(0);
        EXPECT_EQ(layout->createLayoutAuxiliaryByData(reinterpret_cast<unsigned char*>(text.data()),
                                                      static_cast<int>(text.size() - 1)),
                  expectOk);
        return layout;
    }
};

TEST_F(LayoutTest, EveryLayoutTypeNameBuildsItsControl) {
    const struct {
        const char* type;
        int guiType;
    } kinds[] = {{"UIControl", 1}, {"UINode", 16}, {"UISprite", 2}, {"UILabelTTF", 3}, {"UIScale9Sprite", 4},
                 {"UIButton", 5}, {"UICheckButton", 6}, {"UIRadioButton", 7}, {"UIRadioButtonEx", 8},
                 {"UIEditBox", 9}, {"UISlider", 11}, {"UIScrollView", 12}};
    std::string xml = "<Layout>\n<Window Type=\"UINode\" Name=\"root\">\n";
    // The type name serves as the window's name too, which keeps the names unique and lets the
    // loop below look each control up by its type. The windows close themselves, so they all
    // become direct children of the root.
    for (const auto& k : kinds) xml += std::string("<Window Type=\"") + k.type + "\" Name=\"" + k.type + "\"/>\n";
    xml += "</Window>\n</Layout>\n";
    ControlLayoutAuxiliary* layout = build(xml);
    Node* root = layout->getRootCtrl();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, layout->getControl("root"));
    EXPECT_TRUE(root->isRenderGroup());
    for (const auto& k : kinds) {
        Node* control = layout->getControl(k.type);
        ASSERT_NE(control, nullptr) << k.type;
        EXPECT_EQ(control->getGUIType(), k.guiType) << k.type;
        EXPECT_EQ(control->getParent(), root) << k.type;
    }
    // The table view's factory reports UITableView; the switch has no layout name.
    EXPECT_STREQ(ControlFactoryManager::shareControlFactoryMgr()->getNameByType(12), "UITableView");
    // Zero is the answer for a name that is not known. Type 10 still has a factory, so that
    // control can be made by number though not by this name.
    EXPECT_EQ(ControlFactoryManager::shareControlFactoryMgr()->getTypeByName("UISwitch"), 0);
    EXPECT_NE(ControlFactoryManager::shareControlFactoryMgr()->getFactory(10), nullptr);
}

TEST_F(LayoutTest, WindowRules) {
    // The capture has to exist before the layout is built, since the lines checked below are
    // logged during the build.
    LogCapture log;
    ControlLayoutAuxiliary* layout = build(R"(<Layout>
<Window Type="UINode" Name="root">
  <Window Type="UIButton" Name="twin"><Property Name="StateNormalTitle" Value="first"/></Window>
  <Window Type="UIButton" Name="twin"><Window Type="UINode" Name="twinChild"/></Window>
  <Window Type="UITableView" Name="wrongName"/>
  <Window Type="NoSuchType" Name="unknown"/>
  <Wrapper Type="UINode" Name="wrapped"/>
  <Other Type="UINode" Name="ignored"/>
  <Window Type="UIScrollView" Name="table">
    <Property Name="CellSize" Value="{100, 40}"/>
    <Window Type="UINode" Name="inCell"/>
    <Property Name="CellNum" Value="3"/>
  </Window>
  <Window Type="UIScrollView" Name="empty">
    <Property Name="CellNum" Value="0"/>
    <Window Type="UINode" Name="held"/>
  </Window>
</Window>
</Layout>)");
    ASSERT_NE(layout->getControl("twin"), nullptr);
    EXPECT_EQ(static_cast<ControlButton*>(layout->getControl("twin"))->getTitleForState(1), "first");
    // The first window keeps the name, and the second is dropped together with everything inside
    // it.
    EXPECT_EQ(layout->getControl("twinChild"), nullptr);
    // The factory's own name for the table view is not accepted as a type in a layout, where the
    // table is written as UIScrollView.
    EXPECT_EQ(layout->getControl("wrongName"), nullptr);
    EXPECT_EQ(layout->getControl("unknown"), nullptr);
    // Wrapper is read as a window because its tag starts with W, while Other is passed over along
    // with its attributes.
    EXPECT_NE(layout->getControl("wrapped"), nullptr);
    EXPECT_EQ(layout->getControl("ignored"), nullptr);
    EXPECT_TRUE(log.contains("Parse Layout File Error!WindowName[twin] (test.layout:4)"));
    EXPECT_TRUE(log.contains("Parse Layout File Error!WindowName[wrongName] (test.layout:5)"));
    EXPECT_TRUE(log.contains("Parse Layout File Error!WindowName[unknown] (test.layout:6)"));

    // A window under a table view goes into its first cell; more cells keep it there.
    auto* table = dynamic_cast<TableView*>(layout->getControl("table"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getNumberOfCells(), 3);
    // CellNum comes after the child here, so the table already had a cell to put it in. Growing to
    // three cells must not rebuild the first one.
    EXPECT_EQ(layout->getControl("inCell")->getParent(), table->cellAtIndex(0));
    // With no cell yet the window is kept by the layout, not attached.
    Node* held = layout->getControl("held");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->getParent(), nullptr);
    // Without this reference, clearing the pool would free the layout and the window that only the
    // layout keeps. The release at the end gives the reference back.
    layout->retain();   // as a script holds it
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(held->getGUIType(), kGUINode);   // still alive (ASan would say otherwise)
    layout->release();
}

TEST_F(LayoutTest, PropertiesApplyInDocumentOrderAroundChildren) {
    // A button's title colour comes from its normal title; setting the button's colour before the
    // child window exists does not reach the child, setting it after does (colour reaches children).
    ControlLayoutAuxiliary* layout = build(R"(<Layout><Window Type="UIControl" Name="root">
  <Property Name="Color" Value="FFFF0000"/>
  <Window Type="UIControl" Name="before"/>
  <Window Type="UIControl" Name="panel">
    <Window Type="UIControl" Name="early"/>
    <Property Name="Color" Value="FF00FF00"/>
    <Window Type="UIControl" Name="late"/>
  </Window>
</Window></Layout>)");
    EXPECT_EQ(StrConv::color3ToStr(layout->getControl("before")->getColor()), "FFFFFFFF");
    // This child exists when the panel turns green and takes the colour on. The late one is
    // created after that and keeps the default white.
    EXPECT_EQ(StrConv::color3ToStr(layout->getControl("early")->getColor()), "FF00FF00");
    EXPECT_EQ(StrConv::color3ToStr(layout->getControl("late")->getColor()), "FFFFFFFF");
}

TEST_F(LayoutTest, BadFilesLeaveTheLayoutEmptyWithALine) {
    const struct {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"not XML", "this is not <xml", "createLayoutAuxiliaryByData parse error: test.layout"},
        {"unclosed", "<Layout><Window Type=\"UINode\" Name=\"a\">", "createLayoutAuxiliaryByData parse error: test.layout"},
        {"deep", std::string(), "nests deeper than"},
        {"empty", "", "createLayoutAuxiliaryByData parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        // This text is made here because its 5000 nested windows are too long to write in the
        // table. The text is well formed, so only the depth limit can refuse it.
        if (std::string(c.what) == "deep") {
            text = "<Layout>";
            for (int i = 0; i < 5000; ++i) text += "<Window Type=\"UINode\" Name=\"n" + std::to_string(i) + "\">";
            for (int i = 0; i < 5000; ++i) text += "</Window>";
            text += "</Layout>";
        }
        LogCapture log;
        // Empty text is the one case that counts as a success, yet it too leaves no root and no
        // controls.
        ControlLayoutAuxiliary* layout = build(text, std::string(c.what) == "empty");
        EXPECT_EQ(layout->getRootCtrl(), nullptr);
        EXPECT_EQ(layout->getControlCount(), 0u);
        if (std::string(c.what) != "empty") {
            EXPECT_TRUE(log.contains(c.line));
        }
    }
    // Nesting within the limit builds; just past it is refused whole.
    std::string ok = "<L>", deep = "<L>";
    // The outer L takes one level itself, so kMaxDepth - 1 windows inside it reach the limit
    // exactly. Its closing tag is added only in the calls below.
    for (int i = 0; i < ControlLayoutAuxiliary::kMaxDepth - 1; ++i) ok += "<W Type=\"UINode\" Name=\"n" + std::to_string(i) + "\">";
    for (int i = 0; i < ControlLayoutAuxiliary::kMaxDepth - 1; ++i) ok += "</W>";
    deep = ok;
    // Position 3 is just behind the three characters of the opening L tag, so the extra window
    // encloses all the others and makes the text one level too deep. Its closing tag goes at the
    // end to keep the text well formed.
    deep.insert(3, "<W Type=\"UINode\" Name=\"extra\">");
    deep.insert(deep.size(), "</W>");
    EXPECT_EQ(build(ok + "</L>")->getControlCount(), static_cast<size_t>(ControlLayoutAuxiliary::kMaxDepth - 1));
    // No control at all is built, not even those above the limit.
    EXPECT_EQ(build(deep + "</L>", false)->getControlCount(), 0u);
    // Closing marks inside attribute values, comments and CDATA do not hide the real depth.
    std::string hidden = "<L>";
    for (int i = 0; i < ControlLayoutAuxiliary::kMaxDepth + 10; ++i) {
        // Each round opens one window and carries four false closing marks: two in the attribute,
        // one in the comment and one in the CDATA. A count that believed them would lose three
        // levels a round and never reach the limit.
        hidden += "<W Type=\"UINode\" Name=\"h" + std::to_string(i) + "\" Note='</W></W>'><!-- </W> --><![CDATA[</W>]]>";
    }
    EXPECT_FALSE(layoutNestingWithin(hidden.c_str(), ControlLayoutAuxiliary::kMaxDepth));
}

TEST_F(LayoutTest, HugeValuesAreHeldToSaneRanges) {
    // 1e38 still fits into a float, so reading the number does not stop it and the limits have to.
    // 2147483647 is the largest 32-bit int, and 1e400 is beyond even a double.
    ControlLayoutAuxiliary* layout = build(R"(<Layout><Window Type="UINode" Name="root">
  <Window Type="UILabelTTF" Name="label">
    <Property Name="FontSize" Value="1e38"/><Property Name="Dimensions" Value="{1e38, 1e38}"/>
    <Property Name="String" Value="big"/>
  </Window>
  <Window Type="UIScrollView" Name="table"><Property Name="CellNum" Value="2147483647"/>
    <Property Name="CellSize" Value="{1e38, 1e38}"/></Window>
  <Window Type="UISlider" Name="slider"><Property Name="Value" Value="1e400"/></Window>
</Window></Layout>)");
    auto* label = dynamic_cast<Label*>(layout->getControl("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->getFontSize(), 256.f);
    EXPECT_LE(label->getDimensions().width, 8192.f);
    // The count is cut to the table's maximum, not refused, so a layout asking for too many cells
    // still gets a table.
    EXPECT_EQ(dynamic_cast<TableView*>(layout->getControl("table"))->getNumberOfCells(), TableView::kMaxCells);
    frame();   // draws nothing (null view) but lays everything out
}

TEST_F(LayoutTest, FileLoadCallsTheHandlerOnlyWhenBuilt) {
    dir.write("good.layout", "<Layout><Window Type=\"UINode\" Name=\"root\"/></Layout>");
    dir.write("bad.layout", "<Layout><Window");
    int calls = 0;
    ControlLayoutAuxiliary* seen = nullptr;
    auto handler = [&](ControlLayoutAuxiliary* layout) {
        ++calls;
        seen = layout;
    };
    ControlLayoutAuxiliary* good = ControlLayoutAuxiliary::createLayoutAuxiliaryByFile("good.layout", handler);
    // The handler has already run when the call returns, with the same layout object that the
    // caller gets.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, good);
    EXPECT_NE(good->getControl("root"), nullptr);
    EXPECT_EQ(good->getPath(), "good.layout");
    ControlLayoutAuxiliary* bad = ControlLayoutAuxiliary::createLayoutAuxiliaryByFile("bad.layout", handler);
    ControlLayoutAuxiliary* missing = ControlLayoutAuxiliary::createLayoutAuxiliaryByFile("missing.layout", handler);
    EXPECT_EQ(calls, 1);
    // A failed load still returns a layout object, so a caller recognises it by the missing root
    // or by the handler not being called, not by a null result.
    EXPECT_EQ(bad->getRootCtrl(), nullptr);
    EXPECT_EQ(missing->getRootCtrl(), nullptr);
}

const char* kStyles = R"(<Styles>
  <Style CtrlName="UIButton" StyleName="big">
    <Property Name="Visible" Value="false"/>
    <Property Name="StateNormalTitle" Value="from style"/>
    <Property Name="Position" Value="{5, 6}"/>
    <Property Name="Visible" Value="true"/>
    <Property Name="Zorder" Value="3"/>
  </Style>
  <Style CtrlName="UIButton" StyleName="big"><Property Name="Zorder" Value="99"/></Style>
  <Style CtrlName="NoSuchCtrl" StyleName="orphan"/>
  <Style CtrlName="UILabelTTF" StyleName="title"><Property Name="FontSize" Value="40"/></Style>
</Styles>)";

TEST_F(LayoutTest, StylesApplyInNameOrderAndLayoutPropertiesOverrideThem) {
    StyleManager* styles = StyleManager::sharePropManger();
    styles->loadStyleByData(kStyles, static_cast<unsigned>(std::strlen(kStyles)));
    ASSERT_NE(styles->getStyleInfo("big"), nullptr);
    // A style for an unknown control name is kept, with type 0, and does not stop the styles after
    // it from loading.
    EXPECT_EQ(styles->getStyleInfo("orphan")->type, 0);
    EXPECT_TRUE(styles->HasStyleByType(kGUIButton));
    EXPECT_EQ(styles->GetStyleNameByType(kGUIButton), std::vector<std::string>{"big"});
    EXPECT_TRUE(styles->GetStyleNameByType(kGUISlider).empty());

    ControlLayoutAuxiliary* layout = build(R"(<Layout><Window Type="UINode" Name="root">
  <Window Type="UIButton" Name="styled"><Style Name="big"/></Window>
  <Window Type="UIButton" Name="overridden"><Style Name="big"/><Property Name="Zorder" Value="7"/></Window>
  <Window Type="UIButton" Name="byProperty"><Property Name="Style" Value="big"/></Window>
  <Window Type="UILabelTTF" Name="label"><Style Name="big"/></Window>
</Window></Layout>)");
    auto* styled = static_cast<ControlButton*>(layout->getControl("styled"));
    // The entries are applied by property name, and of two with the same name the later one goes
    // first. Visible is therefore set to true and then to false.
    EXPECT_FALSE(styled->isVisible());   // the first "Visible" entry is applied last
    EXPECT_EQ(styled->getTitleForState(1), "from style");
    EXPECT_EQ(styled->getPosition(), Vec2(5, 6));
    EXPECT_EQ(styled->getLocalZOrder(), 3);   // the second "big" definition was ignored
    // The style sets 3 first, and the window's own property then replaces it with 7.
    EXPECT_EQ(layout->getControl("overridden")->getLocalZOrder(), 7);
    auto* byProperty = static_cast<ControlButton*>(layout->getControl("byProperty"));
    EXPECT_EQ(byProperty->getStyle(), "big");
    EXPECT_EQ(byProperty->getLocalZOrder(), 3);
    EXPECT_EQ(layout->getControl("label")->getLocalZOrder(), 0);   // a button style does not fit a label
    // The call returns false both when the style belongs to another control type and when no style
    // has that name.
    EXPECT_FALSE(styles->applyStyle("big", kGUILabelTTF, layout->getControl("label")));
    EXPECT_FALSE(styles->applyStyle("nope", kGUIButton, styled));
}

TEST_F(LayoutTest, StyleFilesLoadThroughTheServiceAndUnreadableOnesCountAsDone) {
    dir.write("ui/main.style", kStyles);
    dir.write("ui/broken.style", "<Styles><Style");
    StyleManager* styles = StyleManager::sharePropManger();
    LogCapture log;
    int finished = 0;
    // The load goes on after this call returns, which is why the test pumps until it is finished.
    // The missing and the broken file count towards the end as well, otherwise the wait would
    // never be over.
    ASSERT_TRUE(styles->loadStyleByFiles({"ui/main.style", "ui/missing.style", "ui/broken.style"}, [&] { ++finished; }));
    // The refused call must not run its callback either, so the counter stays at 1 below.
    EXPECT_FALSE(styles->loadStyleByFiles({"ui/main.style"}, [&] { ++finished; }));   // only once
    ASSERT_TRUE(pumpUntil([&] { return styles->isLoadFinish(); }));
    EXPECT_EQ(finished, 1);
    EXPECT_NE(styles->getStyleInfo("big"), nullptr);
    EXPECT_TRUE(log.contains("style file ui/missing.style cannot be read; counted as done"));
    EXPECT_TRUE(log.contains("style file ui/broken.style cannot be parsed"));
}

TEST_F(LayoutTest, StyleListLoadsAtStartUpAndAnEmptyListFinishesAtOnce) {
    // The list holds a comment, one path and a blank line, of which only the path names a style
    // file.
    dir.write("ui/styles.lst", "# the game's styles\nui/main.style\n\n");
    dir.write("ui/main.style", kStyles);
    int finished = 0;
    ASSERT_TRUE(startUILayer([&] { ++finished; }));
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    EXPECT_TRUE(StyleManager::sharePropManger()->HasStyleByType(kGUILabelTTF));
    // A manager takes a list of files only once. Releasing the layer is what lets the next call
    // start a load again.
    releaseUILayer();
    ASSERT_TRUE(StyleManager::sharePropManger()->loadStyleByFiles({}, [&] { ++finished; }));
    EXPECT_TRUE(StyleManager::sharePropManger()->isLoadFinish());
    frame();
    // The count is still 1 from the start-up load. The empty list is finished at once, but its
    // callback has not been called even after a frame.
    EXPECT_EQ(finished, 1);
}

TEST_F(LayoutTest, CheckerReportsEachProblemWithItsLine) {
    LayoutChecker checker;
    ASSERT_TRUE(checker.addStyleFile("main.style", kStyles));
    const std::string layout = R"(<Layout>
<Window Type="UINode" Name="root">
  <Window Type="UIButon" Name="typo"/>
  <Window Type="UIButton" Name="ok">
    <Property Name="Zorder" Value="x"/>
    <Property Name="NoSuch" Value="1"/>
    <Property Name="TouchMode" Value="kTouchesSideways"/>
    <Style Name="big"/>
    <Style Name="missing"/>
    <Style Name="title"/>
  </Window>
  <Window Type="UIButton" Name="ok"/>
</Window>
</Layout>)";
    // The result counts only the problems of this layout. The list of issues has eight entries,
    // because the unknown control name found while adding the style file comes first.
    EXPECT_EQ(checker.checkLayout("a.layout", layout), 7);
    std::vector<std::string> texts;
    for (const LayoutIssue& issue : checker.issues()) texts.push_back(issue.text());
    const std::vector<std::string> expected = {
        "main.style:10: unknown CtrlName 'NoSuchCtrl'",
        "a.layout:3: unknown type name 'UIButon' of window 'typo'",
        "a.layout:5: value 'x' of property 'Zorder' does not convert",
        "a.layout:6: unknown property 'NoSuch' for UIButton",
        "a.layout:7: value 'kTouchesSideways' of property 'TouchMode' does not convert",
        "a.layout:9: unknown style 'missing'",
        "a.layout:10: style 'title' is not for UIButton",
        "a.layout:12: duplicate control name 'ok'",
    };
    EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace gx
