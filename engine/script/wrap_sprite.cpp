// gx.Sprite, and gx.BlendFunc: the blend functions as {src = ..., dst = ...} tables.
#include "engine/nodes/sprite.h"

#include <string>

#include "engine/nodes/sprite_frame.h"
#include "engine/render/texture2d.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// Binds sprites to Lua: creating them from files, textures or frames, and changing their texture,
// rectangle, frame, flipping and blending. Blend functions cross the border as plain Lua tables:
// getBlend reads them from arguments and pushBlend builds them, so what getBlendFunc returns can
// be given back to setBlendFunc. registerSpriteClass registers the class first and then fills
// gx.BlendFunc with named blend tables, also made by pushBlend.
constexpr const char* kSprite = "gx.Sprite";

// A blend function from a {src, dst} table or two numbers starting at argument i.
bool getBlend(lua::Call& call, int i, BlendFunc& blend) {
    lua_State* L = call.state();
    // The table form counts only when argument i is the last one. The raw Lua index is i + 1
    // because slot 1 holds the receiver: for setBlendFunc(t), argc and i are both 1 and t sits at
    // index 2.
    if (call.argc() == i && lua_istable(L, i + 1)) {
        // The index is counted from the bottom of the stack, so the first push does not shift it
        // for the second lookup. Afterwards src lies at -2 and dst at -1.
        lua_getfield(L, i + 1, "src");
        lua_getfield(L, i + 1, "dst");
        // A missing field reads as nil and fails this test. lua_isnumber also accepts a string
        // that converts to a number, so {src = "1", dst = "1"} passes.
        const bool ok = lua_isnumber(L, -2) && lua_isnumber(L, -1);
        if (ok) blend = BlendFunc{static_cast<GLenum>(lua_tonumber(L, -2)), static_cast<GLenum>(lua_tonumber(L, -1))};
        // Both fields are popped whether or not they were numbers, which leaves the stack as it
        // was on entry. The values have to be converted before this.
        lua_pop(L, 2);
        return call.check(ok);
    }
    // In the two-number form, blend is written only once both reads have succeeded, so on failure
    // the caller's value is unchanged.
    unsigned src = 0, dst = 0;
    if (!call.get(i, src) || !call.get(i + 1, dst)) return false;
    blend = BlendFunc{src, dst};
    return true;
}

// Leaves one new table on top of the stack for the caller to return or store. After each
// pushnumber the table is at -2, and setfield pops the number, which brings the table back to the
// top.
void pushBlend(lua_State* L, const BlendFunc& blend) {
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, blend.src);
    lua_setfield(L, -2, "src");
    lua_pushnumber(L, blend.dst);
    lua_setfield(L, -2, "dst");
}

// create() / create(filename) / create(filename, rect): nil when the image cannot be read.
int w_Sprite_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_create");
    std::string filename;
    Rect rect;
    // The filename is needed as soon as there is one argument and the rectangle only when there
    // are two; with none, both reads are skipped and create() makes a sprite without an image.
    if (!call.staticSelf(kSprite) || !call.count(0, 2) || (call.argc() >= 1 && !call.get(1, filename)) ||
        (call.argc() == 2 && !call.get(2, rect))) {
        return call.fail();
    }
    // The argument count picks the overload. The count check above allows 0 to 2, so the last
    // branch means that both a filename and a rectangle were read.
    Sprite* sprite = call.argc() == 0   ? Sprite::create()
                     : call.argc() == 1 ? Sprite::create(filename)
                                        : Sprite::create(filename, rect);
    lua::pushObject(L, sprite, kSprite);
    return 1;
}

