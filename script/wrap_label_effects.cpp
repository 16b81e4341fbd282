// Additions to gx.Label: the outline and underline effects.
#include "engine/nodes/label.h"
#include "engine/script/lua_binding.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

// Adds text effects to the script class gx.Label: each binding checks its receiver and arguments,
// then forwards to the Label method of the same name.
constexpr const char* kLabel = "gx.Label";

int w_Label_enableOutline(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_enableOutline");
    Label* self = nullptr;
    Color4B color;
    // The size used when the script gives just a colour: enableOutline(color) outlines with 1,
    // enableOutline(color, 3) with 3.
    int size = 1;
    if (!call.self(kLabel, self) || !call.count(1, 2) || !call.get(1, color) || (call.has(2) && !call.get(2, size))) {
        return call.fail();
    }
    self->enableOutline(color, size);
    return 0;
}

int w_Label_enableUnderline(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_enableUnderline");
    Label* self = nullptr;
    if (!call.self(kLabel, self) || !call.count(0)) return call.fail();
    self->enableUnderline();
    return 0;
}

int w_Label_disableEffect(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_disableEffect");
    Label* self = nullptr;
    if (!call.self(kLabel, self) || !call.count(0)) return call.fail();
    self->disableEffect();
    return 0;
}

const luaL_Reg kLabelEffects[] = {
    {"enableOutline", w_Label_enableOutline},
    {"enableUnderline", w_Label_enableUnderline},
    {"disableEffect", w_Label_disableEffect},
    {nullptr, nullptr},
};

}  // namespace

// No class is registered here: the table is added to gx.Label by name, so that class is expected
// to exist already.
void registerLabelEffects(lua_State* L) { lua::setMethods(L, kLabel, kLabelEffects); }

}  // namespace gx
