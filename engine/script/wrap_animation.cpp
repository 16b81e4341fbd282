// gx.Animation: frame animations built by scripts (frames with delay units, loops, restore,
// loop type and custom-time flag).
#include "engine/nodes/animation.h"

#include <string>
#include <vector>

#include "engine/nodes/sprite_frame.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// Lets scripts build a frame animation and tune it before gx.Animate plays it. An animation starts
// either empty, to be filled by the two add functions, or complete from a table of sprite frames.
// The factories check the class with staticSelf, while the other wrappers fetch the Animation with
// call.self and forward to it. Getters and adding by file name push one result; the remaining
// calls return nothing to the script.
constexpr const char* kAnimation = "gx.Animation";

int w_Animation_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_create");
    // No arguments are accepted, so passing a frame list here by mistake fails instead of being
    // ignored.
    if (!call.staticSelf(kAnimation) || !call.count(0)) return call.fail();
    lua::pushObject(L, Animation::create(), kAnimation);
    return 1;
}

// createWithSpriteFrames({frame, ...}, delay [, loops])
int w_Animation_createWithSpriteFrames(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_createWithSpriteFrames");
    float delay = 0;
    unsigned loops = 1;
    // Two numberings meet in this line: lua_istable takes a stack index, where the class is 1 and
    // the frame table 2, while call.get counts arguments, so its 2 is the delay at stack index 3.
    // The table must be confirmed before lua_objlen and lua_rawgeti work on it below. `loops`
    // keeps its 1 when the third argument is left out.
    if (!call.staticSelf(kAnimation) || !call.count(2, 3) || !call.check(lua_istable(L, 2)) || !call.get(2, delay) ||
        (call.has(3) && !call.get(3, loops))) {
        return call.fail();
    }
    std::vector<SpriteFrame*> frames;
    // The length is taken once and the frames are read from 1 to n, so the animation gets them in
    // table order. An empty table skips the loop and passes an empty list on.
    for (int i = 1, n = static_cast<int>(lua_objlen(L, 2)); i <= n; ++i) {
        lua_rawgeti(L, 2, i);
        SpriteFrame* frame = lua::toObject<SpriteFrame>(L, -1, "gx.SpriteFrame");
        // Pops before the check, so the failing path leaves no element behind on the stack. The
        // table still refers to the frame, which keeps the borrowed pointer usable until the
        // animation is created.
        lua_pop(L, 1);
        // One wrong element, or a hole that reads as nil, refuses the whole call. No animation
        // exists yet at this point, so there is nothing half-built to undo.
        if (!call.check(frame != nullptr)) return call.fail();
        frames.push_back(frame);
    }
    lua::pushObject(L, Animation::createWithSpriteFrames(frames, delay, loops), kAnimation);
    return 1;
}

// addSpriteFrame(frame [, delayUnits])
int w_Animation_addSpriteFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_addSpriteFrame");
    Animation* self = nullptr;
    SpriteFrame* frame = nullptr;
    float units = 1;
    // With only a frame given, `units` stays 1. A given second argument must be a number, or the
    // call fails before the animation changes.
    if (!call.self(kAnimation, self) || !call.count(1, 2) || !call.getObject(1, "gx.SpriteFrame", frame) ||
        (call.has(2) && !call.get(2, units))) {
        return call.fail();
    }
    // The animation stores AnimationFrame objects, not bare sprite frames, so the frame is wrapped
    // together with its delay units first. Those units are relative; setDelayPerUnit sets the
    // seconds for one of them.
    self->addFrame(AnimationFrame::create(frame, units));
    return 0;
}

int w_Animation_addSpriteFrameWithFile(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_addSpriteFrameWithFile");
    Animation* self = nullptr;
    std::string filename;
    if (!call.self(kAnimation, self) || !call.count(1) || !call.get(1, filename)) return call.fail();
    // A file that could not be added is an ordinary result, handed to the script as false;
    // call.fail() is kept for wrong arguments.
    lua_pushboolean(L, self->addSpriteFrameWithFile(filename));
    return 1;
}

int w_Animation_setDelayPerUnit(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_setDelayPerUnit");
    Animation* self = nullptr;
    float seconds = 0;
    if (!call.self(kAnimation, self) || !call.count(1) || !call.get(1, seconds)) return call.fail();
    self->setDelayPerUnit(seconds);
    return 0;
}

