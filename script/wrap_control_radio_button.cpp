// gx.ControlRadioButton: a check button that is exclusive within its group among its siblings.
#include "engine/nodes/sprite.h"
#include "engine/script/lua_binding.h"
#include "script/ui_classes.h"
#include "ui/control_radio_button.h"

namespace gx {
namespace {

// Exposes the radio button to Lua as a child class of the check button, adding only what differs:
// construction, selection, the group number and a reset. Each wrapper checks the receiver and
// arguments through lua::Call, then makes one call on the native object, which does the group
// handling itself. Titles, boxes and the other per-state settings are left to the parent class's
// wrappers.
constexpr const char* kRadio = "gx.ControlRadioButton";

int w_ControlRadioButton_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButton_new");
    if (!call.staticSelf(kRadio) || !call.count(0)) return call.fail();
    lua::pushObject(L, ControlRadioButton::create(), kRadio);
    return 1;
}

// create([title node, box sprite, check mark sprite]), as the check button's.
int w_ControlRadioButton_create(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButton_create");
    Node* title = nullptr;
    Sprite* box = nullptr;
    Sprite* mark = nullptr;
    if (!call.staticSelf(kRadio) || !call.count(0, 3)) return call.fail();
    // All three nodes or none: one or two arguments pass the first count but fail this one.
    if (call.argc() > 0 &&
        (!call.count(3, 3) || !call.getObject(1, "gx.Node", title) || !call.getObject(2, "gx.Sprite", box, true) ||
         !call.getObject(3, "gx.Sprite", mark, true))) {
        return call.fail();
    }
    ControlRadioButton* button =
        call.argc() ? ControlRadioButton::create(title, box, mark) : ControlRadioButton::create();
    // No value is returned when creation fails, so the script gets nil.
    if (!button) return 0;
    lua::pushObject(L, button, kRadio);
    return 1;
}

// The parent's table has a setSelected too. This one requires a radio button as self and calls
// through a ControlRadioButton pointer, so a member declared there is the one found.
int w_ControlRadioButton_setSelected(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButton_setSelected");
    ControlRadioButton* self = nullptr;
    bool selected = false;
    if (!call.self(kRadio, self) || !call.count(1) || !call.get(1, selected)) return call.fail();
    self->setSelected(selected);
    return 0;
}

int w_ControlRadioButton_setGroupID(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButton_setGroupID");
    ControlRadioButton* self = nullptr;
    int group = 1;
    if (!call.self(kRadio, self) || !call.count(1) || !call.get(1, group)) return call.fail();
    self->setGroupID(group);
    return 0;
}

int w_ControlRadioButton_getGroupID(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButton_getGroupID");
    ControlRadioButton* self = nullptr;
    if (!call.self(kRadio, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getGroupID());
    return 1;
}

int w_ControlRadioButton_resetRadioButton(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButton_resetRadioButton");
    ControlRadioButton* self = nullptr;
    if (!call.self(kRadio, self) || !call.count(0)) return call.fail();
    self->resetRadioButton();
    return 0;
}

const luaL_Reg kRadioMethods[] = {
    {"new", w_ControlRadioButton_new},
    {"create", w_ControlRadioButton_create},
    {"setSelected", w_ControlRadioButton_setSelected},
    {"setGroupID", w_ControlRadioButton_setGroupID},
    {"getGroupID", w_ControlRadioButton_getGroupID},
    {"resetRadioButton", w_ControlRadioButton_resetRadioButton},
    {nullptr, nullptr},
};

}  // namespace

// The parent is given by name, and registerUIClasses registers "gx.ControlCheckButton" before
// calling this.
void registerControlRadioButtonClass(lua_State* L) {
    lua::registerClass(L, {kRadio, "gx.ControlCheckButton", kRadioMethods, &typeid(ControlRadioButton)});
}

}  // namespace gx
