/*
 * Parses a text atlas into pages and regions, works out each region's texture coordinates, and
 * passes the pages to the texture hooks. Atlas::read() points a Reader at the new atlas's own
 * lists, and run() feeds it line by line: a line without a colon names a page or region, one with
 * a colon sets a field, and a blank line ends the page. A region is checked only when the next
 * name, a blank line or the end of the text closes it, because its fields may come in any order.
 * The hooks are stored after parsing succeeds, so a failed read creates no textures.
 */
#include "skeleton2d/atlas.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gx {
namespace skel2d {
namespace {

// Wider than a page on purpose of range: a rectangle slightly off its page still parses, and
// finishRegion() can then report it with the page's size.
constexpr int kMaxCoordinate = Atlas::kMaxPageSize * 4;

// Dropping '\r' makes files with Windows line ends read the same. Text of nothing but blanks gives
// an empty string.
std::string trim(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    return std::string(begin, end);
}

// "a, b[, c, d]": exactly `count` integers within the coordinate bounds.
bool parseInts(const std::string& value, int* out, int count) {
    const char* p = value.c_str();
    for (int i = 0; i < count; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old error would otherwise look
        // like a bad number.
        errno = 0;
        long n = std::strtol(p, &end, 10);
        if (end == p || errno != 0 || n < -kMaxCoordinate || n > kMaxCoordinate) return false;
        // Numbers read before a failure stay in out; callers pass a scratch array and copy from it
        // only on success.
        out[i] = static_cast<int>(n);
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        if (i + 1 < count) {
            if (*p != ',') return false;
            ++p;
        }
    }
    // Anything left over is an error, so "1, 2, 3" fails when two numbers are wanted.
    return *p == 0;
}

bool parseBool(const std::string& value, bool& out) {
    if (value == "true") return out = true, true;
    if (value == "false") return out = false, true;
    return false;
}

// The parser's position is held in two pointers. With page null, the next name opens a page; with
// page set, it opens a region. Fields go to the open region if there is one, otherwise to the
// page. Pages and regions are allocated one by one, so these pointers and each region's page
// pointer stay valid while the lists grow.
struct Reader {
    AtlasReadResult& result;
    std::vector<std::unique_ptr<AtlasPage>>& pages;
    std::vector<std::unique_ptr<AtlasRegion>>& regions;
    int line = 0;
    int regionLine = 0;   // where the region being read began
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;

    // Returns false so that a caller can report and leave in one statement. The message carries
    // the current line number.
    bool fail(const std::string& what) {
        result.error = "line " + std::to_string(line) + ": " + what;
        return false;
    }
    void skip(const std::string& what) {
        // Unknown fields do not stop the read. Each is listed once, even if a thousand regions
        // have it.
        if (std::find(result.skipped.begin(), result.skipped.end(), what) == result.skipped.end())
            result.skipped.push_back(what);
    }

    bool pageField(const std::string& key, const std::string& value) {
        int v[2];
        if (key == "size") {
            // Zero is refused, so the later atlasWidth <= 0 tests can mean that no size was given.
            if (!parseInts(value, v, 2) || v[0] <= 0 || v[1] <= 0 || v[0] > Atlas::kMaxPageSize ||
                v[1] > Atlas::kMaxPageSize)
                return fail("page '" + page->name + "': bad size '" + value + "'");
            page->atlasWidth = v[0], page->atlasHeight = v[1];
        } else if (key == "format") {
            page->format = value;
        } else if (key == "filter") {
            size_t comma = value.find(',');
            // "Linear, Nearest" sets the two filters separately; a single name serves for both.
            page->minFilter = trim(value.c_str(), value.c_str() + (comma == std::string::npos ? value.size() : comma));
            page->magFilter = comma == std::string::npos ? page->minFilter
                                                         : trim(value.c_str() + comma + 1, value.c_str() + value.size());
        } else if (key == "repeat") {
            // Any value other than x, y or xy turns repeating off in both directions.
            page->repeatX = value == "x" || value == "xy";
            page->repeatY = value == "y" || value == "xy";
        } else if (key == "pma") {
            if (!parseBool(value, page->premultipliedAlpha)) return fail("page '" + page->name + "': bad pma");
        } else {
            skip("page field '" + key + "'");
        }
        return true;
    }

