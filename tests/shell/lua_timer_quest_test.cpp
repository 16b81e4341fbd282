/*
 * Runs Lua chunks against the `TimerQuest` class bound into the script engine's Lua state and
 * checks what a script sees: the order in which callbacks fire, the ids handed out and the errors
 * for wrong calls. A chunk leaves its findings in Lua globals, which the fixture reads back as
 * strings. The other measure is the engine's handler count: the fixture notes it at the start of a
 * test, and a return to that number shows that the scheduler gave its function references back.
 * Tearing the engine down after a test keeps globals and handlers from reaching the next one.
 */
#include "script/timer_classes.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "engine/base/log.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"

namespace {

using gx::LuaEngine;

class LuaTimerQuestTest : public testing::Test {
protected:
    void SetUp() override {
        stack_ = LuaEngine::getInstance()->getLuaStack();
        L_ = stack_->getLuaState();
        gx::registerTimerQuest(L_);
        // Taken after the registration, so handlers that registering might add are part of the
        // baseline.
        baseHandlers_ = stack_->getHandlerCount();
    }
    void TearDown() override { LuaEngine::destroyInstance(); }

    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    void run(const std::string& code) {
        ASSERT_EQ(luaL_dostring(L_, code.c_str()), 0) << lua_tostring(L_, -1);
    }
    // Lua counts numbers as strings here, so a global 7 reads as "7", while nil, booleans and
    // tables give the marker text. The value is copied before the pop, since Lua may free its own
    // string afterwards.
    std::string global(const char* name) {
        lua_getglobal(L_, name);
        std::string value = lua_isstring(L_, -1) ? lua_tostring(L_, -1) : "<not a string>";
        lua_pop(L_, 1);
        return value;
    }

