/*
 * Turns the bytes of a map file into a MapFile and back, and derives zone grid sizes and tile
 * placements from its records. ReadMapFile takes three header fields, and the version among them
 * picks one of two layouts: a compressed stream of length-prefixed records, or a plain image with
 * fields at fixed offsets. Both readers pass the scene header through checkScene before they trust
 * its counts, then read tile sprites, particles and finally the zone planes, which take whatever
 * bytes remain. The two writers mirror the readers field by field, so a change to one side needs
 * the same change on the other. Failing reads return false with a message in error.
 */
#include "terrain/map_file.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "terrain/x_stream.h"

namespace gx {
namespace {

// The body of a stream-layout file must inflate to exactly the size its header gives. libdeflate
// decodes a whole stream into a buffer of known size two to three times faster than zlib's
// streaming inflate; one decompressor per thread is kept.
enum class Inflated { kExact, kBroken, kShort, kLong };
// The caller allocates exactly the expected number of bytes, so a stream that holds more stops
// with insufficient space and is reported as kLong instead of writing past the buffer.
Inflated inflateBody(const uint8_t* data, size_t size, uint8_t* out, size_t expected) {
    struct Decompressor {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(d); }
    };
    // A failed allocation leaves the pointer null for the life of the thread, and every later call
    // on it then reports kBroken.
    thread_local Decompressor decompressor;
    if (!decompressor.d) return Inflated::kBroken;
    // Passing got makes libdeflate accept a stream that ends early and return its real length;
    // comparing that length with expected is what tells kShort from kExact.
    size_t got = 0;
    switch (libdeflate_zlib_decompress(decompressor.d, data, size, out, expected, &got)) {
        case LIBDEFLATE_SUCCESS: return got == expected ? Inflated::kExact : Inflated::kShort;
        case LIBDEFLATE_INSUFFICIENT_SPACE: return Inflated::kLong;
        default: return Inflated::kBroken;
    }
}

// Smallest stream-layout tile record: every field present, the resource name empty.
constexpr uint32_t kMinStreamTileSize = 13 * 4;

// Reads a stream-layout record set and remembers the first thing that ran past the end.
class RecordReader {
public:
    // Keeps references to both arguments, so the stream and the error string must outlive the
    // reader.
    RecordReader(XMemFileReadOnly& in, std::string& error) : in_(in), error_(error) {}

