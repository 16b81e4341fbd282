// The map loader: reads one map file (and optionally a separate block file with the zone planes)
// through the resource service, parses it on the main thread when the service delivers it, and
// hands what it found to its map in a fixed order:
//
//   SetPathFinderVersion (fixed layout only), SetSceneInfo, SetMiniMapInfo (when named),
//   SetBackGroundInfo (when named), LoadTerrainData, the tile sprites ("ter_sprite_<n>"), the
//   particles ("ter_partical_<n>"), CreateZoneInfo
//
// then calls its load callback once. A file that does not parse applies nothing: one log line
// says why and the callback is told the load failed. A block file may arrive before its map file;
// its bytes are kept until the map's scene header has given the zone size. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resource/res_load_info.h"
#include "terrain/aabb.h"
#include "terrain/map_file.h"
#include "terrain/terrain.h"
#include "terrain/zone_planes.h"

namespace gx {

class ResService;

// Told when a load has ended. `ok` is false when the map file (or block file) was missing or
// did not parse: nothing of it was applied then.
class ITerrianLoadCallBack {
public:
    virtual void LoadTerrianFinish(bool ok) = 0;
    virtual void LoadTerrianProgress(uint32_t done, uint32_t total, double fraction) = 0;
    virtual void Free() = 0;

protected:
    virtual ~ITerrianLoadCallBack() = default;
};

// What receives a loaded map: the map instance.
class ITerrainMapTarget {
public:
    virtual ~ITerrainMapTarget() = default;
    virtual int GetLogicTileWidth() const = 0;
    virtual int GetLogicTileHeight() const = 0;
    virtual void SetPathFinderVersion(int32_t version) = 0;
    virtual void SetSceneInfo(int32_t width, int32_t height, int32_t sliceSize) = 0;
    virtual void SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) = 0;
    virtual void SetBackGroundInfo(const MapBackGroundInfo& background) = 0;
    virtual bool LoadTerrainData(const SGlobalTerrainData* data) = 0;
    virtual bool CreateTile(int32_t kind, const std::string& name, const std::string& resource) = 0;
    virtual bool SetTileOutLayer(const std::string& name, uint32_t layer) = 0;
    virtual bool SetTileBox(const std::string& name, const AABB& box) = 0;
    virtual bool SetTilePosition(const std::string& name, const Vec2& position) = 0;
    virtual bool SetTileScale(const std::string& name, const Vec2& scale) = 0;
    virtual bool SetTileOrient(const std::string& name, const Quaternion& orient) = 0;
    virtual bool SetTileShowLevel(const std::string& name, int32_t level) = 0;
    virtual bool UpdateObject(const std::string& name) = 0;
    virtual void CreateZoneInfo(const ZonePlanes& zones) = 0;
    virtual void OnLoadedTerrainData() = 0;
};

class TerrainResLoader : public IResourceLoadListner {
public:
    TerrainResLoader(ITerrainMapTarget* map, ResService* service);
    ~TerrainResLoader() override;

    // Cancels what is pending and frees the previous callback; returns the last request handle.
    unsigned int asyncLoad(const char* path, ITerrianLoadCallBack* callback, const char* blockPath = nullptr);
    void CancelAsyncLoad();
    void ClearListener();
    void Stop() {
        CancelAsyncLoad();
        ClearListener();
    }

    void OperationCompleted(unsigned int handle, ResLoadInfo& info) override { onAsyncLoadFinish(handle, info); }
    void Free() override {}   // the map owns the loader
    void OnNotifyProgress(uint32_t done, uint32_t total, double fraction);

    // Parses and applies a whole map file; false (nothing applied, one log line) when it does not fit.
    bool analyseFileToMgr(const uint8_t* data, uint32_t size);
    bool isPending() const { return mapHandle_ || blockHandle_; }
    unsigned int getMapHandle() const { return mapHandle_; }
    unsigned int getBlockHandle() const { return blockHandle_; }
    int32_t getSceneHeight() const { return sceneHeight_; }

private:
    void onAsyncLoadFinish(unsigned int handle, ResLoadInfo& info);
    void applyMap(const MapFile& map);
    void applyTiles(const std::vector<MapTileRecord>& tiles, int32_t sceneHeight, bool particles, bool fixedLayout);
    bool applyBlock(const std::vector<uint8_t>& bytes);
    void finish();

    ITerrainMapTarget* map_ = nullptr;
    ResService* service_ = nullptr;
    ITerrianLoadCallBack* callback_ = nullptr;
    unsigned int mapHandle_ = 0, mapId_ = 0;
    unsigned int blockHandle_ = 0, blockId_ = 0;
    int32_t sceneHeight_ = 0;
    int zoneWidth_ = 0, zoneHeight_ = 0;
    bool mapArrived_ = false;
    bool ok_ = true;
    bool blockDeferred_ = false;
    std::vector<uint8_t> deferredBlock_;   // a block file that came before its map
};

}  // namespace gx
