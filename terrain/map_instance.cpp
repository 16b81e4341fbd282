/*
 * Keeps a loaded map's tiles, scene objects and zones as boxes in one sweep-and-prune broadphase,
 * and builds or drops tile nodes as the camera moves. Each frame update() moves the camera box and
 * flushes the broadphase; the pairs come back through the listener, which renders or clears a
 * tile, or tells the registered callbacks that an object or zone was entered or left. Tile setters
 * write the record first and then the live node, if there is one. Sprite-sheet tiles take a
 * detour: they wait in sheetWaits_ until setResource delivers their sheet. Clearing the map must
 * flush the broadphase while the tile and object tables still exist, because the pair deletions
 * look their targets up there.
 */
#include "terrain/map_instance.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "csprite/res_csprite.h"
#include "csprite/res_sprite_animate.h"
#include "engine/base/log.h"
#include "engine/core/scheduler.h"
#include "engine/nodes/sprite.h"
#include "particle_system/my_particle_system.h"
#include "resource/res_service.h"
#include "terrain/game_scene.h"

namespace gx {

namespace {

constexpr uint32_t kObjectMark = 0x40000000u;
constexpr int kTerrainGroup = 30;
constexpr int kFloatingZOrder = 2;   // ordered by position once, when placed

struct Filter {
    uint16_t group, mask;
};
// The bits match in two couples: the camera (group 4, mask 8) meets tiles and scene objects (8,
// 4), and the main role (16, 32) meets zones (32, 16). Tiles and objects share no bit with each
// other's mask, so they form no pairs among themselves; a new kind of box needs bits that keep
// this split.
constexpr Filter kCameraFilter{4, 8};
constexpr Filter kMainRoleFilter{16, 32};
constexpr Filter kTileFilter{8, 4};
constexpr Filter kSceneObjectFilter{8, 4};
constexpr Filter kZoneFilter{32, 16};

// A scene object carries 0x40000000 | index, any other kind k (1 << (31 - k)) | index.
uint32_t objectId(int32_t kind, uint32_t index) {
    // The kind bit also keeps the id of index 0 from being zero, which the listener reserves for
    // the camera and the main role. Index 5 of a scene object gives 0x40000005, and index 5 of a
    // kind 3 zone gives (1 << 28) | 5 = 0x10000005.
    return (kind == kSceneObject ? kObjectMark : (1u << (31 - kind))) | index;
}

// The broadphase keeps boxes in 16-bit handles: refuse more than it can hold instead of
// reporting pairs of the wrong boxes.
bool added(uint32_t handle) {
    if (handle != ArraySAP::kInvalidHandle) return true;
    GXLOGE("MapInstance: the broadphase is full");
    return false;
}

}  // namespace

MapInstance* MapInstance::s_instance = nullptr;

// Folding brings angles above half a turn to their negative equal. For 270 degrees, z = 0.707 and
// w = -0.707, so atan2 gives 2.356, doubled 4.712; less 6.283 that is -1.571, or -90 degrees. The
// formula needs a rotation purely about z.
float RotationDegreesOf(const Quaternion& q) {
    // The map's orientation is its rotation (degrees in the file) about z, kept in radians; a
    // node takes the same rotation in degrees.
    float radians = 2.f * std::atan2(q.z, q.w);
    if (radians > 3.14159265f) radians -= 6.28318531f;
    return radians * 57.29577951f;
}

// One side of a useful pair is the camera or the main role, both with user id 0; the other id says
// what was met. Two non-zero ids mean two map items, which do not concern each other here. The
// tile mark is tested first, and whatever else is non-zero counts as an object or zone.
void* TerrianSAPListener::OnPairCreate(uint32_t userId0, uint32_t userId1) {
    if (userId0 != 0 && userId1 != 0) return nullptr;
    const uint32_t id = userId0 ? userId0 : userId1;
    if (id & MapInstance::kTileMark) {
        // The id holds a slot, not a position in tiles_, since positions shift when a tile is
        // deleted. A deleted slot gives -1, which turns into 0xFFFFFFFF here and fails
        // RenderTile's range check.
        map_->RenderTile(uint32_t(map_->IndexOfSlot(id & MapInstance::kIdMask)));
    } else if (id) {
        map_->SceneObjectEnterAOI(id & MapInstance::kIdMask);
    }
    return nullptr;
}

void TerrianSAPListener::OnPairDelete(uint32_t userId0, uint32_t userId1, void*) {
    if (userId0 != 0 && userId1 != 0) return;
    const uint32_t id = userId0 ? userId0 : userId1;
    if (id & MapInstance::kTileMark) {
        map_->ClearRenderTile(uint32_t(map_->IndexOfSlot(id & MapInstance::kIdMask)));
    } else if (id) {
        map_->SceneObjectLeaveAOI(id & MapInstance::kIdMask);
    }
}

// The map comes back autoreleased, so the caller has to retain it to keep it beyond the current
// pool.
MapInstance* MapInstance::create(GameScene* scene, Scheduler* scheduler) {
    auto* map = new MapInstance();
    map->Init(scene);
    map->setScheduler(scheduler);
    map->autorelease();
    return map;
}

// The listener is set before the first box goes in. The camera and main role boxes start out
// default-built and get their real extents from SetCameraBox and SetMainRolePos.
MapInstance::MapInstance() {
    s_instance = this;
    listener_.Init(this);
    sap_.SetCommonListner(&listener_);
    cameraHandle_ = sap_.AddObject(0, AABB(), kCameraFilter.group, kCameraFilter.mask);
    mainRoleHandle_ = sap_.AddObject(0, AABB(), kMainRoleFilter.group, kMainRoleFilter.mask);
    tiles_.reserve(64);
    objects_.reserve(64);
}

MapInstance::~MapInstance() {
    unscheduleAllSelectors();
    // No leave events from a dying map: it may die in a script object's collection, while the
    // script engine shuts down, where no handler may run.
    for (ITerrianObjectAOICallBack* callback : callbacks_) callback->Free();
    // The list has to be empty before ClearAllTile, whose flush would otherwise send leave events
    // through notify.
    callbacks_.clear();
    ClearAllTile(true);
    if (scheduler_) scheduler_->release();
    if (terrain_) {
        terrain_->removeFromParentAndCleanup(true);
        terrain_->release();
    }
    // A newer map may have taken over s_instance in its constructor; the old one must not clear it
    // then.
    if (s_instance == this) s_instance = nullptr;
}

// The old scheduler is unscheduled while scheduler_ still points to it, and only then released.
// Passing null stops the per-frame update.
void MapInstance::setScheduler(Scheduler* scheduler) {
    if (scheduler == scheduler_) return;
    unscheduleAllSelectors();
    if (scheduler) scheduler->retain();
    if (scheduler_) scheduler_->release();
    scheduler_ = scheduler;
    if (scheduler_) scheduler_->scheduleUpdate(this, 0, false);
}

void MapInstance::unscheduleAllSelectors() {
    if (scheduler_) scheduler_->unscheduleAllForTarget(this);
}

void MapInstance::update(float) {
    // Until the scene has drawn, its rectangle is a placeholder as large as any map: streaming
    // to it would load every slice and make every tile's node in the first frame.
    if (!gameScene_ || !gameScene_->hasDrawnFrame()) return;
    const Rect& r = gameScene_->GetNewVisibleRect();
    // The box has some depth around z = 0 because scene objects are flat boxes at exactly z = 0.
    SetCameraBox(AABB(Vec3(r.origin.x, r.origin.y, -0.5f), Vec3(r.origin.x + r.size.width, r.origin.y + r.size.height, 0.5f)));
    UpdateTerrianNode();
}

// ---- map data ----

void MapInstance::asyncLoadTerrainFile(const char* path, ITerrianLoadCallBack* callback, const char* blockPath) {
    // Clearing first also stops and deletes a previous loader, so loader_ is null when the new one
    // is stored. It frees the registered AOI callbacks too: those for the new map have to be
    // registered after this call.
    ClearAllTile(true);
    loader_ = new TerrainResLoader(this, ResService::getInstance());
    loader_->asyncLoad(path, callback, blockPath);
}

void MapInstance::CancelAsyncLoad() {
    // The loader object itself stays until ClearAllTile deletes it.
    if (loader_) loader_->CancelAsyncLoad();
}

void MapInstance::SetSceneInfo(int32_t width, int32_t height, int32_t tileSize) {
    sceneWidth_ = width;
    sceneHeight_ = height;
    tileSize_ = tileSize;
}

void MapInstance::SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) {
    miniMapWidth_ = width;
    miniMapHeight_ = height;
    miniMap_ = name;
}

