// gx.ControlSwitch: on or off.
#include "engine/script/lua_binding.h"
#include "engine/ui/control_switch.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

// Lets scripts turn a switch on or off and read its state. Both functions check self and the
// arguments before they touch the switch, so a refused call changes nothing.
constexpr const char* kSwitch = "gx.ControlSwitch";

int w_ControlSwitch_setOn(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlSwitch_setOn");
    ControlSwitch* self = nullptr;
    bool on = false, animated = false;
    // The second argument is optional and starts as false: setOn(true) passes (true, false) on to
    // the switch, and only setOn(true, true) asks for animation.
    if (!call.self(kSwitch, self) || !call.count(1, 2) || !call.get(1, on) || (call.has(2) && !call.get(2, animated))) {
        return call.fail();
    }
    self->setOn(on, animated);
    return 0;
}

int w_ControlSwitch_isOn(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlSwitch_isOn");
    ControlSwitch* self = nullptr;
    if (!call.self(kSwitch, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isOn());
    return 1;
}

const luaL_Reg kSwitchMethods[] = {
    {"setOn", w_ControlSwitch_setOn},
    {"isOn", w_ControlSwitch_isOn},
    {nullptr, nullptr},
};

}  // namespace

void registerControlSwitchClass(lua_State* L) {
    lua::registerClass(L, {kSwitch, "gx.Control", kSwitchMethods, &typeid(ControlSwitch)});
}

}  // namespace gx
