// gx.Terrain: the terrain node of a map, streaming its slices around the camera box.
#include "engine/script/lua_binding.h"
#include "script/terrain_classes.h"
#include "terrain/terrain.h"

namespace gx {
namespace {

// Gives scripts control over the streaming of a terrain node and a view of its state. Scripts set
// the load extent and the camera box, then can read which slices are resident, the pool size and
// the number still loading. Each binding checks self and arguments first and then makes one call
// on the node. The table has no constructor; a script gets its node from gx.TerrainMapReceiver's
// getNode.
constexpr const char* kTerrain = "gx.Terrain";

int w_Terrain_setLoadExtent(lua_State* L) {
    lua::Call call(L, "lua_engine_Terrain_setLoadExtent");
    Terrain* self = nullptr;
    float extent = 0;
    if (!call.self(kTerrain, self) || !call.count(1) || !call.get(1, extent)) return call.fail();
    self->setLoadExtent(extent);
    return 0;
}

int w_Terrain_getLoadExtent(lua_State* L) {
    lua::Call call(L, "lua_engine_Terrain_getLoadExtent");
    Terrain* self = nullptr;
    if (!call.self(kTerrain, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getLoadExtent());
    return 1;
}

// setCameraBox(minX, minY, maxX, maxY)
int w_Terrain_setCameraBox(lua_State* L) {
    lua::Call call(L, "lua_engine_Terrain_setCameraBox");
    Terrain* self = nullptr;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!call.self(kTerrain, self) || !call.count(4) || !call.get(1, minX) || !call.get(2, minY) ||
        !call.get(3, maxX) || !call.get(4, maxY))
        return call.fail();
    // The script gives a flat rectangle; depth runs from -0.5 to 0.5 so that the box has a
    // thickness of 1. setCameraBox(0, 0, 960, 640) becomes the corners (0, 0, -0.5) and (960, 640,
    // 0.5). The corners are passed on as given, without sorting minimum and maximum.
    self->setCameraBox(AABB(Vec3(minX, minY, -0.5f), Vec3(maxX, maxY, 0.5f)));
    return 0;
}

// The names of the resident slices, row by row from the bottom.
int w_Terrain_getLoadedSliceNames(lua_State* L) {
    lua::Call call(L, "lua_engine_Terrain_getLoadedSliceNames");
    Terrain* self = nullptr;
    if (!call.self(kTerrain, self) || !call.count(0)) return call.fail();
    std::vector<std::string> names = self->getLoadedSliceNames();
    // The array part is sized in advance. With no resident slice the script gets an empty table,
    // not nil.
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        // Lua arrays start at 1, so three names land at keys 1, 2 and 3. The table is at -2 while
        // the name is on top, and lua_rawseti pops the name, leaving the table on top for the next
        // round and for the return.
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int w_Terrain_getPoolSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Terrain_getPoolSize");
    Terrain* self = nullptr;
    if (!call.self(kTerrain, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, lua_Integer(self->getPoolSize()));
    return 1;
}

int w_Terrain_getLoadingCount(lua_State* L) {
    lua::Call call(L, "lua_engine_Terrain_getLoadingCount");
    Terrain* self = nullptr;
    if (!call.self(kTerrain, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, lua_Integer(self->getLoadingCount()));
    return 1;
}

const luaL_Reg kTerrainMethods[] = {
    {"setLoadExtent", w_Terrain_setLoadExtent},
    {"getLoadExtent", w_Terrain_getLoadExtent},
    {"setCameraBox", w_Terrain_setCameraBox},
    {"getLoadedSliceNames", w_Terrain_getLoadedSliceNames},
    {"getPoolSize", w_Terrain_getPoolSize},
    {"getLoadingCount", w_Terrain_getLoadingCount},
    {nullptr, nullptr},
};

}  // namespace

// The base gx.Node supplies the general node methods, so the table lists just the terrain's own.
void registerTerrainNodeClass(lua_State* L) {
    lua::registerClass(L, lua::ClassDef{kTerrain, "gx.Node", kTerrainMethods, &typeid(Terrain)});
}

}  // namespace gx