bool MapInstance::LoadTerrainData(const SGlobalTerrainData* data) {
    // The terrain node is made once and kept for later maps: ClearAllTile unloads it but leaves it
    // in its render group, and the next load just runs setup again with the new data.
    if (!terrain_) {
        terrain_ = Terrain::create();
        terrain_->retain();
        terrain_->setLoadExtent(kDefaultLoadExtent);
        terrain_->setGameScene(gameScene_);
        if (gameScene_) gameScene_->addToRenderGroup(terrain_, kTerrainGroup);
    }
    terrain_->setup(data);
    return true;
}

// ---- tiles ----

int32_t MapInstance::IndexOfSlot(uint32_t slot) const {
    // A slot keeps its number for as long as the map is loaded, while the index it maps to moves;
    // -1 stands for a deleted tile, and also for a slot that was not handed out.
    return slot < slotIndex_.size() ? slotIndex_[slot] : -1;
}

TerrianSegInfo* MapInstance::tileOfSlot(uint32_t slot) {
    const int32_t index = IndexOfSlot(slot);
    return index < 0 ? nullptr : &tiles_[size_t(index)];
}

// Names are not checked for duplicates on creation. With two tiles of one name, the last tile wins
// if it is one of them, otherwise the earliest. Apart from that shortcut the search is linear.
TerrianSegInfo* MapInstance::findTile(const std::string& name) {
    // The loader sets a tile's fields right after creating it: the last tile first.
    if (!tiles_.empty() && name == tiles_.back().name.c_str()) return &tiles_.back();
    for (TerrianSegInfo& tile : tiles_) {
        if (name == tile.name.c_str()) return &tile;
    }
    return nullptr;
}

