// Glyphs of a TrueType font at one pixel size, rendered by FreeType into A8 atlas pages on
// demand and kept there. Characters the font lacks are looked up in the fallback fonts (for
// example a CJK font), in order. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/types.h"

namespace gx {

class Texture2D;

struct FontGlyph {
    int page = -1;          // -1: nothing to draw (a space, or a character no font has)
    Rect rect;              // in the page, pixels, y down
    float bearingX = 0;     // from the pen to the bitmap's left edge
    float bearingY = 0;     // from the baseline up to the bitmap's top edge
    float advance = 0;
};

class FontAtlas {
public:
    static constexpr int kPageSize = 512;

    ~FontAtlas();
    bool isValid() const { return !faces_.empty(); }
    int getFontSize() const { return size_; }
    float getLineHeight() const { return lineHeight_; }
    float getAscender() const { return ascender_; }

    // Makes sure every character has its glyph; uploads the pages that changed.
    void prepare(const std::u32string& text);
    const FontGlyph& glyph(char32_t character);   // renders it first if needed
    Texture2D* getPageTexture(int page) const;
    size_t getPageCount() const { return pages_.size(); }
    float kerning(char32_t left, char32_t right) const;

private:
    friend class FontAtlasCache;
    struct Face;
    struct Page;
    FontAtlas() = default;
    bool open(const std::string& fontFile, int size, const std::vector<std::string>& fallbacks);
    bool addFace(const std::string& fontFile);
    FontGlyph render(char32_t character);
    bool place(int width, int height, int& page, int& x, int& y);
    void upload();

    int size_ = 0;
    float lineHeight_ = 0;
    float ascender_ = 0;
    std::vector<std::unique_ptr<Face>> faces_;   // the font, then its fallbacks
    std::vector<std::unique_ptr<Page>> pages_;
    std::unordered_map<char32_t, FontGlyph> glyphs_;
};

// One atlas per (font file, size), shared by every label. Main thread only.
class FontAtlasCache {
public:
    // nullptr (logged) when the font cannot be read.
    static FontAtlas* getFontAtlasTTF(const std::string& fontFile, int size);
    static void purgeCachedData();   // every atlas; labels get new ones on their next update
    static unsigned getGeneration();  // changes with every purge
    // Fonts asked for characters the label's font does not have (a CJK font, for instance).
    static void setFallbackFontFiles(const std::vector<std::string>& files);
    static const std::vector<std::string>& getFallbackFontFiles();
};

// UTF-8 to code points; malformed sequences become U+FFFD.
std::u32string utf8ToUtf32(const std::string& text);
// The one character at text[0, length) (length > 0) and its size in bytes; a malformed one is
// U+FFFD of one byte, as utf8ToUtf32 reads it.
char32_t decodeUtf8(const char* text, size_t length, size_t& bytes);

}  // namespace gx
