// gx.Node: the scene-graph node's basics.
#include "engine/nodes/node.h"

#include <string>

#include "engine/core/action.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"

namespace gx {
namespace {

// Opens the scene graph to scripts: building the tree, placing and finding nodes, and running
// actions on them. Arguments are checked in full before a node is changed, so a failed call leaves
// the tree as it was. Two checks go beyond types: canAdopt keeps the tree free of second parents
// and cycles, and runAction takes only an action without a target. Other node classes, such as
// gx.Label, build on the class registered here.
constexpr const char* kNode = "gx.Node";

// A script may hand any node to addChild; what the engine treats as a programming error (a child
// that has a parent, a node under itself) is a wrong argument here.
bool canAdopt(const Node* parent, const Node* child) {
    // A node has one parent at most, so a script must take it out of its old place before adding
    // it elsewhere.
    if (child->getParent()) return false;
    // Starts at the parent itself, so adding a node to itself is refused too, then climbs to the
    // root. With A above B above C, C:addChild(A) visits C, B and A, finds the child and fails.
    // The first test would not catch this, as A is a root without a parent. The cost grows with
    // the depth of the parent, not with the size of the tree.
    for (const Node* n = parent; n; n = n->getParent()) {
        if (n == child) return false;
    }
    return true;
}

int w_Node_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_create");
    if (!call.staticSelf(kNode) || !call.count(0)) return call.fail();
    lua::pushObject(L, Node::create(), kNode);
    return 1;
}

// addChild(node [, integer z [, integer tag | string name]])
int w_Node_addChild(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_addChild");
    Node* self = nullptr;
    Node* child = nullptr;
    int z = 0;
    // getObject must succeed before canAdopt can look at the child. The z order is read only when
    // given and is 0 otherwise.
    if (!call.self(kNode, self) || !call.count(1, 3) || !call.getObject(1, kNode, child) ||
        !call.check(canAdopt(self, child)) || (call.has(2) && !call.get(2, z))) {
        return call.fail();
    }
    // With one or two arguments neither tag nor name is passed on, and the overload without them
    // is used.
    if (call.argc() < 3) {
        self->addChild(child, z);
        return 0;
    }
    // Self is at stack index 1, so the third argument is at index 4 here but number 3 for
    // call.get. The actual Lua type decides, without conversion: "7" is a name and 7 is a tag.
    if (lua_type(L, 4) == LUA_TSTRING) {
        std::string name;
        if (!call.get(3, name)) return call.fail();
        self->addChild(child, z, name);
        return 0;
    }
    int tag = Node::kInvalidTag;
    // A third argument that is neither a string nor a usable tag fails here, before the child has
    // been added.
    if (!call.get(3, tag)) return call.fail();
    self->addChild(child, z, tag);
    return 0;
}

int w_Node_removeFromParent(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_removeFromParent");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    self->removeFromParent();
    return 0;
}

// setPosition(point) or setPosition(number x, number y)
int w_Node_setPosition(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setPosition");
    Node* self = nullptr;
    Vec2 position;
    if (!call.self(kNode, self) || !call.count(1, 2)) return call.fail();
    // The argument count chooses the form: one argument must be a point, two must be numbers. If x
    // is read and y then fails, the node is unaffected, because the values go into a local first.
    if (call.argc() == 1 ? !call.get(1, position) : (!call.get(1, position.x) || !call.get(2, position.y))) {
        return call.fail();
    }
    self->setPosition(position);
    return 0;
}

int w_Node_getPosition(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getPosition");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getPosition());
    return 1;
}

int w_Node_setVisible(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setVisible");
    Node* self = nullptr;
    bool visible = false;
    if (!call.self(kNode, self) || !call.count(1) || !call.get(1, visible)) return call.fail();
    self->setVisible(visible);
    return 0;
}

int w_Node_isVisible(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_isVisible");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isVisible());
    return 1;
}

int w_Node_setTag(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setTag");
    Node* self = nullptr;
    int tag = 0;
    if (!call.self(kNode, self) || !call.count(1) || !call.get(1, tag)) return call.fail();
    self->setTag(tag);
    return 0;
}

int w_Node_getTag(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getTag");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getTag());
    return 1;
}

int w_Node_setName(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_setName");
    Node* self = nullptr;
    std::string name;
    if (!call.self(kNode, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    self->setName(name);
    return 0;
}

int w_Node_getName(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getName");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    const std::string& name = self->getName();
    // The name is passed with its length, so one with a zero byte inside reaches Lua whole.
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int w_Node_getChildByName(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getChildByName");
    Node* self = nullptr;
    std::string name;
    if (!call.self(kNode, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    // The child is known here only as a Node, so it is pushed under that type name.
    lua::pushObject(L, self->getChildByName(name), kNode);
    return 1;
}

int w_Node_getParent(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getParent");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    // The parent is passed on without a test, and a root node has none.
    lua::pushObject(L, self->getParent(), kNode);
    return 1;
}

int w_Node_getChildrenCount(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_getChildrenCount");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, static_cast<double>(self->getChildrenCount()));
    return 1;
}

int w_Node_runAction(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_runAction");
    Node* self = nullptr;
    Action* action = nullptr;
    // An action that already has a target is refused, so the same action object cannot be started
    // on a second node, or twice on one, while it is in use. The test needs the object, so it
    // follows getObject.
    if (!call.self(kNode, self) || !call.count(1) || !call.getObject(1, "gx.Action", action) ||
        !call.check(action->getTarget() == nullptr)) {
        return call.fail();
    }
    // Hands back what the node's runAction returned, so a script can create and start an action in
    // one expression and still keep it.
    lua::pushObject(L, self->runAction(action), "gx.Action");
    return 1;
}

int w_Node_stopAllActions(lua_State* L) {
    lua::Call call(L, "lua_engine_Node_stopAllActions");
    Node* self = nullptr;
    if (!call.self(kNode, self) || !call.count(0)) return call.fail();
    self->stopAllActions();
    return 0;
}

// The null pair ends the table, as usual for a luaL_Reg list; new methods go above it.
const luaL_Reg kNodeMethods[] = {
    {"create", w_Node_create},
    {"addChild", w_Node_addChild},
    {"removeFromParent", w_Node_removeFromParent},
    {"setPosition", w_Node_setPosition},
    {"getPosition", w_Node_getPosition},
    {"setVisible", w_Node_setVisible},
    {"isVisible", w_Node_isVisible},
    {"setTag", w_Node_setTag},
    {"getTag", w_Node_getTag},
    {"setName", w_Node_setName},
    {"getName", w_Node_getName},
    {"getChildByName", w_Node_getChildByName},
    {"getParent", w_Node_getParent},
    {"getChildrenCount", w_Node_getChildrenCount},
    {"runAction", w_Node_runAction},
    {"stopAllActions", w_Node_stopAllActions},
    {nullptr, nullptr},
};

}  // namespace

// The type information is that of Node, while gx.Label registers its own along with this class as
// its base.
void registerNodeClass(lua_State* L) { lua::registerClass(L, {kNode, "gx.Ref", kNodeMethods, &typeid(Node)}); }

}  // namespace gx
