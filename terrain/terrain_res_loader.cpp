/*
 * Requests a map file and, if a path is given, a separate zone block file, decodes them and hands
 * the contents to the map target. The files may arrive in either order: an early block is copied
 * aside until the map has supplied the zone size needed to read it. One flag gathers success over
 * both files, and the callback hears the outcome once nothing is pending.
 */
#include "terrain/terrain_res_loader.h"

#include <cstdio>

#include "engine/base/log.h"
#include "foundation/string_hash.h"
#include "resource/res_service.h"

namespace gx {

TerrainResLoader::TerrainResLoader(ITerrainMapTarget* map, ResService* service) : map_(map), service_(service) {}

TerrainResLoader::~TerrainResLoader() { Stop(); }

// Takes over the callback, which is released by finish or ClearListener. The result is the block's
// handle when a block was requested, otherwise the map's.
unsigned int TerrainResLoader::asyncLoad(const char* path, ITerrianLoadCallBack* callback, const char* blockPath) {
    Stop();
    callback_ = callback;
    mapArrived_ = false;
    ok_ = true;
    blockDeferred_ = false;
    deferredBlock_.clear();
    mapId_ = hashString(path, 0);
    mapHandle_ = service_->RequestAsyncLoad(path, mapId_, this, 0, false, RequestFile);
    if (!blockPath || !*blockPath) return mapHandle_;
    blockId_ = hashString(blockPath, 0);
    blockHandle_ = service_->RequestAsyncLoad(blockPath, blockId_, this, 0, false, RequestFile);
    return blockHandle_;
}

// Zeroed handles make a late notification match neither request, so it is ignored. The callback is
// neither told nor freed here.
void TerrainResLoader::CancelAsyncLoad() {
    if (mapHandle_) service_->AbortAsyncLoad(mapId_, mapHandle_);
    if (blockHandle_) service_->AbortAsyncLoad(blockId_, blockHandle_);
    mapHandle_ = blockHandle_ = 0;
}

void TerrainResLoader::ClearListener() {
    if (callback_) callback_->Free();
    callback_ = nullptr;
}

void TerrainResLoader::OnNotifyProgress(uint32_t done, uint32_t total, double fraction) {
    if (callback_) callback_->LoadTerrianProgress(done, total, fraction);
}

void TerrainResLoader::onAsyncLoadFinish(unsigned int handle, ResLoadInfo& info) {
    // A load reported as successful but without data counts as failed.
    const bool has = info.status == kResLoadOk && info.data;
    const auto* bytes = static_cast<const uint8_t*>(info.data);
    if (handle && handle == mapHandle_) {
        mapHandle_ = 0;
        mapArrived_ = true;
        if (!has) {
            GXLOGE("Can't Find Terrain Data!");
            ok_ = false;
        } else {
            // The map is analysed first and combined with ok_ after, so it is still applied when
            // the block failed earlier, while the overall result stays false.
            ok_ = analyseFileToMgr(bytes, uint32_t(info.size)) && ok_;
        }
        if (blockDeferred_) {
            blockDeferred_ = false;
            // A refused map leaves no zone size to read the block with, so the block is dropped.
            ok_ = ok_ && applyBlock(deferredBlock_);
            deferredBlock_.clear();
        }
    } else if (handle && handle == blockHandle_) {
        blockHandle_ = 0;
        if (!has) {
            // The load cannot complete: say so instead of leaving the caller waiting for ever.
            GXLOGE("Can't Find Terrain block data!");
            ok_ = false;
        } else if (!mapArrived_) {
            // Copied because the block has to outlast this call.
            deferredBlock_.assign(bytes, bytes + info.size);
            blockDeferred_ = true;
        } else if (ok_) {
            ok_ = applyBlock(std::vector<uint8_t>(bytes, bytes + info.size));
        }
    } else {
        return;
    }
    if (!isPending()) finish();
}

void TerrainResLoader::finish() {
    // Detached before the call, so a callback that starts another load from LoadTerrianFinish
    // neither gets freed twice nor has its new listener cleared.
    ITerrianLoadCallBack* callback = callback_;
    callback_ = nullptr;
    if (!callback) return;
    callback->LoadTerrianFinish(ok_);
    callback->Free();
}

// The file is read completely into a local MapFile first, so a refused one leaves the target
// untouched.
bool TerrainResLoader::analyseFileToMgr(const uint8_t* data, uint32_t size) {
    if (!data) {
        GXLOGE("Can't Find Terrain Data!");
        return false;
    }
    MapFile map;
    std::string error;
    if (!ReadMapFile(data, size, map_->GetLogicTileWidth(), map_->GetLogicTileHeight(), map, error)) {
        GXLOGE("Terrain map file refused: %s", error.c_str());
        return false;
    }
    applyMap(map);
    return true;
}

// The zone size is stored here for applyBlock, which must run later. Zones from the map itself go
// out first, so a block's zones follow in a second CreateZoneInfo call.
void TerrainResLoader::applyMap(const MapFile& map) {
    const MapSceneInfo& scene = map.scene;
    const bool fixed = MapLayoutOfVersion(map.version) == MapLayout::kFixed;
    if (fixed) map_->SetPathFinderVersion(map.version);
    map_->SetSceneInfo(scene.width, scene.height, scene.sliceSize);
    if (!map.miniMap.name.empty()) map_->SetMiniMapInfo(map.miniMap.width, map.miniMap.height, map.miniMap.name);
    if (!map.background.name.empty()) map_->SetBackGroundInfo(map.background);
    sceneHeight_ = scene.height;
    ZoneSizeOf(scene.width, scene.height, map_->GetLogicTileWidth(), map_->GetLogicTileHeight(), zoneWidth_, zoneHeight_);
    SGlobalTerrainData terrain = SGlobalTerrainData::fromScene(scene);
    // The description is a local, so the target has to copy what it keeps.
    map_->LoadTerrainData(&terrain);
    applyTiles(map.tileSprites, scene.height, false, fixed);
    applyTiles(map.particles, scene.height, true, fixed);
    if (map.zones.Valid()) map_->CreateZoneInfo(map.zones);
}

// Numbering restarts at 1 for each list, and the prefixes keep the names apart: ter_sprite_1 and
// ter_partical_1. Particles also get a show level, but are updated just for the fixed layout.
void TerrainResLoader::applyTiles(const std::vector<MapTileRecord>& tiles, int32_t sceneHeight, bool particles,
                                  bool fixedLayout) {
    char name[64];
    int n = 0;
    for (const MapTileRecord& t : tiles) {
        std::snprintf(name, sizeof name, particles ? "ter_partical_%d" : "ter_sprite_%d", ++n);
        MapTilePlacement p = PlaceTile(t, sceneHeight, particles);
        map_->CreateTile(t.kind, name, t.resource);
        if (!particles) {
            map_->SetTileOutLayer(name, t.outLayer);
            map_->SetTileBox(name, p.box);
            map_->SetTilePosition(name, p.position);
            map_->SetTileScale(name, p.scale);
            map_->SetTileOrient(name, p.orient);
            map_->UpdateObject(name);
            continue;
        }
        map_->SetTileBox(name, p.box);
        map_->SetTilePosition(name, p.position);
        map_->SetTileScale(name, p.scale);
        map_->SetTileOrient(name, p.orient);
        map_->SetTileOutLayer(name, t.outLayer);
        map_->SetTileShowLevel(name, t.showLevel);
        if (fixedLayout) map_->UpdateObject(name);
    }
}

// Relies on the zone size set by applyMap. A refused block hands nothing to the target.
bool TerrainResLoader::applyBlock(const std::vector<uint8_t>& bytes) {
    ZonePlanes zones;
    std::string error;
    if (!ReadZoneBlock(bytes.data(), bytes.size(), zoneWidth_, zoneHeight_, zones, error)) {
        GXLOGE("Terrain block file refused: %s", error.c_str());
        return false;
    }
    map_->CreateZoneInfo(zones);
    return true;
}

}  // namespace gx