// createWithTexture(texture [, rect [, rotated]])
int w_Sprite_createWithTexture(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_createWithTexture");
    Texture2D* texture = nullptr;
    Rect rect;
    bool rotated = false;
    if (!call.staticSelf(kSprite) || !call.count(1, 3) || !call.getObject(1, "gx.Texture2D", texture) ||
        (call.has(2) && !call.get(2, rect)) || (call.has(3) && !call.get(3, rotated))) {
        return call.fail();
    }
    // The rectangle decides the overload. rotated is used only along with it, because the
    // texture-only overload has no parameter for it; with a rectangle but no third argument it
    // stays false.
    lua::pushObject(L, call.has(2) ? Sprite::createWithTexture(texture, rect, rotated) : Sprite::createWithTexture(texture),
                    kSprite);
    return 1;
}

int w_Sprite_createWithSpriteFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_createWithSpriteFrame");
    SpriteFrame* frame = nullptr;
    if (!call.staticSelf(kSprite) || !call.count(1) || !call.getObject(1, "gx.SpriteFrame", frame)) return call.fail();
    lua::pushObject(L, Sprite::createWithSpriteFrame(frame), kSprite);
    return 1;
}

int w_Sprite_setTexture(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_setTexture");
    Sprite* self = nullptr;
    Texture2D* texture = nullptr;
    // Unlike the other getObject calls in this file, which leave the fourth argument at its
    // default, this one passes true; keep that difference when copying one of these chains.
    if (!call.self(kSprite, self) || !call.count(1) || !call.getObject(1, "gx.Texture2D", texture, true)) {
        return call.fail();
    }
    self->setTexture(texture);
    return 0;
}

int w_Sprite_getTexture(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_getTexture");
    Sprite* self = nullptr;
    if (!call.self(kSprite, self) || !call.count(0)) return call.fail();
    lua::pushObject(L, self->getTexture(), "gx.Texture2D");
    return 1;
}

int w_Sprite_setTextureRect(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_setTextureRect");
    Sprite* self = nullptr;
    Rect rect;
    if (!call.self(kSprite, self) || !call.count(1) || !call.get(1, rect)) return call.fail();
    // Only the rectangle is handed over; this binding has no rotated argument, which
    // createWithTexture does take.
    self->setTextureRect(rect);
    return 0;
}

int w_Sprite_getTextureRect(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_getTextureRect");
    Sprite* self = nullptr;
    if (!call.self(kSprite, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getTextureRect());
    return 1;
}

int w_Sprite_setSpriteFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_setSpriteFrame");
    Sprite* self = nullptr;
    SpriteFrame* frame = nullptr;
    if (!call.self(kSprite, self) || !call.count(1) || !call.getObject(1, "gx.SpriteFrame", frame)) return call.fail();
    self->setSpriteFrame(frame);
    return 0;
}

int w_Sprite_getSpriteFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_getSpriteFrame");
    Sprite* self = nullptr;
    if (!call.self(kSprite, self) || !call.count(0)) return call.fail();
    lua::pushObject(L, self->getSpriteFrame(), "gx.SpriteFrame");
    return 1;
}

int w_Sprite_setFlippedX(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_setFlippedX");
    Sprite* self = nullptr;
    bool flipped = false;
    if (!call.self(kSprite, self) || !call.count(1) || !call.get(1, flipped)) return call.fail();
    self->setFlippedX(flipped);
    return 0;
}

int w_Sprite_setFlippedY(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_setFlippedY");
    Sprite* self = nullptr;
    bool flipped = false;
    if (!call.self(kSprite, self) || !call.count(1) || !call.get(1, flipped)) return call.fail();
    self->setFlippedY(flipped);
    return 0;
}

