// The interval actions of the rendering layer: gx.ScaleTo, gx.ScaleBy, gx.RotateTo, gx.RotateBy,
// gx.FadeTo, gx.FadeIn, gx.FadeOut, gx.TintTo, gx.TintBy, gx.Spawn, gx.Repeat, gx.RepeatForever
// and gx.Animate.
#include "engine/core/action_interval.h"

#include <vector>

#include "engine/nodes/animation.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

constexpr const char* kIntervalActionBase = "gx.FiniteTimeAction";

// Reads argument `i` as an int and narrows it only after the range test. Reading straight into a
// byte would let 256 wrap to 0; here it fails the call, while 0 and 255 both pass. `out` is
// written only on success, so a caller's default survives a failure.
bool getByte(lua::Call& call, int i, uint8_t& out) {
    int value = 0;
    if (!call.get(i, value) || !call.check(value >= 0 && value <= 255)) return false;
    out = static_cast<uint8_t>(value);
    return true;
}

// create(duration, scale) or create(duration, scaleX, scaleY)
template <class T>
int scaleCreate(lua_State* L, const char* binding, const char* type) {
    // The binding name and script type come in as parameters because one body serves both scale
    // actions; `type` is used for the class check and again for the pushed object, so the two
    // cannot drift apart.
    lua::Call call(L, binding);
    float duration = 0, x = 1, y = 1;
    if (!call.staticSelf(type) || !call.count(2, 3) || !call.get(1, duration) || !call.get(2, x)) return call.fail();
    // One factor scales both axes unless a third argument replaces y: create(1, 2) ends with x = 2
    // and y = 2, create(1, 2, 3) with x = 2 and y = 3. The copy must come after x has been read
    // and before the optional y.
    y = x;
    if (call.argc() == 3 && !call.get(3, y)) return call.fail();
    lua::pushObject(L, T::create(duration, x, y), type);
    return 1;
}

// Lua calls a plain function that takes only the state, so these thin wrappers supply the
// template's other arguments.
int w_ScaleTo_create(lua_State* L) { return scaleCreate<ScaleTo>(L, "lua_engine_ScaleTo_create", "gx.ScaleTo"); }
int w_ScaleBy_create(lua_State* L) { return scaleCreate<ScaleBy>(L, "lua_engine_ScaleBy_create", "gx.ScaleBy"); }

// Same pattern as scaleCreate, with exactly two arguments: one angle and no second axis.
template <class T>
int rotateCreate(lua_State* L, const char* binding, const char* type) {
    lua::Call call(L, binding);
    float duration = 0, degrees = 0;
    if (!call.staticSelf(type) || !call.count(2) || !call.get(1, duration) || !call.get(2, degrees)) return call.fail();
    lua::pushObject(L, T::create(duration, degrees), type);
    return 1;
}

int w_RotateTo_create(lua_State* L) { return rotateCreate<RotateTo>(L, "lua_engine_RotateTo_create", "gx.RotateTo"); }
int w_RotateBy_create(lua_State* L) { return rotateCreate<RotateBy>(L, "lua_engine_RotateBy_create", "gx.RotateBy"); }

int w_FadeTo_create(lua_State* L) {
    lua::Call call(L, "lua_engine_FadeTo_create");
    float duration = 0;
    uint8_t opacity = 0;
    // The opacity goes through getByte, so create(1, 300) is refused rather than fading to 300 -
    // 256 = 44.
    if (!call.staticSelf("gx.FadeTo") || !call.count(2) || !call.get(1, duration) || !getByte(call, 2, opacity)) {
        return call.fail();
    }
    lua::pushObject(L, FadeTo::create(duration, opacity), "gx.FadeTo");
    return 1;
}

int w_FadeIn_create(lua_State* L) {
    lua::Call call(L, "lua_engine_FadeIn_create");
    float duration = 0;
    if (!call.staticSelf("gx.FadeIn") || !call.count(1) || !call.get(1, duration)) return call.fail();
    lua::pushObject(L, FadeIn::create(duration), "gx.FadeIn");
    return 1;
}

