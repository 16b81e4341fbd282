// Map files laid out by hand, byte by byte at the format's offsets, without the library's writer,
// so a reader fault and a writer fault cannot cancel out.
#pragma once

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace handmap {

using Bytes = std::vector<uint8_t>;

// Describes one map as plain values and turns it into file bytes in either of two layouts. The
// stream layout appends fields one after another and compresses them behind a 12-byte header; the
// fixed layout writes them at absolute offsets into a zeroed, uncompressed block. Both put sprites
// before particles and the zone bytes last. Nothing checks that counts, sizes and planes agree, so
// a caller can change one value and get a file that contradicts itself. Numbers are copied in host
// byte order.
struct Tile {
    int32_t kind;
    std::string resource;
    uint32_t outLayer;
    int32_t x, y, left, top, right, bottom, rotation;
    float scaleX, scaleY;
    int32_t showLevel;
};

// expectHandMap repeats these sizes, file names and tiles as literals, so a changed default has to
// be changed there too.
struct Map {
    int32_t version = 1;
    int32_t sliceSize = 256;
    std::string name = "\\maps\\hill_";
    int32_t width = 1000, height = 600;
    int32_t skippedBlocks = 2;
    int32_t emptyListCount = 3;
    std::string reserved13 = "ignored";
    int32_t miniW = 200, miniH = 120;
    std::string miniName = "mini.png";
    std::string bgName = "sky.png";
    std::vector<Tile> sprites = {{3, "tree.csprite", 20, 100, 50, 90, 40, 110, 60, 90, 1.5f, 0.5f, 2},
                                 {1, "fire.csprite", 21, 300, 500, 290, 480, 310, 520, 0, 1.f, 1.f, 0}};
    std::vector<Tile> particles = {{5, "smoke.xml", 22, 700, 100, 650, 60, 750, 140, 45, 2.f, 2.f, 7}};
    Bytes zones;   // filled by sizeZones or left empty
    int32_t declaredSprites = INT32_MIN, declaredParticles = INT32_MIN;   // INT32_MIN: the real counts
    uint32_t unpackedOverride = 0;                        // 0: the real size

    // Zone planes of ceil(width / 60) x ceil(height / 30) cells: cell (x, y) of plane p holds
    // (p * 50 + x * 7 + y) & 0xff.
    void sizeZones(int tileW = 60, int tileH = 30) {
        // Rounds up so a partial tile still gets a cell: (1000 + 59) / 60 = 17 and (600 + 29) / 30
        // = 20, which makes 3 * 17 * 20 = 1020 bytes.
        int w = (width + tileW - 1) / tileW, h = (height + tileH - 1) / tileH;
        zones.assign(size_t(3) * w * h, 0);
        // Cells run down each column first: (3, 4) of plane 0 is byte 3 * 20 + 4 = 64 and holds
        // 25.
        for (int p = 0; p < 3; ++p)
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) zones[size_t(p) * w * h + size_t(x) * h + y] = uint8_t((p * 50 + x * 7 + y) & 0xff);
    }
};

