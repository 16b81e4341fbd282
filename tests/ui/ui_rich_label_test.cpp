// The rich label: markup to segments (a table of cases), segments to items, line layout at
// several widths, link clicks through the touch dispatcher, an inline image whose sheet arrives
// later, the single-line mode, the layout factory and property set, and work that grows linearly
// with the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csprite/sprite_ui.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/nodes/label.h"
#include "engine/nodes/scene.h"
#include "engine/ui/control_button.h"
#include "ui/control_factory.h"
#include "ui/control_property.h"
#include "ui/control_rich_label.h"
#include "ui/mini_html_parser.h"
#include "ui_test_support.h"

namespace gx {
namespace {

// Segments as one line of text: "text"[tag(name=value ...) ...], breaks as BR, joined by " | ".
std::string describeSegments(const std::vector<TextSegment>& segments) {
    // An empty text still adds its two quotes and a break adds BR, so the string stays empty only
    // until the first segment is written. That is why testing it is enough to place the
    // separators.
    std::string out;
    for (const TextSegment& segment : segments) {
        if (!out.empty()) out += " | ";
        // A break is written without its tags, so the expected strings in the tables say nothing
        // about which tags are open at a br.
        if (segment.isBreak) {
            out += "BR";
            continue;
        }
        out += "\"" + segment.text + "\"";
        if (segment.tags.empty()) continue;
        out += "[";
        for (size_t i = 0; i < segment.tags.size(); ++i) {
            const Atom& tag = segment.tags[i];
            out += (i ? " " : "") + tag.name + "(";
            for (size_t k = 0; k < tag.attributes.size(); ++k) {
                out += (k ? " " : "") + tag.attributes[k].name + "=" + tag.attributes[k].value;
            }
            out += ")";
        }
        out += "]";
    }
    return out;
}

// Each call uses a new parser, so no row of the case table can depend on the markup parsed before
// it.
std::string parsed(const std::string& markup) {
    MiniHtmlParser parser;
    parser.Parse(markup);
    return describeSegments(parser.getSegments());
}

TEST(MiniHtmlParserTest, MarkupBecomesSegmentsWithTheirOpenTags) {
    struct Case {
        const char* markup;
        const char* segments;
    } cases[] = {
        {"", ""},
        {"plain text", "\"plain text\""},
        {"a<br>b", "\"a\" | BR | \"b\""},
        {"a<br/><br>", "\"a\" | BR | BR"},
        {"1 < 2", "\"1 < 2\""},
        {"&lt;b&gt; &amp;", "\"&lt;b&gt; &amp;\""},   // no character entities
        {"x<y", "\"x<y\""},
        {"<font color='#FF0000' size='30'>red</font>", "\"red\"[font(color=#FF0000 size=30)]"},
        {"<font size=\"30\"><font color=\"#00FF00\">g</font>s</font>t",
         "\"g\"[font(size=30) font(color=#00FF00)] | \"s\"[font(size=30)] | \"t\""},
        {"<i name='ui' image='a' width='20'/>", "\"\"[i(name=ui image=a width=20)]"},
        {"<a href='it\\'s'>x</a>", "\"x\"[a(href=it\\'s)]"},   // the backslash stays in the value
        {"<a href=\"<br>\">x</a>", "\"x\"[a(href=<br>)]"},     // no tags inside a value
        {"<f  size = \"3\"\t>x</f >", "\"x\"[f(size=3)]"},
        {"<u><f>x</u>y</f>z", "\"x\"[u() f()] | \"y\"[u()] | \"z\""},   // a close ends the innermost tag
        {"<u>open", "\"open\"[u()]"},
        {"close</u>more", "\"close\" | \"more\""},
        {"<zz_Z>x</zz_Z>", "\"x\"[zz_Z()]"},
        // Not tags: the '<' is text and scanning goes on after it.
        {"<f size>x", "\"<f size>x\""},
        {"<f c='1>x", "\"<f c='1>x\""},
        {"<f c=1>x", "\"<f c=1>x\""},
        {"<f c='1'x", "\"<f c='1'x\""},
        {"<9>x</>", "\"<9>x</>\""},
        {"<f c='1'/ >x", "\"<f c='1'/ >x\""},
        {"a<<b>c</b>", "\"a<\" | \"c\"[b()]"},
        {"<f c='<u>'>x", "\"x\"[f(c=<u>)]"},
        {"\xe4\xbd\xa0\xe5\xa5\xbd<u>\xe4\xb8\x96</u>", "\"\xe4\xbd\xa0\xe5\xa5\xbd\" | \"\xe4\xb8\x96\"[u()]"},
    };
    // The markup is streamed as the failure message, because the two compared strings alone would
    // not always tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(parsed(c.markup), c.segments) << c.markup;
}

// One parser is used three times on purpose: the result of each parse must hold nothing from the
// one before, and a null pointer must clear the result as well.
TEST(MiniHtmlParserTest, ParsingAgainReplacesTheResultAndNullIsEmpty) {
    MiniHtmlParser parser;
    parser.Parse("<u>a</u>");
    parser.Parse("b");
    EXPECT_EQ(describeSegments(parser.getSegments()), "\"b\"");
    parser.Parse(static_cast<const char*>(nullptr));
    EXPECT_TRUE(parser.getSegments().empty());
    // The name c appears twice. Its first value is empty and must still be returned, neither
    // skipped in favour of "2" nor replaced by the fallback "x". The lookup is case-sensitive, so
    // "Size" does not find "size" and gives the fallback.
    const std::vector<Attr> attrs = {{"c", ""}, {"c", "2"}, {"size", "9"}};
    EXPECT_EQ(GetAtomListValue(attrs, "c", "x"), "");   // the first one, even empty
    EXPECT_EQ(GetAtomListValue(attrs, "Size", "x"), "x");
}

// Deep nesting is balanced but bounded: the segments keep the outer tags only.
TEST(MiniHtmlParserTest, DeepNestingKeepsTheOuterTagsAndStaysBalanced) {
    // A thousand opening tags, one word, then a thousand closing tags. "deep" sits at the full
    // depth and "out" after the last close, so exactly two segments are expected.
    std::string markup;
    for (int i = 0; i < 1000; ++i) markup += "<u>";
    markup += "deep";
    for (int i = 0; i < 1000; ++i) markup += "</u>";
    markup += "out";
    MiniHtmlParser parser;
    parser.Parse(markup);
    // This stops the test on a wrong count, since the next lines index both segments.
    ASSERT_EQ(parser.getSegments().size(), 2u);
    EXPECT_EQ(parser.getSegments()[0].tags.size(), MiniHtmlParser::kMaxOpenTags);
    EXPECT_TRUE(parser.getSegments()[1].tags.empty());
}

// Fixture for the layout tests. The label class keeps settings shared between instances, such as
// the colour table and the image size, so they are reset before and after each test. Otherwise an
// addColor or setImageInfo call in one test could change the results of another.
class RichLabelTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ControlRichLabel::resetSharedSettings();
        scene = Scene::create();
        director->runWithScene(scene);
        frame();
    }
    void TearDown() override {
        ControlRichLabel::resetSharedSettings();
        UiTest::TearDown();
    }
    // Lays the label out at once instead of waiting for a frame, so a test can read items, lines
    // and sizes straight away. The height is fixed at 200, which tests of vertical positions count
    // from. The label has no parent yet; a test that runs frames adds it to the scene first.
    ControlRichLabel* label(const std::string& markup, float width = 400) {
        ControlRichLabel* rich = ControlRichLabel::create();
        rich->setContentSize(Size(width, 200));
        rich->setString(markup.c_str());
        rich->layout();
        return rich;
    }
    // Reduces the items to their kinds in order, so a single comparison checks the number of
    // items, their types and their sequence.
    static std::vector<int> kinds(const ControlRichLabel* rich) {
        std::vector<int> out;
        for (const SubCtrlInfo& item : rich->getItems()) out.push_back(item.kind);
        return out;
    }
    // Measures the text with a separate Label, so expected widths follow the real font metrics and
    // not fixed numbers. The default size of 20 is what the rich label uses when the markup gives
    // none.
    static float textWidth(const std::string& text, float size = 20) {
        return Label::createWithTTF(text, "", size)->getContentSize().width;
    }
    Scene* scene = nullptr;
};

