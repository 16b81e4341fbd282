// The binary streams and the map file reader: hand-made files in both layouts read back field by
// field, the writer's files read back, and a table of files whose counts, sizes and offsets do
// not fit, each refused with its own line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hand_map.h"
#include "terrain/map_file.h"
#include "terrain/terrain.h"
#include "terrain/x_stream.h"

namespace gx {
namespace {

using handmap::Bytes;

// Runs from raw streams up to whole files. The first two tests exercise the streams on small
// buffers with counts worked out by hand. The map tests build bytes with handmap, read them
// through ReadMapFile with 60 x 30 tiles, and hand the result to expectHandMap, which the reading
// and the rewriting tests share. Tile placement and slice naming are checked on values set
// directly, without a file. The last test feeds in a table of built files and matches a piece of
// the error text for the refused ones.
TEST(XStreamTest, ReadOnlyReaderCopiesWhatIsThereAndNoMore) {
    char data[] = {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c'};
    XMemFileReadOnly in(data, sizeof data);
    int32_t v = 0;
    in >> v;
    EXPECT_EQ(v, 1);
    EXPECT_EQ(in.GetCurrentPos(), 4u);
    EXPECT_EQ(in.GetSpace(), 7u);
    // The buffer holds 11 bytes: position 11, the end itself, is allowed, while 12 is refused and
    // leaves the position where it was.
    EXPECT_FALSE(in.Seek(12));
    EXPECT_EQ(in.GetCurrentPos(), 4u);
    EXPECT_TRUE(in.Seek(11));
    EXPECT_EQ(in.GetSpace(), 0u);
    v = 77;
    EXPECT_EQ(in.Read(&v, 4), 0u);   // a short read leaves the value alone
    EXPECT_EQ(v, 77);
    in.SeektoBegin();
    EXPECT_EQ(in.skip(100), 11u);
    in.SeektoBegin();
    in.skip(4);
    std::string s = "old";
    EXPECT_EQ(in.Read(s), 6u);   // length 2, then two bytes
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(in.GetSpace(), 1u);   // 'c' left

    // A length larger than what is left gives what could be read.
    char cut[] = {9, 0, 0, 0, 'x', 'y'};
    XMemFileReadOnly short_(cut, sizeof cut);
    // The length claims 9 bytes but 2 remain, so the result is 4 + 2 and not 4 + 9.
    EXPECT_EQ(short_.Read(s), 6u);
    EXPECT_EQ(s, "xy");
    // Length 0 reads as empty and consumes exactly 4 bytes.
    char empty[] = {0, 0, 0, 0, 5};
    XMemFileReadOnly zero(empty, sizeof empty);
    EXPECT_EQ(zero.Read(s), 4u);
    EXPECT_EQ(s, "");
    EXPECT_EQ(zero.GetCurrentPos(), 4u);

    XMemFileReadOnly none;
    EXPECT_EQ(none.Read(&v, 4), 0u);
    EXPECT_EQ(none.GetSpace(), 0u);
    in.SetBufferInfo(cut, 2);
    EXPECT_EQ(in.GetCurrentPos(), 0u);
    EXPECT_EQ(in.GetFileSize(), 2u);
}

TEST(XStreamTest, MemFileGrowsOverwritesAndResets) {
    XMemFile f;
    // 4 bytes of length plus 5 letters make 9; the integer and the float add 4 each, giving 17.
    EXPECT_EQ(f.Write(std::string("hello")), 9u);
    f << int32_t(-5) << 2.5f;
    EXPECT_EQ(f.GetFileSize(), 17u);
    EXPECT_GE(f.GetCapacity(), 17u);
    // Overwriting inside keeps the size; writing past it raises the size.
    f.Seek(4);
    // Offset 4 is the first letter after the length, so "hello" turns into "Jello" and the stored
    // length stays 5.
    EXPECT_EQ(f.Write("J", 1), 1u);
    EXPECT_EQ(f.GetFileSize(), 17u);
    f.SeektoBegin();
    std::string s;
    int32_t i = 0;
    float x = 0;
    f >> s >> i >> x;
    EXPECT_EQ(s, "Jello");
    EXPECT_EQ(i, -5);
    EXPECT_EQ(x, 2.5f);
    const uint32_t capacity = f.GetCapacity();
    // Reset drops the contents but keeps the memory, so the capacity is compared with the one from
    // before.
    f.Reset();
    EXPECT_EQ(f.GetFileSize(), 0u);
    EXPECT_EQ(f.GetCurrentPos(), 0u);
    EXPECT_EQ(f.GetCapacity(), capacity);
    EXPECT_TRUE(f.SetCapacity(4096));
    EXPECT_EQ(f.GetCapacity(), 4096u);
}

// A failed ASSERT here returns from this helper only and the calling test goes on, so the size
// checks protect the indexing below but do not stop the caller.
void expectHandMap(const MapFile& m, const handmap::Map& h) {
    EXPECT_EQ(m.version, h.version);
    EXPECT_EQ(m.scene.sliceSize, 256);
    EXPECT_EQ(m.scene.name, h.name);
    // The reader keeps the name as stored; normalising is a separate step that drops the leading
    // backslash and turns the others into slashes.
    EXPECT_EQ(NormaliseSceneName(m.scene.name), "maps/hill_");
    EXPECT_EQ(m.scene.width, 1000);
    EXPECT_EQ(m.scene.height, 600);
    EXPECT_EQ(m.miniMap.width, 200);
    EXPECT_EQ(m.miniMap.height, 120);
    EXPECT_EQ(m.miniMap.name, "mini.png");
    EXPECT_EQ(m.background.name, "sky.png");
    EXPECT_EQ(m.background.p0, 1);
    EXPECT_EQ(m.background.p1, 2);
    EXPECT_EQ(m.background.p2, 3.5f);
    ASSERT_EQ(m.tileSprites.size(), 2u);
    ASSERT_EQ(m.particles.size(), 1u);
    const MapTileRecord& tree = m.tileSprites[0];
    EXPECT_EQ(tree.kind, 3);
    EXPECT_EQ(tree.resource, "tree.csprite");
    EXPECT_EQ(tree.outLayer, 20u);
    EXPECT_EQ(tree.x, 100);
    EXPECT_EQ(tree.y, 50);
    EXPECT_EQ(tree.left, 90);
    EXPECT_EQ(tree.top, 40);
    EXPECT_EQ(tree.right, 110);
    EXPECT_EQ(tree.bottom, 60);
    EXPECT_EQ(tree.rotation, 90);
    EXPECT_EQ(tree.scaleX, 1.5f);
    EXPECT_EQ(tree.scaleY, 0.5f);
    EXPECT_EQ(tree.showLevel, 2);
    EXPECT_EQ(m.tileSprites[1].resource, "fire.csprite");
    EXPECT_EQ(m.particles[0].kind, 5);
    EXPECT_EQ(m.particles[0].resource, "smoke.xml");
    EXPECT_EQ(m.particles[0].showLevel, 7);
    // 1000 x 600 pixels of 60 x 30 tiles: 17 x 20 cells; cell (x, y) at x * 20 + y.
    ASSERT_TRUE(m.zones.Valid());
    EXPECT_EQ(m.zones.width, 17);
    EXPECT_EQ(m.zones.height, 20);
    EXPECT_EQ(m.zones.At(ZonePlanes::kZone, 3, 4), 3 * 7 + 4);
    // The last cell of the second plane, 50 + 112 + 19 = 181, sits at byte 340 + 339 = 679, so
    // swapped axes or a wrong plane size would show here.
    EXPECT_EQ(m.zones.At(ZonePlanes::kJump, 16, 19), 50 + 16 * 7 + 19);
    EXPECT_EQ(m.zones.At(ZonePlanes::kArea, 1, 0), (100 + 7) & 0xff);
}

TEST(MapFileTest, HandMadeFilesReadBackFieldByFieldInBothLayouts) {
    // 1 and 11 are the two ends of the stream range and -3 stands for negative versions; 0 and 12
    // lie just outside it and 40 well beyond.
    for (int32_t version : {1, 11, -3, 0, 12, 40}) {
        SCOPED_TRACE(version);
        handmap::Map h;
        h.version = version;
        h.sizeZones();
        const bool stream = (version >= 1 && version <= 11) || version < 0;
        EXPECT_EQ(MapLayoutOfVersion(version), stream ? MapLayout::kStream : MapLayout::kFixed);
        Bytes file = stream ? handmap::stream(h) : handmap::fixed(h);
        MapFile m;
        std::string error;
        ASSERT_TRUE(ReadMapFile(file.data(), file.size(), 60, 30, m, error)) << error;
        expectHandMap(m, h);
        if (stream) {
            EXPECT_EQ(m.scene.skippedBlocks, 2);
            EXPECT_EQ(m.scene.emptyListCount, 3);
            EXPECT_EQ(m.background.p6, 7);
        }
    }
}

TEST(MapFileTest, WrittenFilesReadBackAndZonesMayBeLeftToABlockFile) {
    handmap::Map h;
    h.sizeZones();
    MapFile original;
    std::string error;
    Bytes hand = handmap::stream(h);
    ASSERT_TRUE(ReadMapFile(hand.data(), hand.size(), 60, 30, original, error)) << error;
    // Version 1 belongs to the stream layout and 0 to the fixed one, and both are written from the
    // same map read out of a stream file.
    for (int32_t version : {1, 0}) {
        SCOPED_TRACE(version);
        MapFile written = original;
        written.version = version;
        std::vector<uint8_t> bytes = WriteMapFile(written);
        MapFile back;
        ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), 60, 30, back, error)) << error;
        h.version = version;
        expectHandMap(back, h);
        // Without planes the file is still whole: a block file brings them.
        written.zones = ZonePlanes();
        bytes = WriteMapFile(written);
        // back still holds the planes of the previous read, so the check below also shows that
        // reading clears them.
        ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), 60, 30, back, error)) << error;
        EXPECT_FALSE(back.zones.Valid());
    }
}

