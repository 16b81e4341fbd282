// The scripts' handle on the current world map. It owns the terrain node, keeps the map's tiles
// (decorations: animated sprites, sprite-sheet sprites, particle effects) and makes or drops their
// nodes as they come within the load extent of the camera, keeps the objects and zones scripts
// register and tells the scripts when an object comes into or leaves the camera's area and when
// the main character enters or leaves a zone, answers walkability and path questions on the zone
// planes, and says which tile is under a screen point.
//
// All area tracking is one broadphase: a camera box, a main-character box, one box per tile and
// one per object or zone. Each frame the camera box moves to the visible world rectangle grown by
// the load extent, and the pairs that appeared or went away make the nodes and the events.
//
// Tile identity. A tile's broadphase id carries a slot number given at creation, never its list
// index: deleting a tile moves the later tiles down, and the slot-to-index table follows, so the
// broadphase's reports still reach the right tile. A sprite sheet that completes is resolved to
// its tiles by slot and request id; a tile that no longer waits for that request ignores it.
//
// Units: tile orientations are quaternions (the map file's degrees converted by the reader);
// nodes take the same angle in degrees. The alpha setter takes an opacity in [0, 1]; sprite-sheet tiles
// show it as a 0-255 opacity. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "foundation/cry_stack_string.h"
#include "resource/res_obj.h"
#include "terrain/aabb.h"
#include "terrain/array_sap.h"
#include "terrain/terrain.h"
#include "terrain/terrain_res_loader.h"
#include "terrain/zone_queries.h"

namespace gx {

class GameScene;
class Node;
class ResCsprite;
class Scheduler;
class Sprite;

enum TerrianType : int32_t {
    kTileNone = 0,
    kTileAnimated = 1,   // a sprite running the sheet's animation
    kTileInvalid = 2,
    kTileSprite = 3,     // a sprite showing the sheet's first texture
    kTileNothing = 4,
    kTileParticle = 5,   // a particle effect
};

enum SAPObjType : int32_t { kSceneObject = 1, kSceneZone = 2 };

struct SAPObject {
    int32_t kind = 0;
    AABB box;
    uint32_t handle = ArraySAP::kInvalidHandle;
};

struct TerrianSegInfo : SAPObject {
    CryStackStringT<char, 64> name;
    CryStackStringT<char, 256> resource;
    Vec2 position{0, 0};
    Vec2 scale{1, 1};
    Quaternion orientation{1, 0, 0, 0};
    uint32_t outLayer = 0;
    int32_t showLevel = 1;
    bool rendered = false;
    Node* renderNode = nullptr;        // one reference
    ResObj* resourceObject = nullptr;  // one reference while waiting for or holding a sheet
    uint32_t requestId = 0;            // the sheet request (kept once served), 0 = none
    uint32_t slot = 0;                 // identity in the broadphase
};

struct SceneObjectInfo : SAPObject {
    int32_t a = 0, b = 0;   // the script's values, handed back in events
    Vec2 centre{0, 0};
    Vec2 halfSize{0, 0};
    bool active = false;
};

struct TerrianPickInfo {
    std::string name;
    uint32_t pickType = 0;
    uint32_t pickInfo = 0;
};

// Object and zone events; every registered callback gets every event, in registration order.
class ITerrianObjectAOICallBack {
public:
    virtual void ObjectEnterAOI(int a, int b) = 0;
    virtual void ObjectLeaveAOI(int a, int b) = 0;
    virtual void MainRoleEnterZone(int a, int b) = 0;
    virtual void MainRoleLeaveZone(int a, int b) = 0;
    virtual void Free() = 0;

protected:
    virtual ~ITerrianObjectAOICallBack() = default;
};

class MapInstance;

class TerrianSAPListener : public SAPCommonListner, public SAPQueryListner {
public:
    void Init(MapInstance* map) { map_ = map; }
    void* OnPairCreate(uint32_t userId0, uint32_t userId1) override;
    void OnPairDelete(uint32_t userId0, uint32_t userId1, void* userData) override;

private:
    MapInstance* map_ = nullptr;
};

class MapInstance : public Ref, public ResourceProtocol, public ITerrainMapTarget {
public:
    static constexpr uint32_t kTileMark = 0x80000000u;
    static constexpr uint32_t kIdMask = 0x0fffffffu;
    static constexpr float kDefaultLoadExtent = 256.f;

