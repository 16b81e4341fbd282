// gx.ControlRadioButtonExListener: told when a radio push button has laid itself out. Scripts make
// one with "new"(function); the function runs with no arguments on each layout. The script owns
// the listener until a button takes it ("registerListener"), or "free" deletes it.
#include "engine/script/lua_binding.h"
#include "script/script_handler.h"
#include "script/ui_classes.h"
#include "ui/control_radio_button.h"

namespace gx {
namespace {

constexpr const char* kListener = "gx.ControlRadioButtonExListener";

class ScriptRadioListener final : public ControlRadioButtonExListener {
public:
    ScriptRadioListener(lua_State* L, int handler) : handler_(L, handler) {}
    void onSizeChanged() override { handler_.call(nullptr); }

private:
    HeldHandler handler_;
};

int w_ControlRadioButtonExListener_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonExListener_new", lua::Call::kHandWritten);
    int handler = 0;
    if (!call.staticSelf(kListener) || !call.count(0, 1) || (call.has(1) && !call.getHandler(1, handler))) {
        return call.fail();
    }
    ControlRadioButtonExListener* listener = new ScriptRadioListener(L, handler);
    lua::pushOwnedObject(L, listener, kListener);
    return 1;
}

int w_ControlRadioButtonExListener_onSizeChanged(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonExListener_onSizeChanged");
    ControlRadioButtonExListener* self = nullptr;
    if (!call.self(kListener, self) || !call.count(0)) return call.fail();
    self->onSizeChanged();
    return 0;
}

int w_ControlRadioButtonExListener_free(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRadioButtonExListener_free");
    ControlRadioButtonExListener* self = nullptr;
    if (!call.self(kListener, self) || !call.count(0)) return call.fail();
    lua::detachObject(L, static_cast<const void*>(self));
    delete self;
    return 0;
}

const luaL_Reg kListenerMethods[] = {
    {"new", w_ControlRadioButtonExListener_new},
    {"onSizeChanged", w_ControlRadioButtonExListener_onSizeChanged},
    {"free", w_ControlRadioButtonExListener_free},
    {nullptr, nullptr},
};

}  // namespace

void registerControlRadioButtonExListenerClass(lua_State* L) {
    lua::registerClass(L, {kListener, nullptr, kListenerMethods});
}

}  // namespace gx
