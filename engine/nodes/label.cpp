/*
 * Lays text out as textured quads in label space and hands them to the renderer. Setters here
 * store a value and mark the layout stale; the next visit, or a request for the size or line
 * count, rebuilds everything in layout(). That breaks the text into lines, measures and aligns
 * them, and emits each line's glyph quads. draw() transforms the stored quads and submits them,
 * one call per run of glyphs from the same atlas page. The atlas is looked up anew each time and
 * not stored, because a purge frees it.
 */
#include "engine/nodes/label.h"

#include <algorithm>
#include <cmath>

#include "engine/nodes/font_atlas.h"
#include "engine/nodes/quad_util.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

// A function-local static exists from its first use, so other static initialisers may call this
// too.
std::string& defaultFont() {
    static std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return path;
}

bool isCJK(char32_t c) {
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af) || (c >= 0xf900 && c <= 0xfaff) ||
           (c >= 0xff00 && c <= 0xffef) || (c >= 0x20000 && c <= 0x2fa1f);
}

// The pen's travel over line[from, to). Kerning is added only between two characters of the range,
// exactly as emitLine in layout() does, so the measured width equals the drawn one and alignment
// is exact.
float advanceOf(FontAtlas& atlas, const std::u32string& line, size_t from, size_t to) {
    float width = 0;
    for (size_t i = from; i < to; ++i) {
        width += atlas.glyph(line[i]).advance;
        if (i + 1 < to) width += atlas.kerning(line[i], line[i + 1]);
    }
    return width;
}

}  // namespace

size_t Label::fitByteCount(const char* text, size_t length, const std::string& fontFile, float fontSize, float width) {
    FontAtlas* font = FontAtlasCache::getFontAtlasTTF(fontFile.empty() ? defaultFont() : fontFile,
                                                      static_cast<int>(std::lround(fontSize)));
    // Zero also comes back when the first character is already too wide, so a caller that cuts
    // text in a loop must make progress by itself in that case.
    if (!font || !text) return 0;
    float pen = 0;
    char32_t previous = 0;
    size_t fitted = 0;
    while (fitted < length) {
        size_t bytes = 1;
        const char32_t c = decodeUtf8(text + fitted, length - fitted, bytes);
        // Kerning needs the pair, so it is added when the right-hand character arrives. The fitted
        // count grows only after the check, which leaves out the character that passed the width.
        if (previous) pen += font->kerning(previous, c);
        pen += font->glyph(c).advance;
        // The label's width is its pen rounded up: the piece must fit as it will be shown.
        if (std::ceil(pen) > width) break;
        fitted += bytes;
        previous = c;
    }
    return fitted;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    auto* label = new Label();
    label->init();
    label->anchorPoint_ = Vec2(0.5f, 0.5f);
    label->text_ = text;
    // The default is resolved here and stored, so a later setDefaultFontFile() does not change
    // this label.
    label->fontFile_ = fontFile.empty() ? defaultFont() : fontFile;
    label->fontSize_ = fontSize;
    label->dimensions_ = dimensions;
    label->hAlignment_ = hAlignment;
    label->vAlignment_ = vAlignment;
    label->programState_ = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_POSITION_TEXTURE_A8_COLOR);
    if (label->programState_) label->programState_->retain();
    // The font file and size must be set before this lookup, as they are its key. It fails for an
    // unreadable font or a size that rounds to zero or less, and release() then gives up the only
    // reference.
    if (!label->atlas()) {
        label->release();
        return nullptr;
    }
    label->layout();
    label->autorelease();
    return label;
}

Label* Label::create(const std::string& text, float fontSize) { return createWithTTF(text, "", fontSize); }

Label::~Label() {
    if (programState_) programState_->release();
}

void Label::setDefaultFontFile(const std::string& path) { defaultFont() = path; }
const std::string& Label::getDefaultFontFile() { return defaultFont(); }

FontAtlas* Label::atlas() const {
    return FontAtlasCache::getFontAtlasTTF(fontFile_, static_cast<int>(std::lround(fontSize_)));
}

void Label::setString(const std::string& text) {
    // Setting the same text again costs no layout, which suits callers that set it every frame.
    if (text == text_) return;
    text_ = text;
    dirty_ = true;
}

void Label::setFontFile(const std::string& fontFile) {
    fontFile_ = fontFile.empty() ? defaultFont() : fontFile;
    dirty_ = true;
}

void Label::setFontSize(float size) {
    fontSize_ = size;
    dirty_ = true;
}

void Label::setDimensions(float width, float height) {
    dimensions_ = Size(width, height);
    dirty_ = true;
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
    hAlignment_ = h;
    vAlignment_ = v;
    dirty_ = true;
}

void Label::setOpacity(uint8_t opacity) {
    Node::setOpacity(opacity);
    // Colour and opacity are written into the quads' vertices, so a change needs a new layout.
    dirty_ = true;
}

void Label::setColor(const Color3B& color) {
    Node::setColor(color);
    dirty_ = true;
}