    bool ok() const { return ok_; }
    // Records the message of the first failure and ignores later ones. It returns false so that
    // callers can write return r.fail(...).
    bool fail(const std::string& what) {
        if (ok_) error_ = what;
        ok_ = false;
        return false;
    }
    // T must be a 4-byte type, since exactly 4 bytes are copied into it. After a failure nothing
    // more is read and v keeps its value, which lets callers read a run of fields and test ok()
    // once at the end.
    template <class T>
    void value(T& v, const char* where) {
        if (ok_ && in_.Read(&v, 4) != 4) fail(std::string("map file ends inside ") + where);
    }
    // A string is a 4-byte length followed by that many bytes, with no terminator needed.
    void text(std::string& v, const char* where) {
        uint32_t length = 0;
        value(length, where);
        if (!ok_) return;
        // Tested before the assign, so a corrupt length can neither read past the body nor cause a
        // huge allocation.
        if (length > in_.GetSpace()) {
            fail(std::string("map file: a string of ") + std::to_string(length) + " bytes in " + where + " runs past the end");
            return;
        }
        v.assign(in_.GetCursor(), length);
        in_.skip(length);
    }

private:
    XMemFileReadOnly& in_;
    std::string& error_;
    bool ok_ = true;
};

// Must run before the counts or sizes are used: later code casts the counts to unsigned types,
// where a negative value would become enormous.
bool checkScene(const MapSceneInfo& scene, std::string& error) {
    auto bad = [&](const std::string& what) {
        error = "map file: " + what;
        return false;
    };
    if (scene.width < 0 || scene.height < 0 || scene.width > kMapMaxSceneSide || scene.height > kMapMaxSceneSide)
        return bad("scene size " + std::to_string(scene.width) + "x" + std::to_string(scene.height) + " out of range");
    if (scene.sliceSize < 0) return bad("slice size " + std::to_string(scene.sliceSize) + " is negative");
    // A slice size of 0 skips the table check and so avoids dividing by zero. Otherwise both sides
    // round up: a width of 1000 with slices of 256 gives (1000 + 255) / 256 = 4 across. The sums
    // are 64-bit so that they cannot overflow.
    if (scene.sliceSize > 0) {
        int64_t across = (int64_t(scene.width) + scene.sliceSize - 1) / scene.sliceSize;
        int64_t down = (int64_t(scene.height) + scene.sliceSize - 1) / scene.sliceSize;
        if (across * down > kMapMaxSlices) return bad("slice table of " + std::to_string(across * down) + " slices is too large");
    }
    if (scene.tileSpriteCount < 0 || scene.particleCount < 0 || scene.skippedBlocks < 0)
        return bad("negative record count");
    return true;
}

// The order of the reads is the file format: the name comes second, before the numbers, unlike in
// the fixed layout where it ends the record. It must match writeTile.
void readTile(RecordReader& r, MapTileRecord& t) {
    r.value(t.kind, "a tile record");
    r.text(t.resource, "a tile record");
    r.value(t.outLayer, "a tile record");
    for (int32_t* v : {&t.x, &t.y, &t.left, &t.top, &t.right, &t.bottom, &t.rotation}) r.value(*v, "a tile record");
    r.value(t.scaleX, "a tile record");
    r.value(t.scaleY, "a tile record");
    r.value(t.showLevel, "a tile record");
}

// Expects a count that checkScene has found not negative.
bool readTileList(RecordReader& r, XMemFileReadOnly& in, int32_t count, std::vector<MapTileRecord>& out, const char* list) {
    // Bounds the resize below by the bytes really left: 100 records need at least 100 * 52 = 5200.
    // Passing is not proof that the list fits, because names add to the size, so every record is
    // still checked as it is read.
    if (uint64_t(count) * kMinStreamTileSize > in.GetSpace())
        return r.fail(std::string("map file: ") + std::to_string(count) + " " + list + " do not fit in the " +
                      std::to_string(in.GetSpace()) + " bytes left");
    out.resize(size_t(count));
    for (MapTileRecord& t : out) {
        readTile(r, t);
        if (!r.ok()) return false;
    }
    return true;
}

// The planes have no header of their own. Their size follows from the scene size and the caller's
// tile size, so a wrong tile size makes the load fail when planes are present.
bool readZones(const uint8_t* data, size_t size, const MapSceneInfo& scene, int tileW, int tileH, ZonePlanes& out,
               std::string& error) {
    out = ZonePlanes();
    if (size == 0) return true;   // the planes are in a separate block file
    int w = 0, h = 0;
    if (!ZoneSizeOf(scene.width, scene.height, tileW, tileH, w, h)) {
        error = "map file: zone planes of a " + std::to_string(scene.width) + "x" + std::to_string(scene.height) +
                " scene are too large";
        return false;
    }
    return ReadZoneBlock(data, size, w, h, out, error);
}

// Reads the inflated body strictly in sequence, since no field has a fixed position after the
// first string. Height comes before width in both the scene and the minimap records.
bool readStreamLayout(uint8_t* body, uint32_t size, int tileW, int tileH, MapFile& out, std::string& error) {
    XMemFileReadOnly in(reinterpret_cast<char*>(body), size);
    RecordReader r(in, error);
    MapSceneInfo& s = out.scene;
    r.value(s.sliceSize, "the scene header");
    r.text(s.name, "the scene header");
    r.value(s.height, "the scene header");
    r.value(s.width, "the scene header");
    r.value(s.reserved5, "the scene header");
    r.value(s.reserved6, "the scene header");
    r.value(s.skippedBlocks, "the scene header");
    r.value(s.reserved8, "the scene header");
    r.value(s.tileSpriteCount, "the scene header");
    r.value(s.particleCount, "the scene header");
    r.value(s.reserved11, "the scene header");
    r.value(s.emptyListCount, "the scene header");
    r.text(s.reserved13, "the scene header");
    // The ok() test comes first, so that a truncated header reports where it ended and checkScene
    // does not judge half-read values.
    if (!r.ok() || !checkScene(s, error)) return false;
    r.value(out.miniMap.height, "the minimap record");
    r.value(out.miniMap.width, "the minimap record");
    r.text(out.miniMap.name, "the minimap record");
    MapBackGroundInfo& b = out.background;
    r.text(b.name, "the background record");
    r.value(b.p0, "the background record");
    r.value(b.p1, "the background record");
    r.value(b.p2, "the background record");
    for (int32_t* v : {&b.p3, &b.p4, &b.p5, &b.p6}) r.value(*v, "the background record");
    if (!r.ok()) return false;
    // Multiplied in 64 bits, so a large count cannot wrap round and pass. Once it passes, the
    // product is no more than the space left and the 32-bit skip below is exact.
    if (uint64_t(s.skippedBlocks) * 16 > in.GetSpace())
        return r.fail("map file: " + std::to_string(s.skippedBlocks) + " skipped blocks run past the end");
    in.skip(uint32_t(s.skippedBlocks) * 16);
    if (!readTileList(r, in, s.tileSpriteCount, out.tileSprites, "tile sprites") ||
        !readTileList(r, in, s.particleCount, out.particles, "particles"))
        return false;
    return readZones(reinterpret_cast<uint8_t*>(in.GetCursor()), in.GetSpace(), s, tileW, tileH, out.zones, error);
}

// Copies with memcpy because data may have any alignment. The bytes are taken in the machine's own
// order, as putInt writes them.
int32_t fixedInt(const uint8_t* data, uint32_t at) {
    int32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}

// The name ends at its first zero byte or at the end of the field, so a name that fills the field
// without a terminator does not run into the next one.
std::string fixedName(const uint8_t* data, uint32_t at, uint32_t field) {
    const char* p = reinterpret_cast<const char*>(data + at);
    return std::string(p, strnlen(p, field));
}

// Nine integers take bytes 0 to 35, the two scales 36 to 43, the show level 44 to 47, and the name
// starts at 48. In the loop the rotation, i = 6, comes from 8 + 24 = 32.
void readFixedTile(const uint8_t* p, MapTileRecord& t) {
    t.kind = fixedInt(p, 0);
    t.outLayer = uint32_t(fixedInt(p, 4));
    int32_t* fields[] = {&t.x, &t.y, &t.left, &t.top, &t.right, &t.bottom, &t.rotation};
    for (uint32_t i = 0; i < 7; ++i) *fields[i] = fixedInt(p, 8 + 4 * i);
    std::memcpy(&t.scaleX, p + 36, 4);
    std::memcpy(&t.scaleY, p + 40, 4);
    t.showLevel = fixedInt(p, 44);
    t.resource = fixedName(p, 48, kMapFixedTileNameSize);
}

// Offsets count from the start of the file, so they include the 12 header bytes that ReadMapFile
// has already taken. Scene fields that this layout does not store, such as skippedBlocks and
// emptyListCount, keep their defaults.
bool readFixedLayout(const uint8_t* data, size_t size, int tileW, int tileH, MapFile& out, std::string& error) {
    if (size < kMapFixedRecordsAt) {
        error = "map file: " + std::to_string(size) + " bytes is shorter than the fixed header of 460";
        return false;
    }
    MapSceneInfo& s = out.scene;
    s.sliceSize = fixedInt(data, 12);
    s.height = fixedInt(data, 16);
    s.width = fixedInt(data, 20);
    s.reserved5 = fixedInt(data, 24);
    s.tileSpriteCount = fixedInt(data, 28);
    s.particleCount = fixedInt(data, 32);
    s.reserved11 = uint32_t(fixedInt(data, 36));
    s.name = fixedName(data, 40, kMapFixedNameSize);
    out.miniMap.height = fixedInt(data, 168);
    out.miniMap.width = fixedInt(data, 172);
    out.miniMap.name = fixedName(data, 176, kMapFixedNameSize);
    MapBackGroundInfo& b = out.background;
    b.p0 = fixedInt(data, 304);
    b.p1 = fixedInt(data, 308);
    std::memcpy(&b.p2, data + 312, 4);
    b.p3 = fixedInt(data, 316);
    b.p4 = fixedInt(data, 320);
    b.p5 = fixedInt(data, 324);
    b.p6 = fixedInt(data, 328);
    b.name = fixedName(data, 332, kMapFixedNameSize);
    if (!checkScene(s, error)) return false;
    uint64_t records = uint64_t(s.tileSpriteCount) + uint64_t(s.particleCount);
    // The subtraction cannot go below zero, because a shorter file was turned away at the top.
    // Records have one size here, so this single test covers every read in the loop below.
    if (records * kMapFixedTileSize > size - kMapFixedRecordsAt) {
        error = "map file: " + std::to_string(records) + " tile records do not fit in the " +
                std::to_string(size - kMapFixedRecordsAt) + " bytes after the header";
        return false;
    }
    const uint8_t* p = data + kMapFixedRecordsAt;
    out.tileSprites.resize(size_t(s.tileSpriteCount));
    out.particles.resize(size_t(s.particleCount));
    // One pointer runs through both lists, because the particle records follow the last tile
    // sprite directly. Where it stops, the zone planes begin.
    for (auto* list : {&out.tileSprites, &out.particles}) {
        for (MapTileRecord& t : *list) {
            readFixedTile(p, t);
            p += kMapFixedTileSize;
        }
    }
    return readZones(p, size_t(data + size - p), s, tileW, tileH, out.zones, error);
}

// ---- writing ----

void putFixedName(std::vector<uint8_t>& out, size_t at, const std::string& name, uint32_t field) {
    // Copies at most field - 1 bytes, so a longer name is cut: 200 bytes in a field of 128 keep
    // 127. The terminator is not written but relies on the caller's buffer being filled with
    // zeros.
    std::memcpy(&out[at], name.data(), std::min<size_t>(name.size(), field - 1));
}

void putInt(std::vector<uint8_t>& out, size_t at, int32_t v) { std::memcpy(&out[at], &v, 4); }

// The record counts come from the lists themselves, not from the scene's count fields, so a caller
// may add or remove records without updating the scene.
std::vector<uint8_t> writeFixed(const MapFile& map) {
    const size_t records = map.tileSprites.size() + map.particles.size();
    std::vector<uint8_t> out(kMapFixedRecordsAt + records * kMapFixedTileSize, 0);
    const MapSceneInfo& s = map.scene;
    putInt(out, 0, int32_t(map.unused));
    putInt(out, 4, map.version);
    putInt(out, 8, int32_t(map.unpackedSize));
    putInt(out, 12, s.sliceSize);
    putInt(out, 16, s.height);
    putInt(out, 20, s.width);
    putInt(out, 24, s.reserved5);
    putInt(out, 28, int32_t(map.tileSprites.size()));
    putInt(out, 32, int32_t(map.particles.size()));
    putInt(out, 36, int32_t(s.reserved11));
    putFixedName(out, 40, s.name, kMapFixedNameSize);
    putInt(out, 168, map.miniMap.height);
    putInt(out, 172, map.miniMap.width);
    putFixedName(out, 176, map.miniMap.name, kMapFixedNameSize);
    const MapBackGroundInfo& b = map.background;
    putInt(out, 304, b.p0);
    putInt(out, 308, b.p1);
    std::memcpy(&out[312], &b.p2, 4);
    for (int i = 0; i < 4; ++i) putInt(out, 316 + 4 * size_t(i), (&b.p3)[i]);
    putFixedName(out, 332, b.name, kMapFixedNameSize);
    size_t at = kMapFixedRecordsAt;
    for (const auto* list : {&map.tileSprites, &map.particles}) {
        for (const MapTileRecord& t : *list) {
            const int32_t fields[] = {t.kind, int32_t(t.outLayer), t.x, t.y, t.left, t.top, t.right, t.bottom, t.rotation};
            for (int i = 0; i < 9; ++i) putInt(out, at + 4 * size_t(i), fields[i]);
            std::memcpy(&out[at + 36], &t.scaleX, 4);
            std::memcpy(&out[at + 40], &t.scaleY, 4);
            putInt(out, at + 44, t.showLevel);
            putFixedName(out, at + 48, t.resource, kMapFixedTileNameSize);
            at += kMapFixedTileSize;
        }
    }
    // The planes go last without a length; the reader takes everything after the records as
    // planes.
    out.insert(out.end(), map.zones.cells.begin(), map.zones.cells.end());
    return out;
}

void writeTile(XMemFile& f, const MapTileRecord& t) {
    f << t.kind << t.resource << t.outLayer << t.x << t.y << t.left << t.top << t.right << t.bottom << t.rotation
      << t.scaleX << t.scaleY << t.showLevel;
}

// Builds the whole body in memory first, because the header must give its unpacked size. That size
// is measured here, so map.unpackedSize is not used.
std::vector<uint8_t> writeStream(const MapFile& map, int level) {
    XMemFile f;
    const MapSceneInfo& s = map.scene;
    f << s.sliceSize << s.name << s.height << s.width << s.reserved5 << s.reserved6 << s.skippedBlocks << s.reserved8
      << int32_t(map.tileSprites.size()) << int32_t(map.particles.size()) << s.reserved11 << s.emptyListCount
      << s.reserved13;
    f << map.miniMap.height << map.miniMap.width << map.miniMap.name;
    const MapBackGroundInfo& b = map.background;
    f << b.name << b.p0 << b.p1 << b.p2 << b.p3 << b.p4 << b.p5 << b.p6;
    const uint8_t zeros[16] = {};
    // The contents of skipped blocks are not kept when reading, so zeros of the same length stand
    // in for them and the count in the header stays true.
    for (int32_t i = 0; i < s.skippedBlocks; ++i) f.Write(zeros, 16);
    for (const MapTileRecord& t : map.tileSprites) writeTile(f, t);
    for (const MapTileRecord& t : map.particles) writeTile(f, t);
    if (!map.zones.cells.empty()) f.Write(map.zones.cells.data(), uint32_t(map.zones.cells.size()));

    // compressBound gives the worst case for the buffer. compress2 takes packed as the capacity
    // and sets it to the bytes written, and the resize then drops the unused tail.
    uLongf packed = compressBound(f.GetFileSize());
    std::vector<uint8_t> out(kMapHeaderSize + packed);
    const uint32_t unpacked = f.GetFileSize();
    putInt(out, 0, int32_t(map.unused));
    putInt(out, 4, map.version);
    putInt(out, 8, int32_t(unpacked));
    compress2(out.data() + kMapHeaderSize, &packed, reinterpret_cast<const Bytef*>(f.GetData()), unpacked, level);
    out.resize(kMapHeaderSize + packed);
    return out;
}

}  // namespace