    static MapInstance* create(GameScene* scene, Scheduler* scheduler);   // autoreleased
    static MapInstance* s_instance;   // the most recently constructed

    MapInstance();
    ~MapInstance() override;
    virtual void Init(GameScene* scene) { gameScene_ = scene; }

    void setScheduler(Scheduler* scheduler);
    void unscheduleAllSelectors();
    void update(float dt);

    // ---- map data ----
    void asyncLoadTerrainFile(const char* path, ITerrianLoadCallBack* callback, const char* blockPath = nullptr);
    void CancelAsyncLoad();
    Terrain* getNode() const { return terrain_; }
    Sprite* Snapshot() { return terrain_ ? terrain_->snapshot() : nullptr; }
    TerrainResLoader* getLoader() const { return loader_; }

    int GetLogicTileWidth() const override { return logicTileWidth_; }
    int GetLogicTileHeight() const override { return logicTileHeight_; }
    void SetTileLogicWidth(int width) { logicTileWidth_ = width; }
    void SetTileLogicHeight(int height) { logicTileHeight_ = height; }
    void SetPathFinderVersion(int32_t version) override { zones_.getPathFinder().setVersion(version); }
    void SetSceneInfo(int32_t width, int32_t height, int32_t tileSize) override;
    void SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) override;
    void SetBackGroundInfo(const MapBackGroundInfo& background) override { background_ = background.name; }
    bool LoadTerrainData(const SGlobalTerrainData* data) override;
    void CreateZoneInfo(const ZonePlanes& planes) override { zones_.CreateZoneInfo(planes); }
    bool CreateZoneInfo(const void* data, int width, int height) { return zones_.CreateZoneInfo(data, width, height); }
    void OnLoadedTerrainData() override {}
    void SetUseZoneInfo(int use) { zones_.SetUseZoneInfo(use); }

    int32_t GetSceneWidth() const { return sceneWidth_; }
    int32_t GetSceneHeight() const { return sceneHeight_; }
    int32_t GetTileSize() const { return tileSize_; }
    int32_t GetMiniMapWidth() const { return miniMapWidth_; }
    int32_t GetMiniMapHeight() const { return miniMapHeight_; }
    const std::string& GetMiniMapRes() const { return miniMap_; }
    const std::string& GetMiniMapBaseRes() const { return miniMapBase_; }
    const std::string& GetBackGroundRes() const { return background_; }

    // ---- tiles ----
    TerrianSegInfo* CreateTileInfo(int32_t kind, const std::string& name, const std::string& resource);
    bool CreateTile(int32_t kind, const std::string& name, const std::string& resource) override {
        return CreateTileInfo(kind, name, resource) != nullptr;
    }
    bool SetTileBox(const std::string& name, const AABB& box) override;
    bool SetTilePosition(const std::string& name, const Vec2& position) override;
    bool SetTileScale(const std::string& name, const Vec2& scale) override;
    bool SetTileOrient(const std::string& name, const Quaternion& orient) override;
    bool SetTileOutLayer(const std::string& name, uint32_t layer) override;
    bool SetTileShowLevel(const std::string& name, int32_t level) override;
    bool SetTilePickInfo(const std::string& name, uint32_t pickInfo, uint32_t pickType);
    bool GetTileBox(const std::string& name, Rect& out) const;
    bool DelTile(const std::string& name);
    bool UpdateObject(const std::string& name) override;
    bool UpdateObject(TerrianSegInfo* tile);

    bool RenderTile(uint32_t index);
    bool RenderTile(TerrianSegInfo* tile);
    void RenderObject(Node* node, TerrianSegInfo* tile);
    void RenderCSprite(Sprite* sprite, TerrianSegInfo* tile, const Vec2& sortPoint);
    void RenderListnerCSprite(ResCsprite* sheet, TerrianSegInfo* tile);
    bool ClearRenderTile(uint32_t index);
    bool ClearRenderTile(const std::string& name);
    bool ClearRenderTile(TerrianSegInfo* tile);
    void ClearAllTile(bool all = true);