int w_FadeOut_create(lua_State* L) {
    lua::Call call(L, "lua_engine_FadeOut_create");
    float duration = 0;
    if (!call.staticSelf("gx.FadeOut") || !call.count(1) || !call.get(1, duration)) return call.fail();
    lua::pushObject(L, FadeOut::create(duration), "gx.FadeOut");
    return 1;
}

int w_TintTo_create(lua_State* L) {
    lua::Call call(L, "lua_engine_TintTo_create");
    float duration = 0;
    uint8_t r = 0, g = 0, b = 0;
    // Duration is argument 1, so the colour channels are arguments 2 to 4. All three must pass
    // getByte before an action is built.
    if (!call.staticSelf("gx.TintTo") || !call.count(4) || !call.get(1, duration) || !getByte(call, 2, r) ||
        !getByte(call, 3, g) || !getByte(call, 4, b)) {
        return call.fail();
    }
    lua::pushObject(L, TintTo::create(duration, r, g, b), "gx.TintTo");
    return 1;
}

int w_TintBy_create(lua_State* L) {
    lua::Call call(L, "lua_engine_TintBy_create");
    float duration = 0;
    int r = 0, g = 0, b = 0;
    // These are changes to a colour, not colours, so they may be negative and getByte does not
    // fit. The limit is the largest step between two byte values: -255 takes a full channel to 0
    // and 255 does the reverse. It also lies well inside int16_t, so the casts below lose nothing.
    // The range test comes after all three reads, since it looks at r, g and b together.
    if (!call.staticSelf("gx.TintBy") || !call.count(4) || !call.get(1, duration) || !call.get(2, r) ||
        !call.get(3, g) || !call.get(4, b) || !call.check(r >= -255 && r <= 255 && g >= -255 && g <= 255 && b >= -255 && b <= 255)) {
        return call.fail();
    }
    lua::pushObject(L, TintBy::create(duration, static_cast<int16_t>(r), static_cast<int16_t>(g), static_cast<int16_t>(b)),
                    "gx.TintBy");
    return 1;
}

// create(action, action, ...) or create({action, ...}): timed actions not already running.
int w_Spawn_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Spawn_create");
    std::vector<FiniteTimeAction*> actions;
    // readActionList records its own failure in `call`, so both kinds of refusal can share this
    // one exit.
    if (!call.staticSelf("gx.Spawn") || !readActionList(call, L, actions)) return call.fail();
    lua::pushObject(L, Spawn::create(actions), "gx.Spawn");
    return 1;
}

int w_Repeat_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Repeat_create");
    FiniteTimeAction* action = nullptr;
    unsigned times = 0;
    // getTarget() may only be asked after getObject has filled `action`, which is null until then.
    // An action that already has a target is refused, the same rule readActionList applies to
    // group children. The parent type is the wide gx.FiniteTimeAction, so a gx.CallFunc can be
    // repeated as well.
    if (!call.staticSelf("gx.Repeat") || !call.count(2) || !call.getObject(1, kIntervalActionBase, action) ||
        !call.check(!action->getTarget()) || !call.get(2, times)) {
        return call.fail();
    }
    lua::pushObject(L, Repeat::create(action, times), "gx.Repeat");
    return 1;
}

int w_RepeatForever_create(lua_State* L) {
    lua::Call call(L, "lua_engine_RepeatForever_create");
    ActionInterval* action = nullptr;
    // Narrower than gx.Repeat: the inner action must be a gx.ActionInterval, which shuts out the
    // classes under gx.ActionInstant, such as gx.CallFunc.
    if (!call.staticSelf("gx.RepeatForever") || !call.count(1) || !call.getObject(1, "gx.ActionInterval", action) ||
        !call.check(!action->getTarget())) {
        return call.fail();
    }
    lua::pushObject(L, RepeatForever::create(action), "gx.RepeatForever");
    return 1;
}