const TerrianSegInfo* MapInstance::FindTile(const std::string& name) const {
    return const_cast<MapInstance*>(this)->findTile(name);
}

// The tile is entered in slotIndex_ and tiles_ only after the broadphase has accepted its box, so
// a refusal leaves both tables unchanged. The returned pointer is good until tiles_ next grows or
// loses an element. The box is still the default one; SetTileBox gives the real one.
TerrianSegInfo* MapInstance::CreateTileInfo(int32_t kind, const std::string& name, const std::string& resource) {
    if (slotIndex_.size() > kIdMask) {
        GXLOGE("MapInstance: too many tiles");
        return nullptr;
    }
    TerrianSegInfo tile;
    tile.kind = kind;
    tile.name = name.c_str();
    tile.resource = resource.c_str();
    tile.slot = uint32_t(slotIndex_.size());
    tile.handle = sap_.AddObject(kTileMark | tile.slot, tile.box, kTileFilter.group, kTileFilter.mask);
    if (!added(tile.handle)) return nullptr;
    slotIndex_.push_back(int32_t(tiles_.size()));
    tiles_.push_back(tile);
    return &tiles_.back();
}

bool MapInstance::SetTileBox(const std::string& name, const AABB& box) {
    TerrianSegInfo* tile = findTile(name);
    if (!tile) return false;
    tile->box = box;
    // Moving the box does not touch the node here; showing or clearing it follows from the pairs
    // that UpdateTerrianNode flushes.
    sap_.UpdateObject(tile->handle, box);
    return true;
}

bool MapInstance::SetTilePosition(const std::string& name, const Vec2& position) {
    TerrianSegInfo* tile = findTile(name);
    if (!tile) return false;
    tile->position = position;
    if (tile->rendered && tile->renderNode) tile->renderNode->setPosition(position);
    return true;
}

