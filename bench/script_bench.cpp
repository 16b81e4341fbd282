// Script-call benchmarks, as a table of named scenes. Each scene runs the script stack's call and
// its baseline - the bare Lua C API doing the same work - in the same process, and prints a summary:
// our time per call, the baseline's and the ratio (ours / baseline).
//
//  call/global     LuaStack: two pushFloat + executeGlobalFunction("Add", 2) against
//                  lua_getglobal + two lua_pushnumber + lua_pcall, same function
//  call/handler    LuaStack: two pushFloat + executeFunctionByHandler(id, 2) against
//                  lua_rawgeti(registry, id) + two lua_pushnumber + lua_pcall
//
// A second baseline in each scene is the bare call with an error handler in place (pushed first,
// errfunc 1): what a hand-written call that keeps tracebacks costs at the least.
//
// The stack's call does more than the bare one by design: the traceback handler is looked up and
// installed, the global is checked to be a function, the first result is converted, and the stack
// is restored. The figure says what that costs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "bench/scene_table.h"
#include "engine/script/lua_stack.h"

namespace {

using bench::Scene;

constexpr const char* kScript = "function Add(a, b) return a + b end";

// One stack for the whole run: both contenders call into the same state.
gx::LuaStack* sharedStack() {
    static gx::LuaStack* stack = [] {
        gx::LuaStack* s = gx::LuaStack::create();
        s->executeString(kScript);
        return s;
    }();
    return stack;
}

void stackGlobal(benchmark::State& state) {
    gx::LuaStack* stack = sharedStack();
    double x = 0;
    for (auto _ : state) {
        stack->pushFloat(x);
        stack->pushFloat(2.0);
        benchmark::DoNotOptimize(stack->executeGlobalFunction("Add", 2));
        x += 1;
    }
}

void bareGlobal(benchmark::State& state) {
    lua_State* L = sharedStack()->getLuaState();
    double x = 0;
    for (auto _ : state) {
        lua_getglobal(L, "Add");
        lua_pushnumber(L, x);
        lua_pushnumber(L, 2.0);
        if (lua_pcall(L, 2, 1, 0) == 0) benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_settop(L, 0);
        x += 1;
    }
}

int g_errorHandlerRef = 0;

int errorHandler(lua_State*) { return 1; }

int errorHandlerRef() {
    if (!g_errorHandlerRef) {
        lua_State* L = sharedStack()->getLuaState();
        lua_pushcfunction(L, errorHandler);
        g_errorHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return g_errorHandlerRef;
}

void bareGlobalWithHandler(benchmark::State& state) {
    lua_State* L = sharedStack()->getLuaState();
    int ref = errorHandlerRef();
    double x = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_getglobal(L, "Add");
        lua_pushnumber(L, x);
        lua_pushnumber(L, 2.0);
        if (lua_pcall(L, 2, 1, 1) == 0) benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_settop(L, 0);
        x += 1;
    }
}

int addHandler() {
    static int handler = [] {
        gx::LuaStack* stack = sharedStack();
        lua_State* L = stack->getLuaState();
        lua_getglobal(L, "Add");
        int h = stack->refFunction(-1);
        lua_pop(L, 1);
        return h;
    }();
    return handler;
}

void stackHandler(benchmark::State& state) {
    gx::LuaStack* stack = sharedStack();
    int handler = addHandler();
    double x = 0;
    for (auto _ : state) {
        stack->pushFloat(x);
        stack->pushFloat(2.0);
        benchmark::DoNotOptimize(stack->executeFunctionByHandler(handler, 2));
        x += 1;
    }
}

void bareHandler(benchmark::State& state) {
    lua_State* L = sharedStack()->getLuaState();
    int handler = addHandler();
    double x = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
        lua_pushnumber(L, x);
        lua_pushnumber(L, 2.0);
        if (lua_pcall(L, 2, 1, 0) == 0) benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_settop(L, 0);
        x += 1;
    }
}

void bareHandlerWithHandler(benchmark::State& state) {
    lua_State* L = sharedStack()->getLuaState();
    int handler = addHandler();
    int ref = errorHandlerRef();
    double x = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
        lua_pushnumber(L, x);
        lua_pushnumber(L, 2.0);
        if (lua_pcall(L, 2, 1, 1) == 0) benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_settop(L, 0);
        x += 1;
    }
}

std::vector<Scene> scenes() {
    return {
        {"call/global",
         {{"LuaStack", stackGlobal}, {"bare lua_pcall", bareGlobal}, {"bare + errfunc", bareGlobalWithHandler}}},
        {"call/handler",
         {{"LuaStack", stackHandler}, {"bare lua_pcall", bareHandler}, {"bare + errfunc", bareHandlerWithHandler}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kNanosecond};
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) {
            bench::printTimeSummary(table, reporter, {16, 10, 8, 16}, options.unit);
        },
        nullptr, [] { delete sharedStack(); });
}
