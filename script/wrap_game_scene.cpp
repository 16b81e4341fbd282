// gx.GameScene: the scene the world is drawn in, with its render groups, cameras, coordinate
// conversions and picking; gx.RenderGroup: one of its groups.
#include <memory>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"
#include "script/scene_classes.h"
#include "terrain/game_scene.h"

namespace gx {


namespace {

// Exposes the game scene and its render groups to Lua. Scripts create a scene, put nodes into it
// or into numbered groups, convert points and read cameras through functions that check self and
// arguments first. Picking takes two steps: setPickHandler stores a Lua function, and
// asyncIntersectQuery starts a query whose result reaches that function later. Methods of the same
// shape share a template, with one short wrapper for each script name. registerGameSceneClasses
// publishes both classes.
constexpr const char* kGameScene = "gx.GameScene";
constexpr const char* kRenderGroup = "gx.RenderGroup";
// Used when a camera is pushed; registerGameSceneClasses registers the two names above but not
// this one.
constexpr const char* kSceneCamera = "gx.SceneCamera";

// The script function of a pick, called after the frame of the query with no arguments when
// nothing was hit, else with (pick type, pick info); the handler is removed with the scene or
// when another replaces it.
GameScene::PickHandler scriptPickHandler(lua_State* L, int handler) {
    LuaStack* stack = LuaStack::fromState(L);
    // Handler 0 means that no function was given. The empty PickHandler returned here is how
    // setPickHandler(nil) clears the old one.
    if (!handler || !stack) return GameScene::PickHandler();
    // The closure may outlive the Lua stack, so it keeps the serial and looks the stack up each
    // time instead of storing a pointer that could dangle.
    const uint32_t serial = stack->getSerial();
    // The pick handler can be copied, and all its copies share this one id. The custom deleter
    // runs when the last copy goes, so the script handler is removed once and not while another
    // copy still needs it.
    auto held = std::shared_ptr<int>(new int(handler), [serial](int* id) {
        // If the stack is already gone there is nothing to remove the handler from, and only the
        // integer is freed.
        if (LuaStack* live = LuaStack::findLive(serial)) live->removeScriptHandler(*id);
        delete id;
    });
    return [serial, held](const GameScene::PickResult& result) {
        LuaStack* live = LuaStack::findLive(serial);
        // A result that arrives after the Lua stack has closed is dropped.
        if (!live) return;
        if (!result.hit) {
            // A miss is reported too, so a script can tell that the query has ended: its first
            // parameter is then nil.
            live->executeFunctionByHandler(*held, 0);
            return;
        }
        // The values are pushed in parameter order, and the 2 below must match their number. A hit
        // with type 2 and info 17 calls the function as (2, 17).
        live->pushInt(static_cast<int>(result.pickType));
        live->pushInt(static_cast<int>(result.pickInfo));
        live->executeFunctionByHandler(*held, 2);
    };
}

int w_GameScene_create(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_create");
    if (!call.staticSelf(kGameScene) || !call.count(0)) return call.fail();
    lua::pushObject(L, GameScene::create(), kGameScene);
    return 1;
}

// "new" makes the scene as "create" does; it answers errors under its own name.
int w_GameScene_new(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_new");
    if (!call.staticSelf(kGameScene) || !call.count(0)) return call.fail();
    lua::pushObject(L, GameScene::create(), kGameScene);
    return 1;
}

int w_GameScene_init(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_init");
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->init());
    return 1;
}

// Both z and tag are required here; addToRenderGroup, in contrast, lets a script leave out its z.
int w_GameScene_addChild(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_addChild");
    GameScene* self = nullptr;
    Node* node = nullptr;
    int z = 0, tag = 0;
    if (!call.self(kGameScene, self) || !call.count(3) || !call.getObject(1, "gx.Node", node) || !call.get(2, z) ||
        !call.get(3, tag)) {
        return call.fail();
    }
    self->addChild(node, z, tag);
    return 0;
}

// A node that already has a parent is refused: the engine asserts on it.
int w_GameScene_addToRenderGroup(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_addToRenderGroup");
    GameScene* self = nullptr;
    Node* node = nullptr;
    int group = 0, z = 0;
    // The parent test comes last because it dereferences node, which is set only once getObject
    // has succeeded.
    if (!call.self(kGameScene, self) || !call.count(2, 3) || !call.getObject(1, "gx.Node", node) ||
        !call.get(2, group) || (call.has(3) && !call.get(3, z)) || !call.check(!node->getParent())) {
        return call.fail();
    }
    // The two overloads are kept apart so that a missing z is left to the scene. The local z of 0
    // is not passed as a default.
    if (call.has(3)) {
        self->addToRenderGroup(node, group, z);
    } else {
        self->addToRenderGroup(node, group);
    }
    return 0;
}

int w_GameScene_getRenderGroup(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_getRenderGroup");
    GameScene* self = nullptr;
    int id = 0;
    if (!call.self(kGameScene, self) || !call.count(1) || !call.get(1, id)) return call.fail();
    RenderGroup* group = self->getRenderGroup(id);
    // An unknown id gives no value at all, which a script sees as nil when it assigns the result.
    // Use ensureRenderGroup where a group is needed in any case.
    if (!group) return 0;
    lua::pushObject(L, group, kRenderGroup);
    return 1;
}

int w_GameScene_ensureRenderGroup(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_ensureRenderGroup");
    GameScene* self = nullptr;
    int id = 0;
    if (!call.self(kGameScene, self) || !call.count(1) || !call.get(1, id)) return call.fail();
    // There is no branch for a missing group here, unlike in getRenderGroup.
    lua::pushObject(L, self->ensureRenderGroup(id), kRenderGroup);
    return 1;
}

int w_GameScene_pushIntersect(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_pushIntersect");
    GameScene* self = nullptr;
    Node* node = nullptr;
    if (!call.self(kGameScene, self) || !call.count(1) || !call.getObject(1, "gx.Node", node)) return call.fail();
    self->pushIntersect(node);
    return 0;
}

// Returns nothing to the script, since the answer comes through the function set with
// setPickHandler. Set that function before starting a query whose result matters.
int w_GameScene_asyncIntersectQuery(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_asyncIntersectQuery");
    GameScene* self = nullptr;
    float x = 0, y = 0;
    // Read as unsigned, so the top bit can be used as a mask bit like the others.
    unsigned mask = 0;
    if (!call.self(kGameScene, self) || !call.count(3) || !call.get(1, x) || !call.get(2, y) || !call.get(3, mask)) {
        return call.fail();
    }
    self->asyncIntersectQuery(x, y, mask);
    return 0;
}

// Shared body of the yes-or-no getters. The member is a template argument, while the name is an
// ordinary one that serves the error report.
template <bool (GameScene::*getter)() const>
int w_GameScene_flag(lua_State* L, const char* name) {
    lua::Call call(L, name);
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, (self->*getter)());
    return 1;
}