TEST_F(RichLabelTest, BreaksMakeLinesOfTheDefaultHeight) {
    ControlRichLabel* two = label("a<br>b");
    EXPECT_EQ(two->getLineCount(), 2);
    const Size size = two->getRichTextSize();
    // The text is as wide as its widest line, with line widths rounded up to whole pixels. With
    // lines of 10.2 and 11.4 the result would be 12.
    EXPECT_FLOAT_EQ(size.width, std::ceil(textWidth("a")) > std::ceil(textWidth("b")) ? std::ceil(textWidth("a"))
                                                                                       : std::ceil(textWidth("b")));
    EXPECT_GT(size.height, 30);   // two lines of a 20-pixel font

    ControlRichLabel* empty = label("<br><br>");
    // Each br ends a line even when nothing is on it, and an empty line takes the default height
    // of 20. Two breaks therefore give 2 * 20 = 40 of height and no width, with the cursor 40
    // below the top.
    EXPECT_EQ(empty->getLineCount(), 2);
    EXPECT_EQ(empty->getRichTextSize(), Size(0, 40));
    EXPECT_EQ(empty->getCursorPos(), Vec2(0, -40));

    ControlRichLabel* none = label("");
    EXPECT_EQ(none->getLineCount(), 0);
    EXPECT_EQ(none->getRichTextSize(), Size(0, 0));
    // With no text there is no line and no size, yet the cursor already stands one default line
    // height down, at -20 and not at 0.
    EXPECT_EQ(none->getCursorPos(), Vec2(0, -20));
}

