// gx.LabelArtFont: a row of a sprite sheet's images (damage numbers, level digits), one draw.
#include <string>

#include "csprite/label_art_font.h"
#include "engine/script/lua_binding.h"
#include "script/anim_classes.h"

namespace gx {
namespace {

// Lets Lua scripts create a label whose images come from a sprite sheet, fill it and ask about its
// layout. Each binding opens a lua::Call under its full name, then checks the receiver, the
// argument count and any argument values, leaving through call.fail() before a label is created or
// touched if one is wrong. Results go onto the Lua stack, and the returned int says how many there
// are. The method table ties script names to these functions, and registerLabelArtFontClass
// publishes it with gx.Sprite as the base.
constexpr const char* kLabelArtFont = "gx.LabelArtFont";

// A static call: the receiver checked is the class itself, since there is no label yet.
int w_LabelArtFont_create(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_create");
    if (!call.staticSelf(kLabelArtFont) || !call.count(0)) return call.fail();
    lua::pushObject(L, LabelArtFont::create(), kLabelArtFont);
    return 1;
}

// "new": a label without a sheet, as "create" makes it.
int w_LabelArtFont_new(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_new");
    if (!call.staticSelf(kLabelArtFont) || !call.count(0)) return call.fail();
    lua::pushObject(L, LabelArtFont::create(), kLabelArtFont);
    return 1;
}

int w_LabelArtFont_createWithSpriteFile(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_createWithSpriteFile");
    std::string file;
    if (!call.staticSelf(kLabelArtFont) || !call.count(1) || !call.get(1, file)) return call.fail();
    // The pointer from c_str() lasts until this function returns, so any later use of the path
    // needs a copy made during the call.
    lua::pushObject(L, LabelArtFont::createWithSpriteFile(file.c_str()), kLabelArtFont);
    return 1;
}

// Works on an existing label and returns nothing to the script, not even whether the sheet is
// there; a script asks IsLoaded for that.
int w_LabelArtFont_initWithSpriteFile(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_initWithSpriteFile");
    LabelArtFont* self = nullptr;
    std::string file;
    if (!call.self(kLabelArtFont, self) || !call.count(1) || !call.get(1, file)) return call.fail();
    self->initWithSpriteFile(file.c_str());
    return 0;
}

// addContent(name) or addContent(prefix, text): one image per character of text.
int w_LabelArtFont_addContent(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_addContent");
    LabelArtFont* self = nullptr;
    std::string first, text;
    // The second string is read just when two arguments came; with one, text stays empty and is
    // not passed on.
    if (!call.self(kLabelArtFont, self) || !call.count(1, 2) || !call.get(1, first) ||
        (call.argc() == 2 && !call.get(2, text))) {
        return call.fail();
    }
    // The number of arguments picks the overload, not the content of text: addContent("a", "")
    // still takes the two-argument form with an empty text.
    if (call.argc() == 1) {
        self->addContent(first.c_str());
    } else {
        self->addContent(first.c_str(), text.c_str());
    }
    return 0;
}

int w_LabelArtFont_clearContent(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_clearContent");
    LabelArtFont* self = nullptr;
    if (!call.self(kLabelArtFont, self) || !call.count(0)) return call.fail();
    self->clearContent();
    return 0;
}

int w_LabelArtFont_setAlignType(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_setAlignType");
    LabelArtFont* self = nullptr;
    int type = 0;
    if (!call.self(kLabelArtFont, self) || !call.count(1) || !call.get(1, type)) return call.fail();
    self->setAlignType(type);
    return 0;
}

int w_LabelArtFont_setHorzSpace(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_setHorzSpace");
    LabelArtFont* self = nullptr;
    int space = 0;
    if (!call.self(kLabelArtFont, self) || !call.count(1) || !call.get(1, space)) return call.fail();
    self->setHorzSpace(space);
    return 0;
}

// Needs an argument although it reads like a plain getter: the label works out its top from the
// height given.
int w_LabelArtFont_GetTop(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_GetTop");
    LabelArtFont* self = nullptr;
    float height = 0;
    if (!call.self(kLabelArtFont, self) || !call.count(1) || !call.get(1, height)) return call.fail();
    lua_pushnumber(L, self->GetTop(height));
    return 1;
}

int w_LabelArtFont_IsLoaded(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_IsLoaded");
    LabelArtFont* self = nullptr;
    if (!call.self(kLabelArtFont, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->IsLoaded());
    return 1;
}

// The quads of the images found, as laid out for the next draw.
int w_LabelArtFont_getQuadCount(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_getQuadCount");
    LabelArtFont* self = nullptr;
    if (!call.self(kLabelArtFont, self) || !call.count(0)) return call.fail();
    // The quads may be out of date at this point, so a loaded label brings them up to date before
    // they are counted. A label that is not loaded skips this and reports the count it holds.
    if (self->IsLoaded()) self->updateQuadsIfDirty();
    lua_pushinteger(L, self->getQuadCount());
    return 1;
}

// The quads live in native memory only: the call checks its object and gives the script nothing.
int w_LabelArtFont_getQuadPtr(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_getQuadPtr");
    LabelArtFont* self = nullptr;
    if (!call.self(kLabelArtFont, self) || !call.count(0)) return call.fail();
    return 0;
}

// setResource(resource object): the sheet reaches the label through its own request; ignored.
int w_LabelArtFont_setResource(lua_State* L) {
    lua::Call call(L, "lua_engine_LabelArtFont_setResource");
    LabelArtFont* self = nullptr;
    ResObj* resource = nullptr;
    if (!call.self(kLabelArtFont, self) || !call.count(1) || !call.getObject(1, "gx.ResObj", resource)) {
        return call.fail();
    }
    return 0;
}

// The pair of null pointers ends the list, as luaL_Reg arrays carry no length; new entries go
// before it.
const luaL_Reg kLabelArtFontMethods[] = {
    {"new", w_LabelArtFont_new},
    {"create", w_LabelArtFont_create},
    {"createWithSpriteFile", w_LabelArtFont_createWithSpriteFile},
    {"initWithSpriteFile", w_LabelArtFont_initWithSpriteFile},
    {"addContent", w_LabelArtFont_addContent},
    {"clearContent", w_LabelArtFont_clearContent},
    {"setAlignType", w_LabelArtFont_setAlignType},
    {"setHorzSpace", w_LabelArtFont_setHorzSpace},
    {"GetTop", w_LabelArtFont_GetTop},
    {"IsLoaded", w_LabelArtFont_IsLoaded},
    {"getQuadCount", w_LabelArtFont_getQuadCount},
    {"getQuadPtr", w_LabelArtFont_getQuadPtr},
    {"setResource", w_LabelArtFont_setResource},
    {nullptr, nullptr},
};

}  // namespace

void registerLabelArtFontClass(lua_State* L) {
    lua::registerClass(L, {kLabelArtFont, "gx.Sprite", kLabelArtFontMethods, &typeid(LabelArtFont)});
}

}  // namespace gx