    void SetCurShowLevel(int level) { showLevel_ = level; }
    void SetParticalShowLevel(int level) { showLevel_ = level; }
    void SetParticalVisible(bool visible);
    void SetAlphaSpriteValue(float value);
    float GetAlphaSpriteValue() const { return alphaSprite_; }
    void SetEditorMode(bool editor) { editorMode_ = editor; }
    uint32_t GetPickObject(float x, float y, uint32_t mask);
    bool CreateWaterEffect(const std::string&, float) { return true; }
    bool SetWaterSpeedRadio(const std::string&, float) { return true; }

    const std::vector<TerrianSegInfo>& GetTiles() const { return tiles_; }
    const TerrianSegInfo* FindTile(const std::string& name) const;
    // The current list index of a broadphase slot; -1 for a deleted tile.
    int32_t IndexOfSlot(uint32_t slot) const;

    // ---- objects, zones and areas ----
    void SetCameraBox(const AABB& box);
    const AABB& GetCameraAreaBox() const { return cameraArea_; }
    void UpdateTerrianNode();
    void SetMainRolePos(int x, int y);
    uint32_t CreateObjectInfo(int a, int b, const Vec2& centre, const Vec2& halfSize) {
        return CreateObjectInfo(a, b, centre, halfSize, kSceneObject);
    }
    uint32_t CreateZoneInfo(int a, int b, const Vec2& centre, const Vec2& halfSize) {
        return CreateObjectInfo(a, b, centre, halfSize, kSceneZone);
    }
    uint32_t CreateObjectInfo(int a, int b, const Vec2& centre, const Vec2& halfSize, int32_t kind);
    bool DelObjectInfo(uint32_t handle);
    bool IsObjectActive(uint32_t handle) const;
    void SceneObjectEnterAOI(uint32_t index);
    void SceneObjectLeaveAOI(uint32_t index);
    void setObjectAOICallback(ITerrianObjectAOICallBack* callback);

    // ---- zone and path queries (cells) ----
    ZoneQueries& Zones() { return zones_; }
    const ZoneQueries& Zones() const { return zones_; }

    // ResourceProtocol: a sprite sheet a tile asked for has settled.
    void setResource(ResObj* resource, void* userData) override;

private:
    struct SheetWait {
        uint32_t slot;
        uint32_t requestId;
    };

    TerrianSegInfo* findTile(const std::string& name);
    TerrianSegInfo* tileOfSlot(uint32_t slot);
    void addToGroup(Node* node, uint32_t layer);
    void dropNode(TerrianSegInfo& tile);
    void stopWaiting(TerrianSegInfo& tile);
    void placeNode(Node* node, const TerrianSegInfo& tile);
    void notify(const SceneObjectInfo& object, bool enter);

    std::vector<TerrianSegInfo> tiles_;
    std::vector<int32_t> slotIndex_;   // slot -> list index, -1 once deleted
    AABB cameraArea_;
    uint32_t cameraHandle_ = ArraySAP::kInvalidHandle;
    uint32_t mainRoleHandle_ = ArraySAP::kInvalidHandle;
    ArraySAP sap_;
    TerrianSAPListener listener_;
    TerrainResLoader* loader_ = nullptr;
    std::map<std::string, TerrianPickInfo> pickInfos_;
    bool editorMode_ = false;
    ZoneQueries zones_;
    std::map<uint32_t, uint32_t> objectIndex_;   // live handle -> index in objects_
    std::vector<SceneObjectInfo> objects_;
    std::vector<ITerrianObjectAOICallBack*> callbacks_;
    std::multimap<ResObj*, SheetWait> sheetWaits_;
    std::vector<Node*> particleNodes_;   // not retained: each is held by its tile
    int32_t miniMapWidth_ = 0, miniMapHeight_ = 0;
    std::string miniMap_, miniMapBase_, background_;
    int32_t sceneWidth_ = 0, sceneHeight_ = 0, tileSize_ = 0;
    float alphaSprite_ = 0.5f;   // opacity in [0, 1]; 127 of 255 until set
    int32_t showLevel_ = 10;
    GameScene* gameScene_ = nullptr;
    Scheduler* scheduler_ = nullptr;   // retained
    Terrain* terrain_ = nullptr;       // retained
    bool particlesVisible_ = true;
    int logicTileWidth_ = 60, logicTileHeight_ = 30;
};

// A node's rotation in degrees for an orientation about z: the rotation the map file gave.
float RotationDegreesOf(const Quaternion& q);

}  // namespace gx
