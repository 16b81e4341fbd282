// gx.ResSpriteAnimate: plays a named animation of a sprite sheet on a sprite, as an action.
#include <memory>
#include <string>

#include "csprite/res_sprite_animate.h"
#include "engine/nodes/animation.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"
#include "script/anim_classes.h"

namespace gx {
namespace {

// Exposes the sprite sheet action to Lua through plain C functions. A binding builds a lua::Call
// carrying its own name, checks receiver and arguments in one short-circuit chain, and only then
// touches the native object; a failed check leaves through call.fail(). Scripts obtain an action
// ready-made from create, or in two steps with new followed by init. Results are pushed on the Lua
// stack, and the number a binding returns tells Lua how many there are. The method table near the
// end ties script names to bindings, and the register function hands it over with the parent
// class.
constexpr const char* kResSpriteAnimate = "gx.ResSpriteAnimate";

// Makes an action that already has its sheet and animation. An empty name counts as a failed call
// here, whereas init lets it through to the action and hands back a boolean.
int w_ResSpriteAnimate_create(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_create");
    std::string file, animation;
    // The order matters: the argument count is tested before anything is read, and the emptiness
    // test must come last because it needs both strings filled.
    if (!call.staticSelf(kResSpriteAnimate) || !call.count(2) || !call.get(1, file) || !call.get(2, animation) ||
        !call.check(!file.empty() && !animation.empty())) {
        return call.fail();
    }
    // The c_str() pointers belong to the local strings and are valid only until this function
    // returns.
    lua::pushObject(L, ResSpriteAnimate::create(file.c_str(), animation.c_str()), kResSpriteAnimate);
    return 1;
}

// Passes the action's integer result on unchanged instead of a boolean. In Lua the number 0 counts
// as true, so a script has to compare the result and cannot just test it.
int w_ResSpriteAnimate_changeAnimation(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_changeAnimation");
    ResSpriteAnimate* self = nullptr;
    std::string name;
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    lua_pushinteger(L, self->changeAnimation(name.c_str()));
    return 1;
}

// setAnimEndFuncId(function | 0 | nil): called without arguments at the first end; 0 or nil clears.
int w_ResSpriteAnimate_setAnimEndFuncId(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_setAnimEndFuncId", lua::Call::kHandWritten);
    ResSpriteAnimate* self = nullptr;
    int handler = 0;
    // Zero arguments are accepted, so a bare call leaves handler at 0 and clears the end function.
    if (!call.self(kResSpriteAnimate, self) || !call.count(0, 1)) return call.fail();
    // Argument 1 sits at Lua stack index 2, because index 1 holds the object the method is called
    // on. A number skips getHandler and leaves handler at 0, which is how passing 0 clears the
    // callback; a function goes through getHandler, which fills in its id.
    if (call.has(1) && lua_type(L, 2) != LUA_TNUMBER && !call.getHandler(1, handler)) return call.fail();
    if (!handler) {
        self->setAnimEndCallback(nullptr);
        return 0;
    }
    // The lambda below captures this shared_ptr by value, so copies of the callback share one
    // ScriptHandler, and it is destroyed only with the last copy. Capturing a local by reference
    // would dangle as soon as this function returns.
    auto owned = std::make_shared<ScriptHandler>(LuaStack::fromState(L), handler);
    // call(0) runs the script function with no arguments. The id is handed over beside the
    // callback because it cannot be read back out of the lambda, and getAnimEndFuncId has to
    // report it.
    self->setAnimEndCallback([owned] { owned->call(0); }, handler);
    return 0;
}

// Both arguments are required even when switching off, as in useExternIndex(false, 0); the initial
// -1 is never passed on as a default.
int w_ResSpriteAnimate_useExternIndex(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_useExternIndex");
    ResSpriteAnimate* self = nullptr;
    bool on = false;
    int index = -1;
    if (!call.self(kResSpriteAnimate, self) || !call.count(2) || !call.get(1, on) || !call.get(2, index)) {
        return call.fail();
    }
    self->useExternIndex(on, index);
    return 0;
}

// The initial 1 is not a default for scripts: one argument is required, and get must have filled
// ratio before the setter runs.
int w_ResSpriteAnimate_setSpeedUpRatio(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_setSpeedUpRatio");
    ResSpriteAnimate* self = nullptr;
    float ratio = 1;
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.get(1, ratio)) return call.fail();
    self->setSpeedUpRatio(ratio);
    return 0;
}

// Only switches the effect; the spacing, number and alpha of the ghosts go through setGhostParam.
int w_ResSpriteAnimate_setGhostingEffect(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_setGhostingEffect");
    ResSpriteAnimate* self = nullptr;
    bool on = false;
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.get(1, on)) return call.fail();
    self->setGhostingEffect(on);
    return 0;
}

