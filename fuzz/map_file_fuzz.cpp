// Fuzz target for map files (from the packs): the input is read as the map loader reads it; a
// refusal must say why, and what is accepted must be consistent with the bytes that were there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terrain/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gx::MapFile map;
    std::string error;
    if (!gx::ReadMapFile(data, size, gx::kDefaultLogicTileWidth, gx::kDefaultLogicTileHeight, map, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (map.tileSprites.size() != size_t(map.scene.tileSpriteCount) || map.particles.size() != size_t(map.scene.particleCount))
        std::abort();
    if (!map.zones.cells.empty() && !map.zones.Valid()) std::abort();
    // What was read must write back and read the same again.
    std::vector<uint8_t> again = gx::WriteMapFile(map, 1);
    gx::MapFile back;
    if (!gx::ReadMapFile(again.data(), again.size(), gx::kDefaultLogicTileWidth, gx::kDefaultLogicTileHeight, back, error))
        std::abort();
    if (back.tileSprites.size() != map.tileSprites.size() || back.zones.cells != map.zones.cells) std::abort();
    return 0;
}