    bool regionField(const std::string& key, const std::string& value) {
        int v[4];
        AtlasRegion& r = *region;
        auto bad = [&] { return fail("region '" + r.name + "': bad " + key + " '" + value + "'"); };
        if (key == "rotate") {
            // Accepts 90, 0, true and false. Other angles, such as 180, fall through to
            // parseBool() and are reported as bad.
            if (value == "90") r.rotate = true;
            else if (value == "0") r.rotate = false;
            else if (!parseBool(value, r.rotate)) return bad();
        } else if (key == "xy") {
            if (!parseInts(value, v, 2)) return bad();
            r.x = v[0], r.y = v[1];
        } else if (key == "size") {
            if (!parseInts(value, v, 2) || v[0] < 0 || v[1] < 0) return bad();
            r.width = v[0], r.height = v[1];
        } else if (key == "bounds") {
            // Does the work of xy and size in one line: "2, 4, 30, 20" is position 2, 4 and size
            // 30 by 20. If both forms appear, the later line wins.
            if (!parseInts(value, v, 4) || v[2] < 0 || v[3] < 0) return bad();
            r.x = v[0], r.y = v[1], r.width = v[2], r.height = v[3];
        } else if (key == "orig") {
            if (!parseInts(value, v, 2) || v[0] < 0 || v[1] < 0) return bad();
            r.originalWidth = v[0], r.originalHeight = v[1];
        } else if (key == "offset") {
            if (!parseInts(value, v, 2)) return bad();
            r.offsetX = v[0], r.offsetY = v[1];
        } else if (key == "offsets") {
            // The one-line form of offset and orig. Offsets may be negative, the original size may
            // not.
            if (!parseInts(value, v, 4) || v[2] < 0 || v[3] < 0) return bad();
            r.offsetX = v[0], r.offsetY = v[1], r.originalWidth = v[2], r.originalHeight = v[3];
        } else if (key == "index") {
            // -1 is allowed and, like any negative index, findRegion() ranks it behind numbered
            // regions.
            if (!parseInts(value, v, 1) || v[0] < -1) return bad();
            r.index = v[0];
        } else {
            skip("region field '" + key + "'");
        }
        return true;
    }

    // The packed rectangle must lie inside its page; then its texture coordinates follow.
    bool finishRegion() {
        if (!region) return true;
        AtlasRegion& r = *region;
        AtlasPage& p = *r.page;
        // The page's size must be known by the time its first region closes, as the bounds check
        // and the divisions below depend on it.
        if (p.atlasWidth <= 0) return fail("page '" + p.name + "' has no size");
        // Without an original size the region counts as untrimmed.
        if (r.originalWidth == 0 && r.originalHeight == 0) r.originalWidth = r.width, r.originalHeight = r.height;
        // Width and height are those of the upright image. A 30 by 20 region stored rotated covers
        // 20 by 30 on the page.
        const int packedW = r.rotate ? r.height : r.width;
        const int packedH = r.rotate ? r.width : r.height;
        // The line number is set back to the region's name line, since the reader has already
        // moved on to the line that closed it.
        if (r.x < 0 || r.y < 0 || r.x + packedW > p.atlasWidth || r.y + packedH > p.atlasHeight)
            return line = regionLine, fail("region '" + r.name + "' (" + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                        std::to_string(packedW) + "x" + std::to_string(packedH) + ") lies outside page '" + p.name +
                        "' (" + std::to_string(p.atlasWidth) + "x" + std::to_string(p.atlasHeight) + ")");
        // On a page 256 wide, x = 64 with a packed width of 32 gives u = 0.25 and u2 = 0.375. The
        // check above keeps these within 0 to 1.
        r.u = static_cast<float>(r.x) / p.atlasWidth;
        r.v = static_cast<float>(r.y) / p.atlasHeight;
        r.u2 = static_cast<float>(r.x + packedW) / p.atlasWidth;
        r.v2 = static_cast<float>(r.y + packedH) / p.atlasHeight;
        // Marks the region as closed, so calling this again does nothing.
        region = nullptr;
        return true;
    }