bool MapInstance::SetTileScale(const std::string& name, const Vec2& scale) {
    TerrianSegInfo* tile = findTile(name);
    if (!tile) return false;
    tile->scale = scale;
    if (tile->rendered && tile->renderNode) {
        tile->renderNode->setScaleX(scale.x);
        tile->renderNode->setScaleY(scale.y);
    }
    return true;
}

bool MapInstance::SetTileOrient(const std::string& name, const Quaternion& orient) {
    TerrianSegInfo* tile = findTile(name);
    if (!tile) return false;
    tile->orientation = orient;
    if (!tile->rendered || !tile->renderNode) return true;
    if (tile->kind == kTileParticle) {
        // A particle system takes the full quaternion, the other nodes just the angle about z. The
        // cast relies on RenderTile creating nothing but MyParticleSystem for this kind.
        static_cast<MyParticleSystem*>(tile->renderNode)->SetRotation(orient);
    } else {
        tile->renderNode->setRotation(RotationDegreesOf(orient));
    }
    return true;
}

bool MapInstance::SetTileOutLayer(const std::string& name, uint32_t layer) {
    TerrianSegInfo* tile = findTile(name);
    if (!tile) return false;
    if (tile->outLayer == layer) return true;
    tile->outLayer = layer;
    if (tile->rendered && tile->renderNode) {
        Node* node = tile->renderNode;
        // The node is moved to another group rather than rebuilt, so it must outlive the moment
        // without a parent, and it is removed without cleanup.
        node->retain();
        node->removeFromParentAndCleanup(false);
        addToGroup(node, layer);
        node->release();
    }
    return true;
}

bool MapInstance::SetTileShowLevel(const std::string& name, int32_t level) {
    TerrianSegInfo* tile = findTile(name);
    if (!tile) return false;
    tile->showLevel = level;
    return true;
}

bool MapInstance::SetTilePickInfo(const std::string& name, uint32_t pickInfo, uint32_t pickType) {
    // Pick data exists in editor mode only and is kept by tile name, apart from the tile.
    // RenderObject copies it to the node when it builds one, so a node already on screen keeps its
    // earlier values.
    if (!editorMode_ || !findTile(name)) return false;
    TerrianPickInfo& info = pickInfos_[name];
    info.name = name;
    info.pickInfo = pickInfo;
    info.pickType = pickType;
    return true;
}

bool MapInstance::GetTileBox(const std::string& name, Rect& out) const {
    const TerrianSegInfo* tile = FindTile(name);
    if (!tile) return false;
    out = Rect(tile->box.min.x, tile->box.min.y, tile->box.max.x - tile->box.min.x, tile->box.max.y - tile->box.min.y);
    return true;
}

bool MapInstance::UpdateObject(const std::string& name) {
    TerrianSegInfo* tile = findTile(name);
    return tile && UpdateObject(tile);
}

bool MapInstance::UpdateObject(TerrianSegInfo* tile) {
    if (!tile) return false;
    sap_.UpdateObject(tile->handle, tile->box);
    return true;
}

bool MapInstance::DelTile(const std::string& name) {
    TerrianSegInfo* tile = findTile(name);
    if (!tile) return false;
    const uint32_t slot = tile->slot;
    sap_.RemoveObject(tile->handle);
    // The flush must come before the erase, because the pair's deletion finds the tile through its
    // slot. The flush can also run callbacks, so the index and pointer are looked up again
    // afterwards.
    UpdateTerrianNode();   // clears the tile's node if it was shown
    const int32_t index = IndexOfSlot(slot);
    tile = &tiles_[size_t(index)];
    ClearRenderTile(tile);   // a node the broadphase never reported (a pair still pending)
    tiles_.erase(tiles_.begin() + index);
    slotIndex_[slot] = -1;
    // Later tiles moved down by one, so their slots are pointed at the new places. Deleting slot 1
    // of three tiles turns slotIndex_ from 0, 1, 2 into 0, -1, 1. The slot is not reused until the
    // map is cleared.
    for (size_t i = size_t(index); i < tiles_.size(); ++i) slotIndex_[tiles_[i].slot] = int32_t(i);
    return true;
}