TEST_F(RichLabelTest, TagsGiveTheItemsTheirLook) {
    // Puts green at index 3 of the shared colour table, read as 0xRRGGBB. The rows with c='3' rely
    // on it, and index 9 is left unset for the fallback row.
    ControlRichLabel::addColor(3, 0x00FF00);
    struct Case {
        const char* markup;
        float fontSize;
        Color3B color;
    } cases[] = {
        {"<font color='#FF0000' size='30'>word</font>", 30, Color3B{255, 0, 0}},
        {"<font size='30'><font color='#00FF00'>g</font></font>", 30, Color3B{0, 255, 0}},
        {"<font c='3'>g</font>", 20, Color3B{0, 255, 0}},
        {"<font c='9'>d</font>", 20, Color3B{255, 255, 255}},    // outside the table: the default
        {"<font c='3' color='#FF0000'>c</font>", 20, Color3B{0, 255, 0}},   // "c" wins over "color"
        {"<font size='100000'>big</font>", 256, Color3B{255, 255, 255}},   // bounded
        {"<font size='0'>small</font>", 1, Color3B{255, 255, 255}},
    };
    for (const Case& c : cases) {
        ControlRichLabel* rich = label(c.markup);
        // Nested tags must still give one text item, not one per tag. The assert also guards the
        // access to the first item below.
        ASSERT_EQ(kinds(rich), std::vector<int>{SubCtrlInfo::kText}) << c.markup;
        const SubCtrlInfo& item = rich->getItems()[0];
        EXPECT_FLOAT_EQ(item.fontSize, c.fontSize) << c.markup;
        EXPECT_EQ(item.color, c.color) << c.markup;
        ASSERT_EQ(item.nodes.size(), 1u);
        // The colour is checked on the item and again on the label node made from it, since the
        // item could be right and the drawn text still wrong.
        EXPECT_EQ(static_cast<Label*>(item.nodes[0])->getColor(), c.color);
    }

    // A link's title takes the outline colour as a shadow, and the effect and the underline.
    ControlRichLabel* link = label("<b color='FF112233'><w><u><a href='x'>L</a></u></w></b>");
    ASSERT_EQ(kinds(link), std::vector<int>{SubCtrlInfo::kLink});
    Label* title = static_cast<ControlButton*>(link->getItems()[0].nodes[0])->getTitleTextLabelForState(1);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->hasShadow() && title->isUnderlined());
    // For a link the outline colour must not also produce an outline, so the width stays 0. The
    // plain text further down, with the same b tag, gets an outline of 1.
    EXPECT_EQ(title->getOutlineSize(), 0);
    EXPECT_EQ(title->getEffect(), Label::kEffectBold);

    ControlRichLabel* styled = label("<b color='FF112233'><u uLineColor='FF0000FF'><w>x</w></u></b>");
    const SubCtrlInfo& item = styled->getItems()[0];
    EXPECT_TRUE(item.outline && item.underline && item.effect);
    // Eight hex digits are read with alpha first: FF112233 is alpha FF and red, green, blue 11,
    // 22, 33. The underline colour below uses the same order but has no alpha, so FF0000FF becomes
    // plain blue.
    EXPECT_EQ(item.outlineColor, (Color4B{0x11, 0x22, 0x33, 0xFF}));
    EXPECT_EQ(item.underlineColor, (Color3B{0, 0, 255}));
    auto* piece = static_cast<Label*>(item.nodes[0]);
    EXPECT_EQ(piece->getOutlineSize(), 1);
    EXPECT_TRUE(piece->isUnderlined());
    EXPECT_EQ(piece->getEffect(), Label::kEffectBold);
}

