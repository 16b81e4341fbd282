// Private to engine/script: the pieces LuaStack installs into every new Lua state.
#pragma once

struct lua_State;

namespace gx {

// Lua `print`: the arguments through `tostring`, joined by tabs, as one line of the engine log
// under the tag "lua".
void installPrint(lua_State* L);

// `require` looks modules up through the file utility, so that they come from the packs once
// packs are mounted: "a.b" is the file "a/b.lua". The file-system and C-library searchers of
// stock Lua are removed; only `package.preload` is kept before ours.
void installModuleLoader(lua_State* L);

// The error handler used while the scripts have not defined "__G__TRACKBACK__": the message
// (converted to text) followed by a traceback.
int defaultTraceback(lua_State* L);

}  // namespace gx