// Versions 1 to 11 and all negative ones are streams; 0 and anything from 12 up are fixed.
MapLayout MapLayoutOfVersion(int32_t version) {
    return (version >= 1 && version <= 11) || version < 0 ? MapLayout::kStream : MapLayout::kFixed;
}

// Rounds up so that a partly covered tile at the edge still gets a cell: a 1000x600 scene with
// 64x32 tiles gives 16x19. On failure w and h are both 0. A scene with a zero side succeeds with a
// zero count, which ReadZoneBlock then refuses.
bool ZoneSizeOf(int32_t sceneWidth, int32_t sceneHeight, int tileWidth, int tileHeight, int& w, int& h) {
    w = h = 0;
    if (sceneWidth < 0 || sceneHeight < 0 || tileWidth <= 0 || tileHeight <= 0) return false;
    int64_t cw = (int64_t(sceneWidth) + tileWidth - 1) / tileWidth;
    int64_t ch = (int64_t(sceneHeight) + tileHeight - 1) / tileHeight;
    if (cw * ch > kMapMaxZoneCells) return false;
    w = int(cw);
    h = int(ch);
    return true;
}

// Three planes of one byte per cell lie one after another, so 16x19 cells need exactly 3 * 304 =
// 912 bytes. Both missing and extra bytes are refused, and out is left untouched in that case.
bool ReadZoneBlock(const uint8_t* data, size_t size, int w, int h, ZonePlanes& out, std::string& error) {
    const uint64_t want = 3 * uint64_t(w) * uint64_t(h);
    if (w <= 0 || h <= 0 || size != want) {
        error = "zone planes: " + std::to_string(size) + " bytes where " + std::to_string(w) + "x" + std::to_string(h) +
                " cells need " + std::to_string(want);
        return false;
    }
    out.width = w;
    out.height = h;
    out.cells.assign(data, data + size);
    return true;
}

