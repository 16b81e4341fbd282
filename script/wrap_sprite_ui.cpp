// gx.SpriteUI: a sprite that shows the first frame of a named animation of a sprite sheet.
#include <memory>
#include <string>

#include "csprite/sprite_ui.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "script/sheet_classes.h"

namespace gx {
namespace {

constexpr const char* kSpriteUI = "gx.SpriteUI";

// The script function of a sprite, called once with (sprite, ok); released with the sprite's
// callback (or when the sprite asks again).
SpriteUI::Notify scriptNotify(lua_State* L, int handler) {
    if (!handler) return SpriteUI::Notify();
    LuaStack* stack = LuaStack::fromState(L);
    if (!stack) return SpriteUI::Notify();
    uint32_t serial = stack->getSerial();
    auto held = std::shared_ptr<int>(new int(handler), [serial](int* id) {
        if (LuaStack* live = LuaStack::findLive(serial)) live->removeScriptHandler(*id);
        delete id;
    });
    return [serial, held](SpriteUI* sprite, bool ok) {
        LuaStack* live = LuaStack::findLive(serial);
        if (!live || !*held) return;
        int id = *held;
        lua::pushObject(live->getLuaState(), sprite, kSpriteUI);
        live->pushBoolean(ok);
        live->executeFunctionByHandler(id, 2);
    };
}

int w_SpriteUI_create(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_create");
    if (!call.staticSelf(kSpriteUI) || !call.count(0)) return call.fail();
    lua::pushObject(L, SpriteUI::create(), kSpriteUI);
    return 1;
}

// createWithResCSpriteLoader(file, image [, function])
int w_SpriteUI_createWithResCSpriteLoader(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_createWithResCSpriteLoader", lua::Call::kHandWritten);
    std::string file, image;
    int handler = 0;
    if (!call.staticSelf(kSpriteUI) || !call.count(2, 3) || !call.get(1, file) || !call.get(2, image) ||
        (call.has(3) && !call.getHandler(3, handler))) {
        return call.fail();
    }
    SpriteUI* sprite = SpriteUI::create();
    lua::pushObject(L, sprite, kSpriteUI);   // the script object holds it before any callback runs
    sprite->initWithResCspriteLoader(file.c_str(), image.c_str(), scriptNotify(L, handler));
    return 1;
}

int w_SpriteUI_createWithFile(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_createWithFile");
    std::string file;
    if (!call.staticSelf(kSpriteUI) || !call.count(1) || !call.get(1, file)) return call.fail();
    lua::pushObject(L, SpriteUI::createWithFile(file.c_str()), kSpriteUI);
    return 1;
}

int w_SpriteUI_setResFile(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_setResFile");
    SpriteUI* self = nullptr;
    std::string file;
    if (!call.self(kSpriteUI, self) || !call.count(1) || !call.get(1, file)) return call.fail();
    self->setResFile(file.c_str());
    return 0;
}

int w_SpriteUI_setResCsprite(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_setResCsprite");
    SpriteUI* self = nullptr;
    std::string file, image;
    if (!call.self(kSpriteUI, self) || !call.count(2) || !call.get(1, file) || !call.get(2, image)) return call.fail();
    self->setResCsprite(file.c_str(), image.c_str());
    return 0;
}

int w_SpriteUI_setImageName(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_setImageName");
    SpriteUI* self = nullptr;
    std::string name;
    if (!call.self(kSpriteUI, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    self->setImageName(name.c_str());
    return 0;
}

int w_SpriteUI_getResName(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_getResName");
    SpriteUI* self = nullptr;
    if (!call.self(kSpriteUI, self) || !call.count(0)) return call.fail();
    lua_pushstring(L, self->getResName());
    return 1;
}

int w_SpriteUI_IsResOk(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_IsResOk");
    SpriteUI* self = nullptr;
    if (!call.self(kSpriteUI, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->IsResOk());
    return 1;
}

const luaL_Reg kSpriteUIMethods[] = {
    {"create", w_SpriteUI_create},
    {"createWithResCSpriteLoader", w_SpriteUI_createWithResCSpriteLoader},
    {"createWithResCSpriteLoaderNotify", w_SpriteUI_createWithResCSpriteLoader},
    {"createWithFile", w_SpriteUI_createWithFile},
    {"setResFile", w_SpriteUI_setResFile},
    {"setResCsprite", w_SpriteUI_setResCsprite},
    {"setImageName", w_SpriteUI_setImageName},
    {"getResName", w_SpriteUI_getResName},
    {"IsResOk", w_SpriteUI_IsResOk},
    {nullptr, nullptr},
};

}  // namespace

void registerSheetClasses(lua_State* L) {
    lua::registerClass(L, {kSpriteUI, "gx.Sprite", kSpriteUIMethods, &typeid(SpriteUI)});
}

}  // namespace gx
