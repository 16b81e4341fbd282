// gx.Ref: the engine's reference-counted base object. Scripts do not retain or release: the
// script object holds one reference for as long as it lives.
#include "engine/base/ref.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"

namespace gx {
namespace {

int w_Ref_getReferenceCount(lua_State* L) {
    lua::Call call(L, "lua_engine_Ref_getReferenceCount");
    Ref* self = nullptr;
    if (!call.self("gx.Ref", self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getReferenceCount());
    return 1;
}

const luaL_Reg kRefMethods[] = {
    {"getReferenceCount", w_Ref_getReferenceCount},
    {nullptr, nullptr},
};

}  // namespace

void registerRefClass(lua_State* L) { lua::registerClass(L, {"gx.Ref", nullptr, kRefMethods, &typeid(Ref)}); }

}  // namespace gx