int w_GameScene_isInQuery(lua_State* L) { return w_GameScene_flag<&GameScene::isInQuery>(L, "lua_engine_GameScene_isInQuery"); }
int w_GameScene_isCullDirty(lua_State* L) {
    return w_GameScene_flag<&GameScene::isCullDirty>(L, "lua_engine_GameScene_isCullDirty");
}

int w_GameScene_getQueryPoint(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_getQueryPoint");
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getQueryPoint());
    return 1;
}

int w_GameScene_GetNewVisibleRect(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_GetNewVisibleRect");
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->GetNewVisibleRect());
    return 1;
}

int w_GameScene_GetVisibleWorldRect(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_GetVisibleWorldRect");
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->GetVisibleWorldRect());
    return 1;
}

// The six conversions: (number x, number y) -> point.
template <Vec2 (GameScene::*convert)(float, float) const>
int w_GameScene_convert(lua_State* L, const char* name) {
    lua::Call call(L, name);
    GameScene* self = nullptr;
    float x = 0, y = 0;
    if (!call.self(kGameScene, self) || !call.count(2) || !call.get(1, x) || !call.get(2, y)) return call.fail();
    // The member pointer picks the conversion at compile time, and the result is one point value
    // rather than two numbers: a script writes local p = scene:worldToUI(x, y).
    lua::pushValue(L, (self->*convert)(x, y));
    return 1;
}