// Clears out first, so nothing of an earlier map survives. After a failure out may hold the parts
// read so far and should not be used.
bool ReadMapFile(const uint8_t* data, size_t size, int tileW, int tileH, MapFile& out, std::string& error) {
    out = MapFile();
    if (!data || size < kMapHeaderSize) {
        error = "map file: " + std::to_string(size) + " bytes is shorter than its 12-byte header";
        return false;
    }
    if (size > UINT32_MAX) {
        error = "map file: larger than 4 GiB";
        return false;
    }
    std::memcpy(&out.unused, data, 4);
    std::memcpy(&out.version, data + 4, 4);
    std::memcpy(&out.unpackedSize, data + 8, 4);
    if (MapLayoutOfVersion(out.version) == MapLayout::kFixed) return readFixedLayout(data, size, tileW, tileH, out, error);

    // The size is checked before the body is allocated, because it comes straight from the file.
    // The fixed layout returned above without looking at it.
    if (out.unpackedSize == 0 || out.unpackedSize > kMapMaxUnpackedSize) {
        error = "map file: unpacked size " + std::to_string(out.unpackedSize) + " out of range";
        return false;
    }
    std::vector<uint8_t> body(out.unpackedSize);
    switch (inflateBody(data + kMapHeaderSize, size - kMapHeaderSize, body.data(), out.unpackedSize)) {
        case Inflated::kExact: break;
        case Inflated::kBroken: error = "map file: the compressed body does not inflate"; return false;
        case Inflated::kShort: error = "map file: the body inflates to fewer bytes than the header's " + std::to_string(out.unpackedSize); return false;
        case Inflated::kLong: error = "map file: the body inflates to more bytes than the header's " + std::to_string(out.unpackedSize); return false;
    }
    return readStreamLayout(body.data(), out.unpackedSize, tileW, tileH, out, error);
}