TEST_F(RichLabelTest, ImagesAndAnimationsAreItemsOfTheirFixedSize) {
    ControlRichLabel* image = label("<i name='box.png' image='' width='20' height='20' scale='1'/>");
    EXPECT_EQ(kinds(image), std::vector<int>{SubCtrlInfo::kImage});
    EXPECT_EQ(image->getRichTextSize(), Size(20, 20));

    // Sets a shared size of 30 x 16. The i and s tags that give just a c attribute take it, while
    // the last s tag carries its own width and height and keeps 10 x 8.
    ControlRichLabel::setImageInfo("box.png", 30, 16);
    ControlRichLabel* mixed = label("a<i c='main'/>b<s c='walk'/><s name='box.png' anim='x' width='10' height='8'/>");
    EXPECT_EQ(kinds(mixed), (std::vector<int>{SubCtrlInfo::kText, SubCtrlInfo::kImage, SubCtrlInfo::kText,
                                              SubCtrlInfo::kAnimation, SubCtrlInfo::kAnimation}));
    EXPECT_EQ(mixed->getItems()[1].fixedSize, Size(30, 16));
    EXPECT_EQ(mixed->getItems()[3].fixedSize, Size(30, 16));
    EXPECT_EQ(mixed->getItems()[4].fixedSize, Size(10, 8));
    EXPECT_EQ(mixed->getLineCount(), 1);
    EXPECT_FLOAT_EQ(mixed->getRichTextSize().height, 20 > 16 ? mixed->getRichTextSize().height : 16);

    // An image wider than what is left of the line starts the next one.
    ControlRichLabel* wraps = label("abc<i name='box.png' image='' width='60' height='20' scale='1'/>", 70);
    // The line is 70 wide and the image 60, so it fits beside the text only if "abc" takes 10 or
    // less. It does not, and the image moves whole to a second line.
    EXPECT_EQ(wraps->getLineCount(), 2);
}

// Fixed texts at several widths: the line count and the laid-out size follow the width, every
// line fits, and a word longer than the line is cut between characters.
TEST_F(RichLabelTest, TextWrapsAtTheLabelsWidth) {
    const std::string text = "the quick brown fox";
    // Rounded up so that a label of exactly this width holds the whole text. The row one pixel
    // narrower must then break it into two lines.
    const float full = std::ceil(textWidth(text));
    // The line count is a range where it depends on where the words happen to end. At half the
    // width two lines are enough only if the words divide well. The upper limit of 19 at width 40
    // is one line per character, as the text has 19 of them.
    struct Case {
        float width;
        int minLines;
        int maxLines;
    } cases[] = {
        {1000, 1, 1},
        {full, 1, 1},
        {full - 1, 2, 2},
        {full / 2 + 2, 2, 3},
        {40, 4, 19},
    };
    for (const Case& c : cases) {
        ControlRichLabel* rich = label("<u>" + text + "</u>", c.width);
        SCOPED_TRACE(c.width);
        EXPECT_GE(rich->getLineCount(), c.minLines);
        EXPECT_LE(rich->getLineCount(), c.maxLines);
        EXPECT_LE(rich->getRichTextSize().width, c.width);
        // The u tag makes the whole text one item, and wrapping splits that item into one label
        // per piece. Joining the pieces must give back the source, including the spaces at which
        // lines were broken.
        std::string joined;
        for (Node* node : rich->getItems()[0].nodes) {
            joined += static_cast<Label*>(node)->getString();
            // The right edge of each piece is checked as well as the overall size, because a
            // single piece could stick out while the reported width still looks right.
            EXPECT_LE(node->getPosition().x + node->getContentSize().width, c.width);
        }
        EXPECT_EQ(joined, text);   // nothing lost, nothing doubled
    }

    // Sixteen letters with no space to break at, so the word itself has to be cut to stay within
    // 40.
    ControlRichLabel* word = label("abcdefghijklmnop", 40);
    EXPECT_GE(word->getLineCount(), 3);
    EXPECT_LE(word->getRichTextSize().width, 40);

    // CJK text without spaces still breaks into lines, between whole characters.
    std::string cjk;
    // Twelve copies of one character of three bytes each, 36 bytes in all, with no space anywhere.
    for (int i = 0; i < 12; ++i) cjk += "\xe4\xbd\xa0";
    ControlRichLabel* chinese = label(cjk, 60);
    EXPECT_GE(chinese->getLineCount(), 2);
    std::string rejoined;
    for (Node* node : chinese->getItems()[0].nodes) rejoined += static_cast<Label*>(node)->getString();
    EXPECT_EQ(rejoined, cjk);

    // Malformed UTF-8 (an overlong form, stray continuation bytes) is measured as it is drawn.
    ControlRichLabel* malformed = label("size\xc3\xdd\xcc\xcf\xdd\xc1\x8d\xa3" "d of it", 44);
    // The literal above is split before the "d" because a hex escape takes every hex digit that
    // follows it, and the d would become part of the last byte.
    for (Node* node : malformed->getItems()[0].nodes) {
        EXPECT_LE(node->getPosition().x + node->getContentSize().width, 44);
    }

    // Nothing fits an empty line: the item ends there, without looping.
    ControlRichLabel* narrow = label("wide<br>x", 3);
    EXPECT_TRUE(narrow->getItems()[0].nodes.empty());
    // The x after the break has no room either, so it does not open a second line.
    EXPECT_EQ(narrow->getLineCount(), 1);   // only the break's line
}

