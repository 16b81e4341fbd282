/*
 * Turns characters into rectangles in A8 texture pages and shares the atlases that hold them. A
 * cache lookup returns an existing atlas or opens the font and its fallbacks with FreeType. From
 * then on glyph() renders a character into page memory on its first request, and prepare() also
 * sends changed pages to their textures. Results stay for the atlas's lifetime, blank ones
 * included. The faces depend on one shared library handle, so they must be closed before it. Atlas
 * pointers end with a purge or a change of fallbacks, and the generation counter tells holders of
 * glyph data about both.
 */
#include "engine/nodes/font_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

FT_Library g_library = nullptr;
// Goes up whenever the atlases are dropped. A label compares it with the number it stored to learn
// that its page numbers and texture rectangles no longer hold.
unsigned g_generation = 0;
std::vector<std::string> g_fallbacks;

std::map<std::pair<std::string, int>, std::unique_ptr<FontAtlas>>& atlases() {
    static std::map<std::pair<std::string, int>, std::unique_ptr<FontAtlas>> cache;
    return cache;
}

FT_Library library() {
    if (!g_library && FT_Init_FreeType(&g_library) != 0) {
        GXLOGE("Label: FreeType cannot start");
        g_library = nullptr;
    }
    return g_library;
}

constexpr char32_t kReplacement = 0xfffd;

}  // namespace

char32_t decodeUtf8(const char* text, size_t length, size_t& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = p[0];
    const size_t size = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // Set before the checks, so every early return consumes one byte and the caller resumes at the
    // next one.
    bytes = 1;
    if (size == 0 || length < size) return kReplacement;
    // The mask keeps the lead byte's payload: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    // For E4 BD A0 the code goes from 4 to 0x13d to 0x4f60.
    char32_t code = size == 1 ? lead : lead & (0x7f >> size);
    for (size_t i = 1; i < size; ++i) {
        if ((p[i] & 0xc0) != 0x80) return kReplacement;
        code = code << 6 | (p[i] & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    static const char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[size] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return kReplacement;
    bytes = size;
    return code;
}

std::u32string utf8ToUtf32(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t bytes = 1;
        out.push_back(decodeUtf8(text.data() + i, text.size() - i, bytes));
        i += bytes;
    }
    return out;
}

struct FontAtlas::Face {
    FT_Face face = nullptr;
    Data bytes;   // FreeType reads the font from this memory for the face's lifetime
    // The destructor body runs before the members are destroyed, so the face is closed while its
    // bytes still exist.
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

struct FontAtlas::Page {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kPageSize) * kPageSize, 0);
    Texture2D* texture = nullptr;
    // The top of the current shelf, its tallest glyph so far and the next free column. Starting at
    // 1 leaves the spacing pixel along the page's top and left edges.
    int shelfY = 1, shelfHeight = 0, cursorX = 1;
    bool dirty = false;
    ~Page() {
        if (texture) texture->release();
    }
};

FontAtlas::~FontAtlas() = default;

bool FontAtlas::addFace(const std::string& fontFile) {
    auto face = std::make_unique<Face>();
    if (!library() || !FileUtils::getInstance()->getDataFromFile(fontFile, face->bytes) || face->bytes.empty()) {
        GXLOGE("Label: cannot read the font '%s'", fontFile.c_str());
        return false;
    }
    // FreeType keeps a pointer into bytes. Moving the unique_ptr into faces_ below leaves the Face
    // where it is, so that pointer stays good.
    if (FT_New_Memory_Face(library(), face->bytes.data(), static_cast<FT_Long>(face->bytes.size()), 0, &face->face) != 0 ||
        FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(size_)) != 0) {
        GXLOGE("Label: '%s' is not a usable font", fontFile.c_str());
        face->face = nullptr;
        return false;
    }
    faces_.push_back(std::move(face));
    return true;
}

bool FontAtlas::open(const std::string& fontFile, int size, const std::vector<std::string>& fallbacks) {
    size_ = size;
    if (!addFace(fontFile)) return false;
    // Line metrics come from the first font alone, whatever fallbacks a text uses. They are 26.6
    // fixed point: 1216 >> 6 gives 19 pixels. A fallback that cannot be loaded is skipped, while a
    // failing main font fails the atlas.
    const FT_Size_Metrics& metrics = faces_.front()->face->size->metrics;
    lineHeight_ = static_cast<float>(metrics.height >> 6);
    ascender_ = static_cast<float>(metrics.ascender >> 6);
    for (const std::string& fallback : fallbacks) {
        if (fallback != fontFile) addFace(fallback);
    }
    return true;
}

const FontGlyph& FontAtlas::glyph(char32_t character) {
    auto found = glyphs_.find(character);
    if (found != glyphs_.end()) return found->second;
    // References into an unordered_map survive later insertions, so a caller may keep one glyph
    // while asking for another. The new pixels are only in page memory until the next prepare().
    return glyphs_.emplace(character, render(character)).first->second;
}

void FontAtlas::prepare(const std::u32string& text) {
    for (char32_t character : text) glyph(character);
    upload();
}