// setGhostParam(interval, count, endAlpha, startAlpha)
int w_ResSpriteAnimate_setGhostParam(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_setGhostParam");
    ResSpriteAnimate* self = nullptr;
    float interval = 0;
    int count = 0, endAlpha = 0, startAlpha = 0;
    // The count must lie between 1 and 64: 0, -1 and 65 fail the call before the action sees them,
    // while 1 and 64 pass. The range test stands last because count has to be read first.
    if (!call.self(kResSpriteAnimate, self) || !call.count(4) || !call.get(1, interval) || !call.get(2, count) ||
        !call.get(3, endAlpha) || !call.get(4, startAlpha) || !call.check(count > 0 && count <= 64)) {
        return call.fail();
    }
    // The end alpha comes before the start alpha, in the script call and here alike.
    // setGhostParam(0.1, 5, 0, 200) means interval 0.1, 5 ghosts, endAlpha 0 and startAlpha 200;
    // swapping the last two would reverse the fade.
    self->setGhostParam(interval, count, endAlpha, startAlpha);
    return 0;
}

// lua_pushstring makes Lua's own copy, so the script's string does not depend on how long the
// action keeps its name.
int w_ResSpriteAnimate_getResName(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getResName");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    lua_pushstring(L, self->getResName());
    return 1;
}

// The answer is a real boolean, so a script can test it directly, unlike the integer from
// changeAnimation.
int w_ResSpriteAnimate_isHaveAnimation(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_isHaveAnimation");
    ResSpriteAnimate* self = nullptr;
    std::string name;
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    lua_pushboolean(L, self->isHaveAnimation(name.c_str()));
    return 1;
}

// Shared by the two ghost getters. A null sprite becomes an explicit nil, so exactly one value is
// pushed on either path and the callers can return 1 without looking.
void pushSpriteOrNil(lua_State* L, Sprite* sprite) {
    if (sprite) {
        lua::pushObject(L, sprite, "gx.Sprite");
    } else {
        lua_pushnil(L);
    }
}

// The index reaches the action exactly as the script wrote it, with no shift for Lua's habit of
// counting from 1. A null answer arrives in the script as nil.
int w_ResSpriteAnimate_getGhostSprite(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getGhostSprite");
    ResSpriteAnimate* self = nullptr;
    int index = 0;
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.get(1, index)) return call.fail();
    pushSpriteOrNil(L, self->getGhostSprite(index));
    return 1;
}

// Takes the name first and the index second, both required; as with getGhostSprite, a null answer
// arrives as nil.
int w_ResSpriteAnimate_getGhostSpriteByName(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getGhostSpriteByName");
    ResSpriteAnimate* self = nullptr;
    std::string name;
    int index = 0;
    if (!call.self(kResSpriteAnimate, self) || !call.count(2) || !call.get(1, name) || !call.get(2, index)) {
        return call.fail();
    }
    pushSpriteOrNil(L, self->getGhostSpriteByName(name.c_str(), index));
    return 1;
}

// setTrigger(...): any number of frame numbers; frame triggers are not used by this game.
int w_ResSpriteAnimate_setTrigger(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_setTrigger");
    ResSpriteAnimate* self = nullptr;
    // There is no count check because the number of arguments is open. The receiver is still
    // verified, so calling it on another kind of object fails; the frame numbers are never read
    // and nothing is returned.
    if (!call.self(kResSpriteAnimate, self)) return call.fail();
    return 0;
}

int w_ResSpriteAnimate_getCurrentFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getCurrentFrame");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    // The frame number is returned as the action reports it, without shifting it to start at 1.
    lua_pushinteger(L, self->getCurrentFrame());
    return 1;
}

// "new": an action without a sheet, for init.
int w_ResSpriteAnimate_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_new");
    // staticSelf is used instead of self because the method is called on the class, as in
    // gx.ResSpriteAnimate:new(), before there is an object.
    if (!call.staticSelf(kResSpriteAnimate) || !call.count(0)) return call.fail();
    lua::pushObject(L, ResSpriteAnimate::create(), kResSpriteAnimate);
    return 1;
}

// init(file, animation): false when a name is empty.
int w_ResSpriteAnimate_init(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_init");
    ResSpriteAnimate* self = nullptr;
    std::string file, animation;
    if (!call.self(kResSpriteAnimate, self) || !call.count(2) || !call.get(1, file) || !call.get(2, animation)) {
        return call.fail();
    }
    // No emptiness check stands before this call, unlike in create: the names go to the action's
    // own init, and its verdict is what the script receives.
    lua_pushboolean(L, self->init(file.c_str(), animation.c_str()));
    return 1;
}

int w_ResSpriteAnimate_getAnimName(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getAnimName");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    lua_pushstring(L, self->getAnimName());
    return 1;
}

// The animation playing, nil while the sheet is loading or lacks it.
int w_ResSpriteAnimate_getCurrentAnimation(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getCurrentAnimation");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    // The pointer goes to pushObject without a null branch, so the nil case rests on how
    // pushObject treats a null object.
    lua::pushObject(L, self->getAnimation(), "gx.Animation");
    return 1;
}

int w_ResSpriteAnimate_setCustomCycleTime(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_setCustomCycleTime");
    ResSpriteAnimate* self = nullptr;
    float seconds = 0;
    // seconds is a float, so Lua's double is narrowed on the way in: 0.1 becomes about
    // 0.1000000015. A script should not expect an exact match when it reads such a value back.
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.get(1, seconds)) return call.fail();
    self->setCustomCycleTime(seconds);
    return 0;
}

