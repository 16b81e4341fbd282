// gx.Control: the control base - states, target-action events, styles, touch area, layout.
#include "engine/script/lua_binding.h"
#include "engine/ui/control.h"
#include "script/script_handler.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

constexpr const char* kControl = "gx.Control";

// The setter is a template argument, fixed at compile time, so one body serves all the boolean
// setters. The extra name parameter keeps this from being a Lua function itself, which is why each
// setter has a one-line wrapper with the signature the method table needs.
template <void (Control::*Set)(bool)>
int setFlag(lua_State* L, const char* name) {
    lua::Call call(L, name);
    Control* self = nullptr;
    bool value = false;
    // The tests run left to right and stop at the first failure, so self is used only after the
    // type, the argument count and the value have all been accepted.
    if (!call.self(kControl, self) || !call.count(1) || !call.get(1, value)) return call.fail();
    (self->*Set)(value);
    return 0;
}

// The reading twin of setFlag: it accepts no arguments besides self and leaves one boolean on the
// stack. Get has to be a const method returning bool, so getters of other types, such as getState,
// have their own bodies.
template <bool (Control::*Get)() const>
int getFlag(lua_State* L, const char* name) {
    lua::Call call(L, name);
    Control* self = nullptr;
    if (!call.self(kControl, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, (self->*Get)());
    return 1;
}

int w_Control_setEnabled(lua_State* L) { return setFlag<&Control::setEnabled>(L, "lua_engine_Control_setEnabled"); }
int w_Control_isEnabled(lua_State* L) { return getFlag<&Control::isEnabled>(L, "lua_engine_Control_isEnabled"); }
int w_Control_setSelected(lua_State* L) { return setFlag<&Control::setSelected>(L, "lua_engine_Control_setSelected"); }
int w_Control_isSelected(lua_State* L) { return getFlag<&Control::isSelected>(L, "lua_engine_Control_isSelected"); }
int w_Control_setHighlighted(lua_State* L) {
    return setFlag<&Control::setHighlighted>(L, "lua_engine_Control_setHighlighted");
}
int w_Control_isHighlighted(lua_State* L) {
    return getFlag<&Control::isHighlighted>(L, "lua_engine_Control_isHighlighted");
}
int w_Control_setTouchEnabled(lua_State* L) {
    return setFlag<&Control::setTouchEnabled>(L, "lua_engine_Control_setTouchEnabled");
}
int w_Control_isTouchEnabled(lua_State* L) {
    return getFlag<&Control::isTouchEnabled>(L, "lua_engine_Control_isTouchEnabled");
}

int w_Control_getState(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_getState");
    Control* self = nullptr;
    if (!call.self(kControl, self) || !call.count(0)) return call.fail();
    // The state goes out as a plain integer; ControlButton's per-state methods take their state as
    // an integer too.
    lua_pushinteger(L, self->getState());
    return 1;
}

// registerControlEventHandler(function, events): the function hears (control, event).
int w_Control_registerControlEventHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_registerControlEventHandler", lua::Call::kHandWritten);
    Control* self = nullptr;
    int handler = 0, events = 0;
    // Both arguments are required. The events value is handed to the control as it is, with no
    // check here that it names a known event.
    if (!call.self(kControl, self) || !call.count(2) || !call.getHandler(1, handler) || !call.get(2, events)) {
        return call.fail();
    }
    // From here the handler id belongs to held. The callback below captures a copy, which keeps
    // the script function alive after this wrapper returns; the id is released when the last copy
    // is destroyed, so nothing else may release it.
    HeldHandler held(L, handler);
    const int id = self->addTargetWithActionForControlEvents(
        [held](Control* sender, int event) {
            // The inner function runs before held.call returns, so the raw sender pointer is not
            // kept beyond the event. If the script engine has closed by then, held.call returns
            // without running it.
            held.call([sender, event](lua_State* S) {
                lua::pushObject(S, sender, kControl);
                lua_pushinteger(S, event);
                // This must equal the number of values pushed above, since it becomes the argument
                // count of the script call: sender first, then event.
                return 2;
            });
        },
        events);
    // The script gets the control's id for this registration, not the handler id. It is the value
    // to pass to unregisterControlEventHandler, so a script that wants to stop listening has to
    // keep it.
    lua_pushinteger(L, id);
    return 1;
}

