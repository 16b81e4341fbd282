// A text label drawn with a TrueType font through FreeType (DejaVu Sans unless told otherwise).
// Text is UTF-8; lines break at '\n', and with a width in the dimensions also between words (and
// between any two CJK characters). Glyphs come from the shared atlas of the font and size, so
// labels of one font draw in few batches. The colour and opacity are the node's.
#pragma once

#include <string>
#include <vector>

#include "engine/nodes/node.h"
#include "engine/render/render_types.h"

namespace gx {

class FontAtlas;
struct FontGlyph;
class GLProgramState;

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Label : public Node {
public:
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size(), TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* create(const std::string& text, float fontSize);   // the default font
    ~Label() override;

    static void setDefaultFontFile(const std::string& path);
    static const std::string& getDefaultFontFile();

    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void setFontFile(const std::string& fontFile);
    const std::string& getFontFile() const { return fontFile_; }
    void setFontSize(float size);
    float getFontSize() const { return fontSize_; }
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return dimensions_; }
    void setAlignment(TextHAlignment h, TextVAlignment v = TextVAlignment::TOP);
    TextHAlignment getHorizontalAlignment() const { return hAlignment_; }
    TextVAlignment getVerticalAlignment() const { return vAlignment_; }
    float getLineHeight() const;
    int getStringNumLines();

    // Effects: an outline of `size` pixels drawn behind the glyphs, a line under each text line
    // in the text colour, a shadow (the glyphs once more, shifted by `offset`, behind), and the
    // glyph effect (kEffectBold: every glyph drawn twice, one pixel apart). disableEffect() removes
    // the outline, the underline and the shadow.
    static constexpr int kEffectNone = 0;
    static constexpr int kEffectBold = 2;
    void enableOutline(const Color4B& color, int size = 1);
    void enableUnderline();
    void enableShadow(const Color4B& color, const Size& offset, int blur = 0);
    void setEffect(int effect);
    int getEffect() const { return effect_; }
    bool hasShadow() const { return shadow_; }
    void disableEffect();

    // The fit measure: how many bytes of text[0, length) - whole UTF-8 characters - fit into
    // `width` pixels on one line at this font ("" = the default) and size. Measures no further
    // than the first character that does not fit, so cutting a long text into lines stays linear.
    static size_t fitByteCount(const char* text, size_t length, const std::string& fontFile, float fontSize,
                               float width);
    int getOutlineSize() const { return outlineSize_; }
    const Color4B& getEffectColor() const { return effectColor_; }
    bool isUnderlined() const { return underline_; }

    void setOpacity(uint8_t opacity) override;
    void setColor(const Color3B& color) override;
    const Size& getContentSize();   // lays out first
    void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

private:
    struct Run {   // consecutive glyph quads of one atlas page
        int page;
        size_t first;
        size_t count;
    };
    Label() = default;
    FontAtlas* atlas() const;
    void layout();
    std::vector<std::u32string> breakLines(const std::u32string& text, FontAtlas& atlas) const;
    void addGlyphQuad(FontAtlas& font, const FontGlyph& g, float left, float bottom, float right, float top,
                      const Rect& texRect, Color4B color);
    Color4B scaledAlpha(const Color4B& color) const;   // the colour's alpha times the opacity
    void addUnderline(FontAtlas& font, float left, float right, float baseline, Color4B color);

    std::string text_;
    std::string fontFile_;
    float fontSize_ = 12;
    Size dimensions_;
    TextHAlignment hAlignment_ = TextHAlignment::LEFT;
    TextVAlignment vAlignment_ = TextVAlignment::TOP;
    BlendFunc blend_ = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    GLProgramState* programState_ = nullptr;   // retained
    bool dirty_ = true;
    unsigned atlasGeneration_ = ~0u;
    int lineCount_ = 0;
    int outlineSize_ = 0;
    Color4B effectColor_{0, 0, 0, 0};
    bool underline_ = false;
    bool shadow_ = false;
    Color4B shadowColor_{0, 0, 0, 255};
    Size shadowOffset_;
    int effect_ = kEffectNone;
    std::vector<V3F_C4B_T2F_Quad> quads_;
    std::vector<Run> runs_;
    std::vector<V3F_C4B_T2F_Quad> underlines_;   // solid quads, label space
    std::vector<V3F_C4B_T2F_Quad> world_;   // scratch for drawing
};

}  // namespace gx