int w_Animation_getDelayPerUnit(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_getDelayPerUnit");
    Animation* self = nullptr;
    if (!call.self(kAnimation, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getDelayPerUnit());
    return 1;
}

int w_Animation_setLoops(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_setLoops");
    Animation* self = nullptr;
    unsigned loops = 1;
    // The initial 1 is never used as a default here: the argument is required, so setLoops sees
    // only what the script passed.
    if (!call.self(kAnimation, self) || !call.count(1) || !call.get(1, loops)) return call.fail();
    self->setLoops(loops);
    return 0;
}

int w_Animation_getLoops(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_getLoops");
    Animation* self = nullptr;
    if (!call.self(kAnimation, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getLoops());
    return 1;
}

int w_Animation_setRestoreOriginalFrame(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_setRestoreOriginalFrame");
    Animation* self = nullptr;
    bool restore = false;
    if (!call.self(kAnimation, self) || !call.count(1) || !call.get(1, restore)) return call.fail();
    self->setRestoreOriginalFrame(restore);
    return 0;
}

int w_Animation_setLoopType(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_setLoopType");
    Animation* self = nullptr;
    int type = 0;
    // The loop type crosses as a plain int in both directions, so a script can store what
    // getLoopType returned and pass it back unchanged.
    if (!call.self(kAnimation, self) || !call.count(1) || !call.get(1, type)) return call.fail();
    self->setLoopType(type);
    return 0;
}

int w_Animation_getLoopType(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_getLoopType");
    Animation* self = nullptr;
    if (!call.self(kAnimation, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getLoopType());
    return 1;
}

int w_Animation_setCustomTime(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_setCustomTime");
    Animation* self = nullptr;
    bool custom = false;
    if (!call.self(kAnimation, self) || !call.count(1) || !call.get(1, custom)) return call.fail();
    self->setCustomTime(custom);
    return 0;
}

int w_Animation_isCustomTime(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_isCustomTime");
    Animation* self = nullptr;
    if (!call.self(kAnimation, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isCustomTime());
    return 1;
}

int w_Animation_getDuration(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_getDuration");
    Animation* self = nullptr;
    if (!call.self(kAnimation, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getDuration());
    return 1;
}

int w_Animation_getFrameCount(lua_State* L) {
    lua::Call call(L, "lua_engine_Animation_getFrameCount");
    Animation* self = nullptr;
    if (!call.self(kAnimation, self) || !call.count(0)) return call.fail();
    // Lua numbers are doubles here, hence the explicit cast from size_t; a frame count is far
    // below 2^53, up to which a double holds every integer exactly.
    lua_pushnumber(L, static_cast<double>(self->getFrames().size()));
    return 1;
}

// Class functions and object methods share one table. What separates them is the first check in
// each wrapper: the two create functions want the class itself as self, the others an Animation
// object.
const luaL_Reg kAnimationMethods[] = {
    {"create", w_Animation_create},
    {"createWithSpriteFrames", w_Animation_createWithSpriteFrames},
    {"addSpriteFrame", w_Animation_addSpriteFrame},
    {"addSpriteFrameWithFile", w_Animation_addSpriteFrameWithFile},
    {"setDelayPerUnit", w_Animation_setDelayPerUnit},
    {"getDelayPerUnit", w_Animation_getDelayPerUnit},
    {"setLoops", w_Animation_setLoops},
    {"getLoops", w_Animation_getLoops},
    {"setRestoreOriginalFrame", w_Animation_setRestoreOriginalFrame},
    {"setLoopType", w_Animation_setLoopType},
    {"getLoopType", w_Animation_getLoopType},
    {"setCustomTime", w_Animation_setCustomTime},
    {"isCustomTime", w_Animation_isCustomTime},
    {"getDuration", w_Animation_getDuration},
    {"getFrameCount", w_Animation_getFrameCount},
    {nullptr, nullptr},
};

}  // namespace

// The class sits directly under gx.Ref, and its C++ type is given along with the name so that the
// two stay paired.
void registerAnimationClass(lua_State* L) {
    lua::registerClass(L, {kAnimation, "gx.Ref", kAnimationMethods, &typeid(Animation)});
}

}  // namespace gx
