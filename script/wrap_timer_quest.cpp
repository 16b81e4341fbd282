// Script methods of TimerQuest. The object belongs to its script object: it is deleted when the
// script object is collected, and its destructor stops it, releasing every callback.
#include "script/timer_classes.h"

#include <lua.hpp>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "shell/timer_quest.h"

namespace gx {
namespace {

// Connects the timer scheduler to Lua in both directions. Scripts create a TimerQuest, add quests
// with a Lua function turned into a handler id, and drive it by calling Update with the time; the
// scheduler runs and releases those ids through this callbacks class. The class keeps the serial
// of a Lua stack and looks the stack up on each use, so timers that outlive their Lua state do
// nothing instead of reaching into a closed one. registerTimerQuest installs the methods from two
// tables.
class ScriptTimerCallbacks : public TimerCallbacks {
public:
    // Without a stack the serial is 0.
    explicit ScriptTimerCallbacks(LuaStack* stack) : serial_(stack ? stack->getSerial() : 0) {}
    bool available() const override { return LuaStack::findLive(serial_) != nullptr; }
    // Calls the function with no arguments and passes its integer result on; 0 is the answer when
    // the stack is gone.
    int run(int32_t handler) override {
        LuaStack* stack = LuaStack::findLive(serial_);
        return stack ? stack->executeFunctionByHandler(handler, 0) : 0;
    }
    // When the stack is gone there is no handler left to remove, so the release is simply skipped.
    void release(int32_t handler) override {
        if (LuaStack* stack = LuaStack::findLive(serial_)) stack->removeScriptHandler(handler);
    }

private:
    uint32_t serial_;
};

constexpr const char* kTimerQuestClass = "TimerQuest";
using lua::Call;

// Accepts TimerQuest:new() and also TimerQuest.new(), which has no class table to check.
int w_TimerQuest_new(lua_State* L) {
    // The class stands in for a missing self; it leaves the stack with the call.
    const bool classPushed = lua_gettop(L) == 0;
    // With TimerQuest.new() the Lua stack is empty, so the class goes to slot 1, where staticSelf
    // looks for it. This has to come before the checks.
    if (classPushed) lua::pushClass(L, kTimerQuestClass);
    Call call(L, "lua_system_TimerQuest_new");
    if (!call.staticSelf(kTimerQuestClass) || !call.count(0)) return call.fail();
    // The scheduler takes ownership of its callbacks through the unique_ptr, and the script object
    // takes ownership of the scheduler.
    lua::pushOwnedObject(L, new TimerQuest(scriptTimerCallbacks(LuaStack::fromState(L))), kTimerQuestClass);
    // Removing slot 1 takes away the class pushed above and moves the new object down, leaving it
    // as the only value.
    if (classPushed) lua_remove(L, 1);
    return 1;
}

int w_TimerQuest_CancelQuest(lua_State* L) {
    Call call(L, "lua_system_TimerQuest_CancelQuest");
    TimerQuest* self = nullptr;
    unsigned id = 0;
    if (!call.self(kTimerQuestClass, self) || !call.count(1) || !call.get(1, id)) return call.fail();
    self->CancelQuest(id);
    return 0;
}

int w_TimerQuest_Stop(lua_State* L) {
    Call call(L, "lua_system_TimerQuest_Stop");
    TimerQuest* self = nullptr;
    if (!call.self(kTimerQuestClass, self) || !call.count(0)) return call.fail();
    self->Stop();
    return 0;
}

int w_TimerQuest_Update(lua_State* L) {
    Call call(L, "lua_system_TimerQuest_Update");
    TimerQuest* self = nullptr;
    double now = 0, second = 0;
    // Both times come from the script as doubles; the binding reads no clock of its own.
    if (!call.self(kTimerQuestClass, self) || !call.count(2) || !call.get(1, now) || !call.get(2, second)) {
        return call.fail();
    }
    self->Update(now, second);
    return 0;
}

// The three Add methods are hand-written: the Lua function becomes a handler id, which the
// scheduler owns from then on.
int w_TimerQuest_AddDelayQuest(lua_State* L) {
    Call call(L, "lua_system_TimerQuest_AddDelayQuest", Call::kHandWritten);
    TimerQuest* self = nullptr;
    int handler = 0;
    double delay = 0;
    if (!call.self(kTimerQuestClass, self) || !call.count(2) || !call.getHandler(1, handler) ||
        !call.get(2, delay)) {
        return call.fail();
    }
    lua_pushnumber(L, self->AddDelayQuest(handler, delay));
    return 1;
}

int w_TimerQuest_AddPeriodQuest(lua_State* L) {
    Call call(L, "lua_system_TimerQuest_AddPeriodQuest", Call::kHandWritten);
    TimerQuest* self = nullptr;
    int handler = 0;
    double period = 0, duration = 0;
    // The function comes first, then the period, then the duration; both times are doubles, so
    // swapped values would pass the checks unnoticed.
    if (!call.self(kTimerQuestClass, self) || !call.count(3) || !call.getHandler(1, handler) ||
        !call.get(2, period) || !call.get(3, duration)) {
        return call.fail();
    }
    lua_pushnumber(L, self->AddPeriodQuest(handler, period, duration));
    return 1;
}

int w_TimerQuest_AddRunTimesQuest(lua_State* L) {
    Call call(L, "lua_system_TimerQuest_AddRunTimesQuest", Call::kHandWritten);
    TimerQuest* self = nullptr;
    int handler = 0;
    double interval = 0;
    unsigned times = 0;
    // Here the last argument is a count, read as unsigned, unlike the duration in the same place
    // of AddPeriodQuest.
    if (!call.self(kTimerQuestClass, self) || !call.count(3) || !call.getHandler(1, handler) ||
        !call.get(2, interval) || !call.get(3, times)) {
        return call.fail();
    }
    lua_pushnumber(L, self->AddRunTimesQuest(handler, interval, times));
    return 1;
}

const luaL_Reg kTimerQuestMethods[] = {
    {"new", w_TimerQuest_new},
    {"CancelQuest", w_TimerQuest_CancelQuest},
    {"Stop", w_TimerQuest_Stop},
    {"Update", w_TimerQuest_Update},
    {nullptr, nullptr},
};

// The methods that take a Lua function stand in their own table, which registerTimerQuest adds
// with setMethods.
const luaL_Reg kTimerQuestAdditions[] = {
    {"AddDelayQuest", w_TimerQuest_AddDelayQuest},
    {"AddPeriodQuest", w_TimerQuest_AddPeriodQuest},
    {"AddRunTimesQuest", w_TimerQuest_AddRunTimesQuest},
    {nullptr, nullptr},
};

}  // namespace

// Builds the callbacks for a scheduler and hands them to the caller, who owns them. It stands
// outside the unnamed namespace, so other code can create schedulers that call Lua.
std::unique_ptr<TimerCallbacks> scriptTimerCallbacks(LuaStack* stack) {
    // A state without a stack of its own falls back to the engine's main one, so its serial is
    // taken and the handlers are run there.
    if (!stack) stack = LuaEngine::getInstance()->getLuaStack();
    return std::make_unique<ScriptTimerCallbacks>(stack);
}

void registerTimerQuest(lua_State* L) {
    // The class is registered first because setMethods then extends it by name.
    lua::registerClass(L, lua::ClassDef{kTimerQuestClass, nullptr, kTimerQuestMethods});
    lua::setMethods(L, kTimerQuestClass, kTimerQuestAdditions);
}

}  // namespace gx
