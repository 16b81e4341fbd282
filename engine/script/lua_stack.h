// The script stack: how native code calls into the Lua state. Every call pushes its arguments,
// calls a global function by name or a function by handler id under the error handler
// "__G__TRACKBACK__", logs a script error as "[LUA ERROR] %s", and empties the stack afterwards.
// Main thread only.
//
// "Empties" means: the stack goes back to the height it had before the arguments were pushed.
// Called from plain native code (the shell, the net callback) that is an empty stack; called from
// inside a binding (a timer update that fires handlers) the binding's own arguments survive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <lua.hpp>

namespace gx {

class LuaStack {
public:
    static LuaStack* create();   // a new Lua state with the standard libraries and the loader
    ~LuaStack();
    LuaStack(const LuaStack&) = delete;
    LuaStack& operator=(const LuaStack&) = delete;

    lua_State* getLuaState() const { return state_; }

    // The stack that owns `state` (any thread of it), or nullptr.
    static LuaStack* fromState(lua_State* state);
    // Stacks are numbered from 1 in creation order; a number is never reused. Native holders of
    // handler ids keep the number, so that a release after the stack is gone does nothing.
    uint32_t getSerial() const { return serial_; }
    static LuaStack* findLive(uint32_t serial);
    static const std::vector<LuaStack*>& liveStacks();

    // Inline: a frame's calls push a few values each, and the call itself is measured in tens of
    // nanoseconds.
    void pushInt(int value) { lua_pushinteger(state_, value); }
    void pushFloat(double value) { lua_pushnumber(state_, value); }
    void pushBoolean(bool value) { lua_pushboolean(state_, value ? 1 : 0); }
    void pushString(const char* text) { lua_pushstring(state_, text); }
    void pushString(const char* bytes, size_t length) { lua_pushlstring(state_, bytes, length); }
    void pushNil() { lua_pushnil(state_); }
    void clean() { lua_settop(state_, 0); }   // empties the stack

    // Calls the global function `name` with the `numArgs` values on top of the stack.
    // A global that is not a function logs "[LUA ERROR] name '%s' does not represent a Lua
    // function" and drops the arguments. Returns the first result as an integer (see below).
    int executeGlobalFunction(const char* name, int numArgs);

    // Calls the function held by `handler` with the `numArgs` values on top of the stack.
    // The result is the function's first return value as an integer: a number truncated,
    // a boolean as 1 or 0, anything else, no value or an error 0.
    int executeFunctionByHandler(int handler, int numArgs);

    // Runs a chunk of Lua source; returns 0 on success, else logs the error and returns 1.
    int executeString(const char* code);

    // Handler ids: a registry reference to the function at `index` (0 when it is not a
    // function), and its release. Releasing 0 does nothing.
    int refFunction(int index);
    int refFunction(lua_State* thread, int index);   // the same, from a thread of this state
    void removeScriptHandler(int handler);
    // True while `handler` refers to a function that has not been released. Releasing an id
    // twice does nothing (a second luaL_unref would corrupt the registry's free list).
    bool isHandlerLive(int handler) const {
        return handler > 0 && static_cast<size_t>(handler) < live_.size() && live_[static_cast<size_t>(handler)];
    }
    // Pushes the function of a live handler (nil otherwise); for bindings that return one.
    void pushHandler(int handler);
    size_t getHandlerCount() const { return handlerCount_; }

private:
    explicit LuaStack(lua_State* state) : state_(state) {}
    int callWithTraceback(int numArgs);
    lua_State* state_;
    uint32_t serial_ = 0;
    bool lastCallFailed_ = false;
    int errorHandlerRef_ = 0;          // registry slot of the error handler every call uses
    // Live handler ids, indexed by id: registry references are small integers that the
    // registry's free list hands out again, so a flat table is the cheapest exact check.
    std::vector<uint8_t> live_;
    size_t handlerCount_ = 0;
};

}  // namespace gx