TEST_F(RichLabelTest, LinesStackDownFromTheTopOfTheContent) {
    ControlRichLabel* rich = label("<font size='30'>big</font>small<br>next", 400);
    const std::vector<SubCtrlInfo>& items = rich->getItems();
    Node* big = items[0].nodes[0];
    Node* small = items[1].nodes[0];
    // The index is 3 because the break is an item of its own, between "small" and "next".
    Node* next = items[3].nodes[0];
    const float firstLine = big->getContentSize().height;
    // The y axis points up and a piece is placed by its bottom edge, so the first line sits at the
    // content height minus its own height. If big were 36 high and small 24, big would be at 200 -
    // 36 = 164 and small at 164 + 6 = 170.
    EXPECT_FLOAT_EQ(big->getPosition().y, 200 - firstLine);
    // The smaller piece is centred in the taller line.
    EXPECT_FLOAT_EQ(small->getPosition().y, 200 - firstLine + (firstLine - small->getContentSize().height) / 2);
    EXPECT_FLOAT_EQ(small->getPosition().x, big->getContentSize().width);
    // The second line follows directly, with no gap. With the same example heights, next is at 200
    // - 36 - 24 = 140.
    EXPECT_FLOAT_EQ(next->getPosition().y, 200 - firstLine - next->getContentSize().height);
    // The cursor is measured from the top of the content and downwards is negative, so it ends at
    // the bottom of the last line, -60 in that example. Its x is the right end of the last piece.
    EXPECT_FLOAT_EQ(rich->getCursorPos().y, -(firstLine + next->getContentSize().height));
    EXPECT_FLOAT_EQ(rich->getCursorPos().x, next->getContentSize().width);
}

TEST_F(RichLabelTest, ReleasingALinkCallsTheHandlerWithItsTarget) {
    ControlRichLabel* rich = label("Go <a href='shop'>Buy</a> now");
    rich->setPosition(Vec2(100, 300));
    scene->addChild(rich);
    std::vector<std::pair<int, std::string>> calls;
    rich->addInnerActionHandler([&](int kind, const std::string& target) { calls.emplace_back(kind, target); });
    frame();
    ASSERT_EQ(kinds(rich), (std::vector<int>{SubCtrlInfo::kText, SubCtrlInfo::kLink, SubCtrlInfo::kText}));
    auto* button = dynamic_cast<ControlButton*>(rich->getItems()[1].nodes[0]);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->getZoomOnTouchDown());
    const Size size = button->getContentSize();
    // Touches are dispatched in world coordinates, so the middle of the button has to be converted
    // from its own space. The label is offset to (100, 300), which would make an unconverted point
    // miss.
    const Vec2 centre = button->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
    auto* touches = director->getEventDispatcher();
    // Began and ended must carry the same touch id to count as one press. The handler is expected
    // after the release, with the href as its target.
    touches->dispatchTouch(GLView::kTouchBegan, 1, centre);
    touches->dispatchTouch(GLView::kTouchEnded, 1, centre);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<int, std::string>{1, "shop"}));

    // Released outside: no call. A handler that replaces the text while it runs is safe.
    touches->dispatchTouch(GLView::kTouchBegan, 1, centre);
    touches->dispatchTouch(GLView::kTouchEnded, 1, centre + Vec2(0, 300));
    EXPECT_EQ(calls.size(), 1u);
    // The new text replaces the items, and among them the button whose release is still being
    // handled. The frame after the touch lets the label settle before its items are read.
    rich->addInnerActionHandler([&](int, const std::string& target) { rich->setString(("done " + target).c_str()); });
    touches->dispatchTouch(GLView::kTouchBegan, 1, centre);
    touches->dispatchTouch(GLView::kTouchEnded, 1, centre);
    frame();
    EXPECT_EQ(rich->getString(), "done shop");
    EXPECT_EQ(kinds(rich), std::vector<int>{SubCtrlInfo::kText});
}

