// gx.MapInstance: the current world map for scripts: loading, tiles, objects and zones with their
// events, the camera and main-character areas, zone and path queries, picking.
#include <string>

#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "csprite/res_csprite.h"
#include "engine/nodes/sprite.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "script/lua_terrian_object_aoi_callback.h"
#include "script/script_terrian_load_callback.h"
#include "script/terrain_classes.h"
#include "terrain/game_scene.h"
#include "terrain/map_instance.h"

namespace gx {

// Gives Lua scripts the MapInstance: loading a map, drawing its tiles, tracking objects and zones,
// asking about cells and paths. A call goes from the method table into a binding, which checks
// receiver, argument count and values through lua::Call, then forwards to the map, or to the
// ZoneQueries from Zones() for cell and path questions. Bindings of one shape share templates that
// take the member function as a template argument. Script argument n sits in Lua stack slot n + 1,
// because slot 1 holds the receiver. Script functions are wrapped in callback objects together
// with the serial of their Lua stack.
void registerTerrainNodeClass(lua_State* L);   // wrap_terrain.cpp

namespace {

constexpr const char* kMap = "gx.MapInstance";

// Declares both call and self in the surrounding scope, so it fits once per function and needs a
// parameter named L. The method must be a string literal, because it is joined to the prefix at
// compile time: MAP_CALL("update") reports as lua_engine_MapInstance_update. The optional extra
// argument carries the call flags, and ## removes the comma when there is none.
#define MAP_CALL(method, ...)                              \
    lua::Call call(L, "lua_engine_MapInstance_" method, ##__VA_ARGS__); \
    MapInstance* self = nullptr

// Makes a map from the bare constructor, with neither scene nor scheduler; create is the call that
// supplies both.
int w_MapInstance_new(lua_State* L) {
    lua::Call call(L, "lua_engine_MapInstance_new");
    if (!call.staticSelf(kMap) || !call.count(0)) return call.fail();
    auto* map = new MapInstance();
    // Hands the reference held since construction to the autorelease pool, so this function has
    // nothing to release. The push has to follow at once, while the pool still keeps the map
    // alive.
    map->autorelease();
    lua::pushObject(L, map, kMap);
    return 1;
}

// The scene is required, the scheduler may be left out or nil; the last argument of getObject,
// true, is what lets the missing one through.
int w_MapInstance_create(lua_State* L) {
    lua::Call call(L, "lua_engine_MapInstance_create");
    GameScene* scene = nullptr;
    Scheduler* scheduler = nullptr;
    if (!call.staticSelf(kMap) || !call.count(1, 2) || !call.getObject(1, "gx.GameScene", scene) ||
        !call.getObject(2, "gx.Scheduler", scheduler, true))
        return call.fail();
    // Scripts have no scheduler object of their own: nil means the director's.
    if (!scheduler) scheduler = Director::getInstance()->getScheduler();
    lua::pushObject(L, MapInstance::create(scene, scheduler), kMap);
    return 1;
}

// Leaving the argument out, or passing nil, puts the map on the director's scheduler, so a script
// cannot use this call to leave the map without one.
int w_MapInstance_setScheduler(lua_State* L) {
    MAP_CALL("setScheduler");
    Scheduler* scheduler = nullptr;
    if (!call.self(kMap, self) || !call.count(0, 1) || !call.getObject(1, "gx.Scheduler", scheduler, true)) return call.fail();
    self->setScheduler(scheduler ? scheduler : Director::getInstance()->getScheduler());
    return 0;
}

// Lets a script advance the map by hand; dt is passed on as given, with no limit on its size or
// sign.
int w_MapInstance_update(lua_State* L) {
    MAP_CALL("update");
    float dt = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, dt)) return call.fail();
    self->update(dt);
    return 0;
}

// The methods without arguments or results.
template <void (MapInstance::*Run)()>
int plain(lua_State* L, const char* name) {
    // MAP_CALL cannot serve here, since it needs a literal and this name arrives as a parameter.
    // The method itself is a template argument, so each wrapper below gets its own instance of
    // this body.
    lua::Call call(L, name);
    MapInstance* self = nullptr;
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    (self->*Run)();
    return 0;
}
int w_MapInstance_unscheduleAllSelectors(lua_State* L) {
    return plain<&MapInstance::unscheduleAllSelectors>(L, "lua_engine_MapInstance_unscheduleAllSelectors");
}
int w_MapInstance_OnLoadedTerrainData(lua_State* L) {
    return plain<&MapInstance::OnLoadedTerrainData>(L, "lua_engine_MapInstance_OnLoadedTerrainData");
}
int w_MapInstance_CancelAsyncLoad(lua_State* L) {
    return plain<&MapInstance::CancelAsyncLoad>(L, "lua_engine_MapInstance_CancelAsyncLoad");
}
int w_MapInstance_UpdateTerrianNode(lua_State* L) {
    return plain<&MapInstance::UpdateTerrianNode>(L, "lua_engine_MapInstance_UpdateTerrianNode");
}

int w_MapInstance_ClearAllTile(lua_State* L) {
    MAP_CALL("ClearAllTile");
    // Clearing without an argument means true; a script has to pass false to get the other
    // behaviour.
    bool all = true;
    if (!call.self(kMap, self) || !call.count(0, 1) || (call.has(1) && !call.get(1, all))) return call.fail();
    self->ClearAllTile(all);
    return 0;
}

int w_MapInstance_getNode(lua_State* L) {
    MAP_CALL("getNode");
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    // Returning 0 pushes no value, so the script reads nil when the map has no node.
    if (!self->getNode()) return 0;
    lua::pushObject(L, self->getNode(), "gx.Terrain");
    return 1;
}

int w_MapInstance_Snapshot(lua_State* L) {
    MAP_CALL("Snapshot");
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    Sprite* sprite = self->Snapshot();
    // A snapshot can fail to produce a sprite; the script then receives nothing instead of an
    // object.
    if (!sprite) return 0;
    lua::pushObject(L, sprite, "gx.Sprite");
    return 1;
}

int w_MapInstance_setResource(lua_State* L) {
    MAP_CALL("setResource");
    ResObj* res = nullptr;
    // Nil is accepted as the resource and reaches the map as a null pointer. A second argument is
    // allowed by the count but not read, and the map gets nullptr in its place.
    if (!call.self(kMap, self) || !call.count(1, 2) || !call.getObject(1, "gx.ResObj", res, true)) return call.fail();
    self->setResource(res, nullptr);
    return 0;
}

// LoadTerrainData({slicesAcross, slicesDown, sliceSize, namePrefix [, secondPrefix, originX,
// originY, rowsCountedUpwards]}) -> boolean: a terrain description made by the script.
int w_MapInstance_LoadTerrainData(lua_State* L) {
    MAP_CALL("LoadTerrainData");
    if (!call.self(kMap, self) || !call.count(1) || !call.check(lua_istable(L, 2))) return call.fail();
    SGlobalTerrainData data;
    // Reads one numeric field of the table in slot 2. lua_isnumber also accepts numeric text, so
    // "12" counts as 12, while a missing field or another type gives the fallback. The pop keeps
    // the stack level, so the readers can run in any order.
    auto number = [&](const char* key, double fallback) {
        lua_getfield(L, 2, key);
        const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : fallback;
        lua_pop(L, 1);
        return v;
    };
    // Takes real strings only, unlike the number reader, which converts; anything else gives an
    // empty string. The copy into std::string comes before the pop because Lua guarantees the
    // character pointer only while the value is still on the stack.
    auto text = [&](const char* key) {
        lua_getfield(L, 2, key);
        std::string v = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return v;
    };
    // Zero as the fallback makes a missing size fail the check below. The limits are tested on the
    // doubles, before the conversion to int32_t, because converting a value out of range is
    // undefined; a NaN fails the comparisons as well.
    const double across = number("slicesAcross", 0), down = number("slicesDown", 0), side = number("sliceSize", 0);
    // The terrain keeps a grid of slices: refuse sizes that cannot be one.
    if (!call.check(across >= 1 && down >= 1 && side >= 1 && across <= 4096 && down <= 4096 && side <= 65536))
        return call.fail();
    // The conversion drops fractions: 12.7 slices become 12, and since at least 1 was required the
    // result cannot fall to 0.
    data.slicesAcross = int32_t(across);
    data.slicesDown = int32_t(down);
    data.sliceSize = int32_t(side);
    data.namePrefix = text("namePrefix");
    data.secondPrefix = text("secondPrefix");
    data.origin = Vec2(float(number("originX", 0)), float(number("originY", 0)));
    lua_getfield(L, 2, "rowsCountedUpwards");
    // A missing field counts as true. Lua truth applies to the rest, so false alone turns the flag
    // off, and the number 0 leaves it on.
    data.rowsCountedUpwards = lua_isnil(L, -1) || lua_toboolean(L, -1);
    lua_pop(L, 1);
    // The map receives the address of a local, so whatever it needs from the description has to be
    // copied before this call returns.
    lua_pushboolean(L, self->LoadTerrainData(&data));
    return 1;
}

// Three integers in fixed order, passed on without a range check at this level.
int w_MapInstance_SetSceneInfo(lua_State* L) {
    MAP_CALL("SetSceneInfo");
    int w = 0, h = 0, t = 0;
    if (!call.self(kMap, self) || !call.count(3) || !call.get(1, w) || !call.get(2, h) || !call.get(3, t)) return call.fail();
    self->SetSceneInfo(w, h, t);
    return 0;
}

int w_MapInstance_SetMiniMapInfo(lua_State* L) {
    MAP_CALL("SetMiniMapInfo");
    int w = 0, h = 0;
    std::string name;
    if (!call.self(kMap, self) || !call.count(3) || !call.get(1, w) || !call.get(2, h) || !call.get(3, name)) return call.fail();
    self->SetMiniMapInfo(w, h, name);
    return 0;
}

// SetBackGroundInfo(name, ...): only the name is kept.
int w_MapInstance_SetBackGroundInfo(lua_State* L) {
    MAP_CALL("SetBackGroundInfo");
    MapBackGroundInfo info;
    // Up to seven more arguments are let through by the count so that longer calls still succeed;
    // the remaining fields of info keep their initial values.
    if (!call.self(kMap, self) || !call.count(1, 8) || !call.get(1, info.name)) return call.fail();
    self->SetBackGroundInfo(info);
    return 0;
}

// Shared body for getters declared with int32_t. The member function is fixed at compile time, and
// the name is passed along so that the call is still reported under the wrapper it came from.
template <int32_t (MapInstance::*Get)() const>
int intGetter(lua_State* L, const char* name) {
    lua::Call call(L, name);
    MapInstance* self = nullptr;
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, (self->*Get)());
    return 1;
}
int w_MapInstance_GetSceneWidth(lua_State* L) { return intGetter<&MapInstance::GetSceneWidth>(L, "lua_engine_MapInstance_GetSceneWidth"); }
int w_MapInstance_GetSceneHeight(lua_State* L) { return intGetter<&MapInstance::GetSceneHeight>(L, "lua_engine_MapInstance_GetSceneHeight"); }
int w_MapInstance_GetTileSize(lua_State* L) { return intGetter<&MapInstance::GetTileSize>(L, "lua_engine_MapInstance_GetTileSize"); }
int w_MapInstance_GetMiniMapWidth(lua_State* L) { return intGetter<&MapInstance::GetMiniMapWidth>(L, "lua_engine_MapInstance_GetMiniMapWidth"); }
int w_MapInstance_GetMiniMapHeight(lua_State* L) { return intGetter<&MapInstance::GetMiniMapHeight>(L, "lua_engine_MapInstance_GetMiniMapHeight"); }