// The map's version decides the layout, just as in reading. The compression level has no effect on
// the fixed layout, which is not compressed.
std::vector<uint8_t> WriteMapFile(const MapFile& map, int compressionLevel) {
    return MapLayoutOfVersion(map.version) == MapLayout::kFixed ? writeFixed(map) : writeStream(map, compressionLevel);
}

// Turns "\map\a" into "map/a". One leading slash is dropped, so "//a" becomes "/a".
std::string NormaliseSceneName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    if (!out.empty() && out[0] == '/') out.erase(0, 1);
    return out;
}

// Records measure y downward from the top of the scene, while the result measures it upward from
// the bottom, hence the subtraction from the scene height.
MapTilePlacement PlaceTile(const MapTileRecord& t, int32_t sceneHeight, bool particle) {
    MapTilePlacement p;
    const float H = float(sceneHeight);
    p.position = Vec2(float(t.x), H - float(t.y));
    // A particle's box keeps the record's numbers as they are; only its position is flipped.
    if (particle) {
        p.box = AABB(Vec3(float(t.left), float(t.top), 0), Vec3(float(t.right), float(t.bottom), 0));
    } else {
        // Flipping swaps the edges, so bottom gives the lower y: with a height of 1000, top 100
        // and bottom 300 become 700 to 900.
        p.box = AABB(Vec3(float(t.left), H - float(t.bottom), 0), Vec3(float(t.right), H - float(t.top), 0));
    }
    p.scale = Vec2(t.scaleX, t.scaleY);
    // The factor is pi / 180: the record holds degrees and angleAxis takes radians, so 90 becomes
    // about 1.5708.
    p.orient = glm::angleAxis(float(t.rotation) * 0.017453292f, Vec3(0, 0, 1));
    return p;
}

}  // namespace gx