// In this wrapper and the five after it, the member, the name string and the table entry must all
// name the same direction. All six members have the same signature, so the compiler would not
// notice a swap.
int w_GameScene_worldToUI(lua_State* L) {
    return w_GameScene_convert<&GameScene::worldToUI>(L, "lua_engine_GameScene_worldToUI");
}
int w_GameScene_uiToWorld(lua_State* L) {
    return w_GameScene_convert<&GameScene::uiToWorld>(L, "lua_engine_GameScene_uiToWorld");
}
int w_GameScene_worldToScreen(lua_State* L) {
    return w_GameScene_convert<&GameScene::worldToScreen>(L, "lua_engine_GameScene_worldToScreen");
}
int w_GameScene_screenToWorld(lua_State* L) {
    return w_GameScene_convert<&GameScene::screenToWorld>(L, "lua_engine_GameScene_screenToWorld");
}
int w_GameScene_uiToScreen(lua_State* L) {
    return w_GameScene_convert<&GameScene::uiToScreen>(L, "lua_engine_GameScene_uiToScreen");
}
int w_GameScene_screenToUI(lua_State* L) {
    return w_GameScene_convert<&GameScene::screenToUI>(L, "lua_engine_GameScene_screenToUI");
}

// Pushes the camera without a null branch, whereas the render group's getCamera returns nothing
// when it has none.
template <SceneCamera* (GameScene::*getter)() const>
int w_GameScene_camera(lua_State* L, const char* name) {
    lua::Call call(L, name);
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    lua::pushObject(L, (self->*getter)(), kSceneCamera);
    return 1;
}

int w_GameScene_getCamera(lua_State* L) {
    return w_GameScene_camera<&GameScene::getCamera>(L, "lua_engine_GameScene_getCamera");
}
int w_GameScene_getUICamera(lua_State* L) {
    return w_GameScene_camera<&GameScene::getUICamera>(L, "lua_engine_GameScene_getUICamera");
}

int w_GameScene_preDraw(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_preDraw");
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    self->preDraw();
    return 0;
}

int w_GameScene_afterDraw(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_afterDraw");
    GameScene* self = nullptr;
    if (!call.self(kGameScene, self) || !call.count(0)) return call.fail();
    self->afterDraw();
    return 0;
}

// setPickHandler(function): nil removes the handler.
int w_GameScene_setPickHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_GameScene_setPickHandler", lua::Call::kHandWritten);
    GameScene* self = nullptr;
    int handler = 0;
    // A nil passes the count but not has(1), so getHandler is skipped and handler stays 0, which
    // scriptPickHandler turns into an empty handler. A call with no argument at all fails the
    // count.
    if (!call.self(kGameScene, self) || !call.count(1) || (call.has(1) && !call.getHandler(1, handler))) {
        return call.fail();
    }
    // The new handler is built in full before the scene receives it.
    self->setPickHandler(scriptPickHandler(L, handler));
    return 0;
}