// The same body for getters declared with int. A member pointer used as a template argument has to
// match the declared return type, so a getter of one kind does not fit the other template on a
// platform where int32_t is not int.
template <int (MapInstance::*Get)() const>
int logicGetter(lua_State* L, const char* name) {
    lua::Call call(L, name);
    MapInstance* self = nullptr;
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, (self->*Get)());
    return 1;
}
int w_MapInstance_GetLogicTileWidth(lua_State* L) { return logicGetter<&MapInstance::GetLogicTileWidth>(L, "lua_engine_MapInstance_GetLogicTileWidth"); }
int w_MapInstance_GetLogicTileHeight(lua_State* L) { return logicGetter<&MapInstance::GetLogicTileHeight>(L, "lua_engine_MapInstance_GetLogicTileHeight"); }

// The getter must return a reference to a string that outlives the call, as the signature demands.
// lua_pushstring then makes Lua's own copy, which stops at the first zero byte.
template <const std::string& (MapInstance::*Get)() const>
int stringGetter(lua_State* L, const char* name) {
    lua::Call call(L, name);
    MapInstance* self = nullptr;
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    lua_pushstring(L, (self->*Get)().c_str());
    return 1;
}
int w_MapInstance_GetMiniMapRes(lua_State* L) { return stringGetter<&MapInstance::GetMiniMapRes>(L, "lua_engine_MapInstance_GetMiniMapRes"); }
int w_MapInstance_GetMiniMapBaseRes(lua_State* L) { return stringGetter<&MapInstance::GetMiniMapBaseRes>(L, "lua_engine_MapInstance_GetMiniMapBaseRes"); }