void MapInstance::addToGroup(Node* node, uint32_t layer) {
    if (gameScene_) gameScene_->addToRenderGroup(node, int(layer));
}

void MapInstance::placeNode(Node* node, const TerrianSegInfo& tile) {
    node->setPosition(tile.position);
    node->setScaleX(tile.scale.x);
    node->setScaleY(tile.scale.y);
    node->setRotation(RotationDegreesOf(tile.orientation));
}

bool MapInstance::RenderTile(uint32_t index) {
    return index < tiles_.size() && RenderTile(&tiles_[index]);
}

// The result is true even when no node was made: the sheet may still be loading, or the kind may
// draw nothing. Hence rendered means "in the camera area", and the setters test renderNode as
// well.
bool MapInstance::RenderTile(TerrianSegInfo* tile) {
    assert(tile->renderNode == nullptr && "seg_info->render_node==NULL");
    if (tile->renderNode) return true;
    tile->rendered = true;
    switch (tile->kind) {
    case kTileAnimated: {
        // The sheet's first animation ("*") plays on the sprite; it shows once the sheet arrives.
        Sprite* sprite = Sprite::create();
        addToGroup(sprite, tile->outLayer);
        RenderObject(sprite, tile);
        if (!editorMode_) sprite->setDynamicZOrderType(kFloatingZOrder);
        if (ResSpriteAnimate* animate = ResSpriteAnimate::create(tile->resource.c_str(), "*")) sprite->runAction(animate);
        break;
    }
    case kTileSprite: {
        ResObj* sheet = nullptr;
        const uint32_t id = ResCspriteManager::getInstance()->AsyncLoad(tile->resource.c_str(), this, &sheet, 1);
        if (!sheet) break;
        // This reference belongs to the tile and lasts past the sprite's creation, until
        // stopWaiting releases it. The slot and request id stored with the wait let setResource
        // recognise a tile that has left or asked again.
        sheet->retain();
        tile->resourceObject = sheet;
        tile->requestId = id;
        sheetWaits_.emplace(sheet, SheetWait{tile->slot, id});
        break;
    }
    case kTileParticle: {
        MyParticleSystem* system = MyParticleSystem::Create(tile->resource.c_str(), gameScene_, int(tile->outLayer));
        if (!system) break;
        // Create is given the scene and layer and may have attached the system already; adding it
        // a second time is avoided.
        if (!system->getParent()) addToGroup(system, tile->outLayer);
        system->SetCycle(true);
        RenderObject(system, tile);
        // RenderObject has set the plain angle through placeNode; the full orientation is applied
        // after it.
        system->SetRotation(tile->orientation);
        if (!editorMode_) system->setDynamicZOrderType(kFloatingZOrder);
        system->setVisible(particlesVisible_);
        particleNodes_.push_back(system);
        break;
    }
    case kTileNone:
    case kTileNothing:
        break;
    default:
        GXLOGE("Terrian Format Error!");
        break;
    }
    return true;
}

void MapInstance::RenderObject(Node* node, TerrianSegInfo* tile) {
    // The tile holds its own reference besides the parent's; dropNode gives it back.
    node->retain();
    tile->renderNode = node;
    placeNode(node, *tile);
    if (!editorMode_) return;
    auto it = pickInfos_.find(tile->name.c_str());
    if (it == pickInfos_.end()) return;
    node->setPickInfo(it->second.pickInfo);
    node->setPickType(it->second.pickType);
}

void MapInstance::setResource(ResObj* resource, void*) {
    if (!resource) return;
    auto range = sheetWaits_.equal_range(resource);
    // The waits are copied out and erased before any tile is served, so nothing done while
    // rendering can disturb the iteration. If three tiles share a sheet, the first call serves the
    // three and later calls for it find no entry.
    std::vector<SheetWait> waits;
    for (auto it = range.first; it != range.second; ++it) waits.push_back(it->second);
    sheetWaits_.erase(range.first, range.second);
    for (const SheetWait& wait : waits) {
        TerrianSegInfo* tile = tileOfSlot(wait.slot);
        // A tile that left the camera area, or asked again since, does not wait for this one.
        if (!tile || tile->requestId != wait.requestId || tile->resourceObject != resource || tile->renderNode) continue;
        // The request id stays: tiles sharing a sheet are served by the first notification, and
        // the others' requests are still registered with this map; leaving cancels them.
        if (resource->GetCurrentState() != Presented) {
            GXLOGE("MapInstance: tile sheet failed: %s", tile->resource.c_str());
            continue;
        }
        RenderListnerCSprite(static_cast<ResCsprite*>(resource), tile);
    }
}

