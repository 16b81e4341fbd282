// gx.EditBox: the text field - text, placeholder, maximum length and the editing events.
#include "engine/script/lua_binding.h"
#include "engine/ui/edit_box.h"
#include "script/script_handler.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

// Gives scripts the text field's content, its placeholder and length limit, and one function that
// hears the editing events. The event path runs the other way from the rest: the edit box calls a
// stored closure, which pushes the event name and the box and calls the Lua function.
// registerScriptEditBoxHandler sets that closure and unregisterScriptEditBoxHandler clears it.
constexpr const char* kEditBox = "gx.EditBox";

int w_EditBox_setText(lua_State* L) {
    lua::Call call(L, "lua_engine_EditBox_setText");
    EditBox* self = nullptr;
    std::string text;
    if (!call.self(kEditBox, self) || !call.count(1) || !call.get(1, text)) return call.fail();
    self->setText(text);
    return 0;
}

int w_EditBox_getText(lua_State* L) {
    lua::Call call(L, "lua_engine_EditBox_getText");
    EditBox* self = nullptr;
    if (!call.self(kEditBox, self) || !call.count(0)) return call.fail();
    // The length is passed along, so a zero byte in the text does not cut it short.
    lua_pushlstring(L, self->getText().data(), self->getText().size());
    return 1;
}

int w_EditBox_setPlaceHolder(lua_State* L) {
    lua::Call call(L, "lua_engine_EditBox_setPlaceHolder");
    EditBox* self = nullptr;
    std::string text;
    if (!call.self(kEditBox, self) || !call.count(1) || !call.get(1, text)) return call.fail();
    self->setPlaceHolder(text);
    return 0;
}

int w_EditBox_setMaxLength(lua_State* L) {
    lua::Call call(L, "lua_engine_EditBox_setMaxLength");
    EditBox* self = nullptr;
    int length = 0;
    if (!call.self(kEditBox, self) || !call.count(1) || !call.get(1, length)) return call.fail();
    self->setMaxLength(length);
    return 0;
}

// registerScriptEditBoxHandler(function): the function hears (event name, edit box) for
// "began", "changed", "return" and "ended".
int w_EditBox_registerScriptEditBoxHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_EditBox_registerScriptEditBoxHandler", lua::Call::kHandWritten);
    EditBox* self = nullptr;
    int handler = 0;
    if (!call.self(kEditBox, self) || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // The closure below copies this holder, which ties the Lua function's id to the life of the
    // closure and not to this call.
    HeldHandler held(L, handler);
    self->setHandler([held](const std::string& event, EditBox* box) {
        // Captures event and box by reference, so this inner function is valid only while the
        // outer one runs; it must not be stored for later.
        held.call([&](lua_State* S) {
            lua_pushstring(S, event.c_str());
            // The box comes in with the event, so the closure does not need to store self.
            lua::pushObject(S, box, kEditBox);
            return 2;
        });
    });
    return 0;
}

int w_EditBox_unregisterScriptEditBoxHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_EditBox_unregisterScriptEditBoxHandler");
    EditBox* self = nullptr;
    if (!call.self(kEditBox, self) || !call.count(0)) return call.fail();
    // An empty handler replaces the closure, and the holder inside it goes with it.
    self->setHandler(nullptr);
    return 0;
}

const luaL_Reg kEditBoxMethods[] = {
    {"setText", w_EditBox_setText},
    {"getText", w_EditBox_getText},
    {"setPlaceHolder", w_EditBox_setPlaceHolder},
    {"setMaxLength", w_EditBox_setMaxLength},
    {"registerScriptEditBoxHandler", w_EditBox_registerScriptEditBoxHandler},
    {"unregisterScriptEditBoxHandler", w_EditBox_unregisterScriptEditBoxHandler},
    {nullptr, nullptr},
};

}  // namespace

// The parent is gx.ControlButton, not gx.Control as for the slider and the switch.
void registerEditBoxClass(lua_State* L) {
    lua::registerClass(L, {kEditBox, "gx.ControlButton", kEditBoxMethods, &typeid(EditBox)});
}

}  // namespace gx
