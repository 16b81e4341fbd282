// Map files: one binary file per world map (scene). A 12-byte header (unused uint32, int32
// version, uint32 unpacked size) is followed by one of two layouts:
//
//   stream layout (version 1..11, or negative): one zlib stream that inflates to exactly the
//     unpacked size; inside, length-prefixed records read with XMemFileReadOnly: scene info,
//     minimap, background, skipped 16-byte blocks, tile sprites, particles, then the zone planes
//     up to the end.
//   fixed layout (version 0, or above 11): fixed offsets in place (see map_file.cpp), 112-byte
//     tile records, then the zone planes up to the end.
//
// ReadMapFile checks every count, size and offset against the bytes that are really there before
// it reads, and fails with one line saying what did not fit; nothing is read out of bounds. The
// records keep the file's own coordinates (y grows downwards); PlaceTile turns them into the
// engine's. WriteMapFile is the tool's writer (the tests read hand-made files as well).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/types.h"
#include "terrain/aabb.h"
#include "terrain/zone_planes.h"

namespace gx {

constexpr uint32_t kMapHeaderSize = 12;
constexpr uint32_t kMapFixedRecordsAt = 460;
constexpr uint32_t kMapFixedTileSize = 112;
constexpr uint32_t kMapFixedNameSize = 128;
constexpr uint32_t kMapFixedTileNameSize = 64;
// What a map may claim before it is refused: scene sides in pixels, the unpacked size, the zone
// cells of one plane and the slices of the table.
constexpr int32_t kMapMaxSceneSide = 1 << 20;
constexpr uint32_t kMapMaxUnpackedSize = 256u << 20;
constexpr int64_t kMapMaxZoneCells = int64_t(64) << 20;
constexpr int64_t kMapMaxSlices = int64_t(1) << 20;
constexpr int kDefaultLogicTileWidth = 60;
constexpr int kDefaultLogicTileHeight = 30;

enum class MapLayout { kStream, kFixed };
MapLayout MapLayoutOfVersion(int32_t version);

struct MapSceneInfo {
    int32_t sliceSize = 0;
    std::string name;          // slice name prefix, as stored
    int32_t height = 0;
    int32_t width = 0;
    int32_t reserved5 = 0;
    uint32_t reserved6 = 0;
    int32_t skippedBlocks = 0;   // 16-byte blocks after the background, read past
    uint32_t reserved8 = 0;
    int32_t tileSpriteCount = 0;
    int32_t particleCount = 0;
    uint32_t reserved11 = 0;
    int32_t emptyListCount = 0;  // nothing is stored for it
    std::string reserved13;
};

struct MapMiniMapInfo {
    int32_t height = 0;
    int32_t width = 0;
    std::string name;
};

struct MapBackGroundInfo {
    std::string name;
    int32_t p0 = 0, p1 = 0;
    float p2 = 0;
    int32_t p3 = 0, p4 = 0, p5 = 0, p6 = 0;
};

// One tile (the same record serves tile sprites and particles), in file coordinates.
struct MapTileRecord {
    int32_t kind = 0;            // 1 animated sprite, 3 sprite-sheet sprite, 5 particle effect
    std::string resource;
    uint32_t outLayer = 0;
    int32_t x = 0, y = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t rotation = 0;        // degrees
    float scaleX = 1, scaleY = 1;
    int32_t showLevel = 0;
};

struct MapFile {
    uint32_t unused = 0;
    int32_t version = 0;
    uint32_t unpackedSize = 0;   // stream layout only
    MapSceneInfo scene;
    MapMiniMapInfo miniMap;
    MapBackGroundInfo background;
    std::vector<MapTileRecord> tileSprites;
    std::vector<MapTileRecord> particles;
    // The zone planes of the file; empty (width 0) when the file carries none (a separate block
    // file holds them then).
    ZonePlanes zones;
};

// The zone-plane size of a scene: ceil(width / tile width) x ceil(height / tile height).
bool ZoneSizeOf(int32_t sceneWidth, int32_t sceneHeight, int tileWidth, int tileHeight, int& w, int& h);

// Parses a whole map file. The logic tile size gives the zone-plane size. On failure `error` says
// what did not fit and `out` is left in an unspecified state.
bool ReadMapFile(const uint8_t* data, size_t size, int tileWidth, int tileHeight, MapFile& out, std::string& error);
// Zone planes of a separate block file: exactly 3 x w x h bytes.
bool ReadZoneBlock(const uint8_t* data, size_t size, int w, int h, ZonePlanes& out, std::string& error);

// The file for `map` in the layout its version selects (stream: deflated at `level`).
std::vector<uint8_t> WriteMapFile(const MapFile& map, int compressionLevel = 9);

// Backslashes become '/', one leading '/' goes.
std::string NormaliseSceneName(const std::string& name);

// A tile in engine coordinates (y grows upwards from the bottom edge of the scene).
struct MapTilePlacement {
    Vec2 position{0, 0};
    AABB box;
    Vec2 scale{1, 1};
    Quaternion orient{1, 0, 0, 0};
};
// Tile sprites get their box flipped; particles keep the file's box as it is.
MapTilePlacement PlaceTile(const MapTileRecord& tile, int32_t sceneHeight, bool particle);

}  // namespace gx
