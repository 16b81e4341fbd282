/*
 * Turns each map event into a call of its slot's handler, finding the engine by serial every time,
 * so a callback left after the engine closed neither calls nor releases anything.
 */
#include "script/lua_terrian_object_aoi_callback.h"

#include "engine/script/lua_stack.h"

namespace gx {

LuaTerrianObjectAOICallBack::~LuaTerrianObjectAOICallBack() {
    LuaStack* stack = LuaStack::findLive(serial_);
    if (!stack) return;
    for (int handler : handlers_) {
        if (handler) stack->removeScriptHandler(handler);
    }
}

void LuaTerrianObjectAOICallBack::call(int which, int a, int b) {
    const int handler = handlers_[which];
    if (!handler) return;
    LuaStack* stack = LuaStack::findLive(serial_);
    if (!stack) return;
    stack->pushInt(a);
    stack->pushInt(b);
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
}

}  // namespace gx