int w_MapInstance_GetTileBox(lua_State* L) {
    MAP_CALL("GetTileBox");
    std::string name;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    Rect box;
    // The box is filled in through the reference and is pushed just on success; for a false result
    // the script reads nil, not an empty rectangle.
    if (!self->GetTileBox(name, box)) return 0;
    lua::pushValue(L, box);
    return 1;
}

// The answer is the map's own boolean, so a refused tile shows up as false, while wrong arguments
// leave through call.fail().
int w_MapInstance_CreateTile(lua_State* L) {
    MAP_CALL("CreateTile");
    int kind = 0;
    std::string name, resource;
    if (!call.self(kMap, self) || !call.count(3) || !call.get(1, kind) || !call.get(2, name) || !call.get(3, resource))
        return call.fail();
    lua_pushboolean(L, self->CreateTile(kind, name, resource));
    return 1;
}

// Tile setters by name: (string name, value) -> boolean.
int w_MapInstance_DelTile(lua_State* L) {
    MAP_CALL("DelTile");
    std::string name;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    lua_pushboolean(L, self->DelTile(name));
    return 1;
}

// RenderTile / ClearRenderTile take an index or a name.
int w_MapInstance_RenderTile(lua_State* L) {
    MAP_CALL("RenderTile");
    unsigned index = 0;
    // The argument is read as an index; the choice between index and name is made in
    // ClearRenderTile.
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, index)) return call.fail();
    lua_pushboolean(L, self->RenderTile(index));
    return 1;
}

int w_MapInstance_ClearRenderTile(lua_State* L) {
    MAP_CALL("ClearRenderTile");
    if (!call.self(kMap, self) || !call.count(1)) return call.fail();
    // Tests the exact type, because lua_isstring is also true for numbers and would send an index
    // to the name overload. So ClearRenderTile(5) clears by index, and ClearRenderTile("5") looks
    // for a tile named 5.
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushboolean(L, self->ClearRenderTile(std::string(lua_tostring(L, 2))));
        return 1;
    }
    unsigned index = 0;
    if (!call.get(1, index)) return call.fail();
    lua_pushboolean(L, self->ClearRenderTile(index));
    return 1;
}

int w_MapInstance_UpdateObject(lua_State* L) {
    MAP_CALL("UpdateObject");
    std::string name;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    lua_pushboolean(L, self->UpdateObject(name));
    return 1;
}

// RenderObject(node, string tile name): the tile's node becomes `node`, placed as the tile.
int w_MapInstance_RenderObject(lua_State* L) {
    MAP_CALL("RenderObject");
    Node* node = nullptr;
    std::string name;
    if (!call.self(kMap, self) || !call.count(2) || !call.getObject(1, "gx.Node", node) || !call.get(2, name))
        return call.fail();
    // FindTile gives a const pointer, but rendering changes the tile, hence the cast. The pointer
    // refers to the map's own record, not to a copy.
    auto* tile = const_cast<TerrianSegInfo*>(self->FindTile(name));
    // Refuses a name that finds no tile, and a tile that already has a node, so an existing node
    // is not replaced from here. Such a node has to go first, for example through ClearRenderTile.
    if (!call.check(tile && !tile->renderNode)) return call.fail();
    self->RenderObject(node, tile);
    return 0;
}

