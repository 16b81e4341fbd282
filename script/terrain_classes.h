// Script classes of the world map: gx.Terrain (the streamed terrain node) and gx.MapInstance
// (the current map: tiles, objects and zones, their events, zone and path queries).
#pragma once

struct lua_State;

namespace gx {

void registerTerrainClasses(lua_State* L);

}  // namespace gx
