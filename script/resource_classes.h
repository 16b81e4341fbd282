// The resource service's script surface: the class gx.ResService with its HTTP methods
// ("postHttpTask", "asyncHttpRequest") and its pack addition ("readFromPatchWriteToDisk"), and the
// scripts' "ShowError" for the service's write errors.
#pragma once

#include <cstddef>
#include <functional>

struct lua_State;

namespace gx {

class LuaStack;

constexpr const char* kResServiceClass = "gx.ResService";

// Once, beside installResourceService(), before the script engine starts: gx.ResService's pack
// addition joins the game-scene additions (the class is in the game-scene group), and the service's write
// errors call the scripts' global "ShowError" with where the write failed.
void installResourceScriptClasses();

void registerResServiceClass(lua_State* L);            // wrap_res_service.cpp
bool registerResServiceHttpMethods(lua_State* L);      // wrap_res_service_http.cpp
void registerResServicePackAdditions(lua_State* L);    // wrap_res_service_packs.cpp

// The answer of a form post as a call of `handler` (a handler id of `stack`; 0: none, an empty
// function) with (ok, response body). The handler id is released with the function.
std::function<void(bool ok, const char* body, size_t length)> scriptPostAnswer(LuaStack* stack, int handler);

}  // namespace gx