float Label::getLineHeight() const {
    FontAtlas* font = atlas();
    return font ? font->getLineHeight() : 0;
}

int Label::getStringNumLines() {
    layout();
    return lineCount_;
}

void Label::enableOutline(const Color4B& color, int size) {
    effectColor_ = color;
    outlineSize_ = std::clamp(size, 0, 8);
    dirty_ = true;
}

void Label::enableUnderline() {
    underline_ = true;
    dirty_ = true;
}

void Label::enableShadow(const Color4B& color, const Size& offset, int blur) {
    (void)blur;   // drawn sharp: a blurred copy would need a second pass through a texture
    shadow_ = true;
    shadowColor_ = color;
    shadowOffset_ = offset;
    dirty_ = true;
}

void Label::setEffect(int effect) {
    effect_ = effect;
    dirty_ = true;
}

void Label::disableEffect() {
    outlineSize_ = 0;
    underline_ = false;
    shadow_ = false;
    dirty_ = true;
}

const Size& Label::getContentSize() {
    layout();
    return contentSize_;
}

// Breaks at '\n'; with a width, also before a word (or CJK character) that would pass it, and
// inside a word that is wider than the whole line.
std::vector<std::u32string> Label::breakLines(const std::u32string& text, FontAtlas& font) const {
    std::vector<std::u32string> lines;
    std::u32string current;
    const float limit = dimensions_.width;
    auto flush = [&] {
        lines.push_back(current);
        current.clear();
    };
    // Runs one step past the end to flush the last line. Empty text therefore gives one empty
    // line, and a final '\n' adds an empty line after it.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size()) {
            flush();
            break;
        }
        const char32_t c = text[i];
        if (c == U'\n') {
            flush();
            continue;
        }
        current.push_back(c);
        // A single character is kept even when it is wider than the limit; otherwise it would be
        // moved to a new line again and again.
        if (limit <= 0 || advanceOf(font, current, 0, current.size()) <= limit || current.size() == 1) continue;
        // Too wide: move the last word (or the last character) to a new line.
        size_t cut = current.size() - 1;
        if (!isCJK(c)) {
            size_t space = current.find_last_of(U' ');
            // With 10-pixel characters and a limit of 50, "ab cdef" passes the limit at "ab cde".
            // The space is at 2, so the cut is 3: "ab" is flushed without its trailing space and
            // "cde" starts the next line. A space at position 0 does not count, since cutting
            // there would leave an empty line.
            if (space != std::u32string::npos && space > 0) cut = space + 1;
        }
        std::u32string rest = current.substr(cut);
        current.erase(cut);
        while (!current.empty() && current.back() == U' ') current.pop_back();
        flush();
        current = rest;
    }
    return lines;
}

void Label::layout() {
    FontAtlas* font = atlas();
    // Returns with dirty_ still set, so the layout is tried again once the font can be loaded. The
    // previous quads and size remain until then.
    if (!font) return;
    // The generation test catches a purge: the text is unchanged, but the stored quads refer to
    // pages that are gone.
    if (!dirty_ && atlasGeneration_ == FontAtlasCache::getGeneration()) return;
    dirty_ = false;
    atlasGeneration_ = FontAtlasCache::getGeneration();
    const std::u32string text = utf8ToUtf32(text_);
    // Must come before any quad is made: addGlyphQuad needs the page textures, and those are
    // created by the upload in here.
    font->prepare(text);
    const std::vector<std::u32string> lines = breakLines(text, *font);
    lineCount_ = static_cast<int>(lines.size());

    const float lineHeight = font->getLineHeight();
    float widest = 0;
    std::vector<float> widths;
    for (const std::u32string& line : lines) {
        widths.push_back(advanceOf(*font, line, 0, line.size()));
        widest = std::max(widest, widths.back());
    }
    const float textHeight = lineHeight * static_cast<float>(lines.size());
    // A dimension of zero or less means that axis takes the size of the text. Outline, shadow and
    // bold are not counted, so they can reach outside the content size.
    const Size size(dimensions_.width > 0 ? dimensions_.width : std::ceil(widest),
                    dimensions_.height > 0 ? dimensions_.height : textHeight);
    // Label space has y pointing up, so top is the upper edge of the text block. For a height of
    // 100 and 40 of text it is 100, 70 or 40 for top, centre and bottom.
    float top = size.height;
    if (vAlignment_ == TextVAlignment::CENTER) top = (size.height + textHeight) / 2;
    if (vAlignment_ == TextVAlignment::BOTTOM) top = textHeight;

    quads_.clear();
    runs_.clear();
    underlines_.clear();
    const Color4B color = quad::vertexColor(color_, opacity_, false);
    for (size_t n = 0; n < lines.size(); ++n) {
        float pen = 0;
        if (hAlignment_ == TextHAlignment::CENTER) pen = std::floor((size.width - widths[n]) / 2);
        if (hAlignment_ == TextHAlignment::RIGHT) pen = size.width - widths[n];
        const float baseline = std::round(top - lineHeight * static_cast<float>(n) - font->getAscender());
        const std::u32string& line = lines[n];
        const float lineLeft = pen;
        // Glyph quads of the line shifted by (dx, dy) in one colour; returns the pen's end.
        auto emitLine = [&](float dx, float dy, Color4B tint) {
            float x = lineLeft;
            for (size_t i = 0; i < line.size(); ++i) {
                const FontGlyph& g = font->glyph(line[i]);
                if (g.page >= 0) {
                    const float left = x + g.bearingX + dx;
                    const float glyphTop = baseline + g.bearingY + dy;
                    addGlyphQuad(*font, g, left, glyphTop - g.rect.size.height, left + g.rect.size.width, glyphTop,
                                 g.rect, tint);
                }
                x += g.advance;
                if (i + 1 < line.size()) x += font->kerning(line[i], line[i + 1]);
            }
            return x;
        };
        // Quads are drawn in the order they are emitted, so within a line the shadow comes first,
        // then the outline, then the glyphs on top.
        if (shadow_) emitLine(shadowOffset_.width, shadowOffset_.height, scaledAlpha(shadowColor_));
        if (outlineSize_ > 0) {
            // The outline: each glyph eight times, shifted by the outline size.
            const float d = static_cast<float>(outlineSize_);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx != 0 || dy != 0) emitLine(dx * d, dy * d, scaledAlpha(effectColor_));
                }
            }
        }
        if (effect_ == kEffectBold) emitLine(1, 0, color);
        // The end of the unshifted pass sets the underline's length, so effects do not lengthen
        // it. An empty line ends where it began and gets no underline.
        const float end = emitLine(0, 0, color);
        if (underline_ && end > lineLeft) addUnderline(*font, lineLeft, end, baseline, color);
    }
    Node::setContentSize(size);
}