TEST(MapFileTest, TilesTurnIntoEngineCoordinates) {
    MapTileRecord t;
    t.x = 100, t.y = 50, t.left = 90, t.top = 40, t.right = 110, t.bottom = 60, t.rotation = 90;
    t.scaleX = 1.5f, t.scaleY = 0.5f;
    // File y runs down and engine y runs up: 600 - 50 = 550. The box edges trade places, bottom 60
    // giving the minimum 540 and top 40 the maximum 560.
    MapTilePlacement sprite = PlaceTile(t, 600, false);
    EXPECT_EQ(sprite.position, Vec2(100, 550));
    EXPECT_EQ(sprite.box.min, Vec3(90, 540, 0));
    EXPECT_EQ(sprite.box.max, Vec3(110, 560, 0));
    EXPECT_EQ(sprite.scale, Vec2(1.5f, 0.5f));
    EXPECT_NEAR(glm::angle(sprite.orient), 1.5707963f, 1e-5);
    EXPECT_NEAR(glm::axis(sprite.orient).z, 1.f, 1e-5);
    // A particle's box is taken as the file gives it.
    MapTilePlacement particle = PlaceTile(t, 600, true);
    EXPECT_EQ(particle.position, Vec2(100, 550));
    EXPECT_EQ(particle.box.min, Vec3(90, 40, 0));
    EXPECT_EQ(particle.box.max, Vec3(110, 60, 0));
}