// The sprite version of RenderObject, with an extra point used for sorting.
int w_MapInstance_RenderCSprite(lua_State* L) {
    MAP_CALL("RenderCSprite");
    Sprite* sprite = nullptr;
    std::string name;
    Vec2 sortPoint;
    if (!call.self(kMap, self) || !call.count(3) || !call.getObject(1, "gx.Sprite", sprite) || !call.get(2, name) ||
        !call.get(3, sortPoint))
        return call.fail();
    auto* tile = const_cast<TerrianSegInfo*>(self->FindTile(name));
    // Adds a third condition to those of RenderObject: the sprite must not have a parent yet,
    // since a node can hang under one parent at a time.
    if (!call.check(tile && !tile->renderNode && !sprite->getParent())) return call.fail();
    self->RenderCSprite(sprite, tile, sortPoint);
    return 0;
}

int w_MapInstance_RenderListnerCSprite(lua_State* L) {
    MAP_CALL("RenderListnerCSprite");
    ResCsprite* sheet = nullptr;
    std::string name;
    if (!call.self(kMap, self) || !call.count(2) || !call.getObject(1, "gx.ResCsprite", sheet) || !call.get(2, name))
        return call.fail();
    self->RenderListnerCSprite(sheet, const_cast<TerrianSegInfo*>(self->FindTile(name)));
    return 0;
}

int w_MapInstance_CreateObjectInfo(lua_State* L) {
    MAP_CALL("CreateObjectInfo");
    int a = 0, b = 0;
    Vec2 centre, half;
    if (!call.self(kMap, self) || !call.count(4) || !call.get(1, a) || !call.get(2, b) || !call.get(3, centre) ||
        !call.get(4, half))
        return call.fail();
    // The script keeps this integer as the object's handle and passes it to DelObjectInfo or
    // IsObjectActive later. The cast widens it to Lua's integer type.
    lua_pushinteger(L, lua_Integer(self->CreateObjectInfo(a, b, centre, half)));
    return 1;
}

// CreateZoneInfo(a, b, centre, half size) -> handle, or CreateZoneInfo(string bytes, w, h) -> boolean.
int w_MapInstance_CreateZoneInfo(lua_State* L) {
    MAP_CALL("CreateZoneInfo");
    if (!call.self(kMap, self) || !call.count(3, 4)) return call.fail();
    // The number of arguments separates the two forms, and so their results differ too: three give
    // a boolean for a whole plane of zone data, four give the handle of a single zone.
    if (call.argc() == 3) {
        size_t size = 0;
        // Slot 2 is the first script argument. The explicit size matters because the bytes may
        // contain zeros, which would cut short a plain C string; a value that is neither string
        // nor number gives a null pointer.
        const char* data = lua_tolstring(L, 2, &size);
        int w = 0, h = 0;
        // Exactly three bytes per cell are required, so a 4 by 2 plane needs 24 bytes. Width and
        // height are tested as positive first; otherwise a negative one would turn into a huge
        // size_t in the product.
        if (!call.check(data != nullptr) || !call.get(2, w) || !call.get(3, h) ||
            !call.check(w > 0 && h > 0 && size_t(w) * size_t(h) * 3 == size))
            return call.fail();
        // The bytes belong to the Lua string, which stays on the stack just for this call; a plane
        // kept longer has to be copied by the map.
        lua_pushboolean(L, self->CreateZoneInfo(data, w, h));
        return 1;
    }
    int a = 0, b = 0;
    Vec2 centre, half;
    if (!call.get(1, a) || !call.get(2, b) || !call.get(3, centre) || !call.get(4, half)) return call.fail();
    lua_pushinteger(L, lua_Integer(self->CreateZoneInfo(a, b, centre, half)));
    return 1;
}

int w_MapInstance_DelObjectInfo(lua_State* L) {
    MAP_CALL("DelObjectInfo");
    unsigned handle = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, handle)) return call.fail();
    // The boolean comes from the map, so the script can tell a handle that was removed from one
    // that was not.
    lua_pushboolean(L, self->DelObjectInfo(handle));
    return 1;
}

int w_MapInstance_IsObjectActive(lua_State* L) {
    MAP_CALL("IsObjectActive");
    unsigned handle = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, handle)) return call.fail();
    lua_pushboolean(L, self->IsObjectActive(handle));
    return 1;
}

// Lets a script report an object as entering the area of interest by hand; SceneObjectLeaveAOI is
// the counterpart and takes the same kind of index.
int w_MapInstance_SceneObjectEnterAOI(lua_State* L) {
    MAP_CALL("SceneObjectEnterAOI");
    unsigned index = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, index)) return call.fail();
    self->SceneObjectEnterAOI(index);
    return 0;
}

int w_MapInstance_SceneObjectLeaveAOI(lua_State* L) {
    MAP_CALL("SceneObjectLeaveAOI");
    unsigned index = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, index)) return call.fail();
    self->SceneObjectLeaveAOI(index);
    return 0;
}

