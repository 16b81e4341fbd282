// gx.ArtFontBatchNode: one sprite sheet shared by the art-font labels added to it.
#include <string>

#include "csprite/label_art_font.h"
#include "engine/script/lua_binding.h"
#include "script/anim_classes.h"

namespace gx {
namespace {

// Registration, the self checks and the pushed objects share this one string, so they cannot
// disagree on the type's name.
constexpr const char* kArtFontBatchNode = "gx.ArtFontBatchNode";

int w_ArtFontBatchNode_createWithSpriteFile(lua_State* L) {
    lua::Call call(L, "lua_engine_ArtFontBatchNode_createWithSpriteFile");
    std::string file;
    // The counts and indexes leave out self: the file name is argument 1 of 1.
    if (!call.staticSelf(kArtFontBatchNode) || !call.count(1) || !call.get(1, file)) return call.fail();
    lua::pushObject(L, ArtFontBatchNode::createWithSpriteFile(file.c_str()), kArtFontBatchNode);
    return 1;
}

// addChild(label [, z [, tag]]): only labels without a parent; they wait while the sheet loads.
int w_ArtFontBatchNode_addChild(lua_State* L) {
    lua::Call call(L, "lua_engine_ArtFontBatchNode_addChild");
    ArtFontBatchNode* self = nullptr;
    LabelArtFont* label = nullptr;
    // These values stand when the script leaves z or tag out: addChild(label, 5) has two
    // arguments, so z becomes 5 and tag stays kInvalidTag.
    int z = 0, tag = Node::kInvalidTag;
    // The order of the tests matters: label is null until getObject fills it, so the parent test
    // must come after it. The optional arguments are read only when has() finds them, and the node
    // is untouched until every test has passed.
    if (!call.self(kArtFontBatchNode, self) || !call.count(1, 3) || !call.getObject(1, "gx.LabelArtFont", label) ||
        !call.check(label->getParent() == nullptr) || (call.has(2) && !call.get(2, z)) ||
        (call.has(3) && !call.get(3, tag))) {
        return call.fail();
    }
    self->addChild(label, z, tag);
    return 0;
}

int w_ArtFontBatchNode_isLoading(lua_State* L) {
    lua::Call call(L, "lua_engine_ArtFontBatchNode_isLoading");
    ArtFontBatchNode* self = nullptr;
    if (!call.self(kArtFontBatchNode, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isLoading());
    return 1;
}

// setResource(resource object): the sheet reaches the node through its own request; ignored.
int w_ArtFontBatchNode_setResource(lua_State* L) {
    lua::Call call(L, "lua_engine_ArtFontBatchNode_setResource");
    ArtFontBatchNode* self = nullptr;
    ResObj* resource = nullptr;
    // The argument is still type-checked although its value goes unused, so a call with something
    // other than a gx.ResObj fails instead of passing silently.
    if (!call.self(kArtFontBatchNode, self) || !call.count(1) || !call.getObject(1, "gx.ResObj", resource)) {
        return call.fail();
    }
    return 0;
}

int w_ArtFontBatchNode_sortAllChildren(lua_State* L) {
    lua::Call call(L, "lua_engine_ArtFontBatchNode_sortAllChildren");
    ArtFontBatchNode* self = nullptr;
    if (!call.self(kArtFontBatchNode, self) || !call.count(0)) return call.fail();
    self->sortAllChildren();
    return 0;
}

// The strings are the names scripts call; a new method needs its row above the null pair, which
// ends the table.
const luaL_Reg kArtFontBatchNodeMethods[] = {
    {"createWithSpriteFile", w_ArtFontBatchNode_createWithSpriteFile},
    {"addChild", w_ArtFontBatchNode_addChild},
    {"isLoading", w_ArtFontBatchNode_isLoading},
    {"setResource", w_ArtFontBatchNode_setResource},
    {"sortAllChildren", w_ArtFontBatchNode_sortAllChildren},
    {nullptr, nullptr},
};

}  // namespace

// gx.Node is named as the parent, so it has to be registered before this runs.
void registerArtFontBatchNodeClass(lua_State* L) {
    lua::registerClass(L, {kArtFontBatchNode, "gx.Node", kArtFontBatchNodeMethods, &typeid(ArtFontBatchNode)});
}

}  // namespace gx