TEST(MapFileTest, SceneHeaderGivesTheTerrainDescription) {
    MapSceneInfo scene;
    scene.width = 1000, scene.height = 600, scene.sliceSize = 256, scene.name = "\\maps\\hill_";
    SGlobalTerrainData d = SGlobalTerrainData::fromScene(scene);
    // Partial slices count: 1000 / 256 rounds up to 4 and 600 / 256 to 3.
    EXPECT_EQ(d.slicesAcross, 4);
    EXPECT_EQ(d.slicesDown, 3);
    EXPECT_EQ(d.quarterSlice, 64);
    EXPECT_TRUE(d.rowsCountedUpwards);
    EXPECT_EQ(d.namePrefix, "maps/hill_");
    char name[256];
    // The row comes first in the name, then the column, with two digits each.
    EXPECT_STREQ(d.generateSliceName(name, 2, 1, 1), "maps/hill_0102.csprite");
    d.rowsCountedUpwards = false;   // row 1 is then the top one
    // With 3 rows, row 1 becomes 3 - 1 + 1 = 3.
    EXPECT_STREQ(d.generateSliceName(name, 2, 1, 1), "maps/hill_0302.csprite");
    d.secondPrefix = "b_";
    EXPECT_STREQ(d.generateSliceName(name, 12, 3, 1), "maps/hill_b_0112.csprite");
    // A slice size of 0 has to give no slices instead of a division by zero.
    scene.sliceSize = 0;
    d = SGlobalTerrainData::fromScene(scene);
    EXPECT_EQ(d.slicesAcross, 0);
    EXPECT_EQ(d.slicesDown, 0);
}

