// Label layout without drawing: UTF-8 decoding, line breaking at newlines, between words and
// between CJK characters, alignment, and the shared glyph atlas.
#include <gtest/gtest.h>

#include "engine/base/log.h"
#include "engine/nodes/font_atlas.h"
#include "engine/nodes/label.h"

namespace gx {
namespace {

TEST(RenderLabel, Utf8DecodingReplacesMalformedSequences) {
    struct Case {
        const char* name;
        std::string text;
        std::u32string expected;
    };
    const Case cases[] = {
        {"ascii", "Az", U"Az"},
        {"two, three and four bytes", "\xc3\xb6\xe4\xb8\xad\xf0\x9f\x98\x80", U"\u00f6\u4e2d\U0001f600"},
        {"lone continuation", "a\x80z", U"a\ufffdz"},
        {"cut sequence", "a\xe4\xb8", U"a\ufffd\ufffd"},
        {"overlong slash", "\xc0\xaf", U"\ufffd\ufffd"},
        {"surrogate", "\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToUtf32(c.text), c.expected) << c.name;
}

TEST(RenderLabel, LinesBreakAtNewlinesWordsAndCjkCharacters) {
    Label* plain = Label::create("one\ntwo\n\nfour", 16);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getStringNumLines(), 4);

    Label* wrapped = Label::createWithTTF("the quick brown fox jumps over the lazy dog", "", 16, Size(100, 0));
    EXPECT_GE(wrapped->getStringNumLines(), 3);
    EXPECT_EQ(wrapped->getContentSize().width, 100);
    EXPECT_NEAR(wrapped->getContentSize().height, wrapped->getStringNumLines() * wrapped->getLineHeight(), 0.5);

    // No spaces in CJK text: every character is a place to break.
    Label* cjk = Label::createWithTTF("\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87", "", 16,
                                      Size(40, 0));
    EXPECT_GE(cjk->getStringNumLines(), 2);

    Label* word = Label::createWithTTF("Supercalifragilistic", "", 16, Size(30, 0));
    EXPECT_GE(word->getStringNumLines(), 3) << "a word wider than the line is cut";
}

TEST(RenderLabel, SizeFollowsTheTextAndTheFont) {
    Label* a = Label::create("abc", 20);
    Label* b = Label::create("abcabc", 20);
    Label* big = Label::create("abc", 40);
    EXPECT_GT(b->getContentSize().width, a->getContentSize().width * 1.8f);
    EXPECT_GT(big->getLineHeight(), a->getLineHeight() * 1.8f);
    a->setString("abcabc");
    EXPECT_EQ(a->getContentSize().width, b->getContentSize().width);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(Label::getDefaultFontFile(), 20),
              FontAtlasCache::getFontAtlasTTF(Label::getDefaultFontFile(), 20))
        << "labels of one font and size share an atlas";
}

TEST(RenderLabel, AMissingFontGivesNoLabel) {
    LogCapture log;
    EXPECT_EQ(Label::createWithTTF("x", "/nonexistent/font.ttf", 12), nullptr);
    EXPECT_TRUE(log.contains("cannot read the font"));
}

}  // namespace
}  // namespace gx