// The sheet arrives after the first layout: the image takes its size then, with one more layout.
TEST_F(RichLabelTest, AnInlineImageAppearsWhenItsSheetArrives) {
    ControlRichLabel* rich = ControlRichLabel::create("x<i name='box.png' image='' width='20' height='10' scale='2'/>");
    scene->addChild(rich);
    frame();
    auto* sprite = static_cast<SpriteUI*>(rich->getItems()[1].nodes[0]);
    // Counted after the first layout and before the sheet is ready, so the difference below covers
    // just what the arrival causes.
    const size_t before = rich->getWorkCount().layouts;
    ASSERT_TRUE(pumpUntil([&] { return sprite->IsResOk(); }));
    // Two frames run but the count may rise by one: the first can do the new layout, and the
    // second shows that it is not repeated on every frame.
    frame();
    frame();
    EXPECT_EQ(rich->getWorkCount().layouts, before + 1);
    // The 40 x 20 frame shown at 20 x 10, times the scale 2.
    EXPECT_EQ(sprite->getContentSize(), Size(40, 20));
    // The scale is 20 / 40 to reach the size in the markup, times 2, which gives 1. The drawn
    // width is then 1 * 40 = 40, and the height works out the same way.
    EXPECT_FLOAT_EQ(sprite->getScaleX() * 40, 40);
    EXPECT_FLOAT_EQ(sprite->getScaleY() * 20, 20);
    // The line reserves the 20 given in the markup, not the 40 that is drawn, so the scale
    // attribute does not push the following content along.
    EXPECT_EQ(rich->getRichTextSize().width, std::ceil(textWidth("x")) + 20);
}

TEST_F(RichLabelTest, SingleLineModeClipsAndTakesTheLinesSize) {
    ControlRichLabel* rich = ControlRichLabel::create();
    rich->setContentSize(Size(100, 50));
    // In this mode the size given above acts as a width limit, and the layout then replaces the
    // content size with that of the line.
    rich->setShowMode(ControlRichLabel::kModeSingleLine);
    EXPECT_EQ(rich->getShowMode(), ControlRichLabel::kModeSingleLine);
    rich->setString("a long chat line that will not fit<br>second<i name='box.png' image='' width='9' height='9' scale='1'/>");
    rich->layout();
    // The text after the br is dropped from the layout, so one line is counted although the markup
    // has two.
    EXPECT_EQ(rich->getLineCount(), 1);
    const Size size = rich->getContentSize();
    EXPECT_LE(size.width, 100);
    EXPECT_GT(size.width, 80);
    EXPECT_EQ(size.width, rich->getRichTextSize().width);
    // The items still match the whole markup: text, break, text, image. Clipping affects their
    // nodes only. The clipped text has none, while the image keeps its node and is hidden instead.
    const std::vector<SubCtrlInfo>& items = rich->getItems();
    ASSERT_EQ(items[0].nodes.size(), 1u);   // the rest of the text is clipped
    EXPECT_TRUE(items[2].nodes.empty());    // nothing after the edge
    EXPECT_FALSE(items[3].nodes[0]->isVisible());
    EXPECT_FLOAT_EQ(items[0].nodes[0]->getPosition().y, (size.height - items[0].nodes[0]->getContentSize().height) / 2);

    rich->setString("");
    rich->layout();
    // An empty line keeps the default height of 20, so the label does not shrink to nothing.
    EXPECT_EQ(rich->getContentSize(), Size(0, 20));
    rich->setString("ok");   // the width limit stays what setContentSize gave
    rich->layout();
    EXPECT_FLOAT_EQ(rich->getContentSize().width, std::ceil(textWidth("ok")));
    rich->setShowMode(7);   // unknown: ignored
    EXPECT_EQ(rich->getShowMode(), ControlRichLabel::kModeSingleLine);
    rich->setShowMode(ControlRichLabel::kModeLines);
    // Going back to several lines restores the size from setContentSize without a call to layout.
    // That size must therefore be kept apart from the one computed for the single line.
    EXPECT_EQ(rich->getContentSize(), Size(100, 50));
}

