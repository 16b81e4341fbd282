// gx.ControlLayoutAuxiliary: a layout file's controls by name and its root. Also where the UI
// classes are registered, and where the touch-down hooks of the push button and the radio push
// button call "BtnTouchDown" and "RadioBtnTouchDown".
#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "engine/ui/control_button.h"
#include "script/anim_classes.h"
#include "script/script_handler.h"
#include "script/ui_classes.h"
#include "ui/control_radio_button.h"
#include "ui/layout_auxiliary.h"

namespace gx {
namespace {

constexpr const char* kLayout = "gx.ControlLayoutAuxiliary";

int w_ControlLayoutAuxiliary_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlLayoutAuxiliary_new");
    if (!call.staticSelf(kLayout) || !call.count(0)) return call.fail();
    lua::pushObject(L, ControlLayoutAuxiliary::create(), kLayout);
    return 1;
}

int w_ControlLayoutAuxiliary_getControl(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlLayoutAuxiliary_getControl");
    ControlLayoutAuxiliary* self = nullptr;
    std::string name;
    if (!call.self(kLayout, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    Node* control = self->getControl(name.c_str());
    if (!control) return 0;
    lua::pushObject(L, control, "gx.Node");
    return 1;
}

int w_ControlLayoutAuxiliary_getRootCtrl(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlLayoutAuxiliary_getRootCtrl");
    ControlLayoutAuxiliary* self = nullptr;
    if (!call.self(kLayout, self) || !call.count(0)) return call.fail();
    Node* root = self->getRootCtrl();
    if (!root) return 0;
    lua::pushObject(L, root, "gx.Node");
    return 1;
}

// createLayoutAuxiliaryByFile(path, function): the function hears (layout) once it is built; the
// handler is released after that call (or at once when the file does not build).
int w_ControlLayoutAuxiliary_createLayoutAuxiliaryByFile(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlLayoutAuxiliary_createLayoutAuxiliaryByFile", lua::Call::kHandWritten);
    std::string path;
    int handler = 0;
    if (!call.staticSelf(kLayout) || !call.count(1, 2) || !call.get(1, path) ||
        (call.has(2) && !call.getHandler(2, handler))) {
        return call.fail();
    }
    HeldHandler held(L, handler);
    ControlLayoutAuxiliary* layout = ControlLayoutAuxiliary::createLayoutAuxiliaryByFile(
        path.c_str(), [&held](ControlLayoutAuxiliary* built) {
            held.call([built](lua_State* S) {
                lua::pushObject(S, built, kLayout);
                return 1;
            });
        });
    lua::pushObject(L, layout, kLayout);
    return 1;
}

const luaL_Reg kLayoutMethods[] = {
    {"new", w_ControlLayoutAuxiliary_new},
    {"getControl", w_ControlLayoutAuxiliary_getControl},
    {"getRootCtrl", w_ControlLayoutAuxiliary_getRootCtrl},
    {"createLayoutAuxiliaryByFile", w_ControlLayoutAuxiliary_createLayoutAuxiliaryByFile},
    {nullptr, nullptr},
};

// A hook that calls a global script function with no arguments, in the state that installed it.
std::function<void()> globalCallHook(lua_State* L, const char* function) {
    LuaStack* stack = LuaStack::fromState(L);
    const uint32_t serial = stack ? stack->getSerial() : 0;
    return [serial, function] {
        if (LuaStack* live = LuaStack::findLive(serial)) {
            lua_State* S = live->getLuaState();
            const int top = lua_gettop(S);
            live->executeGlobalFunction(function, 0);
            lua_settop(S, top);
        }
    };
}

}  // namespace

void registerControlLayoutAuxiliaryClass(lua_State* L) {
    lua::registerClass(L, {kLayout, "gx.Ref", kLayoutMethods, &typeid(ControlLayoutAuxiliary)});
}

void registerUIClasses(lua_State* L) {
    registerControlClass(L);
    registerControlButtonClass(L);
    registerEditBoxClass(L);
    registerControlSliderClass(L);
    registerControlSwitchClass(L);
    registerScrollViewClasses(L);
    registerLabelEffects(L);
    registerControlCheckButtonClass(L);
    registerControlRadioProtocalClass(L);
    registerControlRadioButtonClass(L);
    registerControlRadioButtonExListenerClass(L);
    registerControlRadioButtonExClass(L);
    registerScale9SpriteUIClass(L);
    registerControlLayoutAuxiliaryClass(L);
    // Buttons with their touch-down sound on call the game's sound functions.
    ControlButton::setTouchDownHook(globalCallHook(L, "BtnTouchDown"));
    ControlRadioButtonEx::setRadioTouchDownHook(globalCallHook(L, "RadioBtnTouchDown"));
}

}  // namespace gx
