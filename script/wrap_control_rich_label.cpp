// gx.ControlRichLabel: marked-up text with links, images and animations. A link released inside
// calls the script function of addInnerActionHandler with (1, link target).
#include "engine/script/lua_binding.h"
#include "script/script_handler.h"
#include "script/ui_classes.h"
#include "ui/control_rich_label.h"

namespace gx {
namespace {

// Binds the rich label to Lua. A script call lands in one of the functions here, which checks
// self, then the argument count, then each argument, and touches the label only when all of that
// has passed. The checks are chained with ||, so the first one that fails ends the chain and the
// function returns what call.fail() gives. Argument numbers leave out self, so argument 1 is the
// first value after it. Most methods work on one label, while new, create, setImageInfo and
// addColor are called on the class. registerControlRichLabelClass publishes the method table.
constexpr const char* kRichLabel = "gx.ControlRichLabel";

// Self is checked as the class here, since there is no label yet. The label starts without markup,
// and a script can give it some later with setString.
int w_ControlRichLabel_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_new");
    if (!call.staticSelf(kRichLabel) || !call.count(0)) return call.fail();
    lua::pushObject(L, ControlRichLabel::create(), kRichLabel);
    return 1;
}

// create([markup])
int w_ControlRichLabel_create(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_create");
    std::string text;
    // The markup is optional, so it is read only when has(1) says it is there; an argument that is
    // present but cannot be read as text still fails the call.
    if (!call.staticSelf(kRichLabel) || !call.count(0, 1) || (call.has(1) && !call.get(1, text))) return call.fail();
    // Without an argument the label gets a null pointer rather than the untouched local string.
    // Markup is handed over as a C string, so it ends at its first zero byte.
    lua::pushObject(L, ControlRichLabel::create(call.has(1) ? text.c_str() : nullptr), kRichLabel);
    return 1;
}

int w_ControlRichLabel_setString(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_setString");
    ControlRichLabel* self = nullptr;
    std::string text;
    if (!call.self(kRichLabel, self) || !call.count(1) || !call.get(1, text)) return call.fail();
    self->setString(text.c_str());
    return 0;
}

int w_ControlRichLabel_getString(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_getString");
    ControlRichLabel* self = nullptr;
    if (!call.self(kRichLabel, self) || !call.count(0)) return call.fail();
    // Pushed with an explicit length, so Lua receives all of the string the label returns, even if
    // it holds a zero byte.
    lua_pushlstring(L, self->getString().data(), self->getString().size());
    return 1;
}

// The size is read as a float, so fractions such as 22.5 are kept; setDefaultLineHeight reads an
// int.
int w_ControlRichLabel_setDefaultFontSize(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_setDefaultFontSize");
    ControlRichLabel* self = nullptr;
    float size = 0;
    if (!call.self(kRichLabel, self) || !call.count(1) || !call.get(1, size)) return call.fail();
    self->setDefaultFontSize(size);
    return 0;
}

int w_ControlRichLabel_getDefaultFontSize(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_getDefaultFontSize");
    ControlRichLabel* self = nullptr;
    if (!call.self(kRichLabel, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getDefaultFontSize());
    return 1;
}

// The colour is one value: count(1) refuses three separate components. The method table has no
// getter for it.
int w_ControlRichLabel_setDefaultColor(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_setDefaultColor");
    ControlRichLabel* self = nullptr;
    Color3B color;
    if (!call.self(kRichLabel, self) || !call.count(1) || !call.get(1, color)) return call.fail();
    self->setDefaultColor(color);
    return 0;
}

int w_ControlRichLabel_setDefaultLineHeight(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_setDefaultLineHeight");
    ControlRichLabel* self = nullptr;
    int height = 0;
    if (!call.self(kRichLabel, self) || !call.count(1) || !call.get(1, height)) return call.fail();
    self->setDefaultLineHeight(height);
    return 0;
}

int w_ControlRichLabel_getDefaultLineHeight(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_getDefaultLineHeight");
    ControlRichLabel* self = nullptr;
    if (!call.self(kRichLabel, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getDefaultLineHeight());
    return 1;
}

// setShowMode(mode): 0 wraps lines, 1 keeps one clipped line; other values change nothing.
int w_ControlRichLabel_setShowMode(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_setShowMode");
    ControlRichLabel* self = nullptr;
    int mode = 0;
    if (!call.self(kRichLabel, self) || !call.count(1) || !call.get(1, mode)) return call.fail();
    self->setShowMode(mode);
    return 0;
}

// Because setShowMode ignores unknown modes, a call such as setShowMode(7) leaves this answer as
// it was.
int w_ControlRichLabel_getShowMode(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_getShowMode");
    ControlRichLabel* self = nullptr;
    if (!call.self(kRichLabel, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getShowMode());
    return 1;
}

// Takes a single size value, so setContentSize(200, 50) fails the count check with two arguments.
int w_ControlRichLabel_setContentSize(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_setContentSize");
    ControlRichLabel* self = nullptr;
    Size size;
    if (!call.self(kRichLabel, self) || !call.count(1) || !call.get(1, size)) return call.fail();
    self->setContentSize(size);
    return 0;
}

int w_ControlRichLabel_getRichTextSize(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_getRichTextSize");
    ControlRichLabel* self = nullptr;
    if (!call.self(kRichLabel, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getRichTextSize());
    return 1;
}

int w_ControlRichLabel_getCursorPos(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_getCursorPos");
    ControlRichLabel* self = nullptr;
    if (!call.self(kRichLabel, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getCursorPos());
    return 1;
}

int w_ControlRichLabel_layout(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_layout");
    ControlRichLabel* self = nullptr;
    if (!call.self(kRichLabel, self) || !call.count(0)) return call.fail();
    self->layout();
    return 0;
}

// setImageInfo(sheet, width, height): the sheet and size of the image and animation tags' "c".
int w_ControlRichLabel_setImageInfo(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_setImageInfo");
    std::string resource;
    int width = 0, height = 0;
    // All three arguments are required and are read from left to right. The static setter runs
    // after the whole chain, so a bad height does not leave a new sheet paired with an old size.
    if (!call.staticSelf(kRichLabel) || !call.count(3) || !call.get(1, resource) || !call.get(2, width) ||
        !call.get(3, height)) {
        return call.fail();
    }
    // No label takes part in this call: the setting belongs to the class and not to one object.
    ControlRichLabel::setImageInfo(resource.c_str(), width, height);
    return 0;
}

// addColor(index, 0xRRGGBB): entry `index` of the font tag's "c" colour table.
int w_ControlRichLabel_addColor(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_addColor");
    int index = 0;
    unsigned rgb = 0;
    if (!call.staticSelf(kRichLabel) || !call.count(2) || !call.get(1, index) || !call.get(2, rgb)) return call.fail();
    // For example, addColor(3, 0xFF8000) files red 255, green 128 and blue 0 under index 3.
    ControlRichLabel::addColor(index, rgb);
    return 0;
}

// addInnerActionHandler(function): replaces (and releases) the previous link function.
int w_ControlRichLabel_addInnerActionHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlRichLabel_addInnerActionHandler", lua::Call::kHandWritten);
    ControlRichLabel* self = nullptr;
    int handler = 0;
    if (!call.self(kRichLabel, self) || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // getHandler has turned the Lua function into an integer id. HeldHandler takes charge of that
    // id, and the closure keeps its own copy of the holder, so the id stays held for as long as
    // the label keeps the closure.
    HeldHandler held(L, handler);
    self->addInnerActionHandler([held](int kind, const std::string& target) {
        // The inner function pushes the arguments on the Lua state it is given. It captures kind
        // and target by copy, so it does not lean on the lifetime of the outer parameters.
        held.call([kind, target](lua_State* S) {
            lua_pushinteger(S, kind);
            lua_pushlstring(S, target.data(), target.size());
            // This is the number of values pushed, and it must match the pushes above: a link to
            // "shop" reaches the script as (1, "shop").
            return 2;
        });
    });
    return 0;
}

// The names here are the ones scripts use. The null pair marks the end, as a luaL_Reg array
// carries no length, so new methods must go above it.
const luaL_Reg kRichLabelMethods[] = {
    {"new", w_ControlRichLabel_new},
    {"create", w_ControlRichLabel_create},
    {"setString", w_ControlRichLabel_setString},
    {"getString", w_ControlRichLabel_getString},
    {"setDefaultFontSize", w_ControlRichLabel_setDefaultFontSize},
    {"getDefaultFontSize", w_ControlRichLabel_getDefaultFontSize},
    {"setDefaultColor", w_ControlRichLabel_setDefaultColor},
    {"setDefaultLineHeight", w_ControlRichLabel_setDefaultLineHeight},
    {"getDefaultLineHeight", w_ControlRichLabel_getDefaultLineHeight},
    {"setShowMode", w_ControlRichLabel_setShowMode},
    {"getShowMode", w_ControlRichLabel_getShowMode},
    {"setContentSize", w_ControlRichLabel_setContentSize},
    {"getRichTextSize", w_ControlRichLabel_getRichTextSize},
    {"getCursorPos", w_ControlRichLabel_getCursorPos},
    {"layout", w_ControlRichLabel_layout},
    {"setImageInfo", w_ControlRichLabel_setImageInfo},
    {"addColor", w_ControlRichLabel_addColor},
    {"addInnerActionHandler", w_ControlRichLabel_addInnerActionHandler},
    {nullptr, nullptr},
};

}  // namespace

// Names gx.Control as the parent class and passes the C++ type along with the script name.
void registerControlRichLabelClass(lua_State* L) {
    lua::registerClass(L, {kRichLabel, "gx.Control", kRichLabelMethods, &typeid(ControlRichLabel)});
}

}  // namespace gx