int w_Control_unregisterControlEventHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_unregisterControlEventHandler");
    Control* self = nullptr;
    int id = 0;
    // The id is the one registerControlEventHandler returned; neither the script function nor the
    // events value will do in its place.
    if (!call.self(kControl, self) || !call.count(1) || !call.get(1, id)) return call.fail();
    self->removeTargetWithActionForControlEvents(id);
    return 0;
}

int w_Control_setStyle(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_setStyle");
    Control* self = nullptr;
    std::string style;
    if (!call.self(kControl, self) || !call.count(1) || !call.get(1, style)) return call.fail();
    self->setStyle(style);
    return 0;
}

int w_Control_applyStyle(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_applyStyle");
    Control* self = nullptr;
    if (!call.self(kControl, self) || !call.count(0)) return call.fail();
    self->applyStyle();
    return 0;
}

int w_Control_setTouchRectScale(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_setTouchRectScale");
    Control* self = nullptr;
    // The 1 is only a starting value, since the call fails unless a scale is given. The script's
    // number is narrowed to float: 1.5 is kept exactly, but 1.1 becomes about 1.10000002, so
    // scripts should not test a scale they read back for exact equality.
    float scale = 1;
    if (!call.self(kControl, self) || !call.count(1) || !call.get(1, scale)) return call.fail();
    self->setTouchRectScale(scale);
    return 0;
}

int w_Control_getTouchRectScale(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_getTouchRectScale");
    Control* self = nullptr;
    if (!call.self(kControl, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getTouchRectScale());
    return 1;
}

int w_Control_initWithColor(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_initWithColor");
    Control* self = nullptr;
    Color4B color;
    if (!call.self(kControl, self) || !call.count(1) || !call.get(1, color)) return call.fail();
    // This initialises the existing control rather than making a new one, and the script receives
    // the result as a boolean, so a failed initialisation shows as false and not as a script
    // error.
    lua_pushboolean(L, self->initWithColor(color));
    return 1;
}

int w_Control_layout(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_layout");
    Control* self = nullptr;
    if (!call.self(kControl, self) || !call.count(0)) return call.fail();
    self->layout();
    return 0;
}

int w_Control_onUISourceLoaded(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_onUISourceLoaded");
    Control* self = nullptr;
    if (!call.self(kControl, self) || !call.count(0)) return call.fail();
    // The script name differs from the native one: this calls needsLayout(), whereas the script's
    // layout method calls layout() directly.
    self->needsLayout();
    return 0;
}

int w_Control_getGUIType(lua_State* L) {
    lua::Call call(L, "lua_engine_Control_getGUIType");
    Control* self = nullptr;
    if (!call.self(kControl, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getGUIType());
    return 1;
}

// Scripts depend on the names on the left, so renaming a C++ wrapper is harmless but changing a
// string breaks its callers. The null pair must stay last, because it marks the end.
const luaL_Reg kControlMethods[] = {
    {"setEnabled", w_Control_setEnabled},
    {"isEnabled", w_Control_isEnabled},
    {"setSelected", w_Control_setSelected},
    {"isSelected", w_Control_isSelected},
    {"setHighlighted", w_Control_setHighlighted},
    {"isHighlighted", w_Control_isHighlighted},
    {"setTouchEnabled", w_Control_setTouchEnabled},
    {"isTouchEnabled", w_Control_isTouchEnabled},
    {"getState", w_Control_getState},
    {"registerControlEventHandler", w_Control_registerControlEventHandler},
    {"unregisterControlEventHandler", w_Control_unregisterControlEventHandler},
    {"setStyle", w_Control_setStyle},
    {"applyStyle", w_Control_applyStyle},
    {"setTouchRectScale", w_Control_setTouchRectScale},
    {"getTouchRectScale", w_Control_getTouchRectScale},
    {"initWithColor", w_Control_initWithColor},
    {"layout", w_Control_layout},
    {"onUISourceLoaded", w_Control_onUISourceLoaded},
    {"getGUIType", w_Control_getGUIType},
    {nullptr, nullptr},
};

}  // namespace

// gx.ControlButton names this class as its parent, so this registration has to run before the
// button's.
void registerControlClass(lua_State* L) { lua::registerClass(L, {kControl, "gx.Node", kControlMethods, &typeid(Control)}); }

}  // namespace gx