    gx::LuaStack* stack_ = nullptr;
    lua_State* L_ = nullptr;
    size_t baseHandlers_ = 0;
};

TEST_F(LuaTimerQuestTest, ScriptSchedulesAndUpdates) {
    run(R"(
        local tq = TimerQuest:new()
        local log = {}
        local function note(name) return function() log[#log + 1] = name end end
        local d = tq:AddDelayQuest(note("d"), 0.5)
        local p = tq:AddPeriodQuest(note("p"), 1, 3)
        local r = tq:AddRunTimesQuest(note("r"), 1.25, 2)
        local forever = tq:AddPeriodQuest(function() log[#log + 1] = "f"; return true end, 0.7, -1)
        local cancelled = tq:AddDelayQuest(note("never"), 0.2)
        tq:CancelQuest(cancelled)
        for i = 1, 50 do tq:Update(i / 10, 0.1) end
        result = table.concat(log, ",")
        ids = table.concat({d, p, r, forever, cancelled}, ",")
        idType = type(d)
        tq:AddPeriodQuest(note("x"), 1, -1)
        tq:Stop()
        tq:Update(100, 0)
        afterStop = table.concat(log, ",")
        nextId = tq:AddDelayQuest(note("y"), 1)
        tq:Update(200, 0)
        last = log[#log]
    )");
    // The updates come at 0.1, 0.2 and so on up to 5.0. "d" runs at 0.5, "f" at 0.7 and just once
    // because it returns true, "p" at 1, 2 and 3, and "r" at 1.3 and 2.5, the first updates not
    // before 1.25 and 2.5.
    EXPECT_EQ(global("result"), "d,f,p,r,p,r,p");
    EXPECT_EQ(global("ids"), "1,2,3,4,5");
    EXPECT_EQ(global("idType"), "number");
    EXPECT_EQ(global("afterStop"), "d,f,p,r,p,r,p");
    // "x" took id 6 before the stop, so `Stop` does not start the numbering again.
    EXPECT_EQ(global("nextId"), "7");
    EXPECT_EQ(global("last"), "y");
    EXPECT_EQ(stack_->getHandlerCount(), baseHandlers_);
}

TEST_F(LuaTimerQuestTest, CollectingTheObjectStopsIt) {
    run(R"(
        fired = 0
        TimerQuest.new():AddPeriodQuest(function() fired = fired + 1 end, 1, -1)
        local tq = TimerQuest:new()
        tq:AddDelayQuest(function() end, 5)
        tq:AddRunTimesQuest(function() end, 1, 3)
    )");
    // One handler belongs to the scheduler that was never stored, two to the local `tq`, which is
    // out of reach once the chunk has ended.
    EXPECT_EQ(stack_->getHandlerCount(), baseHandlers_ + 3);
    run("collectgarbage('collect')");
    EXPECT_EQ(stack_->getHandlerCount(), baseHandlers_);
}

TEST_F(LuaTimerQuestTest, ClosingTheStateWithLiveQuests) {
    // The scheduler is collected while the state closes; it must not touch the closing state.
    run(R"(
        keep = TimerQuest:new()
        keep:AddPeriodQuest(function() end, 1, -1)
        keep:Update(0.5, 0)
    )");
    // `keep` is a global, so the scheduler is still reachable with a live quest when the state
    // closes. The new instance made next gives `TearDown` something to destroy.
    LuaEngine::destroyInstance();
    stack_ = LuaEngine::getInstance()->getLuaStack();
}

TEST_F(LuaTimerQuestTest, WrongCallsGiveTheScriptApiErrors) {
    struct Case {
        const char* call;
        const char* logLine;   // "" when the call logs nothing
        const char* error;
    };
    const Case cases[] = {
        {"tq:AddDelayQuest(function() end)",
         "AddDelayQuest has wrong number of arguments: 1, was expecting 2 \n",
         "#ferror in function 'lua_system_TimerQuest_AddDelayQuest'."},
        {"tq:AddPeriodQuest(function() end, 1, 2, 3)",
         "AddPeriodQuest has wrong number of arguments: 4, was expecting 3 \n",
         "#ferror in function 'lua_system_TimerQuest_AddPeriodQuest'."},
        {"tq:AddRunTimesQuest(function() end, 1)",
         "AddRunTimesQuest has wrong number of arguments: 2, was expecting 3 \n",
         "#ferror in function 'lua_system_TimerQuest_AddRunTimesQuest'."},
        {"tq:Update(1)", "Update has wrong number of arguments: 1, was expecting 2 \n",
         "ferror in function 'lua_system_TimerQuest_Update'."},
        {"tq:CancelQuest()", "CancelQuest has wrong number of arguments: 0, was expecting 1 \n",
         "ferror in function 'lua_system_TimerQuest_CancelQuest'."},
        {"tq:Stop(1)", "Stop has wrong number of arguments: 1, was expecting 0 \n",
         "ferror in function 'lua_system_TimerQuest_Stop'."},
        {"TimerQuest:new(1)", "new has wrong number of arguments: 1, was expecting 0 \n",
         "ferror in function 'lua_system_TimerQuest_new'."},
        {"tq:AddDelayQuest(5, 1)", "", "#ferror in function 'lua_system_TimerQuest_AddDelayQuest'."},
        {"tq:AddDelayQuest(function() end, 'soon')", "",
         "#ferror in function 'lua_system_TimerQuest_AddDelayQuest'."},
        {"tq:Update('now', 0)", "", "ferror in function 'lua_system_TimerQuest_Update'."},
        {"tq.Update({}, 1, 0)", "", "ferror in function 'lua_system_TimerQuest_Update'."},
        {"tq.AddDelayQuest(nil, function() end, 1)", "",
         "#ferror in function 'lua_system_TimerQuest_AddDelayQuest'."},
        {"tq:new()", "", "ferror in function 'lua_system_TimerQuest_new'."},
    };
    run("tq = TimerQuest:new()");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        gx::LogCapture log;
        // `pcall` catches the error inside the chunk, so `run` itself succeeds and the message is
        // left in the global `err`.
        run(std::string("ok, err = pcall(function() ") + c.call + " end)");
        EXPECT_EQ(global("ok"), "<not a string>");   // false
        EXPECT_EQ(global("err"), c.error);
        if (*c.logLine) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0], c.logLine);
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
        // A handler made for a call that then failed is released again.
        EXPECT_EQ(stack_->getHandlerCount(), baseHandlers_);
    }
}

}  // namespace
