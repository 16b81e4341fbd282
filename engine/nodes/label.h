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
    float getLineHeight() const;
    int getStringNumLines();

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
    std::vector<V3F_C4B_T2F_Quad> quads_;
    std::vector<Run> runs_;
    std::vector<V3F_C4B_T2F_Quad> world_;   // scratch for drawing
};

}  // namespace gx