// The position is read as two integers, unlike the camera box, which takes floats.
int w_MapInstance_SetMainRolePos(lua_State* L) {
    MAP_CALL("SetMainRolePos");
    int x = 0, y = 0;
    if (!call.self(kMap, self) || !call.count(2) || !call.get(1, x) || !call.get(2, y)) return call.fail();
    self->SetMainRolePos(x, y);
    return 0;
}

// SetCameraBox(minX, minY, maxX, maxY): the visible world rectangle.
int w_MapInstance_SetCameraBox(lua_State* L) {
    MAP_CALL("SetCameraBox");
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!call.self(kMap, self) || !call.count(4) || !call.get(1, x0) || !call.get(2, y0) || !call.get(3, x1) ||
        !call.get(4, y1))
        return call.fail();
    // The rectangle becomes a box one unit deep around z = 0, because AABB is three-dimensional:
    // (0, 0, 960, 640) runs from (0, 0, -0.5) to (960, 640, 0.5). The corners are not sorted here,
    // so the script must give the smaller values first.
    self->SetCameraBox(AABB(Vec3(x0, y0, -0.5f), Vec3(x1, y1, 0.5f)));
    return 0;
}

// Shared body for setters taking one int. The value goes through as it is, and no result is
// returned.
template <void (MapInstance::*Set)(int)>
int intSetter(lua_State* L, const char* name) {
    lua::Call call(L, name);
    MapInstance* self = nullptr;
    int v = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, v)) return call.fail();
    (self->*Set)(v);
    return 0;
}
int w_MapInstance_SetCurShowLevel(lua_State* L) { return intSetter<&MapInstance::SetCurShowLevel>(L, "lua_engine_MapInstance_SetCurShowLevel"); }
int w_MapInstance_SetParticalShowLevel(lua_State* L) { return intSetter<&MapInstance::SetParticalShowLevel>(L, "lua_engine_MapInstance_SetParticalShowLevel"); }
int w_MapInstance_SetUseZoneInfo(lua_State* L) { return intSetter<&MapInstance::SetUseZoneInfo>(L, "lua_engine_MapInstance_SetUseZoneInfo"); }

// The bool counterpart of intSetter. The extra flags parameter exists for SetParticalVisible,
// which passes kHandWritten to lua::Call; SetEditorMode uses the default of 0.
template <void (MapInstance::*Set)(bool)>
int boolSetter(lua_State* L, const char* name, unsigned flags = 0) {
    lua::Call call(L, name, flags);
    MapInstance* self = nullptr;
    bool v = false;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, v)) return call.fail();
    (self->*Set)(v);
    return 0;
}
int w_MapInstance_SetParticalVisible(lua_State* L) {
    return boolSetter<&MapInstance::SetParticalVisible>(L, "lua_engine_MapInstance_SetParticalVisible", lua::Call::kHandWritten);
}
int w_MapInstance_SetEditorMode(lua_State* L) { return boolSetter<&MapInstance::SetEditorMode>(L, "lua_engine_MapInstance_SetEditorMode"); }

int w_MapInstance_SetAlphaSpriteValue(lua_State* L) {
    MAP_CALL("SetAlphaSpriteValue");
    float v = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, v)) return call.fail();
    self->SetAlphaSpriteValue(v);
    return 0;
}

// Shared by both water bindings: a name and a number are required, the answer is true for any
// values that pass the check, and the map itself is not called.
int waterEffect(lua_State* L, const char* name) {
    lua::Call call(L, name);
    MapInstance* self = nullptr;
    std::string effect;
    float v = 0;
    if (!call.self(kMap, self) || !call.count(2) || !call.get(1, effect) || !call.get(2, v)) return call.fail();
    lua_pushboolean(L, true);
    return 1;
}
int w_MapInstance_SetWaterSpeedRadio(lua_State* L) { return waterEffect(L, "lua_engine_MapInstance_SetWaterSpeedRadio"); }
int w_MapInstance_CreateWaterEffect(lua_State* L) { return waterEffect(L, "lua_engine_MapInstance_CreateWaterEffect"); }

// The mask is passed to the map as a set of bits in an unsigned value, and the pick result comes
// back as an integer, not as an object.
int w_MapInstance_GetPickObject(lua_State* L) {
    MAP_CALL("GetPickObject");
    float x = 0, y = 0;
    unsigned mask = 0;
    if (!call.self(kMap, self) || !call.count(3) || !call.get(1, x) || !call.get(2, y) || !call.get(3, mask)) return call.fail();
    lua_pushinteger(L, lua_Integer(self->GetPickObject(x, y, mask)));
    return 1;
}

// A cell given as two integers or one point.
bool getCell(lua::Call& call, int first, Vec2& cell) {
    // The two uses of first + 1 differ: the first is a count, asking whether another argument
    // follows, the second is the stack slot of argument first itself. With first = 1, (3, 4) has
    // two arguments and no table in slot 2, so it is read as x and y; a table in slot 2 is read as
    // a point.
    if (call.argc() >= first + 1 && !lua_istable(call.state(), first + 1)) {
        int x = 0, y = 0;
        if (!call.get(first, x) || !call.get(first + 1, y)) return false;
        cell = Vec2(float(x), float(y));
        return true;
    }
    return call.get(first, cell);
}