// create(animation): nil for an animation without frames.
int w_Animate_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Animate_create");
    Animation* animation = nullptr;
    if (!call.staticSelf("gx.Animate") || !call.count(1) || !call.getObject(1, "gx.Animation", animation)) {
        return call.fail();
    }
    lua::pushObject(L, Animate::create(animation), "gx.Animate");
    return 1;
}

// Each table holds "create" and the null pair that ends a luaL_Reg list. The tables are separate
// because every function builds a different type; the macro is dropped again right after its last
// use.
#define GX_CREATE_ONLY(name, function) const luaL_Reg name[] = {{"create", function}, {nullptr, nullptr}}
GX_CREATE_ONLY(kScaleToMethods, w_ScaleTo_create);
GX_CREATE_ONLY(kScaleByMethods, w_ScaleBy_create);
GX_CREATE_ONLY(kRotateToMethods, w_RotateTo_create);
GX_CREATE_ONLY(kRotateByMethods, w_RotateBy_create);
GX_CREATE_ONLY(kFadeToMethods, w_FadeTo_create);
GX_CREATE_ONLY(kFadeInMethods, w_FadeIn_create);
GX_CREATE_ONLY(kFadeOutMethods, w_FadeOut_create);
GX_CREATE_ONLY(kTintToMethods, w_TintTo_create);
GX_CREATE_ONLY(kTintByMethods, w_TintBy_create);
GX_CREATE_ONLY(kSpawnMethods, w_Spawn_create);
GX_CREATE_ONLY(kRepeatMethods, w_Repeat_create);
GX_CREATE_ONLY(kRepeatForeverMethods, w_RepeatForever_create);
GX_CREATE_ONLY(kAnimateMethods, w_Animate_create);
#undef GX_CREATE_ONLY

}  // namespace

// The loop below registers in table order, so a parent listed here has to stand above its
// children: gx.ScaleTo before gx.ScaleBy, gx.FadeTo before gx.FadeIn and gx.FadeOut.
// gx.ActionInterval and gx.Action come from registerActionClasses instead. gx.RepeatForever hangs
// directly under gx.Action, not under gx.FiniteTimeAction, the type that gx.Sequence, gx.Spawn and
// gx.Repeat ask for in their children.
void registerIntervalActionClasses(lua_State* L) {
    const lua::ClassDef classes[] = {
        {"gx.ScaleTo", "gx.ActionInterval", kScaleToMethods, &typeid(ScaleTo)},
        {"gx.ScaleBy", "gx.ScaleTo", kScaleByMethods, &typeid(ScaleBy)},
        {"gx.RotateTo", "gx.ActionInterval", kRotateToMethods, &typeid(RotateTo)},
        {"gx.RotateBy", "gx.ActionInterval", kRotateByMethods, &typeid(RotateBy)},
        {"gx.FadeTo", "gx.ActionInterval", kFadeToMethods, &typeid(FadeTo)},
        {"gx.FadeIn", "gx.FadeTo", kFadeInMethods, &typeid(FadeIn)},
        {"gx.FadeOut", "gx.FadeTo", kFadeOutMethods, &typeid(FadeOut)},
        {"gx.TintTo", "gx.ActionInterval", kTintToMethods, &typeid(TintTo)},
        {"gx.TintBy", "gx.ActionInterval", kTintByMethods, &typeid(TintBy)},
        {"gx.Spawn", "gx.ActionInterval", kSpawnMethods, &typeid(Spawn)},
        {"gx.Repeat", "gx.ActionInterval", kRepeatMethods, &typeid(Repeat)},
        {"gx.RepeatForever", "gx.Action", kRepeatForeverMethods, &typeid(RepeatForever)},
        {"gx.Animate", "gx.ActionInterval", kAnimateMethods, &typeid(Animate)},
    };
    for (const lua::ClassDef& def : classes) lua::registerClass(L, def);
}

}  // namespace gx
