// gx.SpriteFrame: texture rectangles, with the mirrored, centre, segment-type and inner-rectangle
// extensions.
#include "engine/nodes/sprite_frame.h"

#include <string>

#include "engine/render/texture2d.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// Binds sprite frames to Lua: a rectangle of a texture together with its rotation, offset,
// original size and some extra marks. The two constructors take a file or an existing texture; the
// remaining wrappers read or set one property of a frame. Rectangle, rotation, offset, original
// size and texture have getters but no setters in the method table, so scripts fix them at
// creation. The mirrored, centre and segment-type values can be changed later, and inner
// rectangles can be added.
constexpr const char* kSpriteFrame = "gx.SpriteFrame";

// create(filename, rect): nil when the image cannot be read.
int w_SpriteFrame_create(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_create");
    std::string filename;
    Rect rect;
    if (!call.staticSelf(kSpriteFrame) || !call.count(2) || !call.get(1, filename) || !call.get(2, rect)) {
        return call.fail();
    }
    lua::pushObject(L, SpriteFrame::create(filename, rect), kSpriteFrame);
    return 1;
}

// createWithTexture(texture, rect [, rotated, offset, originalSize])
int w_SpriteFrame_createWithTexture(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_createWithTexture");
    Texture2D* texture = nullptr;
    Rect rect;
    bool rotated = false;
    // These are the values for omitted arguments: not rotated and no offset.
    Vec2 offset(0, 0);
    // Only the texture and the rectangle are required. The fifth argument is left out of this
    // chain because its default depends on the rectangle.
    if (!call.staticSelf(kSpriteFrame) || !call.count(2, 5) || !call.getObject(1, "gx.Texture2D", texture) ||
        !call.get(2, rect) || (call.has(3) && !call.get(3, rotated)) || (call.has(4) && !call.get(4, offset))) {
        return call.fail();
    }
    // The original size defaults to the size of the rectangle, so this line has to follow the
    // successful read of rect. A 64 by 32 rectangle without a fifth argument gives 64 by 32; a
    // fifth argument of 80 by 40 replaces it.
    Size original = rect.size;
    // No frame has been created yet, so this second exit has nothing to undo.
    if (call.has(5) && !call.get(5, original)) return call.fail();
    lua::pushObject(L, SpriteFrame::createWithTexture(texture, rect, rotated, offset, original), kSpriteFrame);
    return 1;
}

int w_SpriteFrame_getRect(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_getRect");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getRect());
    return 1;
}

int w_SpriteFrame_isRotated(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_isRotated");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isRotated());
    return 1;
}

int w_SpriteFrame_getOffset(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_getOffset");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getOffset());
    return 1;
}

int w_SpriteFrame_getOriginalSize(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_getOriginalSize");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getOriginalSize());
    return 1;
}

int w_SpriteFrame_getTexture(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_getTexture");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    // The texture is pushed under the gx.Texture2D name, so it fits the texture arguments of
    // createWithTexture here and of the gx.Sprite methods.
    lua::pushObject(L, self->getTexture(), "gx.Texture2D");
    return 1;
}

int w_SpriteFrame_setMirrored(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_setMirrored");
    SpriteFrame* self = nullptr;
    bool mirrored = false;
    if (!call.self(kSpriteFrame, self) || !call.count(1) || !call.get(1, mirrored)) return call.fail();
    self->setMirrored(mirrored);
    return 0;
}

int w_SpriteFrame_isMirrored(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_isMirrored");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isMirrored());
    return 1;
}

// Takes a boolean mark, not a point or a position, despite what the name may suggest; isCentre
// reads it back.
int w_SpriteFrame_setCentre(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_setCentre");
    SpriteFrame* self = nullptr;
    bool centre = false;
    if (!call.self(kSpriteFrame, self) || !call.count(1) || !call.get(1, centre)) return call.fail();
    self->setCentre(centre);
    return 0;
}

int w_SpriteFrame_isCentre(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_isCentre");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isCentre());
    return 1;
}

int w_SpriteFrame_setSegmentType(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_setSegmentType");
    SpriteFrame* self = nullptr;
    int type = 0;
    // The only condition is that the argument reads as an int. The binding gives the values no
    // meaning and sets no range.
    if (!call.self(kSpriteFrame, self) || !call.count(1) || !call.get(1, type)) return call.fail();
    self->setSegmentType(type);
    return 0;
}

int w_SpriteFrame_getSegmentType(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_getSegmentType");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getSegmentType());
    return 1;
}

// Takes one rectangle per call. The method table has no entry to remove or clear them;
// getInnerRects returns the whole list.
int w_SpriteFrame_addInnerRect(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_addInnerRect");
    SpriteFrame* self = nullptr;
    Rect rect;
    if (!call.self(kSpriteFrame, self) || !call.count(1) || !call.get(1, rect)) return call.fail();
    self->addInnerRect(rect);
    return 0;
}

// getInnerRects() -> {rect, ...}
int w_SpriteFrame_getInnerRects(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteFrame_getInnerRects");
    SpriteFrame* self = nullptr;
    if (!call.self(kSpriteFrame, self) || !call.count(0)) return call.fail();
    // The const reference avoids a copy if the frame returns its own list, and would keep the
    // result alive for the whole function if it came back by value.
    const auto& rects = self->getInnerRects();
    // The table is created before the loop, so a frame without inner rectangles gives the script
    // an empty table and not nil. The size only reserves space for the array.
    lua_createtable(L, static_cast<int>(rects.size()), 0);
    for (size_t i = 0; i < rects.size(); ++i) {
        lua::pushValue(L, rects[i]);
        // Lua arrays start at 1, hence i + 1: three rectangles land at keys 1, 2 and 3, and # and
        // ipairs work on the result. With the rectangle on top, the table is at -2; lua_rawseti
        // pops the rectangle, so the table is on top again for the next pass and for the return.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Names are looked up by scripts exactly as spelt here, so renaming an entry breaks the scripts
// that call it. The null pair must stay last.
const luaL_Reg kSpriteFrameMethods[] = {
    {"create", w_SpriteFrame_create},
    {"createWithTexture", w_SpriteFrame_createWithTexture},
    {"getRect", w_SpriteFrame_getRect},
    {"isRotated", w_SpriteFrame_isRotated},
    {"getOffset", w_SpriteFrame_getOffset},
    {"getOriginalSize", w_SpriteFrame_getOriginalSize},
    {"getTexture", w_SpriteFrame_getTexture},
    {"setMirrored", w_SpriteFrame_setMirrored},
    {"isMirrored", w_SpriteFrame_isMirrored},
    {"setCentre", w_SpriteFrame_setCentre},
    {"isCentre", w_SpriteFrame_isCentre},
    {"setSegmentType", w_SpriteFrame_setSegmentType},
    {"getSegmentType", w_SpriteFrame_getSegmentType},
    {"addInnerRect", w_SpriteFrame_addInnerRect},
    {"getInnerRects", w_SpriteFrame_getInnerRects},
    {nullptr, nullptr},
};

}  // namespace

// The parent is gx.Ref, not gx.Node: a frame is a counted object without a place in the node tree,
// so this registration gives it getReferenceCount but no node methods such as setScale or visit.
void registerSpriteFrameClass(lua_State* L) {
    lua::registerClass(L, {kSpriteFrame, "gx.Ref", kSpriteFrameMethods, &typeid(SpriteFrame)});
}

}  // namespace gx