Color4B Label::scaledAlpha(const Color4B& color) const {
    // The product is computed as int and divided before narrowing: alpha 200 at opacity 128 gives
    // 100.
    return Color4B{color.r, color.g, color.b, static_cast<uint8_t>(color.a * opacity_ / 255)};
}

void Label::addGlyphQuad(FontAtlas& font, const FontGlyph& g, float left, float bottom, float right, float top,
                         const Rect& texRect, Color4B color) {
    V3F_C4B_T2F_Quad q{};
    quad::setPositions(q, left, bottom, right, top);
    quad::setTexCoords(q, font.getPageTexture(g.page), texRect, false, false, false);
    quad::setColor(q, color);
    // A run grows while the page stays the same. Pages 0, 0, 1, 0 give three runs, because joining
    // the last quad to the first run would change the drawing order.
    if (runs_.empty() || runs_.back().page != g.page) runs_.push_back(Run{g.page, quads_.size(), 0});
    quads_.push_back(q);
    ++runs_.back().count;
}

// The underline is a solid quad under the line in the text colour, drawn after the glyphs.
void Label::addUnderline(FontAtlas& font, float left, float right, float baseline, Color4B color) {
    (void)font;
    // Both values follow the font size with a minimum. At size 24 the line is 2 thick and begins 2
    // below the baseline, so it covers baseline - 4 to baseline - 2.
    const float thickness = std::max(2.f, std::round(fontSize_ / 12));
    const float y = baseline - std::max(1.f, std::round(fontSize_ / 10));
    V3F_C4B_T2F_Quad q{};
    quad::setPositions(q, left, y - thickness, right, y);
    quad::setColor(q, color);
    underlines_.push_back(q);
}

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    layout();   // the content size must be known before the transform is made
    Node::visit(renderer, parentTransform, parentFlags);
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
    FontAtlas* font = atlas();
    if (!font || !programState_ || (quads_.empty() && underlines_.empty()) || !cullAndPick(renderer, transform)) {
        return;
    }
    world_.resize(quads_.size());
    for (size_t i = 0; i < quads_.size(); ++i) quad::transform(transform, quads_[i], world_[i]);
    for (const Run& run : runs_) {
        Texture2D* page = font->getPageTexture(run.page);
        // Skips the run when its page has no texture; the other runs are still drawn.
        if (!page) continue;
        DrawKey key;
        key.programState = programState_;
        key.texture = page->getHandle();
        key.blend = blend_;
        // run.first indexes world_ directly, since it has one entry for each entry of quads_, in
        // the same order.
        renderer->addQuads(key, &world_[run.first], run.count);
    }
    if (underlines_.empty()) return;
    // Underlines sample no texture, so they need a program of their own and a separate batch with
    // no texture set in its key.
    GLProgramState* solid = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_POSITION_COLOR);
    if (!solid) return;
    world_.resize(underlines_.size());
    for (size_t i = 0; i < underlines_.size(); ++i) quad::transform(transform, underlines_[i], world_[i]);
    DrawKey key;
    key.programState = solid;
    key.blend = blend_;
    renderer->addQuads(key, world_.data(), world_.size());
}

}  // namespace gx
