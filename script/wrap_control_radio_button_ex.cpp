// gx.ControlRadioButtonEx: a push button that is exclusive within its group among its siblings;
// a touch on it runs the game's "RadioBtnTouchDown" while its touch-down sound is on.
#include "engine/nodes/scale9_sprite.h"
#include "engine/script/lua_binding.h"
#include "script/ui_classes.h"
#include "ui/control_radio_button.h"

namespace gx {
namespace {

// Exposes the radio push button to Lua as a child class of "gx.ControlButton". Wrappers check the
// receiver and arguments through lua::Call and then forward to the native button; two small
// templates cover members that take one bool or nothing at all. Group handling and touch sounds
// stay in the native class. The one call that moves ownership is registerListener, which takes a
// listener away from its script object before giving it to the button.
constexpr const char* kRadioEx = "gx.ControlRadioButtonEx";
using RadioEx = ControlRadioButtonEx;

int w_ControlRadioButtonEx_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonEx_new");
    if (!call.staticSelf(kRadioEx) || !call.count(0)) return call.fail();
    lua::pushObject(L, RadioEx::create(), kRadioEx);
    return 1;
}

// create([title node, nine-slice background])
int w_ControlRadioButtonEx_create(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonEx_create");
    Node* title = nullptr;
    Scale9Sprite* background = nullptr;
    // Each argument is optional by itself, so create(title) is valid here, unlike the check-style
    // radio button's all-or-nothing create. An argument that is not given leaves its pointer null,
    // and that null is passed on to the native create.
    if (!call.staticSelf(kRadioEx) || !call.count(0, 2) || (call.has(1) && !call.getObject(1, "gx.Node", title)) ||
        (call.has(2) && !call.getObject(2, "gx.Scale9Sprite", background))) {
        return call.fail();
    }
    lua::pushObject(L, RadioEx::create(title, background), kRadioEx);
    return 1;
}

// Set must be declared in ControlRadioButtonEx itself, because a pointer to an inherited member
// has the base class's type and is not accepted as this template argument. A wrapper that calls
// through self, as setAudioOnTouchDown does, has no such limit.
template <void (RadioEx::*Set)(bool)>
int rxSetFlag(lua_State* L, const char* name) {
    lua::Call call(L, name);
    RadioEx* self = nullptr;
    bool value = false;
    if (!call.self(kRadioEx, self) || !call.count(1) || !call.get(1, value)) return call.fail();
    (self->*Set)(value);
    return 0;
}

// For members without arguments or results; the script gets nothing back. The same limit on
// inherited members applies as for rxSetFlag.
template <void (RadioEx::*Run)()>
int rxRun(lua_State* L, const char* name) {
    lua::Call call(L, name);
    RadioEx* self = nullptr;
    if (!call.self(kRadioEx, self) || !call.count(0)) return call.fail();
    (self->*Run)();
    return 0;
}

int w_ControlRadioButtonEx_setSelected(lua_State* L) {
    return rxSetFlag<&RadioEx::setSelected>(L, "lua_engine_ControlRadioButtonEx_setSelected");
}
int w_ControlRadioButtonEx_setAudioOnTouchDown(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonEx_setAudioOnTouchDown");
    RadioEx* self = nullptr;
    bool on = false;
    if (!call.self(kRadioEx, self) || !call.count(1) || !call.get(1, on)) return call.fail();
    self->setAudioOnTouchDown(on);
    return 0;
}
int w_ControlRadioButtonEx_resetRadioButton(lua_State* L) {
    return rxRun<&RadioEx::resetRadioButton>(L, "lua_engine_ControlRadioButtonEx_resetRadioButton");
}
int w_ControlRadioButtonEx_layout(lua_State* L) {
    return rxRun<&RadioEx::layout>(L, "lua_engine_ControlRadioButtonEx_layout");
}
int w_ControlRadioButtonEx_removeListener(lua_State* L) {
    return rxRun<&RadioEx::removeListener>(L, "lua_engine_ControlRadioButtonEx_removeListener");
}

int w_ControlRadioButtonEx_getAudioOnTouchDown(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonEx_getAudioOnTouchDown");
    RadioEx* self = nullptr;
    if (!call.self(kRadioEx, self) || !call.count(0)) return call.fail();
    // Pushed as a real Lua boolean, so a script can test it directly; a pushed 0 would count as
    // true.
    lua_pushboolean(L, self->getAudioOnTouchDown());
    return 1;
}

int w_ControlRadioButtonEx_setGroupID(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonEx_setGroupID");
    RadioEx* self = nullptr;
    int group = 1;
    if (!call.self(kRadioEx, self) || !call.count(1) || !call.get(1, group)) return call.fail();
    self->setGroupID(group);
    return 0;
}

int w_ControlRadioButtonEx_getGroupID(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonEx_getGroupID");
    RadioEx* self = nullptr;
    if (!call.self(kRadioEx, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getGroupID());
    return 1;
}

// registerListener(listener): the button takes the listener over; its script object lets go.
int w_ControlRadioButtonEx_registerListener(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonEx_registerListener");
    RadioEx* self = nullptr;
    ControlRadioButtonExListener* listener = nullptr;
    // Both objects are checked before anything changes, so a failed call leaves the listener with
    // its script object.
    if (!call.self(kRadioEx, self) || !call.count(1) ||
        !call.getObject(1, "gx.ControlRadioButtonExListener", listener)) {
        return call.fail();
    }
    // Detaching comes first so that the script object no longer owns the listener when the button
    // receives it; otherwise both could delete it. The address is taken from the base-class
    // pointer, the same type the listener's "new" pushed it with, so the two match.
    lua::detachObject(L, static_cast<const void*>(listener));
    self->registerListener(listener);
    return 0;
}

// Holds only what this class adds or replaces; the null pair ends the list and must stay last.
const luaL_Reg kRadioExMethods[] = {
    {"new", w_ControlRadioButtonEx_new},
    {"create", w_ControlRadioButtonEx_create},
    {"setSelected", w_ControlRadioButtonEx_setSelected},
    {"setGroupID", w_ControlRadioButtonEx_setGroupID},
    {"getGroupID", w_ControlRadioButtonEx_getGroupID},
    {"resetRadioButton", w_ControlRadioButtonEx_resetRadioButton},
    {"layout", w_ControlRadioButtonEx_layout},
    {"setAudioOnTouchDown", w_ControlRadioButtonEx_setAudioOnTouchDown},
    {"getAudioOnTouchDown", w_ControlRadioButtonEx_getAudioOnTouchDown},
    {"registerListener", w_ControlRadioButtonEx_registerListener},
    {"removeListener", w_ControlRadioButtonEx_removeListener},
    {nullptr, nullptr},
};

}  // namespace

// Relies on "gx.ControlButton" as its parent, which registerUIClasses registers earlier.
void registerControlRadioButtonExClass(lua_State* L) {
    lua::registerClass(L, {kRadioEx, "gx.ControlButton", kRadioExMethods, &typeid(ControlRadioButtonEx)});
}

}  // namespace gx
