// gx.RenderTexture: drawing into a texture. "end" is a Lua keyword, so the method is also
// reachable as endToLua.
#include "engine/nodes/render_texture.h"

#include <string>

#include "engine/nodes/sprite.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// Lets scripts create an off-screen texture, draw into it, and take the result as a sprite or a
// saved file. Drawing is a sequence the script has to keep: begin or beginWithClear, then visit on
// the nodes to draw, then end. The wrappers keep no record of an open pass, so pairing the calls
// is up to the script. Arguments are checked in full before the texture is called.
constexpr const char* kRenderTexture = "gx.RenderTexture";

int w_RenderTexture_create(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderTexture_create");
    int width = 0, height = 0;
    // Both sizes are read before they are compared, and each must lie in 1 to 4096: 4096 by 1
    // passes, while 0 by 10 and 4097 by 1 end in call.fail() with no texture created.
    if (!call.staticSelf(kRenderTexture) || !call.count(2) || !call.get(1, width) || !call.get(2, height) ||
        !call.check(width > 0 && height > 0 && width <= 4096 && height <= 4096)) {
        return call.fail();
    }
    lua::pushObject(L, RenderTexture::create(width, height), kRenderTexture);
    return 1;
}

int w_RenderTexture_begin(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderTexture_begin");
    RenderTexture* self = nullptr;
    if (!call.self(kRenderTexture, self) || !call.count(0)) return call.fail();
    self->begin();
    return 0;
}

int w_RenderTexture_beginWithClear(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderTexture_beginWithClear");
    RenderTexture* self = nullptr;
    float r = 0, g = 0, b = 0, a = 0;
    // All four components are required; there is no default alpha. They are read before
    // beginWithClear runs, so a bad value does not leave a pass open that the script would not
    // know to end.
    if (!call.self(kRenderTexture, self) || !call.count(4) || !call.get(1, r) || !call.get(2, g) || !call.get(3, b) ||
        !call.get(4, a)) {
        return call.fail();
    }
    self->beginWithClear(r, g, b, a);
    return 0;
}

// Serves two entries of the method table. A script cannot write rt:end(), because the parser stops
// at the keyword, but rt:endToLua() and rt["end"](rt) both arrive here.
int w_RenderTexture_end(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderTexture_end");
    RenderTexture* self = nullptr;
    if (!call.self(kRenderTexture, self) || !call.count(0)) return call.fail();
    self->end();
    return 0;
}

int w_RenderTexture_clear(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderTexture_clear");
    RenderTexture* self = nullptr;
    float r = 0, g = 0, b = 0, a = 0;
    if (!call.self(kRenderTexture, self) || !call.count(4) || !call.get(1, r) || !call.get(2, g) || !call.get(3, b) ||
        !call.get(4, a)) {
        return call.fail();
    }
    self->clear(r, g, b, a);
    return 0;
}

int w_RenderTexture_getSprite(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderTexture_getSprite");
    RenderTexture* self = nullptr;
    if (!call.self(kRenderTexture, self) || !call.count(0)) return call.fail();
    // The class name given here decides which methods the script sees on the result: those of
    // gx.Sprite, including setBlendFunc and setFlippedY.
    lua::pushObject(L, self->getSprite(), "gx.Sprite");
    return 1;
}

// saveToFile(path) -> boolean; the path is used as it is (the script's own choice of file).
int w_RenderTexture_saveToFile(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderTexture_saveToFile");
    RenderTexture* self = nullptr;
    std::string path;
    if (!call.self(kRenderTexture, self) || !call.count(1) || !call.get(1, path)) return call.fail();
    // A save that does not succeed comes back as the boolean from saveToFile, while a missing or
    // wrong path argument takes the call.fail() route above.
    lua_pushboolean(L, self->saveToFile(path));
    return 1;
}

const luaL_Reg kRenderTextureMethods[] = {
    {"create", w_RenderTexture_create},
    {"begin", w_RenderTexture_begin},
    {"beginWithClear", w_RenderTexture_beginWithClear},
    {"end", w_RenderTexture_end},
    {"endToLua", w_RenderTexture_end},
    {"clear", w_RenderTexture_clear},
    {"getSprite", w_RenderTexture_getSprite},
    {"saveToFile", w_RenderTexture_saveToFile},
    {nullptr, nullptr},
};

}  // namespace

// Naming gx.Node as parent makes a render texture usable as a node in scripts as well; the typeid
// ties the C++ class to the script name.
void registerRenderTextureClass(lua_State* L) {
    lua::registerClass(L, {kRenderTexture, "gx.Node", kRenderTextureMethods, &typeid(RenderTexture)});
}

}  // namespace gx
