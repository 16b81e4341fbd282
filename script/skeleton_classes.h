// Script classes of the 2D skeletons: gx.SkeletonAnimation (a node playing a skeleton file).
#pragma once

struct lua_State;

namespace gx {

void registerSkeletonClasses(lua_State* L);

}  // namespace gx
