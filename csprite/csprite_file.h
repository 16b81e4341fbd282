// The ".csprite" sprite-sheet file: its byte layout, a bounds-checked reader into plain records,
// and the writer the sheet tool uses. No engine objects here: ResCsprite turns the records into
// textures and animations, and gamecore-tool writes and lists them.
//
// Layout (little-endian; offsets from the start of the file; names NUL-terminated in 64 bytes):
//   header        142 bytes: magic "TNES" (plain) or "VROM" (scrambled) at 0, flags at 72, sprite /
//                 alias / image counts at 73 / 75 / 79, table offsets at 81 (sprites), 89 (frame
//                 base), 97 (aliases), 113 (images), 121 (image data base), segment count at 129,
//                 first segment at 133, segment switch at 137
//   image entry   19 bytes: has-alpha at +2, data offset +3, size +7, alpha offset +11, size +15
//                 (offsets from the image data base)
//   sprite        164 bytes: name, has-mirror +64, mirror name +65, loop type +130, base time ms
//                 +131, sort point x/y +151/+153 (int16), frame count +155 (uint8), frame table
//                 offset from the frame base +156
//   frame         47 bytes: u +0, v +4, offset x +16, offset y +20 (floats), rotated +24, width
//                 +33, height +35 (int16), time ms +41, texture index +45 (uint16)
//   alias         128 bytes: alias name, target name
//   segment       animation name, rect count n +64, type +68, centre +72, n x {x, y, w, h} uint32
//                 from +73; the next record follows
// Bytes not listed are not read; the writer leaves them zero.
//
// Scrambled files: the 16 bytes from offset 142 on are XOR-ed with the 16-character sheet key.
// The key is a setting shared by the game and the tool: the build option GAMECORE_SHEET_KEY gives
// its default, setCspriteKey() replaces it (main thread, before sheets load).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gx {

namespace csprite {
constexpr size_t kHeaderSize = 142;
constexpr size_t kImageEntrySize = 19;
constexpr size_t kSpriteRecordSize = 164;
constexpr size_t kFrameRecordSize = 47;
constexpr size_t kAliasRecordSize = 128;
constexpr size_t kSegmentHeadSize = 73;
constexpr size_t kSegmentRectSize = 16;
constexpr size_t kNameSize = 64;
constexpr size_t kKeyLength = 16;
// Limits of what a sheet may ask for (frame tables may be shared, so the file size alone does not
// bound the frames).
constexpr size_t kMaxFrames = 65536;
constexpr size_t kMaxImages = 256;
constexpr uint32_t kMagicPlain = 0x53454e54;       // "TNES"
constexpr uint32_t kMagicScrambled = 0x4d4f5256;   // "VROM"

enum Flags : uint8_t {
    kHasSegments = 1,      // segment records present
    kPremultiplied = 2,    // images use premultiplied alpha
    kCombineAlpha = 4,     // ETC images without an alpha image carry it in their lower half
};
}  // namespace csprite

struct CspriteImage {
    // Absolute byte ranges in the file.
    size_t dataOffset = 0, dataSize = 0;
    bool hasAlpha = false;
    size_t alphaOffset = 0, alphaSize = 0;
};

struct CspriteFrame {
    float u = 0, v = 0;           // left and top edge as fractions of the texture size
    float offsetX = 0, offsetY = 0;
    bool rotated = false;
    int16_t width = 0, height = 0;
    uint32_t timeMs = 0;
    uint16_t textureIndex = 0;
};

struct CspriteSprite {
    std::string name;
    bool hasMirror = false;
    std::string mirrorName;
    uint8_t loopType = 0;
    uint32_t baseTimeMs = 0;
    int16_t sortX = 0, sortY = 0;
    std::vector<CspriteFrame> frames;
};

struct CspriteAlias {
    std::string name, target;
};

struct CspriteSegmentRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct CspriteSegment {
    std::string animation;
    uint32_t type = 0;
    bool centre = false;
    std::vector<CspriteSegmentRect> rects;
};

struct CspriteSheet {
    bool scrambled = false;   // the file's magic; the reader's input is descrambled already
    uint8_t flags = 0;
    std::vector<CspriteImage> images;
    std::vector<CspriteSprite> sprites;
    std::vector<CspriteAlias> aliases;
    std::vector<CspriteSegment> segments;   // read only when flags, count and switch say so
};

// The sheet key (16 printable ASCII characters). A key of another length is refused.
bool setCspriteKey(const std::string& key);
const std::string& getCspriteKey();

// The file's first four bytes as a little-endian number (0 when shorter).
uint32_t cspriteMagic(const unsigned char* bytes, size_t size);
// Undoes (or applies: it is its own inverse) the scramble of the bytes after the header.
void scrambleCsprite(unsigned char* bytes, size_t size, const std::string& key);

// Reads a plain (or already descrambled) file into `out`. False with `error` set to a short
// description (what is wrong, and where) when anything points outside the file or does not fit
// together; nothing outside [bytes, bytes + size) is ever read.
bool parseCsprite(const unsigned char* bytes, size_t size, CspriteSheet& out, std::string& error);

// The sheet tool's side: a whole file from records and image bytes. `images[i]` / `alphas[i]` are
// the files of image i (an empty alpha means none); the image ranges in `sheet.images` are
// ignored and laid out anew. Scrambled with the current key when `scrambled` is set.
std::vector<unsigned char> writeCsprite(const CspriteSheet& sheet, const std::vector<std::vector<unsigned char>>& images,
                                        const std::vector<std::vector<unsigned char>>& alphas);

}  // namespace gx