// Every way a file can claim more than it holds: refused with a line that names the part.
TEST(MapFileTest, FilesThatDoNotFitAreRefusedWithAClearLine) {
    // make runs only when its case is reached; expected is a piece of the error text, or null for
    // a file that must be accepted.
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* expected;
    };
    auto withStream = [](std::function<void(handmap::Map&)> change) {
        return [change] {
            handmap::Map h;
            h.sizeZones();
            // The change runs after sizeZones, so the planes keep their 1020 bytes for 1000 x 600
            // even if it alters the width, unless it touches them itself.
            change(h);
            return handmap::stream(h);
        };
    };
    auto withFixed = [](std::function<void(handmap::Map&)> change) {
        return [change] {
            handmap::Map h;
            // Version 0 selects the fixed layout in the reader, so it must match the builder used.
            h.version = 0;
            h.sizeZones();
            change(h);
            return handmap::fixed(h);
        };
    };
    // Some cases break more than one rule, for example a width of -10 also no longer matches the
    // planes, so the expected text depends on the reader testing sizes before zone planes.
    const Case cases[] = {
        {"empty", [] { return Bytes(); }, "shorter than its 12-byte header"},
        {"header only, fixed", [] { return Bytes(12, 0); }, "shorter than the fixed header"},
        {"negative width", withStream([](handmap::Map& h) { h.width = -10; }), "out of range"},
        {"huge height", withStream([](handmap::Map& h) { h.height = 0x7fffffff; }), "out of range"},
        {"huge fixed scene", withFixed([](handmap::Map& h) { h.width = 2000000000; }), "out of range"},
        {"negative slice size", withStream([](handmap::Map& h) { h.sliceSize = -256; }), "negative"},
        {"tiny slices", withStream([](handmap::Map& h) { h.sliceSize = 1; h.width = 1 << 20; h.height = 1 << 20; h.zones.clear(); }),
         "slice table"},
        {"negative count", withStream([](handmap::Map& h) { h.declaredParticles = -5; }), "negative record count"},
        {"sprites past the end", withStream([](handmap::Map& h) { h.declaredSprites = 100000; }), "do not fit"},
        {"fixed records past the end", withFixed([](handmap::Map& h) { h.declaredSprites = 0x7ffffff0; }), "do not fit"},
        {"skipped blocks past the end", withStream([](handmap::Map& h) { h.skippedBlocks = 2; h.zones.clear();
                                                                          // With no records and no planes the body ends right
                                                                          // after the 32 filler bytes.
                                                                          h.sprites.clear(); h.particles.clear(); }),
         nullptr},   // valid: 32 bytes are there
        {"name past the end", [] {
             Bytes body;
             handmap::i32(body, 256);
             handmap::i32(body, 1000);   // a name of 1000 bytes in a body of 12
             handmap::i32(body, 0);
             return handmap::packStream(1, body, uint32_t(body.size()));
         }, "runs past the end"},
        {"cut inside the header", [] {
             Bytes body;
             handmap::i32(body, 256);
             return handmap::packStream(1, body, 4);
         }, "ends inside the scene header"},
        {"zone planes too short", withStream([](handmap::Map& h) { h.zones.resize(h.zones.size() - 1); }), "zone planes"},
        {"zone planes too long", withFixed([](handmap::Map& h) { h.zones.push_back(0); }), "zone planes"},
        {"zone planes of another size", withStream([](handmap::Map& h) { h.sizeZones(30, 30); }), "zone planes"},
        {"unpacked size larger than the stream", withStream([](handmap::Map& h) { h.unpackedOverride = 1 << 20; }),
         "inflates to fewer bytes"},
        {"unpacked size smaller than the stream", withStream([](handmap::Map& h) { h.unpackedOverride = 100; }),
         "inflates to more bytes"},
        {"unpacked size huge", withStream([](handmap::Map& h) { h.unpackedOverride = 0xfffffff0u; }), "out of range"},
        {"not a zlib stream", [] {
             // Version 3 sends these bytes to the stream layout and 100 is a plausible unpacked
             // size, so the failure comes from inflating.
             Bytes b(64, 0x5a);
             handmap::at32(b, 4, 3);
             handmap::at32(b, 8, 100);
             return b;
         }, "does not inflate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.make();
        // The reader sees exactly the file: a copy on the heap, so a read past it is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() + 1]);
        if (!file.empty()) std::memcpy(exact.get(), file.data(), file.size());
        // Fresh for each case, so an error left by an earlier one cannot satisfy the search below.
        MapFile m;
        std::string error;
        bool ok = ReadMapFile(exact.get(), file.size(), 60, 30, m, error);
        if (!c.expected) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace gx
