// gx.SpriteLUT: a sprite drawn through a colour lookup table (csprite/sprite_lut.h).
#include <lua.hpp>

#include "csprite/sprite_lut.h"
#include "engine/script/lua_binding.h"
#include "script/effect_sprite_classes.h"

namespace gx {
namespace {

constexpr const char* kSpriteLUT = "gx.SpriteLUT";

// "new" and "create" both make a sprite without a picture or a table.
int makeSprite(lua_State* L, const char* binding) {
    lua::Call call(L, binding);
    if (!call.staticSelf(kSpriteLUT) || !call.count(0)) return call.fail();
    lua::pushObject(L, SpriteLUT::create(), kSpriteLUT);
    return 1;
}

int w_SpriteLUT_new(lua_State* L) { return makeSprite(L, "lua_engine_SpriteLUT_new"); }
int w_SpriteLUT_create(lua_State* L) { return makeSprite(L, "lua_engine_SpriteLUT_create"); }

int w_SpriteLUT_setResFile(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteLUT_setResFile");
    SpriteLUT* self = nullptr;
    const char* file = nullptr;
    if (!call.self(kSpriteLUT, self) || !call.count(1) || !call.get(1, file)) return call.fail();
    self->setResFile(file);
    return 0;
}

const luaL_Reg kSpriteLUTMethods[] = {
    {"new", w_SpriteLUT_new},
    {"create", w_SpriteLUT_create},
    {"setResFile", w_SpriteLUT_setResFile},
    {nullptr, nullptr},
};

}  // namespace

void registerEffectSpriteClasses(lua_State* L) {
    lua::registerClass(L, {kSpriteLUT, "gx.Sprite", kSpriteLUTMethods, &typeid(SpriteLUT)});
}

}  // namespace gx
