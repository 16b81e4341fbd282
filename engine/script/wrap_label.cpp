// gx.Label: TrueType labels. Alignments are numbers: horizontal 0 left, 1 centre, 2 right;
// vertical 0 top, 1 centre, 2 bottom.
#include "engine/nodes/label.h"

#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// Creates text labels for scripts and exposes their text, alignment, size and line metrics.
// Arguments are checked before the label is made or changed: font sizes must be above zero, and
// alignments pass through getAlignment before they are cast to the enums. A label is also a
// gx.Node, so position, children and the like come from that class, while getContentSize is bound
// here again for the laid-out size.
constexpr const char* kLabel = "gx.Label";

// Guards the enum casts in createWithTTF and setAlignment: a number outside 0 to 2, such as 3 or
// -1, makes the call fail before it is cast.
bool getAlignment(lua::Call& call, int i, int& value) { return call.get(i, value) && call.check(value >= 0 && value <= 2); }

// createWithTTF(text, fontFile, fontSize [, dimensions [, hAlignment [, vAlignment]]]); an empty
// font file means the default font. nil when the font cannot be read.
int w_Label_createWithTTF(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_createWithTTF");
    std::string text, font;
    float size = 0;
    Size dimensions;
    int h = 0, v = 0;
    // Optional arguments are positional, so an alignment can be given only after dimensions. An
    // omitted one keeps the default from its declaration: createWithTTF("Hi", "", 24) has default
    // dimensions and h = v = 0, left and top. One that is given but wrong fails the whole call and
    // does not fall back to the default.
    if (!call.staticSelf(kLabel) || !call.count(3, 6) || !call.get(1, text) || !call.get(2, font) || !call.get(3, size) ||
        !call.check(size > 0) || (call.has(4) && !call.get(4, dimensions)) || (call.has(5) && !getAlignment(call, 5, h)) ||
        (call.has(6) && !getAlignment(call, 6, v))) {
        return call.fail();
    }
    lua::pushObject(L,
                    Label::createWithTTF(text, font, size, dimensions, static_cast<TextHAlignment>(h),
                                         static_cast<TextVAlignment>(v)),
                    kLabel);
    return 1;
}

// create(text, fontSize): the default font.
int w_Label_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_create");
    std::string text;
    float size = 0;
    // The same rule as in createWithTTF: a size of 0 or less is a wrong argument, and no label is
    // made.
    if (!call.staticSelf(kLabel) || !call.count(2) || !call.get(1, text) || !call.get(2, size) || !call.check(size > 0)) {
        return call.fail();
    }
    lua::pushObject(L, Label::create(text, size), kLabel);
    return 1;
}

int w_Label_setString(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_setString");
    Label* self = nullptr;
    std::string text;
    if (!call.self(kLabel, self) || !call.count(1) || !call.get(1, text)) return call.fail();
    self->setString(text);
    return 0;
}

int w_Label_getString(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_getString");
    Label* self = nullptr;
    if (!call.self(kLabel, self) || !call.count(0)) return call.fail();
    lua_pushlstring(L, self->getString().data(), self->getString().size());
    return 1;
}

int w_Label_setAlignment(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_setAlignment");
    Label* self = nullptr;
    int h = 0, v = 0;
    // The vertical alignment is optional but not kept when omitted: setAlignment(1) passes h = 1
    // and v = 0, which centres the lines and sets the vertical alignment to top. To keep another
    // vertical alignment, a script must pass it again.
    if (!call.self(kLabel, self) || !call.count(1, 2) || !getAlignment(call, 1, h) ||
        (call.has(2) && !getAlignment(call, 2, v))) {
        return call.fail();
    }
    self->setAlignment(static_cast<TextHAlignment>(h), static_cast<TextVAlignment>(v));
    return 0;
}

int w_Label_setDimensions(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_setDimensions");
    Label* self = nullptr;
    float width = 0, height = 0;
    // Takes two plain numbers, whereas createWithTTF takes the dimensions as a single size value.
    if (!call.self(kLabel, self) || !call.count(2) || !call.get(1, width) || !call.get(2, height)) return call.fail();
    self->setDimensions(width, height);
    return 0;
}

int w_Label_setFontSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_setFontSize");
    Label* self = nullptr;
    float size = 0;
    // Keeps the rule of the create functions for later changes, so a label made here does not get
    // a size of 0 or less from a script.
    if (!call.self(kLabel, self) || !call.count(1) || !call.get(1, size) || !call.check(size > 0)) return call.fail();
    self->setFontSize(size);
    return 0;
}

int w_Label_getStringNumLines(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_getStringNumLines");
    Label* self = nullptr;
    if (!call.self(kLabel, self) || !call.count(0)) return call.fail();
    // Counts and heights alike go out as Lua numbers.
    lua_pushnumber(L, self->getStringNumLines());
    return 1;
}

int w_Label_getLineHeight(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_getLineHeight");
    Label* self = nullptr;
    if (!call.self(kLabel, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getLineHeight());
    return 1;
}

// The content size after layout (gx.Node's would be the size before the text is laid out).
int w_Label_getContentSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Label_getContentSize");
    Label* self = nullptr;
    if (!call.self(kLabel, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getContentSize());
    return 1;
}

// The first two entries are called on the class, the others on a label.
const luaL_Reg kLabelMethods[] = {
    {"createWithTTF", w_Label_createWithTTF},
    {"create", w_Label_create},
    {"setString", w_Label_setString},
    {"getString", w_Label_getString},
    {"setAlignment", w_Label_setAlignment},
    {"setDimensions", w_Label_setDimensions},
    {"setFontSize", w_Label_setFontSize},
    {"getStringNumLines", w_Label_getStringNumLines},
    {"getLineHeight", w_Label_getLineHeight},
    {"getContentSize", w_Label_getContentSize},
    {nullptr, nullptr},
};

}  // namespace

void registerLabelClass(lua_State* L) {
    // With gx.Node as base, a label can be passed wherever a binding asks for a gx.Node, for
    // instance to addChild.
    lua::registerClass(L, {kLabel, "gx.Node", kLabelMethods, &typeid(Label)});
}

}  // namespace gx