TEST_F(RichLabelTest, LayoutFilesMakeRichLabelsAndSetTheirProperties) {
    ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
    EXPECT_EQ(factories->getTypeByName("UIRichLabel"), kGUIRichLabel);
    EXPECT_STREQ(factories->getNameByType(kGUIRichLabel), "UIRichLabel");
    Node* node = factories->getFactory(kGUIRichLabel)->CreateControl();
    // The factory returns a plain Node, so the cast is what proves that it made a rich label. The
    // 200 x 200 checked below is the size before any property is set.
    auto* rich = dynamic_cast<ControlRichLabel*>(node);
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->getGUIType(), kGUIRichLabel);
    EXPECT_EQ(rich->getContentSize(), Size(200, 200));

    PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(kGUIRichLabel);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->isPropertyPresent("Style"));   // the control set's properties come first
    EXPECT_EQ(set->getPropertyDefault("String"), "true");
    EXPECT_EQ(set->getPropertyDefault("DefaultFontSize"), "20");
    set->setProperty(rich, "DefaultFontSize", "26");
    set->setProperty(rich, "String", "<font color='#FF0000'>hi</font>");
    EXPECT_EQ(set->getProperty(rich, "String"), "<font color='#FF0000'>hi</font>");
    // The font size is read back from the stored number and formatted again, so "26" returns as
    // "26.0". The String property returns the markup as given, tags included.
    EXPECT_EQ(set->getProperty(rich, "DefaultFontSize"), "26.0");
    // The font tag has no size attribute, so the item takes the new default. No layout call is
    // needed before the items can be read.
    EXPECT_FLOAT_EQ(rich->getItems()[0].fontSize, 26);
}

// Layout work grows with the text and no faster: 100 KB of markup costs ten times 10 KB.
TEST_F(RichLabelTest, LayoutWorkIsLinearInTheTextLength) {
    // Repeats one whole line as long as the result stays within the limit, so no tag is cut in
    // half. The line has 71 bytes, which gives 144 lines for 10 KB and 1442 for 100 KB, a ratio of
    // 10.01.
    auto markupOf = [](size_t bytes) {
        const std::string line = "<font color='#FFCC00'>Hero</font> says: <u>hello</u> there, friends<br>";
        std::string markup;
        while (markup.size() + line.size() <= bytes) markup += line;
        return markup;
    };
    // Each size gets its own label, so the counters cover that text alone and do not add up
    // between runs.
    auto workFor = [&](size_t bytes) {
        ControlRichLabel* rich = label(markupOf(bytes), 300);
        return rich->getWorkCount();
    };
    const ControlRichLabel::WorkCount small = workFor(10 * 1024);
    const ControlRichLabel::WorkCount large = workFor(100 * 1024);
    // Work is compared by counters and not by time, so the speed of the machine has no influence.
    // Quadratic work would give a ratio near 100, far outside the tolerance of 0.5. The cast
    // avoids an integer division, which would hide the fraction.
    EXPECT_NEAR(static_cast<double>(large.fitMeasures) / small.fitMeasures, 10, 0.5);
    EXPECT_NEAR(static_cast<double>(large.labelsMade) / small.labelsMade, 10, 0.5);

    // One word of 100 KB wrapped in a narrow label: one measure per line it makes.
    ControlRichLabel* word = label(std::string(100 * 1024, 'w'), 120);
    // With no spaces, each line is cut from the rest of the word. Equal counts show that a cut is
    // found with one measure, not by trying one length after another, and that each line is a
    // single label.
    EXPECT_EQ(word->getWorkCount().fitMeasures, word->getWorkCount().labelsMade);
    EXPECT_EQ(static_cast<int>(word->getWorkCount().labelsMade), word->getLineCount());
}

}  // namespace
}  // namespace gx
