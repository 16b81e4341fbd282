// gx.ControlCheckButton: a box that toggles, with a title beside it - titles, colours, fonts,
// title nodes and boxes per state, the check mark, the gap between box and title.
#include "engine/nodes/sprite.h"
#include "engine/script/lua_binding.h"
#include "script/ui_classes.h"
#include "ui/control_check_button.h"

namespace gx {
namespace {

// Exposes the native check button to Lua. A script call lands in a small wrapper that builds a
// lua::Call, checks the receiver, then the argument count, then the arguments, and only after that
// touches the control; a failed check returns call.fail() instead. Most wrappers just hand a
// member pointer to one of the shared templates, and the getters built that way end in a cbPush
// overload chosen by their return type. Calls that concern one state take it as their last
// argument. The wrappers keep nothing between calls, and scripts reach them through the method
// table registered at the end.
constexpr const char* kCheck = "gx.ControlCheckButton";
using Check = ControlCheckButton;

// The cbPush overloads return how many values they left on the Lua stack, which a wrapper returns
// in turn. lua_pushstring makes its own copy, so a getter's temporary string may die afterwards.
// It stops at the first zero byte, so text after one does not reach the script.
int cbPush(lua_State* L, const std::string& v) { return lua_pushstring(L, v.c_str()), 1; }
int cbPush(lua_State* L, const Color4B& v) { return lua::pushValue(L, v), 1; }
int cbPush(lua_State* L, float v) { return lua_pushnumber(L, v), 1; }
// A getter returning bool would also land here, since bool promotes to int, and the script would
// get 0 or 1 instead of a boolean. Lua treats 0 as true, so such a getter needs an overload of its
// own.
int cbPush(lua_State* L, int v) { return lua_pushinteger(L, v), 1; }
// A null node leaves the stack alone and reports no results, so a script that assigns the result
// gets nil. Boxes, marks and titles alike are pushed under the name "gx.Node", because the getters
// return plain Node pointers.
int cbPush(lua_State* L, Node* v) {
    if (!v) return 0;
    lua::pushObject(L, v, "gx.Node");
    return 1;
}

// set<Thing>ForState(value, state)
template <class V, void (Check::*Set)(const V&, int)>
int cbSetForState(lua_State* L, const char* name) {
    // V and Set are template arguments, so each wrapper fixes its setter at compile time. Set must
    // take its value by const reference; setters that take it by copy fit cbSet instead.
    lua::Call call(L, name);
    Check* self = nullptr;
    V value{};
    int state = 1;
    // The || chain stops at the first failure, so no argument is read before self and the count
    // have passed. Argument numbers leave out self: in button:setTitleForState("On", 2), get(1)
    // reads "On" and get(2) reads 2.
    if (!call.self(kCheck, self) || !call.count(2) || !call.get(1, value) || !call.get(2, state)) return call.fail();
    (self->*Set)(value, state);
    return 0;
}

// get<Thing>ForState(state)
template <class R, R (Check::*Get)(int) const>
int cbGetForState(lua_State* L, const char* name) {
    lua::Call call(L, name);
    Check* self = nullptr;
    int state = 1;
    if (!call.self(kCheck, self) || !call.count(1) || !call.get(1, state)) return call.fail();
    // R decides which cbPush runs, so a new return type needs a matching overload first. The count
    // it returns goes straight to Lua: one value as a rule, none when the state's node is null.
    return cbPush(L, (self->*Get)(state));
}

// The counterpart of cbGetForState for getters without a state. It expects no arguments, so
// passing a state to getCurrentTitle, for example, ends in call.fail().
template <class R, R (Check::*Get)() const>
int cbGet(lua_State* L, const char* name) {
    lua::Call call(L, name);
    Check* self = nullptr;
    if (!call.self(kCheck, self) || !call.count(0)) return call.fail();
    return cbPush(L, (self->*Get)());
}

// A node argument: `typeName` names what it must be ("gx.Sprite" for boxes and marks).
template <void (Check::*Set)(Node*)>
int cbSetNode(lua_State* L, const char* name, const char* typeName) {
    lua::Call call(L, name);
    Check* self = nullptr;
    Node* node = nullptr;
    // The native setter accepts any Node, so the type name given here is what holds the script to
    // a sprite where one is needed. Passing "gx.Node" for a box or mark would drop that check.
    if (!call.self(kCheck, self) || !call.count(1) || !call.getObject(1, typeName, node)) return call.fail();
    (self->*Set)(node);
    return 0;
}

// Same type check as cbSetNode, with the node as the first argument and the state as the second.
template <void (Check::*Set)(Node*, int)>
int cbSetNodeForState(lua_State* L, const char* name, const char* typeName) {
    lua::Call call(L, name);
    Check* self = nullptr;
    Node* node = nullptr;
    int state = 1;
    if (!call.self(kCheck, self) || !call.count(2) || !call.getObject(1, typeName, node) || !call.get(2, state)) {
        return call.fail();
    }
    (self->*Set)(node, state);
    return 0;
}

// Set takes its value by copy, which suits the bool and int setters that use it. It must be a
// member declared in ControlCheckButton itself: a pointer to an inherited member has the base
// class's type and does not convert as a template argument.
template <class V, void (Check::*Set)(V)>
int cbSet(lua_State* L, const char* name) {
    lua::Call call(L, name);
    Check* self = nullptr;
    V value{};
    if (!call.self(kCheck, self) || !call.count(1) || !call.get(1, value)) return call.fail();
    (self->*Set)(value);
    return 0;
}

// Called on the class, not on an instance, hence staticSelf. It takes no arguments; a button built
// from given nodes comes from create.
int w_ControlCheckButton_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlCheckButton_new");
    if (!call.staticSelf(kCheck) || !call.count(0)) return call.fail();
    lua::pushObject(L, Check::create(), kCheck);
    return 1;
}

// create([title node, box sprite, check mark sprite]): without arguments, an empty text title.
int w_ControlCheckButton_create(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlCheckButton_create");
    Node* title = nullptr;
    Sprite* box = nullptr;
    Sprite* mark = nullptr;
    if (!call.staticSelf(kCheck) || !call.count(0, 3)) return call.fail();
    // The first count allows zero to three arguments, and this second one narrows any non-empty
    // call to exactly three. So create() and create(title, box, mark) pass, while create(title)
    // fails before any node is read.
    if (call.argc() > 0 &&
        (!call.count(3, 3) || !call.getObject(1, "gx.Node", title) || !call.getObject(2, "gx.Sprite", box, true) ||
         !call.getObject(3, "gx.Sprite", mark, true))) {
        return call.fail();
    }
    // The argument count picks the overload, not whether the pointers are null.
    Check* button = call.argc() ? Check::create(title, box, mark) : Check::create();
    // A failed creation returns no value, so the script sees nil rather than a wrapped null
    // pointer.
    if (!button) return 0;
    lua::pushObject(L, button, kCheck);
    return 1;
}

int w_ControlCheckButton_setSelected(lua_State* L) {
    return cbSet<bool, &Check::setSelected>(L, "lua_engine_ControlCheckButton_setSelected");
}
int w_ControlCheckButton_setHighlighted(lua_State* L) {
    return cbSet<bool, &Check::setHighlighted>(L, "lua_engine_ControlCheckButton_setHighlighted");
}
int w_ControlCheckButton_setEnabled(lua_State* L) {
    return cbSet<bool, &Check::setEnabled>(L, "lua_engine_ControlCheckButton_setEnabled");
}

int w_ControlCheckButton_layout(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlCheckButton_layout");
    Check* self = nullptr;
    if (!call.self(kCheck, self) || !call.count(0)) return call.fail();
    self->layout();
    return 0;
}

int w_ControlCheckButton_setOpacity(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlCheckButton_setOpacity");
    Check* self = nullptr;
    int opacity = 255;
    if (!call.self(kCheck, self) || !call.count(1) || !call.get(1, opacity)) return call.fail();
    // Only the low eight bits are kept, so values outside 0 to 255 wrap instead of being clamped:
    // 300 becomes 44, 256 becomes 0 and -1 becomes 255.
    self->setOpacity(static_cast<uint8_t>(opacity & 0xFF));
    return 0;
}

int w_ControlCheckButton_getOpacity(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlCheckButton_getOpacity");
    Check* self = nullptr;
    if (!call.self(kCheck, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getOpacity());
    return 1;
}

int w_ControlCheckButton_setEffect(lua_State* L) {
    return cbSet<int, &Check::setEffect>(L, "lua_engine_ControlCheckButton_setEffect");
}
int w_ControlCheckButton_setTextInterval(lua_State* L) {
    return cbSet<int, &Check::setTextInterval>(L, "lua_engine_ControlCheckButton_setTextInterval");
}
int w_ControlCheckButton_getTextInterval(lua_State* L) {
    return cbGet<int, &Check::getTextInterval>(L, "lua_engine_ControlCheckButton_getTextInterval");
}
int w_ControlCheckButton_setSelectedSprite(lua_State* L) {
    return cbSetNode<&Check::setSelectedSprite>(L, "lua_engine_ControlCheckButton_setSelectedSprite", "gx.Sprite");
}
int w_ControlCheckButton_getSelectedSprite(lua_State* L) {
    return cbGet<Node*, &Check::getSelectedSprite>(L, "lua_engine_ControlCheckButton_getSelectedSprite");
}
int w_ControlCheckButton_setBackgroundSprite(lua_State* L) {
    return cbSetNode<&Check::setBackgroundSprite>(L, "lua_engine_ControlCheckButton_setBackgroundSprite", "gx.Sprite");
}
int w_ControlCheckButton_getBackgroundSprite(lua_State* L) {
    return cbGet<Node*, &Check::getBackgroundSprite>(L, "lua_engine_ControlCheckButton_getBackgroundSprite");
}
int w_ControlCheckButton_setBackgroundSpriteForState(lua_State* L) {
    return cbSetNodeForState<&Check::setBackgroundSpriteForState>(
        L, "lua_engine_ControlCheckButton_setBackgroundSpriteForState", "gx.Sprite");
}
int w_ControlCheckButton_getBackgroundSpriteForState(lua_State* L) {
    return cbGetForState<Node*, &Check::getBackgroundSpriteForState>(
        L, "lua_engine_ControlCheckButton_getBackgroundSpriteForState");
}
// Any gx.Node is accepted as a title, unlike the box and mark setters, which ask for a gx.Sprite.
int w_ControlCheckButton_setTitleLabel(lua_State* L) {
    return cbSetNode<&Check::setTitleLabel>(L, "lua_engine_ControlCheckButton_setTitleLabel", "gx.Node");
}
int w_ControlCheckButton_getTitleLabel(lua_State* L) {
    return cbGet<Node*, &Check::getTitleLabel>(L, "lua_engine_ControlCheckButton_getTitleLabel");
}
int w_ControlCheckButton_setTitleLabelForState(lua_State* L) {
    return cbSetNodeForState<&Check::setTitleLabelForState>(L, "lua_engine_ControlCheckButton_setTitleLabelForState",
                                                            "gx.Node");
}
int w_ControlCheckButton_getTitleLabelForState(lua_State* L) {
    return cbGetForState<Node*, &Check::getTitleLabelForState>(
        L, "lua_engine_ControlCheckButton_getTitleLabelForState");
}
int w_ControlCheckButton_setTitleForState(lua_State* L) {
    return cbSetForState<std::string, &Check::setTitleForState>(L, "lua_engine_ControlCheckButton_setTitleForState");
}
int w_ControlCheckButton_getTitleForState(lua_State* L) {
    return cbGetForState<std::string, &Check::getTitleForState>(L, "lua_engine_ControlCheckButton_getTitleForState");
}
int w_ControlCheckButton_getCurrentTitle(lua_State* L) {
    return cbGet<std::string, &Check::getCurrentTitle>(L, "lua_engine_ControlCheckButton_getCurrentTitle");
}
int w_ControlCheckButton_setTitleColorForState(lua_State* L) {
    return cbSetForState<Color4B, &Check::setTitleColorForState>(
        L, "lua_engine_ControlCheckButton_setTitleColorForState");
}
int w_ControlCheckButton_getTitleColorForState(lua_State* L) {
    return cbGetForState<Color4B, &Check::getTitleColorForState>(
        L, "lua_engine_ControlCheckButton_getTitleColorForState");
}
int w_ControlCheckButton_getCurrentTitleColor(lua_State* L) {
    return cbGet<Color4B, &Check::getCurrentTitleColor>(L, "lua_engine_ControlCheckButton_getCurrentTitleColor");
}
int w_ControlCheckButton_setTitleTTFForState(lua_State* L) {
    return cbSetForState<std::string, &Check::setTitleTTFForState>(
        L, "lua_engine_ControlCheckButton_setTitleTTFForState");
}
int w_ControlCheckButton_getTitleTTFForState(lua_State* L) {
    return cbGetForState<std::string, &Check::getTitleTTFForState>(
        L, "lua_engine_ControlCheckButton_getTitleTTFForState");
}
int w_ControlCheckButton_setTitleBMFontForState(lua_State* L) {
    return cbSetForState<std::string, &Check::setTitleBMFontForState>(
        L, "lua_engine_ControlCheckButton_setTitleBMFontForState");
}
int w_ControlCheckButton_getTitleBMFontForState(lua_State* L) {
    return cbGetForState<std::string, &Check::getTitleBMFontForState>(
        L, "lua_engine_ControlCheckButton_getTitleBMFontForState");
}

// Written out instead of using cbSetForState because the size needs a range check between reading
// the arguments and calling the control, and because it is passed as a plain float.
int w_ControlCheckButton_setTitleTTFSizeForState(lua_State* L) {
    lua::Call call(L, "lua_engine_ControlCheckButton_setTitleTTFSizeForState");
    Check* self = nullptr;
    float size = 0;
    int state = 1;
    if (!call.self(kCheck, self) || !call.count(2) || !call.get(1, size) || !call.get(2, state)) return call.fail();
    // Zero is refused and 256 is allowed: 0.5 and 256 pass, 0 and 256.5 do not. A NaN fails too,
    // since both comparisons are false for it. The 1 names the size as the offending argument.
    if (!call.check(size > 0 && size <= 256, 1, "number in (0, 256]")) return call.fail();
    self->setTitleTTFSizeForState(size, state);
    return 0;
}

int w_ControlCheckButton_getTitleTTFSizeForState(lua_State* L) {
    return cbGetForState<float, &Check::getTitleTTFSizeForState>(
        L, "lua_engine_ControlCheckButton_getTitleTTFSizeForState");
}

// The names scripts call, paired with their wrappers. A wrapper without an entry here cannot be
// called from Lua through this class, and the null pair must stay last because it ends the list.
const luaL_Reg kCheckMethods[] = {
    {"new", w_ControlCheckButton_new},
    {"create", w_ControlCheckButton_create},
    {"setSelected", w_ControlCheckButton_setSelected},
    {"setHighlighted", w_ControlCheckButton_setHighlighted},
    {"setEnabled", w_ControlCheckButton_setEnabled},
    {"layout", w_ControlCheckButton_layout},
    {"setOpacity", w_ControlCheckButton_setOpacity},
    {"getOpacity", w_ControlCheckButton_getOpacity},
    {"setEffect", w_ControlCheckButton_setEffect},
    {"setTextInterval", w_ControlCheckButton_setTextInterval},
    {"getTextInterval", w_ControlCheckButton_getTextInterval},
    {"setSelectedSprite", w_ControlCheckButton_setSelectedSprite},
    {"getSelectedSprite", w_ControlCheckButton_getSelectedSprite},
    {"setBackgroundSprite", w_ControlCheckButton_setBackgroundSprite},
    {"getBackgroundSprite", w_ControlCheckButton_getBackgroundSprite},
    {"setBackgroundSpriteForState", w_ControlCheckButton_setBackgroundSpriteForState},
    {"getBackgroundSpriteForState", w_ControlCheckButton_getBackgroundSpriteForState},
    {"setTitleLabel", w_ControlCheckButton_setTitleLabel},
    {"getTitleLabel", w_ControlCheckButton_getTitleLabel},
    {"setTitleLabelForState", w_ControlCheckButton_setTitleLabelForState},
    {"getTitleLabelForState", w_ControlCheckButton_getTitleLabelForState},
    {"setTitleForState", w_ControlCheckButton_setTitleForState},
    {"getTitleForState", w_ControlCheckButton_getTitleForState},
    {"getCurrentTitle", w_ControlCheckButton_getCurrentTitle},
    {"setTitleColorForState", w_ControlCheckButton_setTitleColorForState},
    {"getTitleColorForState", w_ControlCheckButton_getTitleColorForState},
    {"getCurrentTitleColor", w_ControlCheckButton_getCurrentTitleColor},
    {"setTitleTTFForState", w_ControlCheckButton_setTitleTTFForState},
    {"getTitleTTFForState", w_ControlCheckButton_getTitleTTFForState},
    {"setTitleTTFSizeForState", w_ControlCheckButton_setTitleTTFSizeForState},
    {"getTitleTTFSizeForState", w_ControlCheckButton_getTitleTTFSizeForState},
    {"setTitleBMFontForState", w_ControlCheckButton_setTitleBMFontForState},
    {"getTitleBMFontForState", w_ControlCheckButton_getTitleBMFontForState},
    {nullptr, nullptr},
};

}  // namespace

// Names "gx.Control" as the parent class. registerUIClasses registers that parent before this
// class, and this class before the radio button that builds on it; keep that order when adding
// classes.
void registerControlCheckButtonClass(lua_State* L) {
    lua::registerClass(L, {kCheck, "gx.Control", kCheckMethods, &typeid(ControlCheckButton)});
}

}  // namespace gx