int w_ResSpriteAnimate_getCustomCycleTime(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getCustomCycleTime");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getCustomCycleTime());
    return 1;
}

int w_ResSpriteAnimate_getSpeedUpRatio(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getSpeedUpRatio");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getSpeedUpRatio());
    return 1;
}

// The handler id of the end function, 0 when none is set.
int w_ResSpriteAnimate_getAnimEndFuncId(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_getAnimEndFuncId");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getAnimEndFuncId());
    return 1;
}

// setResource(resource object): the sheet reaches the action through its own request; ignored.
int w_ResSpriteAnimate_setResource(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_setResource");
    ResSpriteAnimate* self = nullptr;
    ResObj* resource = nullptr;
    // The argument is type-checked although it is not used, so passing something other than a
    // gx.ResObj still fails the call.
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.getObject(1, "gx.ResObj", resource)) {
        return call.fail();
    }
    return 0;
}

// The binding asks only for a gx.Node, so it does not itself require the target to be a sprite.
int w_ResSpriteAnimate_startWithTarget(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_startWithTarget");
    ResSpriteAnimate* self = nullptr;
    Node* target = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(1) || !call.getObject(1, "gx.Node", target)) {
        return call.fail();
    }
    self->startWithTarget(target);
    return 0;
}

int w_ResSpriteAnimate_isDone(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_isDone");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isDone());
    return 1;
}

// A fresh action on the same sheet and animation; nil for an action without a sheet.
int w_ResSpriteAnimate_clone(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_clone");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    lua::pushObject(L, self->clone(), kResSpriteAnimate);
    return 1;
}

// A sheet animation has no backward form: always nil.
int w_ResSpriteAnimate_reverse(lua_State* L) {
    lua::Call call(L, "lua_engine_ResSpriteAnimate_reverse");
    ResSpriteAnimate* self = nullptr;
    if (!call.self(kResSpriteAnimate, self) || !call.count(0)) return call.fail();
    // The nil comes from reverse() on the action; the binding has no rule of its own, so a change
    // there would show through here.
    lua::pushObject(L, self->reverse(), kResSpriteAnimate);
    return 1;
}

// Pairs the names scripts use with their bindings. A function missing from this list cannot be
// called from Lua, and the null pair must stay last because a luaL_Reg list is read until it meets
// a null name.
const luaL_Reg kResSpriteAnimateMethods[] = {
    {"new", w_ResSpriteAnimate_new},
    {"init", w_ResSpriteAnimate_init},
    {"getAnimName", w_ResSpriteAnimate_getAnimName},
    {"getCurrentAnimation", w_ResSpriteAnimate_getCurrentAnimation},
    {"setCustomCycleTime", w_ResSpriteAnimate_setCustomCycleTime},
    {"getCustomCycleTime", w_ResSpriteAnimate_getCustomCycleTime},
    {"getSpeedUpRatio", w_ResSpriteAnimate_getSpeedUpRatio},
    {"getAnimEndFuncId", w_ResSpriteAnimate_getAnimEndFuncId},
    {"setResource", w_ResSpriteAnimate_setResource},
    {"startWithTarget", w_ResSpriteAnimate_startWithTarget},
    {"isDone", w_ResSpriteAnimate_isDone},
    {"clone", w_ResSpriteAnimate_clone},
    {"reverse", w_ResSpriteAnimate_reverse},
    {"create", w_ResSpriteAnimate_create},
    {"changeAnimation", w_ResSpriteAnimate_changeAnimation},
    {"setAnimEndFuncId", w_ResSpriteAnimate_setAnimEndFuncId},
    {"useExternIndex", w_ResSpriteAnimate_useExternIndex},
    {"setSpeedUpRatio", w_ResSpriteAnimate_setSpeedUpRatio},
    {"setGhostingEffect", w_ResSpriteAnimate_setGhostingEffect},
    {"setGhostParam", w_ResSpriteAnimate_setGhostParam},
    {"getResName", w_ResSpriteAnimate_getResName},
    {"isHaveAnimation", w_ResSpriteAnimate_isHaveAnimation},
    {"getGhostSprite", w_ResSpriteAnimate_getGhostSprite},
    {"getGhostSpriteByName", w_ResSpriteAnimate_getGhostSpriteByName},
    {"setTrigger", w_ResSpriteAnimate_setTrigger},
    {"getCurrentFrame", w_ResSpriteAnimate_getCurrentFrame},
    {nullptr, nullptr},
};

}  // namespace

// Hands over the script name, the parent class, the method table and the C++ type together. The
// name must be the same constant the bindings use for their receiver checks and for pushObject,
// otherwise objects and methods would not belong to one class.
void registerResSpriteAnimateClass(lua_State* L) {
    lua::registerClass(L, {kResSpriteAnimate, "gx.ActionInterval", kResSpriteAnimateMethods, &typeid(ResSpriteAnimate)});
}


}  // namespace gx
