/*
 * Turns the bytes of a sprite sheet into plain records, and such records back into bytes. Parsing
 * takes the header, then images, sprites with their frames, aliases and segments, all through one
 * reader that keeps the first error, so the calls after a failure add nothing. Writing works out
 * where each table begins, fills a zeroed buffer at those offsets and appends the image bytes
 * behind it. The sheet key is shared state: writing a scrambled sheet uses the current one, while
 * parsing expects bytes that the caller has already descrambled.
 */
#include "csprite/csprite_file.h"

#include <cstring>

#ifndef GAMECORE_SHEET_KEY
#error "GAMECORE_SHEET_KEY is set by csprite/CMakeLists.txt"
#endif

namespace gx {
namespace {

static_assert(sizeof(GAMECORE_SHEET_KEY) - 1 == csprite::kKeyLength, "the sheet key has 16 characters");

// Holds the one key behind both setter and getter; as a function-local static it is built on first
// use.
std::string& currentKey() {
    static std::string key = GAMECORE_SHEET_KEY;
    return key;
}

// Reads little-endian values at absolute offsets; every read is checked against the size, and
// the first failure names the field.
class Reader {
public:
    Reader(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // Subtracting instead of adding keeps a huge offset from wrapping round. With 200 bytes,
    // offset 190 and length 19, the second test compares 19 with 10 and refuses.
    bool fits(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    // A failed read gives zero and records the error, so callers can read several fields in a row
    // and test ok() afterwards.
    template <class T>
    T get(uint64_t offset, const char* field) {
        T value{};
        if (!fits(offset, sizeof(T))) {
            fail(field, offset);
            return value;
        }
        // Records are packed, with wide fields at odd offsets such as 73 or 133, so the value is
        // copied out rather than read through a cast pointer.
        std::memcpy(&value, bytes_ + offset, sizeof(T));
        return value;
    }
    std::string name(uint64_t offset, const char* field) {
        if (!fits(offset, csprite::kNameSize)) {
            fail(field, offset);
            return std::string();
        }
        const char* text = reinterpret_cast<const char*>(bytes_ + offset);
        return std::string(text, strnlen(text, csprite::kNameSize));
    }
    bool require(uint64_t offset, uint64_t length, const char* field) {
        if (fits(offset, length)) return true;
        fail(field, offset);
        return false;
    }
    void fail(const std::string& what, uint64_t offset) {
        if (error_.empty()) error_ = what + " at offset " + std::to_string(offset) + " is outside the file";
    }
    void failText(const std::string& text) {
        if (error_.empty()) error_ = text;
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    const unsigned char* bytes_;
    size_t size_;
    std::string error_;
};

void readImages(Reader& in, uint64_t table, uint64_t dataBase, uint16_t count, CspriteSheet& out) {
    if (count > csprite::kMaxImages) {
        in.failText("the sheet has " + std::to_string(count) + " images, more than " +
                    std::to_string(csprite::kMaxImages));
        return;
    }
    if (!in.require(table, uint64_t(count) * csprite::kImageEntrySize, "image table")) return;
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        uint64_t at = table + uint64_t(i) * csprite::kImageEntrySize;
        CspriteImage image;
        image.hasAlpha = in.get<uint8_t>(at + 2, "image flag") != 0;
        uint64_t offset = dataBase + in.get<uint32_t>(at + 3, "image offset");
        uint64_t size = in.get<uint32_t>(at + 7, "image size");
        if (!in.require(offset, size, ("image " + std::to_string(i) + " data").c_str())) return;
        image.dataOffset = size_t(offset), image.dataSize = size_t(size);
        if (image.hasAlpha) {
            uint64_t alphaOffset = dataBase + in.get<uint32_t>(at + 11, "alpha offset");
            uint64_t alphaSize = in.get<uint32_t>(at + 15, "alpha size");
            if (!in.require(alphaOffset, alphaSize, ("image " + std::to_string(i) + " alpha data").c_str())) return;
            image.alphaOffset = size_t(alphaOffset), image.alphaSize = size_t(alphaSize);
        }
        out.images.push_back(image);
    }
}

CspriteFrame readFrame(Reader& in, uint64_t at) {
    CspriteFrame frame;
    frame.u = in.get<float>(at + 0, "frame u");
    frame.v = in.get<float>(at + 4, "frame v");
    frame.offsetX = in.get<float>(at + 16, "frame offset x");
    frame.offsetY = in.get<float>(at + 20, "frame offset y");
    frame.rotated = in.get<uint8_t>(at + 24, "frame rotated") != 0;
    frame.width = in.get<int16_t>(at + 33, "frame width");
    frame.height = in.get<int16_t>(at + 35, "frame height");
    frame.timeMs = in.get<uint32_t>(at + 41, "frame time");
    frame.textureIndex = in.get<uint16_t>(at + 45, "frame texture");
    return frame;
}

// Frames must name an existing image and have a size that is not negative.
void checkFrame(Reader& in, const CspriteSprite& sprite, const CspriteFrame& frame, size_t imageCount) {
    // An index equal to the count is already out of range: with 2 images only 0 and 1 pass. The
    // count is that of the images parsed so far, so readImages has to run before readSprites.
    if (frame.textureIndex >= imageCount) {
        in.failText("sprite " + sprite.name + ": frame texture " + std::to_string(frame.textureIndex) + " of " +
                    std::to_string(imageCount) + " images");
    } else if (frame.width < 0 || frame.height < 0) {
        in.failText("sprite " + sprite.name + ": frame size " + std::to_string(frame.width) + "x" +
                    std::to_string(frame.height));
    }
}

void readSprites(Reader& in, uint64_t table, uint64_t frameBase, uint16_t count, CspriteSheet& out) {
    if (!in.require(table, uint64_t(count) * csprite::kSpriteRecordSize, "sprite table")) return;
    size_t totalFrames = 0;
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        uint64_t at = table + uint64_t(i) * csprite::kSpriteRecordSize;
        CspriteSprite sprite;
        sprite.name = in.name(at, "sprite name");
        sprite.hasMirror = in.get<uint8_t>(at + 64, "sprite mirror flag") != 0;
        sprite.mirrorName = in.name(at + 65, "sprite mirror name");
        sprite.loopType = in.get<uint8_t>(at + 130, "sprite loop type");
        sprite.baseTimeMs = in.get<uint32_t>(at + 131, "sprite base time");
        sprite.sortX = in.get<int16_t>(at + 151, "sprite sort x");
        sprite.sortY = in.get<int16_t>(at + 153, "sprite sort y");
        uint8_t frames = in.get<uint8_t>(at + 155, "sprite frame count");
        uint64_t frameTable = frameBase + in.get<uint32_t>(at + 156, "sprite frame offset");
        if (!in.require(frameTable, uint64_t(frames) * csprite::kFrameRecordSize,
                        ("frames of sprite " + sprite.name).c_str())) {
            return;
        }
        // The total is tested before the frames are read. Without it, 65535 sprites of 255 frames,
        // all pointing at one small table, would pass each range check and yield over 16 million
        // records.
        totalFrames += frames;
        if (totalFrames > csprite::kMaxFrames) {
            in.failText("the sheet has more than " + std::to_string(csprite::kMaxFrames) + " frames");
            return;
        }
        for (uint8_t f = 0; f < frames && in.ok(); ++f) {
            sprite.frames.push_back(readFrame(in, frameTable + uint64_t(f) * csprite::kFrameRecordSize));
            checkFrame(in, sprite, sprite.frames.back(), out.images.size());
        }
        out.sprites.push_back(std::move(sprite));
    }
}

void readAliases(Reader& in, uint64_t table, uint16_t count, CspriteSheet& out) {
    if (!in.require(table, uint64_t(count) * csprite::kAliasRecordSize, "alias table")) return;
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        uint64_t at = table + uint64_t(i) * csprite::kAliasRecordSize;
        out.aliases.push_back({in.name(at, "alias name"), in.name(at + 64, "alias target")});
    }
}

// Segment records vary in length, so `at` walks from one to the next and each head and rectangle
// list is checked as it is met. A record at 1000 with 2 rectangles has them at 1073 and 1089, and
// the next record starts at 1105.
void readSegments(Reader& in, uint64_t at, uint32_t count, CspriteSheet& out) {
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        if (!in.require(at, csprite::kSegmentHeadSize, "segment record")) return;
        CspriteSegment segment;
        segment.animation = in.name(at, "segment name");
        uint32_t rects = in.get<uint32_t>(at + 64, "segment rect count");
        segment.type = in.get<uint32_t>(at + 68, "segment type");
        // Only the value 1 sets `centre`, whereas the other flag bytes of images, sprites and
        // frames count when nonzero.
        segment.centre = in.get<uint8_t>(at + 72, "segment centre") == 1;
        at += csprite::kSegmentHeadSize;
        // Must come before the loop: the rectangle count is a 32-bit number from the file, and
        // this check bounds how many the loop can push.
        if (!in.require(at, uint64_t(rects) * csprite::kSegmentRectSize, "segment rectangles")) return;
        for (uint32_t r = 0; r < rects; ++r, at += csprite::kSegmentRectSize) {
            segment.rects.push_back({in.get<uint32_t>(at, "rect"), in.get<uint32_t>(at + 4, "rect"),
                                     in.get<uint32_t>(at + 8, "rect"), in.get<uint32_t>(at + 12, "rect")});
        }
        out.segments.push_back(std::move(segment));
    }
}

// ---- writing ----

class Writer {
public:
    // The size must cover each offset later passed to put or name, since only append grows the
    // buffer.
    explicit Writer(size_t size) : bytes_(size, 0) {}
    // Writes sizeof(T) bytes, so the type decides the width in the file. Calls without an explicit
    // type take it from the record's field, and changing that field's type would change the
    // layout.
    template <class T>
    void put(size_t offset, T value) {
        std::memcpy(&bytes_[offset], &value, sizeof(T));
    }
    // Copies at most 63 characters, cutting longer names, so the last byte of the field stays zero
    // and ends the name.
    void name(size_t offset, const std::string& text) {
        std::memcpy(&bytes_[offset], text.data(), std::min(text.size(), csprite::kNameSize - 1));
    }
    void append(const std::vector<unsigned char>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    std::vector<unsigned char>& bytes() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Mirrors readFrame offset for offset; the two must change together.
void writeFrame(Writer& out, size_t at, const CspriteFrame& frame) {
    out.put(at + 0, frame.u);
    out.put(at + 4, frame.v);
    out.put(at + 16, frame.offsetX);
    out.put(at + 20, frame.offsetY);
    out.put<uint8_t>(at + 24, frame.rotated ? 1 : 0);
    out.put(at + 33, frame.width);
    out.put(at + 35, frame.height);
    out.put(at + 41, frame.timeMs);
    out.put(at + 45, frame.textureIndex);
}

size_t segmentBytes(const std::vector<CspriteSegment>& segments) {
    size_t total = 0;
    for (const CspriteSegment& s : segments) total += csprite::kSegmentHeadSize + s.rects.size() * csprite::kSegmentRectSize;
    return total;
}

}  // namespace

bool setCspriteKey(const std::string& key) {
    if (key.size() != csprite::kKeyLength) return false;
    for (char c : key) {
        // Bytes from 0x80 up are refused whether char is signed or not: as negative values they
        // fail the first test, otherwise the second.
        if (c < 0x20 || c > 0x7e) return false;
    }
    currentKey() = key;
    return true;
}

const std::string& getCspriteKey() { return currentKey(); }

uint32_t cspriteMagic(const unsigned char* bytes, size_t size) {
    uint32_t magic = 0;
    if (bytes && size >= 4) std::memcpy(&magic, bytes, 4);
    return magic;
}

void scrambleCsprite(unsigned char* bytes, size_t size, const std::string& key) {
    // Stops at the end of the file when fewer bytes than the key follow the header: a 150-byte
    // file has 8 bytes changed. In files from writeCsprite the image table comes first here, so
    // parsing without descrambling would read wrong image ranges.
    for (size_t i = 0; i < key.size() && csprite::kHeaderSize + i < size; ++i) {
        bytes[csprite::kHeaderSize + i] ^= static_cast<unsigned char>(key[i]);
    }
}

bool parseCsprite(const unsigned char* bytes, size_t size, CspriteSheet& out, std::string& error) {
    // Clearing first means nothing from an earlier parse survives. After a failure `out` may hold
    // the records read up to the error, so go by the return value.
    out = CspriteSheet();
    Reader in(bytes, size);
    if (!bytes || size < csprite::kHeaderSize) {
        error = "the file has " + std::to_string(size) + " bytes, less than the 142-byte header";
        return false;
    }
    uint32_t magic = cspriteMagic(bytes, size);
    out.scrambled = magic == csprite::kMagicScrambled;
    out.flags = in.get<uint8_t>(72, "flags");
    uint16_t sprites = in.get<uint16_t>(73, "sprite count");
    uint16_t aliases = in.get<uint16_t>(75, "alias count");
    uint16_t images = in.get<uint16_t>(79, "image count");
    uint32_t spriteTable = in.get<uint32_t>(81, "sprite table offset");
    uint32_t frameBase = in.get<uint32_t>(89, "frame base");
    uint32_t aliasTable = in.get<uint32_t>(97, "alias table offset");
    uint32_t imageTable = in.get<uint32_t>(113, "image table offset");
    uint32_t imageBase = in.get<uint32_t>(121, "image data base");
    uint32_t segments = in.get<uint32_t>(129, "segment count");
    uint32_t firstSegment = in.get<uint32_t>(133, "segment offset");
    uint32_t segmentSwitch = in.get<uint32_t>(137, "segment switch");

    // Images go first because checkFrame compares against their number.
    readImages(in, imageTable, imageBase, images, out);
    readSprites(in, spriteTable, frameBase, sprites, out);
    readAliases(in, aliasTable, aliases, out);
    if ((out.flags & csprite::kHasSegments) && segments && segmentSwitch) readSegments(in, firstSegment, segments, out);
    if (in.ok() && out.images.empty()) in.failText("the sheet has no images");
    // On success this empties `error`, since the reader holds no message.
    error = in.error();
    return in.ok();
}

std::vector<unsigned char> writeCsprite(const CspriteSheet& sheet, const std::vector<std::vector<unsigned char>>& images,
                                        const std::vector<std::vector<unsigned char>>& alphas) {
    // header | image table | sprite table | frame tables | alias table | segments | image data
    size_t imageTable = csprite::kHeaderSize;
    // Each part starts where the one before it ends. With 2 images, one sprite of 3 frames and
    // nothing else, the sprite table is at 142 + 38 = 180, the frames at 180 + 164 = 344, and the
    // image data at 344 + 141 = 485.
    size_t spriteTable = imageTable + images.size() * csprite::kImageEntrySize;
    size_t frameBase = spriteTable + sheet.sprites.size() * csprite::kSpriteRecordSize;
    size_t frames = 0;
    for (const CspriteSprite& s : sheet.sprites) frames += s.frames.size();
    size_t aliasTable = frameBase + frames * csprite::kFrameRecordSize;
    size_t firstSegment = aliasTable + sheet.aliases.size() * csprite::kAliasRecordSize;
    size_t imageBase = firstSegment + segmentBytes(sheet.segments);

    // The buffer ends exactly where the image data begins, so the bytes appended at the end land
    // at imageBase.
    Writer out(imageBase);
    out.put<uint32_t>(0, sheet.scrambled ? csprite::kMagicScrambled : csprite::kMagicPlain);
    uint8_t flags = sheet.flags;
    // The flag is derived from the records, so a caller need not set it; parseCsprite wants it
    // together with the count and the switch.
    if (!sheet.segments.empty()) flags |= csprite::kHasSegments;
    out.put<uint8_t>(72, flags);
    out.put<uint16_t>(73, uint16_t(sheet.sprites.size()));
    out.put<uint16_t>(75, uint16_t(sheet.aliases.size()));
    out.put<uint16_t>(79, uint16_t(images.size()));
    out.put<uint32_t>(81, uint32_t(spriteTable));
    out.put<uint32_t>(89, uint32_t(frameBase));
    out.put<uint32_t>(97, uint32_t(aliasTable));
    out.put<uint32_t>(113, uint32_t(imageTable));
    out.put<uint32_t>(121, uint32_t(imageBase));
    out.put<uint32_t>(129, uint32_t(sheet.segments.size()));
    out.put<uint32_t>(133, uint32_t(firstSegment));
    out.put<uint32_t>(137, sheet.segments.empty() ? 0u : 1u);

    // Offsets count from the image data base, and each alpha follows its image. An image of 100
    // bytes with 40 bytes of alpha puts the next image at 140.
    size_t dataAt = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        size_t at = imageTable + i * csprite::kImageEntrySize;
        bool alpha = i < alphas.size() && !alphas[i].empty();
        out.put<uint8_t>(at + 2, alpha ? 1 : 0);
        out.put<uint32_t>(at + 3, uint32_t(dataAt));
        out.put<uint32_t>(at + 7, uint32_t(images[i].size()));
        dataAt += images[i].size();
        if (alpha) {
            out.put<uint32_t>(at + 11, uint32_t(dataAt));
            out.put<uint32_t>(at + 15, uint32_t(alphas[i].size()));
            dataAt += alphas[i].size();
        }
    }
    // Counts frames across all sprites, since their tables lie end to end. If the first sprite has
    // 3 frames, the second stores the offset 3 * 47 = 141.
    size_t frameAt = 0;
    for (size_t i = 0; i < sheet.sprites.size(); ++i) {
        const CspriteSprite& s = sheet.sprites[i];
        size_t at = spriteTable + i * csprite::kSpriteRecordSize;
        out.name(at, s.name);
        out.put<uint8_t>(at + 64, s.hasMirror ? 1 : 0);
        out.name(at + 65, s.mirrorName);
        out.put(at + 130, s.loopType);
        out.put(at + 131, s.baseTimeMs);
        out.put(at + 151, s.sortX);
        out.put(at + 153, s.sortY);
        out.put<uint8_t>(at + 155, uint8_t(s.frames.size()));
        out.put<uint32_t>(at + 156, uint32_t(frameAt * csprite::kFrameRecordSize));
        for (const CspriteFrame& f : s.frames) writeFrame(out, frameBase + (frameAt++) * csprite::kFrameRecordSize, f);
    }
    for (size_t i = 0; i < sheet.aliases.size(); ++i) {
        out.name(aliasTable + i * csprite::kAliasRecordSize, sheet.aliases[i].name);
        out.name(aliasTable + i * csprite::kAliasRecordSize + 64, sheet.aliases[i].target);
    }
    size_t at = firstSegment;
    for (const CspriteSegment& s : sheet.segments) {
        out.name(at, s.animation);
        out.put<uint32_t>(at + 64, uint32_t(s.rects.size()));
        out.put<uint32_t>(at + 68, s.type);
        out.put<uint8_t>(at + 72, s.centre ? 1 : 0);
        at += csprite::kSegmentHeadSize;
        for (const CspriteSegmentRect& r : s.rects) {
            out.put(at, r.x), out.put(at + 4, r.y), out.put(at + 8, r.width), out.put(at + 12, r.height);
            at += csprite::kSegmentRectSize;
        }
    }
    // Must follow the order used for dataAt above: image, then its alpha. An empty alpha appends
    // nothing and so shifts no offset.
    for (size_t i = 0; i < images.size(); ++i) {
        out.append(images[i]);
        if (i < alphas.size()) out.append(alphas[i]);
    }
    // Comes last because the XOR falls on table bytes that must be final by then; the header, with
    // its magic, stays readable.
    if (sheet.scrambled) scrambleCsprite(out.bytes().data(), out.bytes().size(), getCspriteKey());
    // bytes() gives an lvalue reference, so without the move the whole file would be copied.
    return std::move(out.bytes());
}

}  // namespace gx