void MapInstance::RenderListnerCSprite(ResCsprite* sheet, TerrianSegInfo* tile) {
    if (!sheet || !tile || tile->kind != kTileSprite || tile->renderNode) return;
    Texture2D* texture = sheet->GetFirstTexture2D();
    if (!texture) return;
    RenderCSprite(Sprite::createWithTexture(texture), tile, sheet->GetSortPoint());
}

// Anchor and position name the same point of the box, the one at (w - sortPoint.x, h -
// sortPoint.y) from its lower left corner, so the z order by position follows the sort point. With
// a 100 x 60 box, sort point (50, 20) and tile position (200, 300), the anchor is (0.5, 0.667) and
// the sprite is placed at (200, 310).
void MapInstance::RenderCSprite(Sprite* sprite, TerrianSegInfo* tile, const Vec2& sortPoint) {
    if (!sprite || !tile) return;
    addToGroup(sprite, tile->outLayer);
    sprite->retain();
    tile->renderNode = sprite;
    const int w = int(tile->box.max.x - tile->box.min.x);
    const int h = int(tile->box.max.y - tile->box.min.y);
    // A flat box has no size to anchor in: the sort point is then the node's place.
    if (w != 0 && h != 0) sprite->setAnchorPoint(Vec2((float(w) - sortPoint.x) / float(w), (float(h) - sortPoint.y) / float(h)));
    sprite->setPosition(Vec2(tile->position.x + (float(w) - sortPoint.x) - float(w / 2),
                             tile->position.y + (float(h) - sortPoint.y) - float(h / 2)));
    sprite->setScaleX(tile->scale.x);
    sprite->setScaleY(tile->scale.y);
    sprite->setOpacity(uint8_t(alphaSprite_ * 255.f));
    sprite->setRotation(RotationDegreesOf(tile->orientation));
    if (!editorMode_) sprite->setDynamicZOrderType(kFloatingZOrder);
}

void MapInstance::stopWaiting(TerrianSegInfo& tile) {
    if (!tile.resourceObject) return;
    ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists();
    if (tile.requestId && manager) manager->CancelAsyncLoad(tile.resourceObject, tile.requestId);
    // From here the sheet pointer serves as a map key and is not dereferenced, which matters when
    // the manager is already gone. Other tiles waiting for the same sheet keep their entries, as
    // the slot is compared.
    auto range = sheetWaits_.equal_range(tile.resourceObject);
    for (auto it = range.first; it != range.second;) {
        it = it->second.slot == tile.slot ? sheetWaits_.erase(it) : std::next(it);
    }
    // Without the manager the sheets are gone already (engine shutdown ran before this map died).
    if (manager) tile.resourceObject->release();
    tile.resourceObject = nullptr;
    tile.requestId = 0;
}

void MapInstance::dropNode(TerrianSegInfo& tile) {
    if (!tile.renderNode) return;
    Node* node = tile.renderNode;
    // The tile forgets the node before the node is taken apart, and particleNodes_, which holds
    // plain pointers without a reference, drops it before the release.
    tile.renderNode = nullptr;
    particleNodes_.erase(std::remove(particleNodes_.begin(), particleNodes_.end(), node), particleNodes_.end());
    node->removeFromParentAndCleanup(true);
    node->release();
}

bool MapInstance::ClearRenderTile(uint32_t index) {
    return index < tiles_.size() && ClearRenderTile(&tiles_[index]);
}

bool MapInstance::ClearRenderTile(const std::string& name) {
    TerrianSegInfo* tile = findTile(name);
    return tile && ClearRenderTile(tile);
}

