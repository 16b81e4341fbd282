// gx.Node additions of the rendering layer: colour and opacity (what fades and tints change),
// scale, rotation, anchor, content size, z order, and visit (drawing a node into a render
// texture between its begin and end).
#include "engine/core/director.h"
#include "engine/nodes/node.h"
#include "engine/render/renderer.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"

namespace gx {
namespace {

// Gives Lua scripts access to the drawing state of a node. Each wrapper builds a lua::Call, then
// runs one short-circuit chain that settles the receiver, the argument count and the argument
// values, and leaves through call.fail() before the node's state is changed if a link is false.
// After that, setters return 0 results to Lua and getters push one value and return 1. The
// wrappers keep no state between calls. They reach scripts through the method table at the end,
// which registerNodeRenderAdditions attaches to the gx.Node name.
constexpr const char* kNodeType = "gx.Node";

int w_Node_setOpacity(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setOpacity");
    Node* self = nullptr;
    int opacity = 0;
    // The range check comes last because opacity holds the script's value only after get has
    // succeeded; earlier it would test the initial 0. It is done on the int, before the cast to
    // uint8_t, since the cast wraps: 256 would become 0 and -1 would become 255.
    if (!call.self(kNodeType, self) || !call.count(1) || !call.get(1, opacity) || !call.check(opacity >= 0 && opacity <= 255)) {
        return call.fail();
    }
    self->setOpacity(static_cast<uint8_t>(opacity));
    return 0;
}

int w_Node_getOpacity(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getOpacity");
    Node* self = nullptr;
    if (!call.self(kNodeType, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getOpacity());
    return 1;
}

int w_Node_setColor(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setColor");
    Node* self = nullptr;
    Color3B color;
    if (!call.self(kNodeType, self) || !call.count(1) || !call.get(1, color)) return call.fail();
    self->setColor(color);
    return 0;
}

int w_Node_getColor(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getColor");
    Node* self = nullptr;
    if (!call.self(kNodeType, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getColor());
    return 1;
}

// setScale(s) or setScale(sx, sy)
int w_Node_setScale(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setScale");
    Node* self = nullptr;
    float x = 1, y = 1;
    if (!call.self(kNodeType, self) || !call.count(1, 2) || !call.get(1, x)) return call.fail();
    // The one-argument form scales evenly, so y takes x once x has been read: setScale(2) gives 2
    // and 2, while setScale(2, 3) replaces y with 3 on the next line.
    y = x;
    if (call.argc() == 2 && !call.get(2, y)) return call.fail();
    // Both factors are read by now, so a bad second argument cannot leave the node with a new x
    // scale and the old y scale.
    self->setScaleX(x);
    self->setScaleY(y);
    return 0;
}

// The axes have separate getters because setScale(2, 3) leaves them different; no getter for a
// combined scale is in the table.
int w_Node_getScaleX(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getScaleX");
    Node* self = nullptr;
    if (!call.self(kNodeType, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getScaleX());
    return 1;
}

int w_Node_getScaleY(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getScaleY");
    Node* self = nullptr;
    if (!call.self(kNodeType, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getScaleY());
    return 1;
}

int w_Node_setRotation(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setRotation");
    Node* self = nullptr;
    float degrees = 0;
    if (!call.self(kNodeType, self) || !call.count(1) || !call.get(1, degrees)) return call.fail();
    self->setRotation(degrees);
    return 0;
}

int w_Node_getRotation(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getRotation");
    Node* self = nullptr;
    if (!call.self(kNodeType, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getRotation());
    return 1;
}

// setAnchorPoint(point) or setAnchorPoint(x, y)
int w_Node_setAnchorPoint(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setAnchorPoint");
    Node* self = nullptr;
    Vec2 anchor;
    if (!call.self(kNodeType, self) || !call.count(1, 2)) return call.fail();
    // The count check above limits argc to 1 or 2, so the second branch means exactly two
    // arguments. One argument must be a whole point; two are read as x and y, so
    // setAnchorPoint(0.5, 1) fills anchor.x with 0.5 and anchor.y with 1.
    if (call.argc() == 1 ? !call.get(1, anchor) : (!call.get(1, anchor.x) || !call.get(2, anchor.y))) return call.fail();
    self->setAnchorPoint(anchor);
    return 0;
}

int w_Node_getAnchorPoint(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getAnchorPoint");
    Node* self = nullptr;
    if (!call.self(kNodeType, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getAnchorPoint());
    return 1;
}

// setContentSize(size) or setContentSize(width, height)
int w_Node_setContentSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setContentSize");
    Node* self = nullptr;
    Size size;
    if (!call.self(kNodeType, self) || !call.count(1, 2)) return call.fail();
    // The argument count alone picks the form, as in setAnchorPoint: one argument is read as a
    // Size, while setContentSize(100, 40) fills width with 100 and height with 40.
    if (call.argc() == 1 ? !call.get(1, size) : (!call.get(1, size.width) || !call.get(2, size.height))) {
        return call.fail();
    }
    self->setContentSize(size);
    return 0;
}

int w_Node_getContentSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getContentSize");
    Node* self = nullptr;
    if (!call.self(kNodeType, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getContentSize());
    return 1;
}

int w_Node_setLocalZOrder(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setLocalZOrder");
    Node* self = nullptr;
    int z = 0;
    if (!call.self(kNodeType, self) || !call.count(1) || !call.get(1, z)) return call.fail();
    // z is signed and passed on without a range check, so negative orders reach the node as given.
    self->setLocalZOrder(z);
    return 0;
}

// visit(): draws the node (and its children) where it stands in its parent's space; between a
// render texture's begin and end that is into the texture.
int w_Node_visit(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_visit");
    Node* self = nullptr;
    // The director has to be tested before the line that calls getInstance() and takes the
    // renderer from it; without one, the script call ends in call.fail() and nothing is drawn.
    if (!call.self(kNodeType, self) || !call.count(0) || !call.alive(Director::exists())) return call.fail();
    const Node* parent = self->getParent();
    // visit is given the transform of the parent, not that of the node itself. A node without a
    // parent gets Mat4(1.f), the identity, so nothing is applied on top of its own placement.
    self->visit(Director::getInstance()->getRenderer(), parent ? parent->getNodeToWorldTransform() : Mat4(1.f), 0);
    return 0;
}

// The null pair ends the array, as luaL_Reg tables carry no length; new entries go before it.
const luaL_Reg kNodeRenderMethods[] = {
    {"setOpacity", w_Node_setOpacity},
    {"getOpacity", w_Node_getOpacity},
    {"setColor", w_Node_setColor},
    {"getColor", w_Node_getColor},
    {"setScale", w_Node_setScale},
    {"getScaleX", w_Node_getScaleX},
    {"getScaleY", w_Node_getScaleY},
    {"setRotation", w_Node_setRotation},
    {"getRotation", w_Node_getRotation},
    {"setAnchorPoint", w_Node_setAnchorPoint},
    {"getAnchorPoint", w_Node_getAnchorPoint},
    {"setContentSize", w_Node_setContentSize},
    {"getContentSize", w_Node_getContentSize},
    {"setLocalZOrder", w_Node_setLocalZOrder},
    {"visit", w_Node_visit},
    {nullptr, nullptr},
};

}  // namespace

// Uses setMethods, which takes just a name and a table, where the other classes go through
// registerClass with a parent and a C++ type. These methods therefore extend gx.Node instead of
// declaring a class.
void registerNodeRenderAdditions(lua_State* L) { lua::setMethods(L, kNodeType, kNodeRenderMethods); }

}  // namespace gx
