// Label layout without drawing: UTF-8 decoding, line breaking at newlines, between words and
// between CJK characters, alignment, and the shared glyph atlas. Then CJK text drawn in real
// frames, its characters taken from a CJK fallback font.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/base/log.h"
#include "engine/nodes/font_atlas.h"
#include "engine/nodes/label.h"
#include "engine/render/gl_program.h"
#include "render_test_util.h"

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

// WenQuanYi Micro Hei, installed by scripts/setup.sh (fonts-wqy-microhei).
const char* const kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int kFontSize = 32;

// The pixels of one character: from its pen position to the next one, over the label's height.
struct Cell {
    char32_t character;
    int left, right;   // frame columns, right excluded
};

// Draws white text on black, single-thread (the threaded renderer draws the same pixels; its own
// tests show that). The fallback fonts are global: every test leaves none behind.
class RenderCjkLabel : public test::RenderFixture {
protected:
    static constexpr int kLeft = 10;
    static constexpr int kBottom = 100;

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kCjkFont))
            << kCjkFont << " is missing: scripts/setup.sh installs it (Debian package fonts-wqy-microhei)";
        FontAtlasCache::setFallbackFontFiles({});
        RenderFixture::SetUp();
        renderer()->setClearColor(Color4F(0, 0, 0, 1));
    }
    void TearDown() override {
        FontAtlasCache::setFallbackFontFiles({});
        RenderFixture::TearDown();
    }

    Label* show(const std::string& text) {
        Label* label = Label::createWithTTF(text, "", kFontSize);
        if (!label) return nullptr;
        label->setAnchorPoint(Vec2(0, 0));
        label->setPosition(kLeft, kBottom);
        scene_->addChild(label);
        return label;
    }

    // Where the label puts each character, from the same atlas the label draws with.
    static std::vector<Cell> cells(const std::string& text) {
        FontAtlas* font = FontAtlasCache::getFontAtlasTTF(Label::getDefaultFontFile(), kFontSize);
        std::vector<Cell> out;
        if (!font) return out;
        const std::u32string line = utf8ToUtf32(text);
        float pen = kLeft;
        for (size_t i = 0; i < line.size(); ++i) {
            const float advance = font->glyph(line[i]).advance;
            out.push_back(Cell{line[i], static_cast<int>(pen), static_cast<int>(pen + advance)});
            pen += advance;
            if (i + 1 < line.size()) pen += font->kerning(line[i], line[i + 1]);
        }
        return out;
    }

    // The red channel of a cell's pixels, rows of the label from the top.
    std::vector<uint8_t> inkOf(const test::Pixels& pixels, const Cell& cell, Label* label) const {
        std::vector<uint8_t> ink;
        const int height = static_cast<int>(label->getContentSize().height);
        for (int y = kBottom + height - 1; y >= kBottom; --y) {
            for (int x = cell.left; x < cell.right; ++x) ink.push_back(pixels.atScene(x, y).r);
        }
        return ink;
    }

    // Share of the cell's pixels that are mostly ink.
    static double coverage(const std::vector<uint8_t>& ink) {
        size_t lit = 0;
        for (uint8_t v : ink) lit += v > 128;
        return ink.empty() ? 0 : static_cast<double>(lit) / static_cast<double>(ink.size());
    }

    // Ink anywhere outside the label's rectangle (a glyph placed off its line).
    size_t strayInk(const test::Pixels& pixels, Label* label) const {
        const Size size = label->getContentSize();
        size_t stray = 0;
        for (int y = 0; y < pixels.height; ++y) {
            for (int x = 0; x < pixels.width; ++x) {
                const bool inside = x >= kLeft && x < kLeft + size.width && y >= kBottom && y < kBottom + size.height;
                if (!inside && pixels.atScene(x, y).r > 32) ++stray;
            }
        }
        return stray;
    }
};