// Shared body for questions about one cell, with either bool or int as the answer. The template
// takes methods of ZoneQueries, not of MapInstance, which is why the call goes through Zones().
template <typename R, R (ZoneQueries::*Query)(const Vec2&) const>
int cellQuery(lua_State* L, const char* name) {
    lua::Call call(L, name);
    MapInstance* self = nullptr;
    Vec2 cell;
    if (!call.self(kMap, self) || !call.count(1, 2) || !getCell(call, 1, cell)) return call.fail();
    R result = (self->Zones().*Query)(cell);
    // The result type decides at compile time how to push. The distinction matters to scripts: a
    // false pushed as the integer 0 would count as true in Lua.
    if constexpr (std::is_same_v<R, bool>) {
        lua_pushboolean(L, result);
    } else {
        lua_pushinteger(L, result);
    }
    return 1;
}
int w_MapInstance_GetZoneInfo(lua_State* L) { return cellQuery<int, &ZoneQueries::GetZoneInfo>(L, "lua_engine_MapInstance_GetZoneInfo"); }
int w_MapInstance_IsBlock(lua_State* L) { return cellQuery<bool, &ZoneQueries::IsBlock>(L, "lua_engine_MapInstance_IsBlock"); }
int w_MapInstance_IsSafeArea(lua_State* L) { return cellQuery<bool, &ZoneQueries::IsSafeArea>(L, "lua_engine_MapInstance_IsSafeArea"); }
int w_MapInstance_IsShadowArea(lua_State* L) { return cellQuery<bool, &ZoneQueries::IsShadowArea>(L, "lua_engine_MapInstance_IsShadowArea"); }
int w_MapInstance_IsJumpArea(lua_State* L) { return cellQuery<bool, &ZoneQueries::IsJumpArea>(L, "lua_engine_MapInstance_IsJumpArea"); }
int w_MapInstance_IsFlyArea(lua_State* L) { return cellQuery<bool, &ZoneQueries::IsFlyArea>(L, "lua_engine_MapInstance_IsFlyArea"); }
int w_MapInstance_IsWaterArea(lua_State* L) { return cellQuery<bool, &ZoneQueries::IsWaterArea>(L, "lua_engine_MapInstance_IsWaterArea"); }

// Takes its two ends as points; lineDDA below takes four separate integers instead.
int w_MapInstance_IsStraightLine(lua_State* L) {
    MAP_CALL("IsStraightLine");
    Vec2 a, b;
    if (!call.self(kMap, self) || !call.count(2) || !call.get(1, a) || !call.get(2, b)) return call.fail();
    lua_pushboolean(L, self->Zones().IsStraightLine(a, b));
    return 1;
}

int w_MapInstance_lineDDA(lua_State* L) {
    MAP_CALL("lineDDA");
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!call.self(kMap, self) || !call.count(4) || !call.get(1, x0) || !call.get(2, y0) || !call.get(3, x1) ||
        !call.get(4, y1))
        return call.fail();
    lua_pushboolean(L, self->Zones().lineDDA(x0, y0, x1, y1));
    return 1;
}

// Gives back a point, not a yes or no, so the script can use the result directly as the new
// target.
int w_MapInstance_FixWalkPoint(lua_State* L) {
    MAP_CALL("FixWalkPoint");
    Vec2 from, to;
    if (!call.self(kMap, self) || !call.count(2) || !call.get(1, from) || !call.get(2, to)) return call.fail();
    lua::pushValue(L, self->Zones().FixWalkPoint(from, to));
    return 1;
}

// The second argument is a direction here, where FixWalkPoint expects a target position.
int w_MapInstance_FindWalkDirPoint(lua_State* L) {
    MAP_CALL("FindWalkDirPoint");
    Vec2 from, dir;
    if (!call.self(kMap, self) || !call.count(2) || !call.get(1, from) || !call.get(2, dir)) return call.fail();
    lua::pushValue(L, self->Zones().FindWalkDirPoint(from, dir));
    return 1;
}

int w_MapInstance_FindStraightEnd(lua_State* L) {
    MAP_CALL("FindStraightEnd");
    Vec2 from, target;
    // The starting value has no effect on scripts, because the count demands all three arguments;
    // the scale cannot be left out.
    float scale = 1;
    if (!call.self(kMap, self) || !call.count(3) || !call.get(1, from) || !call.get(2, target) || !call.get(3, scale))
        return call.fail();
    lua::pushValue(L, self->Zones().FindStraightEnd(from, target, scale));
    return 1;
}

// asyncLoadTerrainFile(path, finished, progress [, block path]); either function may be nil.
int w_MapInstance_asyncLoadTerrainFile(lua_State* L) {
    MAP_CALL("asyncLoadTerrainFile", lua::Call::kHandWritten);
    std::string path, block;
    // Zero stands for no function: a handler that is nil or left out is never fetched, and the
    // callback object receives the 0.
    int finish = 0, progress = 0;
    if (!call.self(kMap, self) || !call.count(3, 4) || !call.get(1, path) ||
        (call.has(2) && !call.getHandler(2, finish)) || (call.has(3) && !call.getHandler(3, progress)) ||
        (call.has(4) && !call.get(4, block)))
        return call.fail();
    // The handlers belong to one Lua stack, so its serial travels with them into the callback. A
    // state without a LuaStack gives serial 0.
    LuaStack* stack = LuaStack::fromState(L);
    auto* callback = new ScriptTerrianLoadCallBack(stack ? stack->getSerial() : 0, finish, progress, self);
    // An empty block path is treated like a missing one and becomes nullptr. Both character
    // pointers end with this function, so a load that continues afterwards needs its own copies.
    // The callback is passed to the map and not used here again.
    self->asyncLoadTerrainFile(path.c_str(), callback, block.empty() ? nullptr : block.c_str());
    return 0;
}

