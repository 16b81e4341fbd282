// gx.ControlSlider: value and range.
#include "engine/script/lua_binding.h"
#include "engine/ui/control_slider.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

// Gives scripts the slider's value and its two limits. Two function templates do the work: setReal
// reads one number and passes it to a setter, and getReal pushes what a getter returns. The short
// functions after them choose the member function and the name handed to lua::Call, and
// registerControlSliderClass publishes them.
constexpr const char* kSlider = "gx.ControlSlider";

// The setter is a template parameter, fixed at compile time. The extra name parameter means an
// instance cannot go into the method table, whose entries take only a lua_State*, hence the
// wrappers below.
template <void (ControlSlider::*Set)(float)>
int setReal(lua_State* L, const char* name) {
    lua::Call call(L, name);
    ControlSlider* self = nullptr;
    float value = 0;
    if (!call.self(kSlider, self) || !call.count(1) || !call.get(1, value)) return call.fail();
    (self->*Set)(value);
    return 0;
}

// The float is widened to a Lua number. With Lua's usual doubles, a stored 0.1 reads as about
// 0.10000000149, so a script should not test it for equality with 0.1.
template <float (ControlSlider::*Get)() const>
int getReal(lua_State* L, const char* name) {
    lua::Call call(L, name);
    ControlSlider* self = nullptr;
    if (!call.self(kSlider, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, (self->*Get)());
    return 1;
}

// The compiler does not check that the member and the name string agree, so change both together
// when copying a wrapper.
int w_ControlSlider_setValue(lua_State* L) { return setReal<&ControlSlider::setValue>(L, "lua_engine_ControlSlider_setValue"); }
int w_ControlSlider_getValue(lua_State* L) { return getReal<&ControlSlider::getValue>(L, "lua_engine_ControlSlider_getValue"); }
int w_ControlSlider_setMinimumValue(lua_State* L) {
    return setReal<&ControlSlider::setMinimumValue>(L, "lua_engine_ControlSlider_setMinimumValue");
}
int w_ControlSlider_getMinimumValue(lua_State* L) {
    return getReal<&ControlSlider::getMinimumValue>(L, "lua_engine_ControlSlider_getMinimumValue");
}
int w_ControlSlider_setMaximumValue(lua_State* L) {
    return setReal<&ControlSlider::setMaximumValue>(L, "lua_engine_ControlSlider_setMaximumValue");
}
int w_ControlSlider_getMaximumValue(lua_State* L) {
    return getReal<&ControlSlider::getMaximumValue>(L, "lua_engine_ControlSlider_getMaximumValue");
}

const luaL_Reg kSliderMethods[] = {
    {"setValue", w_ControlSlider_setValue},
    {"getValue", w_ControlSlider_getValue},
    {"setMinimumValue", w_ControlSlider_setMinimumValue},
    {"getMinimumValue", w_ControlSlider_getMinimumValue},
    {"setMaximumValue", w_ControlSlider_setMaximumValue},
    {"getMaximumValue", w_ControlSlider_getMaximumValue},
    {nullptr, nullptr},
};

}  // namespace

void registerControlSliderClass(lua_State* L) {
    lua::registerClass(L, {kSlider, "gx.Control", kSliderMethods, &typeid(ControlSlider)});
}

}  // namespace gx
