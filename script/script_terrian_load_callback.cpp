/*
 * Passes a map load's progress and end to script handlers, looking the engine up by serial each
 * time because it may close during the load.
 */
#include "script/script_terrian_load_callback.h"

#include "engine/script/lua_stack.h"

namespace gx {

void ScriptTerrianLoadCallBack::LoadTerrianFinish(bool ok) {
    if (finish_) {
        if (LuaStack* stack = LuaStack::findLive(serial_)) {
            stack->pushBoolean(ok);
            stack->executeFunctionByHandler(finish_, 1);
            stack->clean();
        }
    }
    // Reached without a finish handler or a live engine too, and also when ok is false; the script
    // hears of the end before the map does.
    if (map_) map_->OnLoadedTerrainData();
}

void ScriptTerrianLoadCallBack::LoadTerrianProgress(uint32_t done, uint32_t total, double fraction) {
    if (!progress_) return;
    LuaStack* stack = LuaStack::findLive(serial_);
    if (!stack) return;
    stack->pushInt(int(done));
    stack->pushInt(int(total));
    stack->pushFloat(fraction);
    stack->executeFunctionByHandler(progress_, 3);
    stack->clean();
}

void ScriptTerrianLoadCallBack::Free() {
    // Nobody else holds the two ids: they were made for this load.
    if (LuaStack* stack = LuaStack::findLive(serial_)) {
        stack->removeScriptHandler(finish_);
        stack->removeScriptHandler(progress_);
    }
    delete this;
}

}  // namespace gx
