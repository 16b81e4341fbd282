// gx.SkeletonAnimation: a node that plays a 2D skeleton, made from the skeleton file's name.
//
//   local hero = gx.SkeletonAnimation:createWithFile("role/hero.json", "idle", true)
//   hero:setMix("idle", "walk", 0.2)
//   hero:setAnimationListener(function(node, kind, track, animation, a, b, c, d) end)
//       kind "start", "interrupt", "end", "complete" (a = loop count) or "event" (a = event name,
//       b = its integer, c = its number, d = its string)
//   hero:setAnimation(0, "walk", true)
#include <memory>
#include <string>

#include "csprite/skeleton_animation.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "script/skeleton_classes.h"

namespace gx {
namespace {

// Lets scripts create skeleton nodes, control what plays on each track, and listen to animation
// events. Control calls run from Lua into the node; events run the other way, through the listener
// that scriptListener builds around a script function. That listener remembers the Lua stack by
// serial number and looks it up again for each event, so it does nothing once the stack is gone.
// Animations are named by strings throughout, and setAnimation, addAnimation and setMix report the
// node's answer as a boolean.
constexpr const char* kSkeletonAnimation = "gx.SkeletonAnimation";

// Turns an event type into the word the script function receives as kind.
const char* kindName(skel2d::StateEvent::Type type) {
    // The type is used directly as the index, so the order must follow the values of
    // StateEvent::Type. A new event type needs its word added at the matching position.
    static const char* kNames[] = {"start", "interrupt", "end", "complete", "event"};
    return kNames[type];
}

// The script function that hears a node's animation events; the handler is released when the
// node lets the listener go (replaced, or the node destroyed).
SkeletonAnimation::Listener scriptListener(lua_State* L, int handler) {
    // Handler 0 means no function, and the empty listener returned here is what clears the node's
    // current one.
    if (!handler) return SkeletonAnimation::Listener();
    LuaStack* stack = LuaStack::fromState(L);
    if (!stack) return SkeletonAnimation::Listener();
    // The serial is kept in place of the stack pointer, because a node may outlive the Lua stack
    // and a stored pointer would then dangle.
    uint32_t serial = stack->getSerial();
    // The listener can be copied, so its copies share this id and the deleter runs once, when the
    // last copy is gone. Releasing the handler from each copy would remove it while others still
    // use it.
    auto held = std::shared_ptr<int>(new int(handler), [serial](int* id) {
        // With the stack gone there is nothing to remove the handler from, but the integer itself
        // must still be freed.
        if (LuaStack* live = LuaStack::findLive(serial)) live->removeScriptHandler(*id);
        delete id;
    });
    // Captures by value throughout, since the listener outlives this function. L is deliberately
    // absent: the state is taken from the live stack at the time of the event.
    return [serial, held](SkeletonAnimation* node, const skel2d::StateEvent& event) {
        LuaStack* live = LuaStack::findLive(serial);
        if (!live) return;
        // The push order is the parameter order of the script function: node, kind, track,
        // animation, then the extras for the kind.
        lua::pushObject(live->getLuaState(), node, kSkeletonAnimation);
        live->pushString(kindName(event.type));
        live->pushInt(event.track);
        live->pushString(event.animation->name);
        // Must equal the number of values pushed. The four above are common to all kinds; a
        // complete event adds the loop count for 5, and a keyed event adds name, integer, number
        // and string for 8.
        int count = 4;
        if (event.type == skel2d::StateEvent::Complete) {
            live->pushInt(event.loopCount);
            count = 5;
        } else if (event.type == skel2d::StateEvent::Event) {
            // The name comes from event.event, while the three values come from event.key, so they
            // belong to the key that fired. Both pointers are read only in this branch.
            live->pushString(event.event->name);
            live->pushInt(event.key->intValue);
            live->pushFloat(event.key->floatValue);
            live->pushString(event.key->stringValue);
            count = 8;
        }
        // Runs the script function with the last count values pushed; a wrong count would shift or
        // lose its arguments.
        live->executeFunctionByHandler(*held, count);
    };
}

// createWithFile(file [, animation [, loop]])
int w_SkeletonAnimation_createWithFile(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_createWithFile");
    std::string file, animation;
    // Looping is the default here, so createWithFile("role/hero.json", "idle") repeats.
    // setAnimation and addAnimation have no such default and require the flag.
    bool loop = true;
    // Optional arguments are positional: to give loop, the script must give an animation as well.
    // An absent animation leaves the string empty, and it is passed on that way.
    if (!call.staticSelf(kSkeletonAnimation) || !call.count(1, 3) || !call.get(1, file) ||
        (call.has(2) && !call.get(2, animation)) || (call.has(3) && !call.get(3, loop))) {
        return call.fail();
    }
    lua::pushObject(L, SkeletonAnimation::createWithFile(file.c_str(), animation.c_str(), loop), kSkeletonAnimation);
    return 1;
}

// setAnimation(track, name, loop) -> boolean
int w_SkeletonAnimation_setAnimation(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_setAnimation");
    SkeletonAnimation* self = nullptr;
    int track = 0;
    std::string name;
    bool loop = false;
    // All three arguments are required, and track is passed on without shifting, so the first
    // track is 0 as in the example at the top.
    if (!call.self(kSkeletonAnimation, self) || !call.count(3) || !call.get(1, track) || !call.get(2, name) ||
        !call.get(3, loop)) {
        return call.fail();
    }
    lua_pushboolean(L, self->setAnimation(track, name.c_str(), loop));
    return 1;
}

// addAnimation(track, name, loop [, delay]) -> boolean
int w_SkeletonAnimation_addAnimation(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_addAnimation");
    SkeletonAnimation* self = nullptr;
    int track = 0;
    std::string name;
    bool loop = false;
    // Used when the script gives only three arguments; the node then receives a delay of 0.
    float delay = 0;
    if (!call.self(kSkeletonAnimation, self) || !call.count(3, 4) || !call.get(1, track) || !call.get(2, name) ||
        !call.get(3, loop) || (call.has(4) && !call.get(4, delay))) {
        return call.fail();
    }
    lua_pushboolean(L, self->addAnimation(track, name.c_str(), loop, delay));
    return 1;
}

// setMix(from, to, duration) -> boolean
int w_SkeletonAnimation_setMix(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_setMix");
    SkeletonAnimation* self = nullptr;
    std::string from, to;
    float duration = 0;
    if (!call.self(kSkeletonAnimation, self) || !call.count(3) || !call.get(1, from) || !call.get(2, to) ||
        !call.get(3, duration)) {
        return call.fail();
    }
    // The direction counts: the names go in as from and to, so a mix from idle to walk is a
    // different request from walk to idle.
    lua_pushboolean(L, self->setMix(from.c_str(), to.c_str(), duration));
    return 1;
}

// Returns nothing, unlike setMix, because no animation names are involved that could be reported
// as missing.
int w_SkeletonAnimation_setDefaultMix(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_setDefaultMix");
    SkeletonAnimation* self = nullptr;
    float duration = 0;
    if (!call.self(kSkeletonAnimation, self) || !call.count(1) || !call.get(1, duration)) return call.fail();
    self->setDefaultMix(duration);
    return 0;
}

int w_SkeletonAnimation_clearTracks(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_clearTracks");
    SkeletonAnimation* self = nullptr;
    if (!call.self(kSkeletonAnimation, self) || !call.count(0)) return call.fail();
    self->clearTracks();
    return 0;
}

int w_SkeletonAnimation_setTimeScale(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_setTimeScale");
    SkeletonAnimation* self = nullptr;
    float scale = 1;
    if (!call.self(kSkeletonAnimation, self) || !call.count(1) || !call.get(1, scale)) return call.fail();
    self->setTimeScale(scale);
    return 0;
}

int w_SkeletonAnimation_getTimeScale(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_getTimeScale");
    SkeletonAnimation* self = nullptr;
    if (!call.self(kSkeletonAnimation, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getTimeScale());
    return 1;
}

// setAnimationListener(function | nil)
int w_SkeletonAnimation_setAnimationListener(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_setAnimationListener", lua::Call::kHandWritten);
    SkeletonAnimation* self = nullptr;
    int handler = 0;
    // Calling it without an argument leaves handler at 0, which scriptListener turns into an empty
    // listener.
    if (!call.self(kSkeletonAnimation, self) || !call.count(0, 1) || (call.has(1) && !call.getHandler(1, handler)))
        return call.fail();
    // Setting a listener replaces the old one. Once the node drops the old listener's last copy,
    // the deleter in scriptListener releases its script function.
    self->setListener(scriptListener(L, handler));
    return 0;
}

// getCurrentAnimation(track) -> name or nil
int w_SkeletonAnimation_getCurrentAnimation(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_getCurrentAnimation");
    SkeletonAnimation* self = nullptr;
    int track = 0;
    if (!call.self(kSkeletonAnimation, self) || !call.count(1) || !call.get(1, track)) return call.fail();
    // getState() can be null, so it is tested before getCurrent is called on it. A missing state
    // and an empty track both end as a null entry.
    skel2d::TrackEntry* entry = self->getState() ? self->getState()->getCurrent(track) : nullptr;
    // The name is copied by lua_pushstring, so the script may keep it after the track entry is
    // gone. Pushing nil in the other branch keeps the result count at one.
    if (entry) lua_pushstring(L, entry->animation->name);
    else lua_pushnil(L);
    return 1;
}

// Lets a script ask whether the skeleton data has arrived, for instance before relying on
// getCurrentAnimation, which gives nil while there is no state.
int w_SkeletonAnimation_isDataReady(lua_State* L) {
    lua::Call call(L, "lua_engine_SkeletonAnimation_isDataReady");
    SkeletonAnimation* self = nullptr;
    if (!call.self(kSkeletonAnimation, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isDataReady());
    return 1;
}

// There is no new entry, so createWithFile is the way this class offers to make a node. The null
// pair marks the end and must stay last.
const luaL_Reg kSkeletonAnimationMethods[] = {
    {"createWithFile", w_SkeletonAnimation_createWithFile},
    {"setAnimation", w_SkeletonAnimation_setAnimation},
    {"addAnimation", w_SkeletonAnimation_addAnimation},
    {"setMix", w_SkeletonAnimation_setMix},
    {"setDefaultMix", w_SkeletonAnimation_setDefaultMix},
    {"clearTracks", w_SkeletonAnimation_clearTracks},
    {"setTimeScale", w_SkeletonAnimation_setTimeScale},
    {"getTimeScale", w_SkeletonAnimation_getTimeScale},
    {"setAnimationListener", w_SkeletonAnimation_setAnimationListener},
    {"getCurrentAnimation", w_SkeletonAnimation_getCurrentAnimation},
    {"isDataReady", w_SkeletonAnimation_isDataReady},
    {nullptr, nullptr},
};

}  // namespace

// With gx.Node as the parent, the table above needs only the skeleton methods.
void registerSkeletonClasses(lua_State* L) {
    lua::registerClass(L, {kSkeletonAnimation, "gx.Node", kSkeletonAnimationMethods, &typeid(SkeletonAnimation)});
}

}  // namespace gx