    bool nameLine(const std::string& name) {
        // The previous region must be closed first, while region still points to it.
        if (!finishRegion()) return false;
        if (!page) {
            if (pages.size() >= static_cast<size_t>(Atlas::kMaxPages)) return fail("more than 256 pages");
            pages.push_back(std::make_unique<AtlasPage>());
            page = pages.back().get();
            page->name = name;
            return true;
        }
        if (regions.size() >= static_cast<size_t>(Atlas::kMaxRegions)) return fail("more than 65536 regions");
        regions.push_back(std::make_unique<AtlasRegion>());
        region = regions.back().get();
        regionLine = line;
        region->name = name;
        region->page = page;
        return true;
    }

    bool fieldLine(const std::string& text, size_t colon) {
        // Splits at the first colon, so a value may contain more of them.
        std::string key = trim(text.c_str(), text.c_str() + colon);
        std::string value = trim(text.c_str() + colon + 1, text.c_str() + text.size());
        if (region) return regionField(key, value);
        if (page) return pageField(key, value);
        return fail("field '" + key + "' before any page");
    }

    bool run(const char* text, size_t size) {
        const char* end = text + size;
        const char* p = text;
        while (p < end) {
            // The search is bounded by size, so the text needs no terminating zero.
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!eol) eol = end;
            ++line;
            std::string content = trim(p, eol);
            p = eol < end ? eol + 1 : end;
            // parseInts() stops at a zero byte and would take what precedes it for the whole
            // value.
            if (content.find('\0') != std::string::npos) return fail("zero byte in the text");
            if (content.empty()) {
                // Several blank lines in a row are harmless, as there is no region left to close.
                if (!finishRegion()) return false;
                page = nullptr;
                continue;
            }
            size_t colon = content.find(':');
            if (!(colon == std::string::npos ? nameLine(content) : fieldLine(content, colon))) return false;
        }
        // The last region may have no line after it to close it.
        if (!finishRegion()) return false;
        // Catches pages without regions, which finishRegion() never looks at.
        for (const auto& each : pages) {
            if (each->atlasWidth <= 0) return fail("page '" + each->name + "' has no size");
        }
        if (pages.empty()) return fail("no page");
        return true;
    }
};

}  // namespace

std::unique_ptr<Atlas> Atlas::read(const char* text, size_t size, const std::string& dir, AtlasHooks hooks,
                                   AtlasReadResult& result) {
    result = AtlasReadResult();
    std::unique_ptr<Atlas> atlas(new Atlas());
    Reader reader{result, atlas->pages_, atlas->regions_};
    if (!text || !reader.run(text, size)) {
        if (!text) result.error = "no text";
        return nullptr;
    }
    atlas->hooks_ = std::move(hooks);
    if (atlas->hooks_.createTexture) {
        // The path is plain concatenation, so dir must bring its own separator: "ui/" and "a.png"
        // give "ui/a.png".
        for (auto& page : atlas->pages_) atlas->hooks_.createTexture(*page, dir + page->name);
    }
    result.ok = true;
    return atlas;
}

Atlas::~Atlas() {
    // Runs before the members are destroyed, so the hook still gets complete pages.
    if (!hooks_.disposeTexture) return;
    for (auto& page : pages_) hooks_.disposeTexture(*page);
}

const AtlasRegion* Atlas::findRegion(const std::string& name) const {
    const AtlasRegion* found = nullptr;
    for (const auto& region : regions_) {
        if (region->name != name) continue;
        // Among regions of the same name the lowest index wins and a numbered one beats an
        // unnumbered one: indexes -1, 2, 0 yield the region with 0. On a tie the first in the file
        // stays.
        if (!found || (region->index >= 0 && (found->index < 0 || region->index < found->index))) found = region.get();
    }
    return found;
}

}  // namespace skel2d
}  // namespace gx
