// A plain receiver of loaded maps: keeps the scene header, the tiles and the zone planes it is
// given and sets up one terrain node. It stands in for the map instance (which adds the tiles'
// nodes, the broadphase and path finding on top) until that lands, and is replaced by it.
#pragma once

#include <string>
#include <vector>

#include "terrain/terrain_res_loader.h"

namespace gx {

class TerrainMapReceiver : public ITerrainMapTarget {
public:
    struct Tile {
        int32_t kind = 0;
        std::string name, resource;
        uint32_t outLayer = 0;
        AABB box;
        Vec2 position{0, 0}, scale{1, 1};
        Quaternion orient{1, 0, 0, 0};
        int32_t showLevel = 0;
        int updates = 0;
    };

    explicit TerrainMapReceiver(ResService* service);
    ~TerrainMapReceiver() override;

    // Clears the previous map and starts loading; the callback is owned from here on.
    void asyncLoadTerrainFile(const char* path, ITerrianLoadCallBack* callback, const char* blockPath = nullptr);
    void CancelAsyncLoad() { loader_.CancelAsyncLoad(); }
    void ClearAll();
    Terrain* getNode() const { return terrain_; }   // null until the first map arrived
    void SetCameraBox(const AABB& box) {
        if (terrain_) terrain_->setCameraBox(box);
    }

    int32_t GetSceneWidth() const { return width_; }
    int32_t GetSceneHeight() const { return height_; }
    int32_t GetTileSize() const { return sliceSize_; }
    int32_t GetPathFinderVersion() const { return pathVersion_; }
    const std::string& GetMiniMapRes() const { return miniMap_; }
    const std::string& GetBackGroundRes() const { return background_.name; }
    const std::vector<Tile>& GetTiles() const { return tiles_; }
    const ZonePlanes& GetZoneInfo() const { return zones_; }

    // ITerrainMapTarget
    int GetLogicTileWidth() const override { return kDefaultLogicTileWidth; }
    int GetLogicTileHeight() const override { return kDefaultLogicTileHeight; }
    void SetPathFinderVersion(int32_t version) override { pathVersion_ = version; }
    void SetSceneInfo(int32_t width, int32_t height, int32_t sliceSize) override;
    void SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) override;
    void SetBackGroundInfo(const MapBackGroundInfo& background) override { background_ = background; }
    bool LoadTerrainData(const SGlobalTerrainData* data) override;
    bool CreateTile(int32_t kind, const std::string& name, const std::string& resource) override;
    bool SetTileOutLayer(const std::string& name, uint32_t layer) override;
    bool SetTileBox(const std::string& name, const AABB& box) override;
    bool SetTilePosition(const std::string& name, const Vec2& position) override;
    bool SetTileScale(const std::string& name, const Vec2& scale) override;
    bool SetTileOrient(const std::string& name, const Quaternion& orient) override;
    bool SetTileShowLevel(const std::string& name, int32_t level) override;
    bool UpdateObject(const std::string& name) override;
    void CreateZoneInfo(const ZonePlanes& zones) override { zones_ = zones; }
    void OnLoadedTerrainData() override {}

private:
    Tile* find(const std::string& name);
    // Applies `edit` to the named tile; false when there is none.
    template <class Edit>
    bool change(const std::string& name, Edit edit) {
        Tile* tile = find(name);
        if (tile) edit(*tile);
        return tile != nullptr;
    }

    TerrainResLoader loader_;
    Terrain* terrain_ = nullptr;   // retained
    int32_t width_ = 0, height_ = 0, sliceSize_ = 0, pathVersion_ = 0;
    int32_t miniMapWidth_ = 0, miniMapHeight_ = 0;
    std::string miniMap_;
    MapBackGroundInfo background_;
    std::vector<Tile> tiles_;
    ZonePlanes zones_;
};

}  // namespace gx
