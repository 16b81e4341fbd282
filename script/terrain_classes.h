// Script classes of the world map data: gx.Terrain (the streamed terrain node) and
// gx.TerrainMapReceiver (loads a map file through the script load callback).
#pragma once

struct lua_State;

namespace gx {

void registerTerrainClasses(lua_State* L);

}  // namespace gx
