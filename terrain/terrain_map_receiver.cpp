/*
 * Stores what a map load delivers and passes the ground description on to a terrain node. Starting
 * a load empties the stored values; the loader then calls the setters, creating each tile before
 * filling its fields by name.
 */
#include "terrain/terrain_map_receiver.h"

namespace gx {

TerrainMapReceiver::TerrainMapReceiver(ResService* service) : loader_(this, service) {}

// The loader is stopped before the node it delivers to is released.
TerrainMapReceiver::~TerrainMapReceiver() {
    loader_.Stop();
    if (terrain_) terrain_->release();
}

void TerrainMapReceiver::asyncLoadTerrainFile(const char* path, ITerrianLoadCallBack* callback, const char* blockPath) {
    ClearAll();
    loader_.asyncLoad(path, callback, blockPath);
}

// The terrain node is left alone, so the old ground stays until LoadTerrainData sets up the next
// map.
void TerrainMapReceiver::ClearAll() {
    loader_.Stop();
    width_ = height_ = sliceSize_ = pathVersion_ = 0;
    miniMapWidth_ = miniMapHeight_ = 0;
    miniMap_.clear();
    background_ = MapBackGroundInfo();
    tiles_.clear();
    zones_ = ZonePlanes();
}

void TerrainMapReceiver::SetSceneInfo(int32_t width, int32_t height, int32_t sliceSize) {
    width_ = width;
    height_ = height;
    sliceSize_ = sliceSize;
}

void TerrainMapReceiver::SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) {
    miniMapWidth_ = width;
    miniMapHeight_ = height;
    miniMap_ = name;
}

// The node is made for the first map and reused afterwards, so its address stays the same across
// maps. It comes autoreleased, hence the retain.
bool TerrainMapReceiver::LoadTerrainData(const SGlobalTerrainData* data) {
    if (!terrain_) {
        terrain_ = Terrain::create();
        terrain_->retain();
        terrain_->setLoadExtent(256);
    }
    terrain_->setup(data);
    return true;
}

// The pointer is valid until the next CreateTile, which may move the vector's storage.
TerrainMapReceiver::Tile* TerrainMapReceiver::find(const std::string& name) {
    // A loader sets a tile's fields right after creating it: the last tile first.
    if (!tiles_.empty() && tiles_.back().name == name) return &tiles_.back();
    for (Tile& tile : tiles_) {
        if (tile.name == name) return &tile;
    }
    return nullptr;
}

// Names are not checked for duplicates. Of equal names, find returns the very last tile if it
// matches, otherwise the earliest.
bool TerrainMapReceiver::CreateTile(int32_t kind, const std::string& name, const std::string& resource) {
    Tile tile;
    tile.kind = kind;
    tile.name = name;
    tile.resource = resource;
    tiles_.push_back(tile);
    return true;
}

bool TerrainMapReceiver::SetTileOutLayer(const std::string& name, uint32_t layer) {
    return change(name, [&](Tile& t) { t.outLayer = layer; });
}
bool TerrainMapReceiver::SetTileBox(const std::string& name, const AABB& box) {
    return change(name, [&](Tile& t) { t.box = box; });
}
bool TerrainMapReceiver::SetTilePosition(const std::string& name, const Vec2& position) {
    return change(name, [&](Tile& t) { t.position = position; });
}
bool TerrainMapReceiver::SetTileScale(const std::string& name, const Vec2& scale) {
    return change(name, [&](Tile& t) { t.scale = scale; });
}
bool TerrainMapReceiver::SetTileOrient(const std::string& name, const Quaternion& orient) {
    return change(name, [&](Tile& t) { t.orient = orient; });
}
bool TerrainMapReceiver::SetTileShowLevel(const std::string& name, int32_t level) {
    return change(name, [&](Tile& t) { t.showLevel = level; });
}
// Counts the calls per tile and changes nothing else.
bool TerrainMapReceiver::UpdateObject(const std::string& name) {
    return change(name, [](Tile& t) { ++t.updates; });
}

}  // namespace gx
