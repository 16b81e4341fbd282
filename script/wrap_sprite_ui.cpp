// gx.SpriteUI: a sprite that shows the first frame of a named animation of a sprite sheet.
#include <memory>
#include <string>

#include "csprite/sprite_ui.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "script/data_object.h"
#include "script/sheet_classes.h"

namespace gx {
namespace {

// Binds the UI sprite to Lua. Each binding checks its self and arguments through a Call and leaves
// with call.fail() before it touches a sprite when one does not match; otherwise it forwards the
// values or pushes the result. The factories are called on the class, the other functions on a
// sprite object. The two loader factories share createWithLoader, which may attach a Lua function
// through scriptNotify; that handler id is what outlives the binding call. registerSheetClasses
// makes the whole table known to a Lua state.
constexpr const char* kSpriteUI = "gx.SpriteUI";

// The script function of a sprite, called once with (sprite, ok); released with the sprite's
// callback (or when the sprite asks again).
SpriteUI::Notify scriptNotify(lua_State* L, int handler) {
    // Handler 0 means the script gave no function, so the sprite gets an empty Notify.
    if (!handler) return SpriteUI::Notify();
    LuaStack* stack = LuaStack::fromState(L);
    if (!stack) return SpriteUI::Notify();
    // The closure keeps the stack's serial, not its pointer: the sprite may outlive the Lua state,
    // and findLive then returns null instead of a dangling stack.
    uint32_t serial = stack->getSerial();
    // Copies of the returned Notify share this one id. The deleter runs when the last copy goes
    // and removes the Lua handler once, provided its stack still lives; the int itself is freed
    // either way.
    auto held = std::shared_ptr<int>(new int(handler), [serial](int* id) {
        if (LuaStack* live = LuaStack::findLive(serial)) live->removeScriptHandler(*id);
        delete id;
    });
    return [serial, held](SpriteUI* sprite, bool ok) {
        LuaStack* live = LuaStack::findLive(serial);
        if (!live || !*held) return;
        // The id is copied to the local stack because the script function may make the sprite drop
        // this very callback, which would destroy the closure and `held` while the call is still
        // running.
        int id = *held;
        lua::pushObject(live->getLuaState(), sprite, kSpriteUI);
        live->pushBoolean(ok);
        // The 2 matches the two values pushed above, sprite first and ok second; another argument
        // needs both changed.
        live->executeFunctionByHandler(id, 2);
    };
}

int w_SpriteUI_create(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_create");
    if (!call.staticSelf(kSpriteUI) || !call.count(0)) return call.fail();
    lua::pushObject(L, SpriteUI::create(), kSpriteUI);
    return 1;
}

// "new": a sprite without a picture, as "create" makes it.
int w_SpriteUI_new(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_new");
    if (!call.staticSelf(kSpriteUI) || !call.count(0)) return call.fail();
    lua::pushObject(L, SpriteUI::create(), kSpriteUI);
    return 1;
}

// (file, image [, function]), the form shared by createWithResCSpriteLoader and its Notify twin.
int createWithLoader(lua_State* L, const char* bindingName) {
    lua::Call call(L, bindingName, lua::Call::kHandWritten);
    std::string file, image;
    int handler = 0;
    // The third argument is read only when present. Without it handler stays 0, and scriptNotify
    // turns that into an empty Notify.
    if (!call.staticSelf(kSpriteUI) || !call.count(2, 3) || !call.get(1, file) || !call.get(2, image) ||
        (call.has(3) && !call.getHandler(3, handler))) {
        return call.fail();
    }
    SpriteUI* sprite = SpriteUI::create();
    lua::pushObject(L, sprite, kSpriteUI);   // the script object holds it before any callback runs
    sprite->initWithResCspriteLoader(file.c_str(), image.c_str(), scriptNotify(L, handler));
    return 1;
}

// Differs from its Notify twin only in the binding name given to the Call; both accept the
// optional function.
int w_SpriteUI_createWithResCSpriteLoader(lua_State* L) {
    return createWithLoader(L, "lua_engine_SpriteUI_createWithResCSpriteLoader");
}

int w_SpriteUI_createWithResCSpriteLoaderNotify(lua_State* L) {
    return createWithLoader(L, "lua_engine_SpriteUI_createWithResCSpriteLoaderNotify");
}

// createWithData(bytes, name): a sheet's bytes in hand (a gx.Data), presented under `name`.
int w_SpriteUI_createWithData(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_createWithData");
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;
    std::string name;
    // The bytes are read straight from Lua stack slot 2, because slot 1 holds the class; the Call
    // counts arguments after the class, so the same value is its argument 1.
    if (!call.staticSelf(kSpriteUI) || !call.count(2) ||
        !call.check(toBytesObject(L, 2, &bytes, &length), 1, kDataTypeName) || !call.get(2, name)) {
        return call.fail();
    }
    // createWithData wants a pointer to a vector, so the bytes are copied into one that lives
    // until this function returns. A length of 0 gives an empty vector.
    const std::vector<unsigned char> copy(bytes, bytes + length);
    lua::pushObject(L, SpriteUI::createWithData(&copy, name.c_str()), kSpriteUI);
    return 1;
}

// createWithSpriteFrame(frame): a UI sprite showing a frame in hand. Without this binding the call
// would reach gx.Sprite's and make a plain sprite, which has none of the sheet methods.
int w_SpriteUI_createWithSpriteFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_createWithSpriteFrame");
    SpriteFrame* frame = nullptr;
    if (!call.staticSelf(kSpriteUI) || !call.count(1) || !call.getObject(1, "gx.SpriteFrame", frame)) {
        return call.fail();
    }
    lua::pushObject(L, SpriteUI::createWithSpriteFrame(frame), kSpriteUI);
    return 1;
}

// OnTextureFinish(frame): shows the frame as a sheet's arrival would, and tells the script function.
int w_SpriteUI_OnTextureFinish(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_OnTextureFinish");
    SpriteUI* self = nullptr;
    SpriteFrame* frame = nullptr;
    if (!call.self(kSpriteUI, self) || !call.count(1) || !call.getObject(1, "gx.SpriteFrame", frame)) {
        return call.fail();
    }
    self->OnTextureFinish(frame);
    return 0;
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
    // lua_pushstring makes Lua's own copy up to the first zero byte, so the script's string does
    // not depend on the sprite's buffer; a null pointer would become nil.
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

int w_SpriteUI_getImageName(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_getImageName");
    SpriteUI* self = nullptr;
    if (!call.self(kSpriteUI, self) || !call.count(0)) return call.fail();
    lua_pushstring(L, self->getImageName());
    return 1;
}

int w_SpriteUI_useResAnchor(lua_State* L) {
    lua::Call call(L, "lua_engine_SpriteUI_useResAnchor");
    SpriteUI* self = nullptr;
    bool use = false;
    if (!call.self(kSpriteUI, self) || !call.count(1) || !call.get(1, use)) return call.fail();
    self->useResAnchor(use);
    return 0;
}

// The names scripts call, closed by the null pair that marks the end, so new entries go above it.
// A name absent here is looked up in gx.Sprite, which matters for factories: the inherited one
// would make a plain sprite.
const luaL_Reg kSpriteUIMethods[] = {
    {"new", w_SpriteUI_new},
    {"create", w_SpriteUI_create},
    {"createWithResCSpriteLoader", w_SpriteUI_createWithResCSpriteLoader},
    {"createWithResCSpriteLoaderNotify", w_SpriteUI_createWithResCSpriteLoaderNotify},
    {"createWithData", w_SpriteUI_createWithData},
    {"createWithSpriteFrame", w_SpriteUI_createWithSpriteFrame},
    {"OnTextureFinish", w_SpriteUI_OnTextureFinish},
    {"createWithFile", w_SpriteUI_createWithFile},
    {"setResFile", w_SpriteUI_setResFile},
    {"setResCsprite", w_SpriteUI_setResCsprite},
    {"setImageName", w_SpriteUI_setImageName},
    {"getResName", w_SpriteUI_getResName},
    {"IsResOk", w_SpriteUI_IsResOk},
    {"getImageName", w_SpriteUI_getImageName},
    {"useResAnchor", w_SpriteUI_useResAnchor},
    {nullptr, nullptr},
};

}  // namespace

// Registers the class with gx.Sprite as its base, and ties it to the C++ type through typeid.
void registerSheetClasses(lua_State* L) {
    lua::registerClass(L, {kSpriteUI, "gx.Sprite", kSpriteUIMethods, &typeid(SpriteUI)});
}

}  // namespace gx