// The null pair at the end stops the reader of the table. Each script name is spelled as in C++,
// including the capitals of GetNewVisibleRect and GetVisibleWorldRect.
const luaL_Reg kGameSceneMethods[] = {
    {"new", w_GameScene_new},
    {"create", w_GameScene_create},
    {"init", w_GameScene_init},
    {"addChild", w_GameScene_addChild},
    {"addToRenderGroup", w_GameScene_addToRenderGroup},
    {"getRenderGroup", w_GameScene_getRenderGroup},
    {"ensureRenderGroup", w_GameScene_ensureRenderGroup},
    {"pushIntersect", w_GameScene_pushIntersect},
    {"asyncIntersectQuery", w_GameScene_asyncIntersectQuery},
    {"isInQuery", w_GameScene_isInQuery},
    {"getQueryPoint", w_GameScene_getQueryPoint},
    {"isCullDirty", w_GameScene_isCullDirty},
    {"GetNewVisibleRect", w_GameScene_GetNewVisibleRect},
    {"GetVisibleWorldRect", w_GameScene_GetVisibleWorldRect},
    {"worldToUI", w_GameScene_worldToUI},
    {"uiToWorld", w_GameScene_uiToWorld},
    {"worldToScreen", w_GameScene_worldToScreen},
    {"screenToWorld", w_GameScene_screenToWorld},
    {"uiToScreen", w_GameScene_uiToScreen},
    {"screenToUI", w_GameScene_screenToUI},
    {"getCamera", w_GameScene_getCamera},
    {"getUICamera", w_GameScene_getUICamera},
    {"preDraw", w_GameScene_preDraw},
    {"afterDraw", w_GameScene_afterDraw},
    {"setPickHandler", w_GameScene_setPickHandler},
    {nullptr, nullptr},
};

int w_RenderGroup_getGroupID(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderGroup_getGroupID");
    RenderGroup* self = nullptr;
    if (!call.self(kRenderGroup, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getGroupID());
    return 1;
}

int w_RenderGroup_setNeedSort(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderGroup_setNeedSort");
    RenderGroup* self = nullptr;
    bool needSort = false;
    if (!call.self(kRenderGroup, self) || !call.count(1) || !call.get(1, needSort)) return call.fail();
    self->setNeedSort(needSort);
    return 0;
}

// The mode is read as an int and not as a bool, and isChildrenDynamicZOrder gives it back in the
// same form.
int w_RenderGroup_setChildrenDynamicZOrder(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderGroup_setChildrenDynamicZOrder");
    RenderGroup* self = nullptr;
    int mode = 0;
    if (!call.self(kRenderGroup, self) || !call.count(1) || !call.get(1, mode)) return call.fail();
    self->setChildrenDynamicZOrder(mode);
    return 0;
}

int w_RenderGroup_isChildrenDynamicZOrder(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderGroup_isChildrenDynamicZOrder");
    RenderGroup* self = nullptr;
    if (!call.self(kRenderGroup, self) || !call.count(0)) return call.fail();
    // Despite its name this pushes an integer. In Lua 0 counts as true, so a script must compare
    // the result with a number and not use it directly as a condition.
    lua_pushinteger(L, self->isChildrenDynamicZOrder());
    return 1;
}

int w_RenderGroup_getCamera(lua_State* L) {
    lua::Call call(L, "lua_engine_RenderGroup_getCamera");
    RenderGroup* self = nullptr;
    if (!call.self(kRenderGroup, self) || !call.count(0)) return call.fail();
    // A group without a camera gives the script no value, so the null pointer does not reach
    // pushObject.
    if (!self->getCamera()) return 0;
    lua::pushObject(L, self->getCamera(), kSceneCamera);
    return 1;
}

const luaL_Reg kRenderGroupMethods[] = {
    {"getGroupID", w_RenderGroup_getGroupID},
    {"setNeedSort", w_RenderGroup_setNeedSort},
    {"setChildrenDynamicZOrder", w_RenderGroup_setChildrenDynamicZOrder},
    {"isChildrenDynamicZOrder", w_RenderGroup_isChildrenDynamicZOrder},
    {"getCamera", w_RenderGroup_getCamera},
    {nullptr, nullptr},
};

}  // namespace

// A scene inherits the methods of gx.Scene and a group those of gx.Node, so a group can also be
// passed where a method here asks for a gx.Node.
void registerGameSceneClasses(lua_State* L) {
    lua::registerClass(L, {kGameScene, "gx.Scene", kGameSceneMethods, &typeid(GameScene)});
    lua::registerClass(L, {kRenderGroup, "gx.Node", kRenderGroupMethods, &typeid(RenderGroup)});
}

}  // namespace gx
