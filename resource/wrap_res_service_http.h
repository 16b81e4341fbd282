// The HTTP methods of the script class gx.ResService ("postHttpTask", "asyncHttpRequest"), set into
// the class once it is registered.
#pragma once

struct lua_State;

namespace gx {

bool registerResServiceHttpMethods(lua_State* L);

}  // namespace gx
