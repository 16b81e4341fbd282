// gx.ControlButton: the push button - titles per state, nine-slice flag, colour effect, touch-down
// sound hook.
#include "engine/nodes/label.h"
#include "engine/script/lua_binding.h"
#include "engine/ui/control_button.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

constexpr const char* kButton = "gx.ControlButton";

// create([title [, font size]])
int w_ControlButton_create(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_create");
    std::string title;
    // Used when a title comes without a size: create("OK") gets 24, create("OK", 30) gets 30.
    float size = 24;
    // Both arguments are optional but positional, so a size can only be given after a title.
    if (!call.staticSelf(kButton) || !call.count(0, 2) || (call.has(1) && !call.get(1, title)) ||
        (call.has(2) && !call.get(2, size))) {
        return call.fail();
    }
    ControlButton* button = ControlButton::create();
    // Without a title, or with an empty one, neither setter runs and a given size is dropped:
    // create("", 30) makes the same button as create().
    if (!title.empty()) {
        // Only the normal state is set here; titles for other states go through setTitleForState
        // after creation.
        button->setTitleForState(title, Control::kStateNormal);
        button->setTitleTTFSizeForState(size, Control::kStateNormal);
    }
    lua::pushObject(L, button, kButton);
    return 1;
}

int w_ControlButton_setTitleForState(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setTitleForState");
    ControlButton* self = nullptr;
    std::string title;
    // The 1 never reaches the button, because the call fails unless both arguments are read. The
    // state is then passed on unchanged, with no range check in this wrapper.
    int state = 1;
    if (!call.self(kButton, self) || !call.count(2) || !call.get(1, title) || !call.get(2, state)) return call.fail();
    self->setTitleForState(title, state);
    return 0;
}

int w_ControlButton_getTitleForState(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_getTitleForState");
    ControlButton* self = nullptr;
    int state = 1;
    if (!call.self(kButton, self) || !call.count(1) || !call.get(1, state)) return call.fail();
    // Lua makes its own copy during this call, so the pointer from c_str() need not outlive the
    // statement. The copy ends at the first zero byte, so a title containing one would reach the
    // script cut short.
    lua_pushstring(L, self->getTitleForState(state).c_str());
    return 1;
}

int w_ControlButton_setTitleColorForState(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setTitleColorForState");
    ControlButton* self = nullptr;
    Color3B color;
    int state = 1;
    // The colour comes first and the state second, the same value-then-state order as
    // setTitleForState.
    if (!call.self(kButton, self) || !call.count(2) || !call.get(1, color) || !call.get(2, state)) return call.fail();
    self->setTitleColorForState(color, state);
    return 0;
}

int w_ControlButton_setScale9Enabled(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setScale9Enabled");
    ControlButton* self = nullptr;
    bool on = false;
    // A boolean is required even to switch the flag on; calling without an argument fails rather
    // than meaning true.
    if (!call.self(kButton, self) || !call.count(1) || !call.get(1, on)) return call.fail();
    self->setScale9Enabled(on);
    return 0;
}

int w_ControlButton_isScale9Enabled(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_isScale9Enabled");
    ControlButton* self = nullptr;
    if (!call.self(kButton, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isScale9Enabled());
    return 1;
}

int w_ControlButton_setAudioOnTouchDown(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setAudioOnTouchDown");
    ControlButton* self = nullptr;
    bool on = false;
    if (!call.self(kButton, self) || !call.count(1) || !call.get(1, on)) return call.fail();
    self->setAudioOnTouchDown(on);
    return 0;
}

int w_ControlButton_getAudioOnTouchDown(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_getAudioOnTouchDown");
    ControlButton* self = nullptr;
    if (!call.self(kButton, self) || !call.count(0)) return call.fail();
    // Reads the flag that setAudioOnTouchDown sets; no sound is played from here.
    lua_pushboolean(L, self->getAudioOnTouchDown());
    return 1;
}

int w_ControlButton_setGray(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setGray");
    ControlButton* self = nullptr;
    bool gray = false;
    if (!call.self(kButton, self) || !call.count(1) || !call.get(1, gray)) return call.fail();
    // This is a separate native call from setEffect, which takes an integer where this takes a
    // boolean.
    self->setGray(gray);
    return 0;
}

int w_ControlButton_setEffect(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setEffect");
    ControlButton* self = nullptr;
    int effect = 0;
    // Any integer that can be read is forwarded; this wrapper does not check that it names an
    // existing effect.
    if (!call.self(kButton, self) || !call.count(1) || !call.get(1, effect)) return call.fail();
    self->setEffect(effect);
    return 0;
}

int w_ControlButton_setContentSizeBase(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setContentSizeBase");
    ControlButton* self = nullptr;
    Size size;
    if (!call.self(kButton, self) || !call.count(1) || !call.get(1, size)) return call.fail();
    // The script name has no C++ method of the same name behind it here: the size goes to
    // setPreferredSize, so that is where to look when changing what scripts get.
    self->setPreferredSize(size);
    return 0;
}

int w_ControlButton_setLabelAnchorPoint(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_setLabelAnchorPoint");
    ControlButton* self = nullptr;
    Vec2 anchor;
    if (!call.self(kButton, self) || !call.count(1) || !call.get(1, anchor)) return call.fail();
    // The anchor is that of the button's label, not of the button node itself.
    self->setLabelAnchorPoint(anchor);
    return 0;
}

int w_ControlButton_layout(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlButton_layout");
    ControlButton* self = nullptr;
    // gx.Control has a layout entry as well; this one accepts only objects that pass the
    // gx.ControlButton check.
    if (!call.self(kButton, self) || !call.count(0)) return call.fail();
    self->layout();
    return 0;
}

// Only the button's own methods are listed. Enabling, selection, touch settings and event handlers
// are in gx.Control's table, so they need no rows here. New rows go above the closing null pair.
const luaL_Reg kButtonMethods[] = {
    {"create", w_ControlButton_create},
    {"setTitleForState", w_ControlButton_setTitleForState},
    {"getTitleForState", w_ControlButton_getTitleForState},
    {"setTitleColorForState", w_ControlButton_setTitleColorForState},
    {"setScale9Enabled", w_ControlButton_setScale9Enabled},
    {"isScale9Enabled", w_ControlButton_isScale9Enabled},
    {"setAudioOnTouchDown", w_ControlButton_setAudioOnTouchDown},
    {"getAudioOnTouchDown", w_ControlButton_getAudioOnTouchDown},
    {"setGray", w_ControlButton_setGray},
    {"setEffect", w_ControlButton_setEffect},
    {"setContentSizeBase", w_ControlButton_setContentSizeBase},
    {"setLabelAnchorPoint", w_ControlButton_setLabelAnchorPoint},
    {"layout", w_ControlButton_layout},
    {nullptr, nullptr},
};

}  // namespace

// gx.Control must already be registered, since it is named here as the parent; registering the
// button first would break the parent-first order.
void registerControlButtonClass(lua_State* L) {
    lua::registerClass(L, {kButton, "gx.Control", kButtonMethods, &typeid(ControlButton)});
}

}  // namespace gx
