// gx.Texture2D: textures as scripts see them (made from image files through the texture cache).
#include "engine/render/texture2d.h"

#include <string>

#include "engine/render/texture_cache.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// The one spelling of the script class name: the receiver checks, the push in create and the
// registration below share it, so a wrapper cannot drift from the class it is registered under.
constexpr const char* kTexture2D = "gx.Texture2D";

// create(filename): the cached texture of the file, nil when it cannot be read.
int w_Texture2D_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_create");
    std::string filename;
    // The checks run left to right and stop at the first that fails: receiver, argument count,
    // then the conversion that fills filename. The cache is not asked for anything until all three
    // have passed.
    if (!call.staticSelf(kTexture2D) || !call.count(1) || !call.get(1, filename)) return call.fail();
    lua::pushObject(L, TextureCache::getInstance()->addImage(filename), kTexture2D);
    return 1;
}

int w_Texture2D_getPixelsWide(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_getPixelsWide");
    Texture2D* self = nullptr;
    // call.self is handed self to fill in, so the pointer may be used only after this line has let
    // the call through.
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getPixelsWide());
    return 1;
}

int w_Texture2D_getPixelsHigh(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_getPixelsHigh");
    Texture2D* self = nullptr;
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getPixelsHigh());
    return 1;
}

int w_Texture2D_getContentSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_getContentSize");
    Texture2D* self = nullptr;
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    // The size goes out through pushValue as one Lua value, hence the single result, unlike the
    // separate numbers of the two pixel getters.
    lua::pushValue(L, self->getContentSize());
    return 1;
}

int w_Texture2D_setAliasTexParameters(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_setAliasTexParameters");
    Texture2D* self = nullptr;
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    // Changes the texture object itself. Nothing is pushed, and the 0 returned tells Lua there are
    // no results.
    self->setAliasTexParameters();
    return 0;
}

int w_Texture2D_setAntiAliasTexParameters(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_setAntiAliasTexParameters");
    Texture2D* self = nullptr;
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    self->setAntiAliasTexParameters();
    return 0;
}

int w_Texture2D_hasPremultipliedAlpha(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_hasPremultipliedAlpha");
    Texture2D* self = nullptr;
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    // Pushed as a real boolean because Lua treats the number 0 as true, which would make a
    // script's plain "if" test pass for both answers.
    lua_pushboolean(L, self->hasPremultipliedAlpha());
    return 1;
}

int w_Texture2D_getStringForFormat(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_getStringForFormat");
    Texture2D* self = nullptr;
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    // Lua makes its own copy of the C string, so the script's value does not depend on how long
    // the original buffer lives.
    lua_pushstring(L, self->getStringForFormat());
    return 1;
}

int w_Texture2D_getMemoryBytes(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_getMemoryBytes");
    Texture2D* self = nullptr;
    if (!call.self(kTexture2D, self) || !call.count(0)) return call.fail();
    // Lua gets the byte count as a double, which holds whole numbers exactly up to 2^53.
    lua_pushnumber(L, static_cast<double>(self->getMemoryBytes()));
    return 1;
}

int w_Texture2D_getUsedTextureMemory(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_getUsedTextureMemory");
    // A class-level call: staticSelf checks the receiver and no texture pointer is fetched, since
    // the figure comes from a static method.
    if (!call.staticSelf(kTexture2D) || !call.count(0)) return call.fail();
    lua_pushnumber(L, static_cast<double>(Texture2D::getUsedTextureMemory()));
    return 1;
}

int w_Texture2D_getTextureCacheLimit(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_getTextureCacheLimit");
    if (!call.staticSelf(kTexture2D) || !call.count(0)) return call.fail();
    lua_pushnumber(L, static_cast<double>(Texture2D::getTextureCacheLimit()));
    return 1;
}

int w_Texture2D_setTextureCacheLimit(lua_State* L) {
    lua::Call call(L, "lua_engine_Texture2D_setTextureCacheLimit");
    double bytes = 0;
    // The range check has to come last, because bytes is still 0 until call.get has filled it. It
    // refuses negative numbers, and NaN too, since NaN >= 0 is false; neither has a defined
    // conversion to size_t.
    if (!call.staticSelf(kTexture2D) || !call.count(1) || !call.get(1, bytes) || !call.check(bytes >= 0)) {
        return call.fail();
    }
    // The cast drops any fraction, so 1048576.9 sets a limit of 1048576 bytes.
    Texture2D::setTextureCacheLimit(static_cast<size_t>(bytes));
    return 0;
}

// The names scripts call, each paired with its wrapper. The null pair marks the end of the list
// and must stay last.
const luaL_Reg kTexture2DMethods[] = {
    {"create", w_Texture2D_create},
    {"getPixelsWide", w_Texture2D_getPixelsWide},
    {"getPixelsHigh", w_Texture2D_getPixelsHigh},
    {"getContentSize", w_Texture2D_getContentSize},
    {"setAliasTexParameters", w_Texture2D_setAliasTexParameters},
    {"setAntiAliasTexParameters", w_Texture2D_setAntiAliasTexParameters},
    {"hasPremultipliedAlpha", w_Texture2D_hasPremultipliedAlpha},
    {"getStringForFormat", w_Texture2D_getStringForFormat},
    {"getMemoryBytes", w_Texture2D_getMemoryBytes},
    {"getUsedTextureMemory", w_Texture2D_getUsedTextureMemory},
    {"getTextureCacheLimit", w_Texture2D_getTextureCacheLimit},
    {"setTextureCacheLimit", w_Texture2D_setTextureCacheLimit},
    {nullptr, nullptr},
};

}  // namespace

// The wrappers are local to this source file, so they reach Lua through the table passed here.
void registerTexture2DClass(lua_State* L) {
    lua::registerClass(L, {kTexture2D, "gx.Ref", kTexture2DMethods, &typeid(Texture2D)});
}

}  // namespace gx
