// gx.Scale9SpriteUI: a nine-slice sprite whose picture and stretchable centre come from a sheet.
#include <string>

#include "csprite/scale9_sprite_ui.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/script/lua_binding.h"
#include "script/anim_classes.h"

namespace gx {
namespace {

// Lets scripts build nine-slice sprites and change their picture. The factories are called on the
// class and differ in where the picture comes from: none at all, a finished sprite frame, an image
// in a sheet, or a file. The remaining bindings work on an existing sprite, giving it a new sheet
// or image name, switching the slicing, or asking whether its resource is ready. All of them
// validate through lua::Call before the native call, and the table at the end publishes them.
constexpr const char* kScale9SpriteUI = "gx.Scale9SpriteUI";

int w_Scale9SpriteUI_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_create");
    if (!call.staticSelf(kScale9SpriteUI) || !call.count(0)) return call.fail();
    lua::pushObject(L, Scale9SpriteUI::create(), kScale9SpriteUI);
    return 1;
}

// "new": a sprite without a picture, as "create" makes it.
int w_Scale9SpriteUI_new(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_new");
    if (!call.staticSelf(kScale9SpriteUI) || !call.count(0)) return call.fail();
    lua::pushObject(L, Scale9SpriteUI::create(), kScale9SpriteUI);
    return 1;
}

// Wraps an existing gx.SpriteFrame, so unlike the sheet and file variants it takes an object and
// offers no slicing argument.
int w_Scale9SpriteUI_createWithSpriteFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_createWithSpriteFrame");
    SpriteFrame* frame = nullptr;
    if (!call.staticSelf(kScale9SpriteUI) || !call.count(1) || !call.getObject(1, "gx.SpriteFrame", frame)) {
        return call.fail();
    }
    Scale9SpriteUI* sprite = Scale9SpriteUI::createWithSpriteFrame(frame);
    // A null sprite is reported as a failed call here, while the other factories hand their result
    // straight to pushObject.
    if (!sprite) return call.fail();
    lua::pushObject(L, sprite, kScale9SpriteUI);
    return 1;
}

// createWithResCSpriteLoader(file, image [, nineSliceEnabled])
int w_Scale9SpriteUI_createWithResCSpriteLoader(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_createWithResCSpriteLoader");
    std::string file, image;
    // This is the value used when the script leaves the third argument out: slicing is on unless
    // it passes false.
    bool enabled = true;
    // The has(3) guard keeps get from running on an absent argument. With two arguments enabled
    // stays true; with three, the last must convert to a boolean or the whole call fails.
    if (!call.staticSelf(kScale9SpriteUI) || !call.count(2, 3) || !call.get(1, file) || !call.get(2, image) ||
        (call.has(3) && !call.get(3, enabled))) {
        return call.fail();
    }
    lua::pushObject(L, Scale9SpriteUI::createWithResCSpriteLoader(file.c_str(), image.c_str(), enabled),
                    kScale9SpriteUI);
    return 1;
}

// createWithFile(file [, nineSliceEnabled])
int w_Scale9SpriteUI_createWithFile(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_createWithFile");
    std::string file;
    // Works as in createWithResCSpriteLoader, but the optional flag is argument 2, since there is
    // no image name.
    bool enabled = true;
    if (!call.staticSelf(kScale9SpriteUI) || !call.count(1, 2) || !call.get(1, file) ||
        (call.has(2) && !call.get(2, enabled))) {
        return call.fail();
    }
    lua::pushObject(L, Scale9SpriteUI::createWithFile(file.c_str(), enabled), kScale9SpriteUI);
    return 1;
}

// Takes the sheet file and the image name together; setResFile and setImageName each pass on just
// one of the two.
int w_Scale9SpriteUI_setResCsprite(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_setResCsprite");
    Scale9SpriteUI* self = nullptr;
    std::string file, image;
    if (!call.self(kScale9SpriteUI, self) || !call.count(2) || !call.get(1, file) || !call.get(2, image)) {
        return call.fail();
    }
    self->setResCsprite(file.c_str(), image.c_str());
    return 0;
}

int w_Scale9SpriteUI_setResFile(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_setResFile");
    Scale9SpriteUI* self = nullptr;
    std::string file;
    if (!call.self(kScale9SpriteUI, self) || !call.count(1) || !call.get(1, file)) return call.fail();
    self->setResFile(file.c_str());
    return 0;
}

int w_Scale9SpriteUI_setImageName(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_setImageName");
    Scale9SpriteUI* self = nullptr;
    std::string name;
    if (!call.self(kScale9SpriteUI, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    self->setImageName(name.c_str());
    return 0;
}

// The script name keeps the capital I, and Lua names are case-sensitive, so isResOk would not find
// this method.
int w_Scale9SpriteUI_IsResOk(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_IsResOk");
    Scale9SpriteUI* self = nullptr;
    if (!call.self(kScale9SpriteUI, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->IsResOk());
    return 1;
}

// The flag is required here, although the factories let it default to true.
int w_Scale9SpriteUI_setScale9Enabled(lua_State* L) {
    lua::Call call(L, "lua_engine_Scale9SpriteUI_setScale9Enabled");
    Scale9SpriteUI* self = nullptr;
    bool enabled = true;
    if (!call.self(kScale9SpriteUI, self) || !call.count(1) || !call.get(1, enabled)) return call.fail();
    self->setScale9Enabled(enabled);
    return 0;
}

// The names must match what scripts call, letter for letter, and the null pair has to stay last as
// the end mark. new and create are separate entries that lead to the same native factory.
const luaL_Reg kScale9SpriteUIMethods[] = {
    {"new", w_Scale9SpriteUI_new},
    {"create", w_Scale9SpriteUI_create},
    {"createWithSpriteFrame", w_Scale9SpriteUI_createWithSpriteFrame},
    {"createWithResCSpriteLoader", w_Scale9SpriteUI_createWithResCSpriteLoader},
    {"createWithFile", w_Scale9SpriteUI_createWithFile},
    {"setResCsprite", w_Scale9SpriteUI_setResCsprite},
    {"setResFile", w_Scale9SpriteUI_setResFile},
    {"setImageName", w_Scale9SpriteUI_setImageName},
    {"IsResOk", w_Scale9SpriteUI_IsResOk},
    {"setScale9Enabled", w_Scale9SpriteUI_setScale9Enabled},
    {nullptr, nullptr},
};

}  // namespace

// Names gx.Scale9Sprite as the parent, so this table lists just what the sheet-based sprite adds.
void registerScale9SpriteUIClass(lua_State* L) {
    lua::registerClass(L, {kScale9SpriteUI, "gx.Scale9Sprite", kScale9SpriteUIMethods, &typeid(Scale9SpriteUI)});
}

}  // namespace gx
