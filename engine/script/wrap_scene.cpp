// gx.Scene: the root of a drawn tree; a node in every other respect.
#include "engine/nodes/scene.h"

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"

namespace gx {
namespace {

constexpr const char* kScene = "gx.Scene";

int w_Scene_create(lua_State* L) {
    lua::Call call(L, "lua_engine_Scene_create");
    if (!call.staticSelf(kScene) || !call.count(0)) return call.fail();
    lua::pushObject(L, Scene::create(), kScene);
    return 1;
}

const luaL_Reg kSceneMethods[] = {
    {"create", w_Scene_create},
    {nullptr, nullptr},
};

}  // namespace

void registerSceneClass(lua_State* L) {
    lua::registerClass(L, {kScene, "gx.Node", kSceneMethods, &typeid(Scene)});
}

}  // namespace gx
