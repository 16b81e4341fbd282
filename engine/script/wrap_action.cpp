// gx.Action and the actions scripts build sequences from: gx.MoveBy, gx.MoveTo, gx.DelayTime,
// gx.Sequence, gx.CallFunc.
#include "engine/core/action.h"

#include <memory>
#include <vector>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"

namespace gx {
namespace {

// Turns script calls into engine actions. Each wrapper opens a lua::Call under its binding name,
// checks the self or class, the argument count and then each argument in one short-circuit chain,
// and leaves through call.fail() at the first mismatch, before the engine is touched. Factories
// hand the new action to Lua with lua::pushObject and return one result. readActionList, which
// gx.Spawn's binding uses as well, gathers the children of a group, and registerActionClasses
// publishes the method tables as a class hierarchy.
constexpr const char* kAction = "gx.Action";
constexpr const char* kFiniteTimeAction = "gx.FiniteTimeAction";

}  // namespace

// Fills `actions` in argument order from either call form and reports through the call's own
// checks, so a caller only has to return call.fail() on false. The pointers are borrowed from the
// script's objects. On failure the vector may already hold the items before the bad one, so it
// must not be used then. It stands outside the unnamed namespace because the interval action
// bindings call it too.
bool readActionList(lua::Call& call, lua_State* L, std::vector<FiniteTimeAction*>& actions) {
    if (!call.check(call.argc() >= 1)) return false;
    // Stack index 1 is the class the function was called on, so argument 1 sits at index 2. A
    // table counts as a list only when it is the sole argument: create({a, b}) gives a count of 2
    // from the table, while create(a, b, c) gives 3 and reads stack indexes 2 to 4.
    const bool fromTable = call.argc() == 1 && lua_istable(L, 2);
    const int count = fromTable ? static_cast<int>(lua_objlen(L, 2)) : call.argc();
    for (int i = 1; i <= count; ++i) {
        if (fromTable) lua_rawgeti(L, 2, i);
        FiniteTimeAction* action = lua::toObject<FiniteTimeAction>(L, fromTable ? -1 : i + 1, kFiniteTimeAction);
        // Popping in every round keeps the stack level over a long list. The element stays
        // reachable through the table, which is still at index 2, so the pointer just read remains
        // usable.
        if (fromTable) lua_pop(L, 1);
        // An item that is not a timed action comes back null and is refused here. The null test
        // has to stand before getTarget().
        if (!call.check(action && !action->getTarget())) return false;
        actions.push_back(action);
    }
    // Only an empty table gets here with nothing collected, since a call without arguments was
    // turned away at the top.
    return call.check(!actions.empty());
}

namespace {

// ---- gx.Action ----

int w_Action_getTag(lua_State* L) {
    lua::Call call(L, "lua_engine_Action_getTag");
    Action* self = nullptr;
    if (!call.self(kAction, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getTag());
    return 1;
}

int w_Action_setTag(lua_State* L) {
    lua::Call call(L, "lua_engine_Action_setTag");
    Action* self = nullptr;
    int tag = 0;
    if (!call.self(kAction, self) || !call.count(1) || !call.get(1, tag)) return call.fail();
    self->setTag(tag);
    return 0;
}

int w_Action_isDone(lua_State* L) {
    lua::Call call(L, "lua_engine_Action_isDone");
    Action* self = nullptr;
    if (!call.self(kAction, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isDone());
    return 1;
}

// There is no "create" here or in the gx.FiniteTimeAction table: these two only lend their methods
// to the classes below them.
const luaL_Reg kActionMethods[] = {
    {"getTag", w_Action_getTag},
    {"setTag", w_Action_setTag},
    {"isDone", w_Action_isDone},
    {nullptr, nullptr},
};

// ---- gx.FiniteTimeAction ----

int w_FiniteTimeAction_getDuration(lua_State* L) {
    lua::Call call(L, "lua_engine_FiniteTimeAction_getDuration");
    FiniteTimeAction* self = nullptr;
    if (!call.self(kFiniteTimeAction, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getDuration());
    return 1;
}

const luaL_Reg kFiniteTimeActionMethods[] = {
    {"getDuration", w_FiniteTimeAction_getDuration},
    {nullptr, nullptr},
};

// ---- gx.MoveBy, gx.MoveTo, gx.DelayTime ----

int w_MoveBy_create(lua_State* L) {
    lua::Call call(L, "lua_engine_MoveBy_create");
    float duration = 0;
    Vec2 delta;
    // The chain runs left to right, so `delta` is read only once the class, the count and the
    // duration have passed.
    if (!call.staticSelf("gx.MoveBy") || !call.count(2) || !call.get(1, duration) || !call.get(2, delta)) {
        return call.fail();
    }
    lua::pushObject(L, MoveBy::create(duration, delta), "gx.MoveBy");
    return 1;
}

const luaL_Reg kMoveByMethods[] = {
    {"create", w_MoveBy_create},
    {nullptr, nullptr},
};

int w_MoveTo_create(lua_State* L) {
    lua::Call call(L, "lua_engine_MoveTo_create");
    float duration = 0;
    Vec2 position;
    if (!call.staticSelf("gx.MoveTo") || !call.count(2) || !call.get(1, duration) || !call.get(2, position)) {
        return call.fail();
    }
    lua::pushObject(L, MoveTo::create(duration, position), "gx.MoveTo");
    return 1;
}

const luaL_Reg kMoveToMethods[] = {
    {"create", w_MoveTo_create},
    {nullptr, nullptr},
};

int w_DelayTime_create(lua_State* L) {
    lua::Call call(L, "lua_engine_DelayTime_create");
    float duration = 0;
    if (!call.staticSelf("gx.DelayTime") || !call.count(1) || !call.get(1, duration)) return call.fail();
    lua::pushObject(L, DelayTime::create(duration), "gx.DelayTime");
    return 1;
}

const luaL_Reg kDelayTimeMethods[] = {
    {"create", w_DelayTime_create},
    {nullptr, nullptr},
};

// ---- gx.Sequence ----

// create(action, action, ...) or create({action, action, ...}): at least one timed action, none
// of them already running.
int w_Sequence_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Sequence_create");
    if (!call.staticSelf("gx.Sequence")) return call.fail();
    std::vector<FiniteTimeAction*> actions;
    // Both call forms end in the same vector, so Sequence::create does not know which one the
    // script used.
    if (!readActionList(call, L, actions)) return call.fail();
    lua::pushObject(L, Sequence::create(actions), "gx.Sequence");
    return 1;
}

const luaL_Reg kSequenceMethods[] = {
    {"create", w_Sequence_create},
    {nullptr, nullptr},
};

// ---- gx.CallFunc ----

// create(function): the action calls the function once, without arguments. The handler id
// belongs to the action and is released with it.
int w_CallFunc_create(lua_State* L) {
    lua::Call call(L, "lua_engine_CallFunc_create");
    int handler = 0;
    // getHandler stands last on purpose: it yields an id that somebody must release, and a failed
    // class or count check ends the chain before such an id exists.
    if (!call.staticSelf("gx.CallFunc") || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // ScriptHandler can be moved but not copied, so the lambda shares it through a shared_ptr and
    // stays copyable itself. The id is released when the last copy of the lambda is destroyed, and
    // fromState ties it to the stack that made it.
    auto owned = std::make_shared<ScriptHandler>(LuaStack::fromState(L), handler);
    lua::pushObject(L, CallFunc::create([owned] { owned->call(0); }), "gx.CallFunc");
    return 1;
}

const luaL_Reg kCallFuncMethods[] = {
    {"create", w_CallFunc_create},
    {nullptr, nullptr},
};

}  // namespace

// Registers from the root down, so each parent defined here exists before a class names it; keep
// that order when adding one. gx.MoveTo sits under gx.MoveBy but brings its own "create", so
// gx.MoveTo:create does not fall back to the parent's.
void registerActionClasses(lua_State* L) {
    lua::registerClass(L, {kAction, "gx.Ref", kActionMethods, &typeid(Action)});
    lua::registerClass(L, {kFiniteTimeAction, kAction, kFiniteTimeActionMethods, &typeid(FiniteTimeAction)});
    // The null method table marks a class without methods of its own. It and gx.ActionInstant
    // exist as parents and as type names for argument checks, as in gx.RepeatForever, which asks
    // for a gx.ActionInterval.
    lua::registerClass(L, {"gx.ActionInterval", kFiniteTimeAction, nullptr, &typeid(ActionInterval)});
    lua::registerClass(L, {"gx.ActionInstant", kFiniteTimeAction, nullptr, &typeid(ActionInstant)});
    lua::registerClass(L, {"gx.MoveBy", "gx.ActionInterval", kMoveByMethods, &typeid(MoveBy)});
    lua::registerClass(L, {"gx.MoveTo", "gx.MoveBy", kMoveToMethods, &typeid(MoveTo)});
    lua::registerClass(L, {"gx.DelayTime", "gx.ActionInterval", kDelayTimeMethods, &typeid(DelayTime)});
    lua::registerClass(L, {"gx.Sequence", "gx.ActionInterval", kSequenceMethods, &typeid(Sequence)});
    lua::registerClass(L, {"gx.CallFunc", "gx.ActionInstant", kCallFuncMethods, &typeid(CallFunc)});
}

}  // namespace gx