bool MapInstance::ClearRenderTile(TerrianSegInfo* tile) {
    tile->rendered = false;
    stopWaiting(*tile);
    dropNode(*tile);
    return true;
}

// Boxes go first, then the flush, and the tables last: the flush still needs tiles_, objects_,
// objectIndex_ and the callbacks to clear nodes and send the leave events. The callbacks are freed
// after that, so they hear of these departures.
void MapInstance::ClearAllTile(bool) {
    particlesVisible_ = true;
    if (terrain_) terrain_->unload(true);
    // Newest first: boxes still waiting for insertion leave the end of the pending list, so a map
    // cleared before its first frame costs no quadratic erasing.
    for (auto it = objectIndex_.rbegin(); it != objectIndex_.rend(); ++it) sap_.RemoveObject(it->first);
    for (auto it = tiles_.rbegin(); it != tiles_.rend(); ++it) sap_.RemoveObject(it->handle);
    UpdateTerrianNode();   // the camera pairs' deletions clear nodes and send leave events
    // Catches tiles whose node or pending sheet the flush did not clear; for the others this does
    // nothing more.
    for (TerrianSegInfo& tile : tiles_) ClearRenderTile(&tile);
    tiles_.clear();
    slotIndex_.clear();
    sheetWaits_.clear();
    particleNodes_.clear();
    objectIndex_.clear();
    objects_.clear();
    pickInfos_.clear();
    zones_.ClearZoneInfo();
    for (ITerrianObjectAOICallBack* callback : callbacks_) callback->Free();
    callbacks_.clear();
    if (loader_) {
        loader_->Stop();
        delete loader_;
        loader_ = nullptr;
    }
}

// Systems created later take the current flag in RenderTile, and clearing the map sets it back to
// true.
void MapInstance::SetParticalVisible(bool visible) {
    if (visible == particlesVisible_) return;
    for (Node* node : particleNodes_) node->setVisible(visible);
    particlesVisible_ = visible;
}

void MapInstance::SetAlphaSpriteValue(float value) {
    // The range keeps the conversion to an 8-bit opacity in RenderCSprite defined: 0.5 becomes
    // 127, 1 becomes 255. NaN would pass through clamp, so it is caught first. Sprites that
    // already exist keep their opacity.
    alphaSprite_ = std::isnan(value) ? 0.f : std::clamp(value, 0.f, 1.f);
}

uint32_t MapInstance::GetPickObject(float x, float y, uint32_t mask) {
    if (!gameScene_) return 0;
    std::vector<Node*> nodes;
    gameScene_->intersectQuery(x, y, nodes, mask);
    auto groupOf = [](const Node* node) {
        const Node* parent = node->getParent();
        // The flag alone does not say which kind: a UI layout's root carries it too.
        const auto* group = dynamic_cast<const RenderGroup*>(parent);
        return group ? group->getGroupID() : 0;
    };
    // Higher group ids come first, and nodes whose parent is not a render group count as group 0.
    // The stable sort keeps the query's order within a group, so that order decides between nodes
    // of the same layer.
    std::stable_sort(nodes.begin(), nodes.end(), [&](const Node* a, const Node* b) { return groupOf(a) > groupOf(b); });
    return nodes.empty() ? 0 : nodes.front()->getPickInfo();
}

// ---- objects and areas ----

void MapInstance::SetCameraBox(const AABB& box) {
    float extent = kDefaultLoadExtent;
    if (terrain_) {
        // The terrain gets the bare camera box, while the broadphase gets it widened by the load
        // extent so that tiles are built before they scroll into view. With an extent of 100, a
        // view from 0 to 800 in x becomes -100 to 900.
        terrain_->setCameraBox(box);
        extent = terrain_->getLoadExtent();
    }
    cameraArea_ = box;
    cameraArea_.min.x -= extent;
    cameraArea_.min.y -= extent;
    cameraArea_.max.x += extent;
    cameraArea_.max.y += extent;
    sap_.UpdateObject(cameraHandle_, cameraArea_);
}

void MapInstance::UpdateTerrianNode() { sap_.DumpPairs(); }