// setObjectAOICallback(enter, leave, zone enter, zone leave); any may be nil.
int w_MapInstance_setObjectAOICallback(lua_State* L) {
    MAP_CALL("setObjectAOICallback", lua::Call::kHandWritten);
    int handlers[4] = {0, 0, 0, 0};
    // All four positions must be filled, so a script that wants just the zone events writes nil,
    // nil, f, g.
    if (!call.self(kMap, self) || !call.count(4)) return call.fail();
    for (int i = 0; i < 4; ++i) {
        // Array index i matches script argument i + 1. An absent handler keeps its 0, so the order
        // enter, leave, zone enter, zone leave survives gaps.
        if (call.has(i + 1) && !call.getHandler(i + 1, handlers[i])) return call.fail();
    }
    LuaStack* stack = LuaStack::fromState(L);
    self->setObjectAOICallback(
        new LuaTerrianObjectAOICallBack(stack ? stack->getSerial() : 0, handlers[0], handlers[1], handlers[2], handlers[3]));
    return 0;
}

// findWay(start, end, range) -> {x1, y1, x2, y2, ...} from start to end [, {jump flags}].
int w_MapInstance_findWay(lua_State* L) {
    MAP_CALL("findWay", lua::Call::kHandWritten);
    Vec2 start, end;
    float range = 0;
    if (!call.self(kMap, self) || !call.count(3) || !call.get(1, start) || !call.get(2, end) || !call.get(3, range))
        return call.fail();
    // Bound by reference to a vector kept by the zone queries, not copied. No other path search
    // should be placed between here and the last read, as it could change the contents.
    const std::vector<AStar::Point>& path = self->Zones().findWay(start, end, range);
    const int n = int(path.size());
    lua_createtable(L, n * 2, 0);
    for (int i = 0; i < n; ++i) {   // the path runs from the end back to the start
        // Reads backwards so that the script gets the path from its start. For a stored path
        // (5,5), (4,4), (3,3), n is 3: i = 0 takes element 2 and writes 3, 3 to slots 1 and 2, and
        // i = 2 takes element 0 and writes 5, 5 to slots 5 and 6.
        const AStar::Point& p = path[size_t(n - 1 - i)];
        lua_pushinteger(L, p.x);
        // The value just pushed is on top, so the table is at -2; rawseti pops the value and
        // leaves the table ready for the next one.
        lua_rawseti(L, -2, 2 * i + 1);
        lua_pushinteger(L, p.y);
        lua_rawseti(L, -2, 2 * i + 2);
    }
    // Without a path the script gets one empty table and no second result, so the jump flags read
    // as nil.
    if (n == 0) return 1;
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        // Same reversal as above, so flag i + 1 belongs to the point whose x is at 2 * i + 1 in
        // the first table.
        lua_pushboolean(L, path[size_t(n - 1 - i)].jump);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

// getZoneData() -> width, height, {cells in plane order}.
int w_MapInstance_getZoneData(lua_State* L) {
    MAP_CALL("getZoneData", lua::Call::kHandWritten);
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    const int w = self->Zones().getZoneWidth(), h = self->Zones().getZoneHeight();
    const uint8_t* cells = self->Zones().getZoneData();
    lua_pushinteger(L, w);
    lua_pushinteger(L, h);
    // Without cell data the table is empty, though width and height are still returned as the map
    // reports them; a script should test the table before using the sizes as bounds.
    const int count = cells ? w * h : 0;
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        // Cells are single bytes, so the script sees integers from 0 to 255, with cell i at table
        // position i + 1.
        lua_pushinteger(L, cells[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 3;
}

// Valid indexes for IsTileRendered and GetTileNode run from 0 to this count minus 1, unlike Lua's
// own tables, which start at 1.
int w_MapInstance_GetTileCount(lua_State* L) {
    MAP_CALL("GetTileCount");
    if (!call.self(kMap, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, lua_Integer(self->GetTiles().size()));
    return 1;
}

// IsTileRendered(index): whether the tile at that list index has a node (or waits for one).
int w_MapInstance_IsTileRendered(lua_State* L) {
    MAP_CALL("IsTileRendered");
    unsigned index = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, index)) return call.fail();
    // The bounds test comes first and guards the element access; an index past the end answers
    // false and is not an error.
    lua_pushboolean(L, index < self->GetTiles().size() && self->GetTiles()[index].rendered);
    return 1;
}

// GetTileNode(index): the tile's node, nil while it has none.
int w_MapInstance_GetTileNode(lua_State* L) {
    MAP_CALL("GetTileNode");
    unsigned index = 0;
    if (!call.self(kMap, self) || !call.count(1) || !call.get(1, index)) return call.fail();
    // An index past the end and a tile without a node give the same result, nil. IsTileRendered
    // can be true while this is nil, because it also covers tiles still waiting for their node.
    if (index >= self->GetTiles().size() || !self->GetTiles()[index].renderNode) return 0;
    lua::pushObject(L, self->GetTiles()[index].renderNode, "gx.Node");
    return 1;
}

// Names on the left are what scripts call, so changing one breaks scripts even if the function
// stays. A binding missing from this table cannot be reached, and the null pair must stay last
// because it ends the list.
const luaL_Reg kMapMethods[] = {
    {"new", w_MapInstance_new},
    {"create", w_MapInstance_create},
    {"setScheduler", w_MapInstance_setScheduler},
    {"update", w_MapInstance_update},
    {"unscheduleAllSelectors", w_MapInstance_unscheduleAllSelectors},
    {"getNode", w_MapInstance_getNode},
    {"setResource", w_MapInstance_setResource},
    {"LoadTerrainData", w_MapInstance_LoadTerrainData},
    {"OnLoadedTerrainData", w_MapInstance_OnLoadedTerrainData},
    {"CancelAsyncLoad", w_MapInstance_CancelAsyncLoad},
    {"UpdateTerrianNode", w_MapInstance_UpdateTerrianNode},
    {"SetSceneInfo", w_MapInstance_SetSceneInfo},
    {"SetBackGroundInfo", w_MapInstance_SetBackGroundInfo},
    {"SetMiniMapInfo", w_MapInstance_SetMiniMapInfo},
    {"GetMiniMapRes", w_MapInstance_GetMiniMapRes},
    {"GetMiniMapBaseRes", w_MapInstance_GetMiniMapBaseRes},
    {"GetMiniMapWidth", w_MapInstance_GetMiniMapWidth},
    {"GetMiniMapHeight", w_MapInstance_GetMiniMapHeight},
    {"GetSceneWidth", w_MapInstance_GetSceneWidth},
    {"GetSceneHeight", w_MapInstance_GetSceneHeight},
    {"GetTileSize", w_MapInstance_GetTileSize},
    {"GetLogicTileWidth", w_MapInstance_GetLogicTileWidth},
    {"GetLogicTileHeight", w_MapInstance_GetLogicTileHeight},
    {"GetTileBox", w_MapInstance_GetTileBox},
    {"CreateTile", w_MapInstance_CreateTile},
    {"DelTile", w_MapInstance_DelTile},
    {"ClearAllTile", w_MapInstance_ClearAllTile},
    {"RenderTile", w_MapInstance_RenderTile},
    {"ClearRenderTile", w_MapInstance_ClearRenderTile},
    {"RenderObject", w_MapInstance_RenderObject},
    {"RenderCSprite", w_MapInstance_RenderCSprite},
    {"RenderListnerCSprite", w_MapInstance_RenderListnerCSprite},
    {"UpdateObject", w_MapInstance_UpdateObject},
    {"CreateObjectInfo", w_MapInstance_CreateObjectInfo},
    {"DelObjectInfo", w_MapInstance_DelObjectInfo},
    {"IsObjectActive", w_MapInstance_IsObjectActive},
    {"SceneObjectEnterAOI", w_MapInstance_SceneObjectEnterAOI},
    {"SceneObjectLeaveAOI", w_MapInstance_SceneObjectLeaveAOI},
    {"CreateZoneInfo", w_MapInstance_CreateZoneInfo},
    {"GetZoneInfo", w_MapInstance_GetZoneInfo},
    {"SetUseZoneInfo", w_MapInstance_SetUseZoneInfo},
    {"SetMainRolePos", w_MapInstance_SetMainRolePos},
    {"SetCameraBox", w_MapInstance_SetCameraBox},
    {"SetCurShowLevel", w_MapInstance_SetCurShowLevel},
    {"SetParticalShowLevel", w_MapInstance_SetParticalShowLevel},
    {"SetParticalVisible", w_MapInstance_SetParticalVisible},
    {"SetAlphaSpriteValue", w_MapInstance_SetAlphaSpriteValue},
    {"SetWaterSpeedRadio", w_MapInstance_SetWaterSpeedRadio},
    {"CreateWaterEffect", w_MapInstance_CreateWaterEffect},
    {"SetEditorMode", w_MapInstance_SetEditorMode},
    {"GetPickObject", w_MapInstance_GetPickObject},
    {"Snapshot", w_MapInstance_Snapshot},
    {"IsBlock", w_MapInstance_IsBlock},
    {"IsSafeArea", w_MapInstance_IsSafeArea},
    {"IsShadowArea", w_MapInstance_IsShadowArea},
    {"IsJumpArea", w_MapInstance_IsJumpArea},
    {"IsFlyArea", w_MapInstance_IsFlyArea},
    {"IsWaterArea", w_MapInstance_IsWaterArea},
    {"IsStraightLine", w_MapInstance_IsStraightLine},
    {"lineDDA", w_MapInstance_lineDDA},
    {"FixWalkPoint", w_MapInstance_FixWalkPoint},
    {"FindWalkDirPoint", w_MapInstance_FindWalkDirPoint},
    {"FindStraightEnd", w_MapInstance_FindStraightEnd},
    {"asyncLoadTerrainFile", w_MapInstance_asyncLoadTerrainFile},
    {"setObjectAOICallback", w_MapInstance_setObjectAOICallback},
    {"findWay", w_MapInstance_findWay},
    {"getZoneData", w_MapInstance_getZoneData},
    // Inspection, for tools and tests.
    {"GetTileCount", w_MapInstance_GetTileCount},
    {"IsTileRendered", w_MapInstance_IsTileRendered},
    {"GetTileNode", w_MapInstance_GetTileNode},
    {nullptr, nullptr},
};

}  // namespace

// The entry point for both terrain classes: the node class is registered first, then the map with
// gx.Ref as its base.
void registerTerrainClasses(lua_State* L) {
    registerTerrainNodeClass(L);
    lua::registerClass(L, lua::ClassDef{kMap, "gx.Ref", kMapMethods, &typeid(MapInstance)});
}

}  // namespace gx
