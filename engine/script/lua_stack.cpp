#include "engine/script/lua_stack.h"

#include <cassert>
#include <cmath>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/script/lua_loader.h"

namespace gx {
namespace {

constexpr const char* kTracebackName = "__G__TRACKBACK__";
constexpr const char* kLogTag = "lua";

// The registry key under which a state remembers its LuaStack (the address is the key).
char g_stackKey;

// The error handler of every call. It looks "__G__TRACKBACK__" up only when an error happened, so
// the scripts may define or replace theirs at any time and a call that succeeds pays nothing for
// the look-up.
int dispatchError(lua_State* L) {
    lua_getglobal(L, kTracebackName);
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != defaultTraceback) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_settop(L, 1);
    return defaultTraceback(L);   // called directly: its level 1 is still the function that failed
}

// Live stacks by serial. Main thread only; a handful at most (tests make several).
std::vector<LuaStack*> g_liveStacks;
uint32_t g_nextSerial = 1;

// The first result of a call as an integer: numbers truncated towards zero (clamped into range),
// booleans as 1 or 0, anything else 0.
int resultToInt(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? 1 : 0;
        case LUA_TNUMBER: {
            double v = lua_tonumber(L, index);
            if (std::isnan(v)) return 0;
            if (v >= 2147483647.0) return 2147483647;
            if (v <= -2147483648.0) return -2147483647 - 1;
            return static_cast<int>(v);
        }
        default: return 0;
    }
}

void logScriptError(lua_State* L, int index) {
    const char* message = lua_tostring(L, index);
    if (!message) message = "(error object is not a string)";
    // Built in Lua's own buffer: a traceback can be longer than the log's format buffer.
    lua_pushfstring(L, "[LUA ERROR] %s", message);
    logWrite(LogLevel::Error, kLogTag, lua_tostring(L, -1));
    lua_pop(L, 1);
}

}  // namespace

LuaStack* LuaStack::create() {
    lua_State* L = luaL_newstate();
    if (!L) {
        logWrite(LogLevel::Error, kLogTag, "cannot create the Lua state");
        return nullptr;
    }
    luaL_openlibs(L);
    installPrint(L);
    installModuleLoader(L);
    // The scripts usually define their own handler; this one is there until they do.
    lua_pushcfunction(L, defaultTraceback);
    lua_setglobal(L, kTracebackName);

    auto* stack = new LuaStack(L);
    stack->serial_ = g_nextSerial++;
    lua_pushcfunction(L, dispatchError);
    stack->errorHandlerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    g_liveStacks.push_back(stack);
    lua_pushlightuserdata(L, &g_stackKey);
    lua_pushlightuserdata(L, stack);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return stack;
}

LuaStack::~LuaStack() {
    // Leave the live list first: closing the state collects script objects, and native holders
    // that release their handler ids from a destructor must then find nothing to release.
    for (size_t i = 0; i < g_liveStacks.size(); ++i) {
        if (g_liveStacks[i] == this) {
            g_liveStacks.erase(g_liveStacks.begin() + static_cast<long>(i));
            break;
        }
    }
    lua_close(state_);
}

LuaStack* LuaStack::fromState(lua_State* state) {
    lua_pushlightuserdata(state, &g_stackKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    auto* stack = static_cast<LuaStack*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return stack;
}

LuaStack* LuaStack::findLive(uint32_t serial) {
    for (LuaStack* stack : g_liveStacks) {
        if (stack->serial_ == serial) return stack;
    }
    return nullptr;
}

const std::vector<LuaStack*>& LuaStack::liveStacks() { return g_liveStacks; }

int LuaStack::executeGlobalFunction(const char* name, int numArgs) {
    assert(numArgs >= 0 && numArgs <= lua_gettop(state_));
    lua_rawgeti(state_, LUA_REGISTRYINDEX, errorHandlerRef_);
    lua_getglobal(state_, name);
    if (!lua_isfunction(state_, -1)) {
        logFormat(LogLevel::Error, kLogTag, "[LUA ERROR] name '%s' does not represent a Lua function", name);
        lua_pop(state_, numArgs + 2);
        return 0;
    }
    return callWithTraceback(numArgs);
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs) {
    assert(numArgs >= 0 && numArgs <= lua_gettop(state_));
    if (!isHandlerLive(handler)) {
        logFormat(LogLevel::Error, kLogTag, "[LUA ERROR] function refid '%d' does not reference a Lua function",
                  handler);
        lua_pop(state_, numArgs);
        return 0;
    }
    lua_rawgeti(state_, LUA_REGISTRYINDEX, errorHandlerRef_);
    lua_rawgeti(state_, LUA_REGISTRYINDEX, handler);
    return callWithTraceback(numArgs);
}

int LuaStack::executeString(const char* code) {
    int base = lua_gettop(state_);
    if (luaL_loadbuffer(state_, code, std::char_traits<char>::length(code), code) != 0) {
        logScriptError(state_, -1);
        lua_settop(state_, base);
        return 1;
    }
    lua_rawgeti(state_, LUA_REGISTRYINDEX, errorHandlerRef_);
    lua_insert(state_, -2);
    callWithTraceback(0);
    return lastCallFailed_ ? 1 : 0;
}

// The arguments, the error handler and the function are on top of the stack. The call needs the
// arguments above the function: they are pushed again, instead of moving the handler and the
// function under them (lua_insert moves the slots above its target, a memmove per insert, which
// cost about as much as the rest of the call together). Afterwards the stack goes back to the
// height below the arguments, which drops the originals as well. Indices are relative to the
// top: each copy pushed moves the next original to the same place.
int LuaStack::callWithTraceback(int numArgs) {
    lua_State* L = state_;
    for (int arg = 0; arg < numArgs; ++arg) lua_pushvalue(L, -(numArgs + 2));

    int result = 0;
    lastCallFailed_ = lua_pcall(L, numArgs, 1, -(numArgs + 2)) != 0;
    if (lastCallFailed_) {
        logScriptError(L, -1);
    } else {
        result = resultToInt(L, -1);
    }
    lua_settop(L, -(numArgs + 3));   // the result (or the error), the handler, the originals
    return result;
}

int LuaStack::refFunction(int index) { return refFunction(state_, index); }

// The registry is shared by every thread of the state: a function on a coroutine's stack is
// referenced from that coroutine.
int LuaStack::refFunction(lua_State* thread, int index) {
    if (!lua_isfunction(thread, index)) return 0;
    lua_pushvalue(thread, index);
    int handler = luaL_ref(thread, LUA_REGISTRYINDEX);
    assert(handler > 0);
    if (static_cast<size_t>(handler) >= live_.size()) live_.resize(static_cast<size_t>(handler) * 2 + 16, 0);
    live_[static_cast<size_t>(handler)] = 1;
    ++handlerCount_;
    return handler;
}

void LuaStack::removeScriptHandler(int handler) {
    if (!isHandlerLive(handler)) return;
    live_[static_cast<size_t>(handler)] = 0;
    --handlerCount_;
    luaL_unref(state_, LUA_REGISTRYINDEX, handler);
}

void LuaStack::pushHandler(int handler) {
    if (isHandlerLive(handler)) {
        lua_rawgeti(state_, LUA_REGISTRYINDEX, handler);
    } else {
        lua_pushnil(state_);
    }
}

}  // namespace gx
