// gx.Scale9Sprite: nine-slice sprites.
#include "engine/nodes/scale9_sprite.h"

#include <string>

#include "engine/nodes/sprite_frame.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// Binds nine-slice sprites to Lua: two static constructors, one from an image file and one from a
// sprite frame, and instance methods for the preferred size and the cap insets. Both constructors
// take the insets as an optional second argument, and setCapInsets can replace them later.
// Rectangles and sizes cross as single values, not as separate numbers.
constexpr const char* kScale9Sprite = "gx.Scale9Sprite";

// create(filename [, capInsets]): nil when the image cannot be read.
int w_Scale9Sprite_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9Sprite_create");
    std::string filename;
    Rect insets;
    // The second argument is read only if has(2) reports it. Otherwise insets stays as Rect's
    // default constructor left it, and that value is what create receives.
    if (!call.staticSelf(kScale9Sprite) || !call.count(1, 2) || !call.get(1, filename) ||
        (call.has(2) && !call.get(2, insets))) {
        return call.fail();
    }
    lua::pushObject(L, Scale9Sprite::create(filename, insets), kScale9Sprite);
    return 1;
}

int w_Scale9Sprite_createWithSpriteFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9Sprite_createWithSpriteFrame");
    SpriteFrame* frame = nullptr;
    Rect insets;
    // The frame must be a gx.SpriteFrame object; a frame's name is not accepted here. The optional
    // insets follow the same rule as in create.
    if (!call.staticSelf(kScale9Sprite) || !call.count(1, 2) || !call.getObject(1, "gx.SpriteFrame", frame) ||
        (call.has(2) && !call.get(2, insets))) {
        return call.fail();
    }
    lua::pushObject(L, Scale9Sprite::createWithSpriteFrame(frame, insets), kScale9Sprite);
    return 1;
}

int w_Scale9Sprite_setPreferredSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9Sprite_setPreferredSize");
    Scale9Sprite* self = nullptr;
    Size size;
    // Accepts one Size value only. The two-number form that setContentSize offers on gx.Node is
    // refused here by count(1).
    if (!call.self(kScale9Sprite, self) || !call.count(1) || !call.get(1, size)) return call.fail();
    self->setPreferredSize(size);
    return 0;
}

int w_Scale9Sprite_setCapInsets(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9Sprite_setCapInsets");
    Scale9Sprite* self = nullptr;
    Rect insets;
    if (!call.self(kScale9Sprite, self) || !call.count(1) || !call.get(1, insets)) return call.fail();
    self->setCapInsets(insets);
    return 0;
}

int w_Scale9Sprite_getCapInsets(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9Sprite_getCapInsets");
    Scale9Sprite* self = nullptr;
    if (!call.self(kScale9Sprite, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getCapInsets());
    return 1;
}

int w_Scale9Sprite_getOriginalSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9Sprite_getOriginalSize");
    Scale9Sprite* self = nullptr;
    if (!call.self(kScale9Sprite, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getOriginalSize());
    return 1;
}

// Static and instance entries share one table. What separates them is the check inside each
// wrapper: staticSelf for the two constructors, self for the rest.
const luaL_Reg kScale9SpriteMethods[] = {
    {"create", w_Scale9Sprite_create},
    {"createWithSpriteFrame", w_Scale9Sprite_createWithSpriteFrame},
    {"setPreferredSize", w_Scale9Sprite_setPreferredSize},
    {"setCapInsets", w_Scale9Sprite_setCapInsets},
    {"getCapInsets", w_Scale9Sprite_getCapInsets},
    {"getOriginalSize", w_Scale9Sprite_getOriginalSize},
    {nullptr, nullptr},
};

}  // namespace

// The parent is gx.Node and not gx.Sprite, so this registration does not bring in sprite methods
// such as setTexture or setFlippedX.
void registerScale9SpriteClass(lua_State* L) {
    lua::registerClass(L, {kScale9Sprite, "gx.Node", kScale9SpriteMethods, &typeid(Scale9Sprite)});
}

}  // namespace gx
