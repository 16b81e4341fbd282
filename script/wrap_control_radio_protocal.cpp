// gx.ControlRadioProtocal: the group methods every radio button has. Scripts call them on a radio
// button of either kind (gx.ControlRadioProtocal.setGroupID(button, 2)); the button classes also
// carry them as their own methods.
#include "engine/script/lua_binding.h"
#include "script/ui_classes.h"
#include "ui/control_radio_button.h"

namespace gx {
namespace {

constexpr const char* kProtocal = "gx.ControlRadioProtocal";

// The object must be a node that is a radio button.
bool radioSelf(lua::Call& call, ControlRadioProtocal*& out) {
    Node* node = nullptr;
    if (!call.self("gx.Node", node)) return false;
    out = dynamic_cast<ControlRadioProtocal*>(node);
    return call.check(out != nullptr, 0, kProtocal);
}

int w_ControlRadioProtocal_setGroupID(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioProtocal_setGroupID");
    ControlRadioProtocal* self = nullptr;
    int group = 1;
    if (!radioSelf(call, self) || !call.count(1) || !call.get(1, group)) return call.fail();
    self->setGroupID(group);
    return 0;
}

int w_ControlRadioProtocal_getGroupID(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioProtocal_getGroupID");
    ControlRadioProtocal* self = nullptr;
    if (!radioSelf(call, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getGroupID());
    return 1;
}

int w_ControlRadioProtocal_resetRadioButton(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioProtocal_resetRadioButton");
    ControlRadioProtocal* self = nullptr;
    if (!radioSelf(call, self) || !call.count(0)) return call.fail();
    self->resetRadioButton();
    return 0;
}

const luaL_Reg kProtocalMethods[] = {
    {"setGroupID", w_ControlRadioProtocal_setGroupID},
    {"getGroupID", w_ControlRadioProtocal_getGroupID},
    {"resetRadioButton", w_ControlRadioProtocal_resetRadioButton},
    {nullptr, nullptr},
};

}  // namespace

void registerControlRadioProtocalClass(lua_State* L) {
    lua::registerClass(L, {kProtocal, nullptr, kProtocalMethods});
}

}  // namespace gx
