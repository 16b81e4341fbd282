// The text atlas: pages (one image each) and the named regions cut out of them.
//
//   hero.png                  a page: its image, then its fields
//   size: 256,256
//   format: RGBA8888
//   filter: Linear,Linear
//   repeat: none
//   head                      a region of that page, then its fields
//     rotate: false           true (or 90): stored turned a quarter clockwise in the page
//     xy: 2, 2                top-left corner in the page, pixels
//     size: 64, 48            the packed (trimmed) size, before rotation
//     orig: 64, 64            the size before trimming
//     offset: 0, 8            where the trimmed rectangle sits in the original, from bottom left
//     index: -1               frame number of a sequence; -1 for none
//
// A blank line ends a page; the next line without a colon starts another. The hooks give each page
// its texture: the atlas calls createTexture when it reads a page and disposeTexture when it goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gx {
namespace skel2d {

struct AtlasPage {
    std::string name;          // the image path as written
    int atlasWidth = 0;        // the page size the file gives: the space of the regions' pixels
    int atlasHeight = 0;
    std::string format;
    std::string minFilter, magFilter;
    bool repeatX = false, repeatY = false;
    bool premultipliedAlpha = false;   // "pma: true"

    // Filled by the texture hook's owner once the page's texture exists.
    int ready = 0;                     // 0 until the texture is set
    void* texture = nullptr;
    int width = 0, height = 0;         // the texture's size
    void* rendererObject = nullptr;    // whatever createTexture made for the page
};

struct AtlasRegion {
    std::string name;
    AtlasPage* page = nullptr;
    int x = 0, y = 0;                  // top-left in the page
    int width = 0, height = 0;         // packed size (before rotation)
    int originalWidth = 0, originalHeight = 0;
    int offsetX = 0, offsetY = 0;
    int index = -1;
    bool rotate = false;
    float u = 0, v = 0, u2 = 0, v2 = 0;   // texture coordinates of the packed rectangle in the page
};

struct AtlasHooks {
    std::function<void(AtlasPage& page, const std::string& imagePath)> createTexture;
    std::function<void(AtlasPage& page)> disposeTexture;
};

struct AtlasReadResult {
    bool ok = false;
    std::string error;                  // one line, with the line number
    std::vector<std::string> skipped;   // fields outside what we read, each named once
};

class Atlas {
public:
    // Reads atlas text (size bytes; need not be terminated). `dir` is put in front of each page's
    // image name to form the path given to createTexture. Null when the text is not a valid atlas.
    static std::unique_ptr<Atlas> read(const char* text, size_t size, const std::string& dir, AtlasHooks hooks,
                                       AtlasReadResult& result);
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // The first region of that name (the one with the lowest index for sequences).
    const AtlasRegion* findRegion(const std::string& name) const;
    const std::vector<std::unique_ptr<AtlasPage>>& pages() const { return pages_; }
    const std::vector<std::unique_ptr<AtlasRegion>>& regions() const { return regions_; }

    // Bounds of what one atlas may hold.
    static constexpr int kMaxPages = 256;
    static constexpr int kMaxRegions = 65536;
    static constexpr int kMaxPageSize = 16384;

private:
    Atlas() = default;
    std::vector<std::unique_ptr<AtlasPage>> pages_;
    std::vector<std::unique_ptr<AtlasRegion>> regions_;
    AtlasHooks hooks_;
};

}  // namespace skel2d
}  // namespace gx