std::string codePoint(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

bool isIdeograph(char32_t c) { return c >= 0x3000; }

TEST_P(RenderCjkLabel, ChineseTextDrawsFromTheFallbackFont) {
    const std::string text = "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c";   // 你好，世界
    Label* label = show(text);
    ASSERT_NE(label, nullptr);

    // DejaVu has none of these: each one is its missing-glyph box, the same in every cell.
    std::vector<Cell> boxes = cells(text);
    ASSERT_EQ(boxes.size(), 5u);
    test::Pixels pixels = frame();
    const std::vector<uint8_t> box = inkOf(pixels, boxes[0], label);
    EXPECT_GT(coverage(box), 0.02) << "the missing-glyph box is drawn";
    for (const Cell& cell : boxes) {
        EXPECT_EQ(inkOf(pixels, cell, label), box) << codePoint(cell.character) << " is not the box";
    }

    FontAtlasCache::setFallbackFontFiles({kCjkFont});
    const std::vector<Cell> glyphs = cells(text);
    pixels = frame();   // the label lays out again with the new atlas
    EXPECT_EQ(strayInk(pixels, label), 0u) << "every glyph sits inside the label";
    std::vector<std::vector<uint8_t>> seen;
    for (const Cell& cell : glyphs) {
        SCOPED_TRACE(codePoint(cell.character));
        EXPECT_GE(cell.right - cell.left, kFontSize * 9 / 10) << "a full-width advance from the CJK font";
        const std::vector<uint8_t> ink = inkOf(pixels, cell, label);
        // The full-width comma is a small mark; the ideographs fill much of their cell.
        EXPECT_GT(coverage(ink), cell.character == 0xff0c ? 0.005 : 0.08);
        EXPECT_NE(ink, box);
        for (const auto& other : seen) EXPECT_NE(ink, other) << "each character has its own glyph";
        seen.push_back(ink);
    }
}

TEST_P(RenderCjkLabel, MixedLineTakesOnlyTheMissingCharactersFromTheFallback) {
    const std::string text = "HP \xe7\x94\x9f\xe5\x91\xbd 100";   // HP 生命 100
    Label* label = show(text);
    ASSERT_NE(label, nullptr);
    const std::vector<Cell> before = cells(text);
    const test::Pixels plain = frame();
    const std::vector<uint8_t> box = inkOf(plain, before[3], label);

    FontAtlasCache::setFallbackFontFiles({kCjkFont});
    const std::vector<Cell> after = cells(text);
    const test::Pixels mixed = frame();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(strayInk(mixed, label), 0u);
    for (size_t i = 0; i < after.size(); ++i) {
        const Cell& cell = after[i];
        SCOPED_TRACE(i);
        const std::vector<uint8_t> ink = inkOf(mixed, cell, label);
        if (isIdeograph(cell.character)) {
            EXPECT_GT(coverage(ink), 0.08) << "drawn from the CJK font";
            EXPECT_NE(ink, box);
        } else {
            // The label's own font still draws the rest, the same pixels as without the
            // fallback (past the CJK part, moved by the CJK advances).
            EXPECT_EQ(cell.right - cell.left, before[i].right - before[i].left);
            EXPECT_EQ(ink, inkOf(plain, before[i], label)) << "drawn by DejaVu";
            if (cell.character != U' ') {
                EXPECT_GT(coverage(ink), 0.05);
            }
        }
    }
    EXPECT_NE(inkOf(mixed, after[3], label), inkOf(mixed, after[4], label)) << "two different ideographs";
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderCjkLabel, ::testing::Values(false), test::modeName);

// The fit measure gives the longest run of whole characters whose label is no wider than the
// width: one byte more (or one character more) would pass it, and no character is split.
TEST(RenderLabel, FitMeasureTakesTheWholeCharactersThatFit) {
    const std::string texts[] = {"the quick brown fox", "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c",
                                 "a\xc1\x8d\xa3" "bc\xe4\xb8"};
    const float widths[] = {0, 1, 9, 30, 61, 1000};
    for (const std::string& text : texts) {
        for (float width : widths) {
            SCOPED_TRACE(text + " at " + std::to_string(width));
            const size_t n = Label::fitByteCount(text.data(), text.size(), "", 20, width);
            ASSERT_LE(n, text.size());
            const std::u32string all = utf8ToUtf32(text);
            const std::u32string head = utf8ToUtf32(text.substr(0, n));
            EXPECT_EQ(all.compare(0, head.size(), head), 0) << "a character was split";
            if (n > 0) EXPECT_LE(Label::create(text.substr(0, n), 20)->getContentSize().width, width);
            if (n < text.size()) {
                size_t next = 1;
                decodeUtf8(text.data() + n, text.size() - n, next);
                EXPECT_GT(Label::create(text.substr(0, n + next), 20)->getContentSize().width, width);
            }
        }
    }
    EXPECT_EQ(Label::fitByteCount(nullptr, 0, "", 20, 100), 0u);
}

// Shadow and bold draw behind and beside the glyphs: white text with a red shadow one pixel right
// and down leaves pure red pixels; bold inks more of the text's cells; disableEffect takes the
// shadow away again.
class RenderLabelEffects : public test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        renderer()->setClearColor(Color4F(0, 0, 0, 1));
    }
    Label* show(const std::string& text) {
        Label* label = Label::create(text, 32);
        label->setAnchorPoint(Vec2(0, 0));
        label->setPosition(10, 100);
        scene_->addChild(label);
        return label;
    }
    static size_t count(const test::Pixels& pixels, bool (*match)(uint8_t r, uint8_t g)) {
        size_t n = 0;
        for (int y = 0; y < pixels.height; ++y) {
            for (int x = 0; x < pixels.width; ++x) n += match(pixels.atScene(x, y).r, pixels.atScene(x, y).g);
        }
        return n;
    }
    static bool red(uint8_t r, uint8_t g) { return r > 200 && g < 60; }
    static bool ink(uint8_t r, uint8_t) { return r > 128; }
};

TEST_P(RenderLabelEffects, ShadowAndBoldDrawAroundTheGlyphs) {
    Label* label = show("HIL");
    const test::Pixels plain = frame();
    EXPECT_EQ(count(plain, red), 0u);
    const size_t plainInk = count(plain, ink);
    ASSERT_GT(plainInk, 0u);

    label->enableShadow(Color4B{255, 0, 0, 255}, Size(2, -2));
    EXPECT_TRUE(label->hasShadow());
    EXPECT_GT(count(frame(), red), 20u);

    label->disableEffect();
    EXPECT_FALSE(label->hasShadow());
    label->setEffect(Label::kEffectBold);
    const test::Pixels bold = frame();
    EXPECT_EQ(count(bold, red), 0u);
    EXPECT_GT(count(bold, ink), plainInk + plainInk / 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderLabelEffects, ::testing::Values(false), test::modeName);

}  // namespace
}  // namespace gx