FontGlyph FontAtlas::render(char32_t character) {
    FontGlyph result;
    FT_Face face = nullptr;
    FT_UInt index = 0;
    for (const auto& candidate : faces_) {
        // Index 0 is FreeType's answer for a missing character, so the first face with another
        // index wins.
        index = FT_Get_Char_Index(candidate->face, character);
        if (index != 0) {
            face = candidate->face;
            break;
        }
    }
    if (!face) {   // no font has it: the first font's missing-glyph box
        face = faces_.front()->face;
        index = 0;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return result;
    const FT_GlyphSlot slot = face->glyph;
    // Filled in before the checks for an empty bitmap, so a space still moves the pen although its
    // page stays -1.
    result.advance = static_cast<float>(slot->advance.x >> 6);
    result.bearingX = static_cast<float>(slot->bitmap_left);
    result.bearingY = static_cast<float>(slot->bitmap_top);
    const int width = static_cast<int>(slot->bitmap.width);
    const int height = static_cast<int>(slot->bitmap.rows);
    if (width == 0 || height == 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return result;
    int page = 0, x = 0, y = 0;
    if (!place(width, height, page, x, y)) return result;
    Page& target = *pages_[static_cast<size_t>(page)];
    // Rows are copied one by one because the bitmap's pitch may be larger than its width.
    for (int row = 0; row < height; ++row) {
        std::memcpy(&target.pixels[static_cast<size_t>(y + row) * kPageSize + x],
                    slot->bitmap.buffer + row * slot->bitmap.pitch, static_cast<size_t>(width));
    }
    target.dirty = true;
    result.page = page;
    result.rect = Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height));
    return result;
}

// Shelf packing with a pixel of space around every glyph, so that linear filtering never
// samples a neighbour.
bool FontAtlas::place(int width, int height, int& page, int& x, int& y) {
    if (width + 2 > kPageSize || height + 2 > kPageSize) return false;
    if (pages_.empty()) pages_.push_back(std::make_unique<Page>());
    Page* current = pages_.back().get();
    // With the cursor at 480, a glyph 40 wide needs 521 columns and opens a new shelf. If the old
    // shelf began at 1 and was 20 high, the new one begins at 22.
    if (current->cursorX + width + 1 > kPageSize) {
        current->shelfY += current->shelfHeight + 1;
        current->cursorX = 1;
        current->shelfHeight = 0;
    }
    // Only the last page is ever packed; room left on earlier pages is not used again.
    if (current->shelfY + height + 1 > kPageSize) {
        pages_.push_back(std::make_unique<Page>());
        current = pages_.back().get();
    }
    page = static_cast<int>(pages_.size() - 1);
    x = current->cursorX;
    y = current->shelfY;
    current->cursorX += width + 1;
    current->shelfHeight = std::max(current->shelfHeight, height);
    return true;
}

void FontAtlas::upload() {
    for (const auto& page : pages_) {
        // A page changed by glyph() alone stays dirty until some text calls prepare(), so
        // measuring costs no upload.
        if (!page->dirty && page->texture) continue;
        if (!page->texture) {
            page->texture = new Texture2D();
            page->texture->initWithData(page->pixels.data(), page->pixels.size(), Texture2D::PixelFormat::A8,
                                        kPageSize, kPageSize);
        } else {
            page->texture->updateWithData(page->pixels.data(), 0, 0, kPageSize, kPageSize);
        }
        page->dirty = false;
    }
}

Texture2D* FontAtlas::getPageTexture(int page) const {
    return page >= 0 && static_cast<size_t>(page) < pages_.size() ? pages_[static_cast<size_t>(page)]->texture : nullptr;
}

float FontAtlas::kerning(char32_t left, char32_t right) const {
    FT_Face face = faces_.front()->face;
    if (!FT_HAS_KERNING(face)) return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT,
                       &delta) != 0) {
        return 0;
    }
    return static_cast<float>(delta.x >> 6);
}

FontAtlas* FontAtlasCache::getFontAtlasTTF(const std::string& fontFile, int size) {
    if (size <= 0) return nullptr;
    auto key = std::make_pair(fontFile, size);
    auto& cache = atlases();
    auto found = cache.find(key);
    if (found != cache.end()) return found->second.get();
    std::unique_ptr<FontAtlas> atlas(new FontAtlas());
    // A failed open is not cached, so the next request for this font and size tries again.
    if (!atlas->open(fontFile, size, g_fallbacks)) return nullptr;
    return cache.emplace(key, std::move(atlas)).first->second.get();
}

unsigned FontAtlasCache::getGeneration() { return g_generation; }

void FontAtlasCache::purgeCachedData() {
    ++g_generation;
    // The faces must close first: FT_Done_FreeType destroys those still open, and ~Face would then
    // use a dead handle. library() starts FreeType again on the next need.
    atlases().clear();
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

void FontAtlasCache::setFallbackFontFiles(const std::vector<std::string>& files) {
    g_fallbacks = files;
    ++g_generation;
    atlases().clear();   // atlases are built with their fallbacks
}

const std::vector<std::string>& FontAtlasCache::getFallbackFontFiles() { return g_fallbacks; }

}  // namespace gx