int w_Sprite_isFlippedX(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_isFlippedX");
    Sprite* self = nullptr;
    if (!call.self(kSprite, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isFlippedX());
    return 1;
}

int w_Sprite_isFlippedY(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_isFlippedY");
    Sprite* self = nullptr;
    if (!call.self(kSprite, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isFlippedY());
    return 1;
}

// setBlendFunc(gx.BlendFunc.ADDITIVE) or setBlendFunc(src, dst)
int w_Sprite_setBlendFunc(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_setBlendFunc");
    Sprite* self = nullptr;
    BlendFunc blend;
    // getBlend comes last because it relies on the count being 1 or 2. With i = 1, {src = 1, dst =
    // 1} takes the table route and (1, 1) the number route, and both give the same blend.
    if (!call.self(kSprite, self) || !call.count(1, 2) || !getBlend(call, 1, blend)) return call.fail();
    self->setBlendFunc(blend);
    return 0;
}

int w_Sprite_getBlendFunc(lua_State* L) {
    lua::Call call(L, "lua_engine_Sprite_getBlendFunc");
    Sprite* self = nullptr;
    if (!call.self(kSprite, self) || !call.count(0)) return call.fail();
    // Each call returns a new table, so a script that edits it does not alter the sprite until it
    // passes the table to setBlendFunc.
    pushBlend(L, self->getBlendFunc());
    return 1;
}

const luaL_Reg kSpriteMethods[] = {
    {"create", w_Sprite_create},
    {"createWithTexture", w_Sprite_createWithTexture},
    {"createWithSpriteFrame", w_Sprite_createWithSpriteFrame},
    {"setTexture", w_Sprite_setTexture},
    {"getTexture", w_Sprite_getTexture},
    {"setTextureRect", w_Sprite_setTextureRect},
    {"getTextureRect", w_Sprite_getTextureRect},
    {"setSpriteFrame", w_Sprite_setSpriteFrame},
    {"getSpriteFrame", w_Sprite_getSpriteFrame},
    {"setFlippedX", w_Sprite_setFlippedX},
    {"setFlippedY", w_Sprite_setFlippedY},
    {"isFlippedX", w_Sprite_isFlippedX},
    {"isFlippedY", w_Sprite_isFlippedY},
    {"setBlendFunc", w_Sprite_setBlendFunc},
    {"getBlendFunc", w_Sprite_getBlendFunc},
    {nullptr, nullptr},
};

// Needs the global gx table to exist already; if it does not, the function returns without
// creating gx.BlendFunc and reports nothing. The stack is left as it was found on both paths.
void registerBlendFuncTable(lua_State* L) {
    lua_getglobal(L, "gx");
    if (!lua_istable(L, -1)) {
        // lua_getglobal pushes a value even when the global is missing, in that case nil, so it
        // has to be popped here too.
        lua_pop(L, 1);
        return;
    }
    // The 4 matches the number of names below but only reserves space; adding a fifth name would
    // still work.
    lua_createtable(L, 0, 4);
    const std::pair<const char*, BlendFunc> kNamed[] = {{"DISABLE", BlendFunc::DISABLE},
                                                        {"ALPHA_PREMULTIPLIED", BlendFunc::ALPHA_PREMULTIPLIED},
                                                        {"ALPHA_NON_PREMULTIPLIED", BlendFunc::ALPHA_NON_PREMULTIPLIED},
                                                        {"ADDITIVE", BlendFunc::ADDITIVE}};
    // At the start of each pass the stack holds gx and then the new table. pushBlend adds one
    // more, and setfield at -2 stores it under its name and pops it. Scripts share these tables
    // and can change them, since setBlendFunc reads the fields at the time of the call.
    for (const auto& [name, blend] : kNamed) {
        pushBlend(L, blend);
        lua_setfield(L, -2, name);
    }
    // Storing the table pops it and leaves just gx, which the next line removes.
    lua_setfield(L, -2, "BlendFunc");
    lua_pop(L, 1);
}

}  // namespace

// The parent gx.Node supplies the methods for colour, opacity, scale and the like, which is why
// the sprite table holds none of them.
void registerSpriteClass(lua_State* L) {
    lua::registerClass(L, {kSprite, "gx.Node", kSpriteMethods, &typeid(Sprite)});
    registerBlendFuncTable(L);
}

}  // namespace gx
