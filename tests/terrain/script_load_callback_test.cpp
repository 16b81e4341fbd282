// The script load callback: the finish handler is called with whether the map applied and then
// the map is told; progress goes to the progress handler with (done, total, fraction); freeing
// the callback releases both handler ids, and a callback that outlives its script engine calls
// nothing.
#include <gtest/gtest.h>

#include "engine/script/lua_stack.h"
#include "script/script_terrian_load_callback.h"
#include "terrain/map_instance.h"

namespace gx {
namespace {

class CountingMap : public MapInstance {
public:
    void OnLoadedTerrainData() override { ++loaded; }
    int loaded = 0;
};

int handler(LuaStack* stack, const char* function) {
    EXPECT_EQ(stack->executeString((std::string("f = ") + function).c_str()), 0);
    lua_State* L = stack->getLuaState();
    lua_getglobal(L, "f");
    int id = stack->refFunction(-1);
    lua_pop(L, 1);
    return id;
}

std::string global(LuaStack* stack, const char* name) {
    lua_State* L = stack->getLuaState();
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "nil";
    lua_settop(L, 0);
    return value;
}

TEST(ScriptLoadCallbackTest, HandlersAreCalledAndReleasedWithTheCallback) {
    LuaStack* stack = LuaStack::create();
    CountingMap map;
    const size_t before = stack->getHandlerCount();
    int finish = handler(stack, "function(ok) finished = tostring(ok) end");
    int progress = handler(stack, "function(d, t, f) progress = d .. '/' .. t .. '/' .. f end");
    auto* callback = new ScriptTerrianLoadCallBack(stack->getSerial(), finish, progress, &map);
    callback->LoadTerrianProgress(3, 4, 0.75);
    EXPECT_EQ(global(stack, "progress"), "3/4/0.75");
    callback->LoadTerrianFinish(false);
    EXPECT_EQ(global(stack, "finished"), "false");
    EXPECT_EQ(map.loaded, 1);
    EXPECT_EQ(lua_gettop(stack->getLuaState()), 0);
    callback->Free();
    EXPECT_EQ(stack->getHandlerCount(), before);

    // Without handlers only the map is told; after the engine is gone nothing is called.
    auto* quiet = new ScriptTerrianLoadCallBack(stack->getSerial(), 0, 0, &map);
    quiet->LoadTerrianFinish(true);
    EXPECT_EQ(map.loaded, 2);
    quiet->Free();
    auto* late = new ScriptTerrianLoadCallBack(stack->getSerial(), handler(stack, "function() end"), 0, &map);
    delete stack;
    late->LoadTerrianProgress(1, 1, 1.0);
    late->LoadTerrianFinish(true);
    late->Free();
    EXPECT_EQ(map.loaded, 3);
}

}  // namespace
}  // namespace gx
