// gx.TerrainMapReceiver: loads a map file for scripts and keeps what it said; its terrain node
// is the script's to add to a scene.
#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "resource/res_service.h"
#include "script/script_terrian_load_callback.h"
#include "script/terrain_classes.h"
#include "terrain/terrain_map_receiver.h"

namespace gx {

// Lets a script create a map receiver, start or cancel the loading of a map file, and read what
// the map contained. The load runs asynchronously: the script's functions travel in a
// ScriptTerrianLoadCallBack, and getNode gives nil until a map has arrived. The plain integer
// getters share one template, while the zone lookup checks its cell before it reads.
// registerTerrainClasses registers the node class and the receiver together; this declaration
// stands outside the unnamed namespace so that it refers to the function defined in
// wrap_terrain.cpp.
void registerTerrainNodeClass(lua_State* L);   // wrap_terrain.cpp

namespace {

constexpr const char* kReceiver = "gx.TerrainMapReceiver";

int w_TerrainMapReceiver_new(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_new");
    if (!call.staticSelf(kReceiver) || !call.count(0)) return call.fail();
    // Pushed as an owned object, so the receiver's lifetime follows its script object. A script
    // has to keep that object for as long as it wants the receiver.
    lua::pushOwnedObject(L, new TerrainMapReceiver(ResService::getInstance()), kReceiver);
    return 1;
}

// asyncLoadTerrainFile(path, finished, progress [, block path]); either function may be nil.
int w_TerrainMapReceiver_asyncLoadTerrainFile(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_asyncLoadTerrainFile", lua::Call::kHandWritten);
    TerrainMapReceiver* self = nullptr;
    std::string path, block;
    int finish = 0, progress = 0;
    // At least three arguments must be written, even when a function is not wanted: (path, nil,
    // nil) passes and leaves both handler ids at 0. The block path is the only one that may be
    // left off.
    if (!call.self(kReceiver, self) || !call.count(3, 4) || !call.get(1, path) ||
        (call.has(2) && !call.getHandler(2, finish)) || (call.has(3) && !call.getHandler(3, progress)) ||
        (call.has(4) && !call.get(4, block)))
        return call.fail();
    LuaStack* stack = LuaStack::fromState(L);
    // The callback gets the stack's serial rather than its pointer, with 0 when the state has no
    // stack, along with both handler ids and the receiver.
    auto* callback = new ScriptTerrianLoadCallBack(stack ? stack->getSerial() : 0, finish, progress, self);
    // A missing block path and an empty one mean the same: both arrive as a null pointer.
    self->asyncLoadTerrainFile(path.c_str(), callback, block.empty() ? nullptr : block.c_str());
    return 0;
}

int w_TerrainMapReceiver_CancelAsyncLoad(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_CancelAsyncLoad");
    TerrainMapReceiver* self = nullptr;
    if (!call.self(kReceiver, self) || !call.count(0)) return call.fail();
    self->CancelAsyncLoad();
    return 0;
}

// The terrain node, nil until a map arrived.
int w_TerrainMapReceiver_getNode(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_getNode");
    TerrainMapReceiver* self = nullptr;
    if (!call.self(kReceiver, self) || !call.count(0)) return call.fail();
    // The node is pushed as gx.Terrain, so a script can use that class's methods on it, and with
    // pushObject, not as an owned object like the receiver itself.
    if (Terrain* node = self->getNode()) {
        lua::pushObject(L, node, "gx.Terrain");
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int w_TerrainMapReceiver_SetCameraBox(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_SetCameraBox");
    TerrainMapReceiver* self = nullptr;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!call.self(kReceiver, self) || !call.count(4) || !call.get(1, minX) || !call.get(2, minY) ||
        !call.get(3, maxX) || !call.get(4, maxY))
        return call.fail();
    // As for the terrain node, the flat rectangle gets a depth from -0.5 to 0.5.
    self->SetCameraBox(AABB(Vec3(minX, minY, -0.5f), Vec3(maxX, maxY, 0.5f)));
    return 0;
}

// The getter is a template argument, so one body serves the size queries below. A new one fits if
// it is const, takes nothing and returns int32_t; the name is the one its Call is made with.
template <int32_t (TerrainMapReceiver::*Get)() const>
int intGetter(lua_State* L, const char* name) {
    lua::Call call(L, name);
    TerrainMapReceiver* self = nullptr;
    if (!call.self(kReceiver, self) || !call.count(0)) return call.fail();
    // The parentheses around self->*Get are required, since the call operator binds tighter than
    // ->*.
    lua_pushinteger(L, (self->*Get)());
    return 1;
}

int w_TerrainMapReceiver_GetSceneWidth(lua_State* L) {
    return intGetter<&TerrainMapReceiver::GetSceneWidth>(L, "lua_system_TerrainMapReceiver_GetSceneWidth");
}
int w_TerrainMapReceiver_GetSceneHeight(lua_State* L) {
    return intGetter<&TerrainMapReceiver::GetSceneHeight>(L, "lua_system_TerrainMapReceiver_GetSceneHeight");
}
int w_TerrainMapReceiver_GetTileSize(lua_State* L) {
    return intGetter<&TerrainMapReceiver::GetTileSize>(L, "lua_system_TerrainMapReceiver_GetTileSize");
}

int w_TerrainMapReceiver_GetMiniMapRes(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_GetMiniMapRes");
    TerrainMapReceiver* self = nullptr;
    if (!call.self(kReceiver, self) || !call.count(0)) return call.fail();
    lua_pushstring(L, self->GetMiniMapRes().c_str());
    return 1;
}

int w_TerrainMapReceiver_GetTileCount(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_GetTileCount");
    TerrainMapReceiver* self = nullptr;
    if (!call.self(kReceiver, self) || !call.count(0)) return call.fail();
    // Only the number of tiles goes to the script, not the tiles themselves.
    lua_pushinteger(L, lua_Integer(self->GetTiles().size()));
    return 1;
}

// The zone plane's value at cell (x, y); -1 outside the planes or without any.
int w_TerrainMapReceiver_GetZoneValue(lua_State* L) {
    lua::Call call(L, "lua_system_TerrainMapReceiver_GetZoneValue");
    TerrainMapReceiver* self = nullptr;
    int x = 0, y = 0;
    if (!call.self(kReceiver, self) || !call.count(2) || !call.get(1, x) || !call.get(2, y)) return call.fail();
    const ZonePlanes& z = self->GetZoneInfo();
    // Cells count from 0, so width and height are already outside: in planes of 100 by 50, (99,
    // 49) is the last cell and (100, 49) gives -1.
    bool inside = z.Valid() && x >= 0 && y >= 0 && x < z.width && y < z.height;
    // At is reached only when the cell is inside, because the conditional evaluates just the
    // chosen side; moving the read above the test would index with unchecked coordinates.
    lua_pushinteger(L, inside ? z.At(ZonePlanes::kZone, x, y) : -1);
    return 1;
}

const luaL_Reg kReceiverMethods[] = {
    {"new", w_TerrainMapReceiver_new},
    {"asyncLoadTerrainFile", w_TerrainMapReceiver_asyncLoadTerrainFile},
    {"CancelAsyncLoad", w_TerrainMapReceiver_CancelAsyncLoad},
    {"getNode", w_TerrainMapReceiver_getNode},
    {"SetCameraBox", w_TerrainMapReceiver_SetCameraBox},
    {"GetSceneWidth", w_TerrainMapReceiver_GetSceneWidth},
    {"GetSceneHeight", w_TerrainMapReceiver_GetSceneHeight},
    {"GetTileSize", w_TerrainMapReceiver_GetTileSize},
    {"GetMiniMapRes", w_TerrainMapReceiver_GetMiniMapRes},
    {"GetTileCount", w_TerrainMapReceiver_GetTileCount},
    {"GetZoneValue", w_TerrainMapReceiver_GetZoneValue},
    {nullptr, nullptr},
};

}  // namespace

// One call registers both classes, so the gx.Terrain name that getNode pushes is known wherever
// the receiver is. The receiver itself has no base class.
void registerTerrainClasses(lua_State* L) {
    registerTerrainNodeClass(L);
    lua::registerClass(L, lua::ClassDef{kReceiver, nullptr, kReceiverMethods});
}

}  // namespace gx