void MapInstance::SetMainRolePos(int x, int y) {
    const int halfW = logicTileWidth_ / 2, halfH = logicTileHeight_ / 2;
    // The box is one logic tile wide and half a tile high, standing on y. With 60 x 30 tiles,
    // position (300, 200) covers x 270 to 330 and y 200 to 215. Zone events follow at the next
    // flush, not here.
    sap_.UpdateObject(mainRoleHandle_, AABB(Vec3(float(x - halfW), float(y), 0), Vec3(float(x + halfW), float(y + halfH), 0)));
}

// The returned handle is the caller's key for DelObjectInfo and IsObjectActive; kInvalidHandle
// reports a full table or broadphase. Entries of objects_ are not reused before the map is
// cleared, so deleted ones still count towards the limit.
uint32_t MapInstance::CreateObjectInfo(int a, int b, const Vec2& centre, const Vec2& halfSize, int32_t kind) {
    if (objects_.size() > kIdMask) return ArraySAP::kInvalidHandle;
    SceneObjectInfo object;
    object.kind = kind;
    object.a = a;
    object.b = b;
    object.centre = centre;
    object.halfSize = halfSize;
    object.box = AABB(Vec3(centre - halfSize, 0), Vec3(centre + halfSize, 0));
    const uint32_t index = uint32_t(objects_.size());
    const Filter filter = kind == kSceneObject ? kSceneObjectFilter : kZoneFilter;
    object.handle = sap_.AddObject(objectId(kind, index), object.box, filter.group, filter.mask);
    if (!added(object.handle)) return ArraySAP::kInvalidHandle;
    objects_.push_back(object);
    objectIndex_[object.handle] = index;
    return object.handle;
}

bool MapInstance::DelObjectInfo(uint32_t handle) {
    auto it = objectIndex_.find(handle);
    if (it == objectIndex_.end()) return false;
    sap_.RemoveObject(handle);
    objects_[it->second].active = false;
    // With the entry gone, SceneObjectLeaveAOI ignores the pair deletion that follows, so a
    // deleted object sends no leave event.
    objectIndex_.erase(it);
    return true;
}

// An unknown or deleted handle also gives false.
bool MapInstance::IsObjectActive(uint32_t handle) const {
    auto it = objectIndex_.find(handle);
    return it != objectIndex_.end() && objects_[it->second].active;
}

void MapInstance::notify(const SceneObjectInfo& object, bool enter) {
    // A callback may register another: index, do not iterate.
    for (size_t i = 0; i < callbacks_.size(); ++i) {
        ITerrianObjectAOICallBack* callback = callbacks_[i];
        if (object.kind == kSceneObject) {
            enter ? callback->ObjectEnterAOI(object.a, object.b) : callback->ObjectLeaveAOI(object.a, object.b);
        } else {
            enter ? callback->MainRoleEnterZone(object.a, object.b) : callback->MainRoleLeaveZone(object.a, object.b);
        }
    }
}

void MapInstance::SceneObjectEnterAOI(uint32_t index) {
    if (index >= objects_.size()) return;
    SceneObjectInfo& object = objects_[index];
    auto it = objectIndex_.find(object.handle);
    if (it == objectIndex_.end() || it->second != index) return;   // deleted (its handle may be reused)
    object.active = true;
    // A copy is passed because a callback may create objects, and growing objects_ would leave a
    // reference to the old storage. The flag is set before the call, so IsObjectActive already
    // answers true inside it.
    notify(SceneObjectInfo(object), true);
}

void MapInstance::SceneObjectLeaveAOI(uint32_t index) {
    if (index >= objects_.size()) return;
    SceneObjectInfo& object = objects_[index];
    auto it = objectIndex_.find(object.handle);
    if (it == objectIndex_.end() || it->second != index) return;
    object.active = false;
    notify(SceneObjectInfo(object), false);
}

// Adds to the list rather than replacing it, and the map calls Free when it is cleared or
// destroyed. The same pointer registered twice is notified twice and freed twice. Objects already
// inside the area are not reported to a newcomer.
void MapInstance::setObjectAOICallback(ITerrianObjectAOICallBack* callback) {
    if (callback) callbacks_.push_back(callback);
}

}  // namespace gx
