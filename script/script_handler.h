// A script function held by native code: the handler id is released when the last copy goes
// (a replaced callback, a destroyed control). Calls go to the live state only.
#pragma once

#include <functional>
#include <memory>

#include "engine/script/lua_stack.h"

namespace gx {

class HeldHandler {
public:
    HeldHandler() = default;
    HeldHandler(lua_State* L, int handler) {
        LuaStack* stack = handler ? LuaStack::fromState(L) : nullptr;
        if (!stack) return;
        const uint32_t serial = stack->getSerial();
        held_ = std::shared_ptr<int>(new int(handler), [serial](int* id) {
            if (LuaStack* live = LuaStack::findLive(serial)) live->removeScriptHandler(*id);
            delete id;
        });
        serial_ = serial;
    }
    explicit operator bool() const { return held_ != nullptr; }
    // `push` pushes the arguments onto the state and returns their count.
    void call(const std::function<int(lua_State*)>& push) const {
        LuaStack* live = held_ ? LuaStack::findLive(serial_) : nullptr;
        if (!live) return;
        // Called from inside a binding too (a layout that builds at once): the stack goes back to
        // the height it had, never below it, so the binding keeps its own arguments.
        lua_State* S = live->getLuaState();
        const int top = lua_gettop(S);
        const int count = push ? push(S) : 0;
        live->executeFunctionByHandler(*held_, count);
        lua_settop(S, top);
    }

private:
    std::shared_ptr<int> held_;
    uint32_t serial_ = 0;
};

}  // namespace gx