inline void put(Bytes& b, const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
inline void i32(Bytes& b, int32_t v) { put(b, &v, 4); }
inline void f32(Bytes& b, float v) { put(b, &v, 4); }
inline void str(Bytes& b, const std::string& s) {
    i32(b, int32_t(s.size()));
    put(b, s.data(), s.size());
}
inline void at32(Bytes& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
inline void atF(Bytes& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }
// Writes neither length nor terminator; the zero bytes already in the buffer end the name, so it
// must be shorter than its field, for instance under 128 bytes at offset 40.
inline void atName(Bytes& b, size_t at, const std::string& s) { std::memcpy(&b[at], s.data(), s.size()); }

inline Bytes streamBody(const Map& m) {
    Bytes b;
    i32(b, m.sliceSize);
    str(b, m.name);
    i32(b, m.height);
    i32(b, m.width);
    i32(b, 11);   // reserved
    i32(b, 12);
    i32(b, m.skippedBlocks);
    i32(b, 13);
    i32(b, m.declaredSprites == INT32_MIN ? int32_t(m.sprites.size()) : m.declaredSprites);
    i32(b, m.declaredParticles == INT32_MIN ? int32_t(m.particles.size()) : m.declaredParticles);
    i32(b, 14);
    i32(b, m.emptyListCount);
    str(b, m.reserved13);
    i32(b, m.miniH);
    i32(b, m.miniW);
    str(b, m.miniName);
    str(b, m.bgName);
    i32(b, 1), i32(b, 2), f32(b, 3.5f), i32(b, 4), i32(b, 5), i32(b, 6), i32(b, 7);
    // Two blocks put 32 bytes between the header and the first record; a reader that misses one
    // takes filler for a tile kind.
    for (int i = 0; i < m.skippedBlocks * 16; ++i) b.push_back(0xEE);
    for (const auto* list : {&m.sprites, &m.particles}) {
        for (const Tile& t : *list) {
            i32(b, t.kind);
            str(b, t.resource);
            i32(b, int32_t(t.outLayer));
            for (int32_t v : {t.x, t.y, t.left, t.top, t.right, t.bottom, t.rotation}) i32(b, v);
            f32(b, t.scaleX);
            f32(b, t.scaleY);
            i32(b, t.showLevel);
        }
    }
    // No length precedes the planes, so a reader has to work it out from the scene size and the
    // tile size.
    put(b, m.zones.data(), m.zones.size());
    return b;
}

// Header + the zlib stream of a body.
inline Bytes packStream(int32_t version, const Bytes& body, uint32_t unpacked) {
    // size goes in as the room available and comes back as the compressed length, which the resize
    // below uses to drop the unused tail.
    uLongf size = compressBound(body.size());
    Bytes out(12 + size);
    at32(out, 0, 0x4D415021);
    at32(out, 4, version);
    at32(out, 8, int32_t(unpacked));
    compress2(out.data() + 12, &size, body.data(), body.size(), 6);
    out.resize(12 + size);
    return out;
}

inline Bytes stream(const Map& m) {
    Bytes body = streamBody(m);
    return packStream(m.version, body, m.unpackedOverride ? m.unpackedOverride : uint32_t(body.size()));
}

inline Bytes fixed(const Map& m) {
    const size_t records = m.sprites.size() + m.particles.size();
    Bytes b(460 + 112 * records, 0);
    at32(b, 4, m.version);
    at32(b, 12, m.sliceSize);
    at32(b, 16, m.height);
    at32(b, 20, m.width);
    at32(b, 28, m.declaredSprites == INT32_MIN ? int32_t(m.sprites.size()) : m.declaredSprites);
    at32(b, 32, m.declaredParticles == INT32_MIN ? int32_t(m.particles.size()) : m.declaredParticles);
    atName(b, 40, m.name);
    at32(b, 168, m.miniH);
    at32(b, 172, m.miniW);
    atName(b, 176, m.miniName);
    at32(b, 304, 1), at32(b, 308, 2), atF(b, 312, 3.5f);
    atName(b, 332, m.bgName);
    size_t at = 460;
    for (const auto* list : {&m.sprites, &m.particles}) {
        for (const Tile& t : *list) {
            at32(b, at, t.kind);
            at32(b, at + 4, int32_t(t.outLayer));
            int32_t v[] = {t.x, t.y, t.left, t.top, t.right, t.bottom, t.rotation};
            // Seven values fill offsets 8 to 35 of the record, right up to scaleX at 36.
            for (int i = 0; i < 7; ++i) at32(b, at + 8 + 4 * i, v[i]);
            atF(b, at + 36, t.scaleX);
            atF(b, at + 40, t.scaleY);
            at32(b, at + 44, t.showLevel);
            atName(b, at + 48, t.resource);
            at += 112;
        }
    }
    put(b, m.zones.data(), m.zones.size());
    return b;
}

}  // namespace handmap
