#include "terrain/terrain_map_receiver.h"

namespace gx {

TerrainMapReceiver::TerrainMapReceiver(ResService* service) : loader_(this, service) {}

TerrainMapReceiver::~TerrainMapReceiver() {
    loader_.Stop();
    if (terrain_) terrain_->release();
}

void TerrainMapReceiver::asyncLoadTerrainFile(const char* path, ITerrianLoadCallBack* callback, const char* blockPath) {
    ClearAll();
    loader_.asyncLoad(path, callback, blockPath);
}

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

bool TerrainMapReceiver::LoadTerrainData(const SGlobalTerrainData* data) {
    if (!terrain_) {
        terrain_ = Terrain::create();
        terrain_->retain();
        terrain_->setLoadExtent(256);
    }
    terrain_->setup(data);
    return true;
}

TerrainMapReceiver::Tile* TerrainMapReceiver::find(const std::string& name) {
    // A loader sets a tile's fields right after creating it: the last tile first.
    if (!tiles_.empty() && tiles_.back().name == name) return &tiles_.back();
    for (Tile& tile : tiles_) {
        if (tile.name == name) return &tile;
    }
    return nullptr;
}

bool TerrainMapReceiver::CreateTile(int32_t kind, const std::string& name, const std::string& resource) {
    Tile tile;
    tile.kind = kind;
    tile.name = name;
    tile.resource = resource;
    tiles_.push_back(tile);
    return true;
}

#define GX_SET_TILE_FIELD(field, value) \
    Tile* tile = find(name);            \
    if (!tile) return false;            \
    tile->field = value;                \
    return true

bool TerrainMapReceiver::SetTileOutLayer(const std::string& name, uint32_t layer) { GX_SET_TILE_FIELD(outLayer, layer); }
bool TerrainMapReceiver::SetTileBox(const std::string& name, const AABB& box) { GX_SET_TILE_FIELD(box, box); }
bool TerrainMapReceiver::SetTilePosition(const std::string& name, const Vec2& p) { GX_SET_TILE_FIELD(position, p); }
bool TerrainMapReceiver::SetTileScale(const std::string& name, const Vec2& s) { GX_SET_TILE_FIELD(scale, s); }
bool TerrainMapReceiver::SetTileOrient(const std::string& name, const Quaternion& q) { GX_SET_TILE_FIELD(orient, q); }
bool TerrainMapReceiver::SetTileShowLevel(const std::string& name, int32_t l) { GX_SET_TILE_FIELD(showLevel, l); }
bool TerrainMapReceiver::UpdateObject(const std::string& name) { GX_SET_TILE_FIELD(updates, tile->updates + 1); }

#undef GX_SET_TILE_FIELD

}  // namespace gx
