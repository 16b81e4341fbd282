#include "shell/timer_quest.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "script/timer_classes.h"

namespace {

using gx::LuaEngine;
using gx::LuaStack;
using gx::TimerQuest;
using Names = std::vector<std::string>;

// A scheduler on the script engine's real Lua state. Callbacks are small Lua functions that
// append their name to the global `calls`; `cancel(id)`, `delay(name, seconds)` and `stop()`
// reach the scheduler from inside a callback.
class TimerQuestTest : public testing::Test {
protected:
    void SetUp() override {
        stack_ = LuaEngine::getInstance()->getLuaStack();
        L_ = stack_->getLuaState();
        baseHandlers_ = stack_->getHandlerCount();
        timers_ = new TimerQuest(gx::scriptTimerCallbacks());
        bind("cancel", &TimerQuestTest::luaCancel);
        bind("delay", &TimerQuestTest::luaDelay);
        bind("stop", &TimerQuestTest::luaStop);
        bind("update", &TimerQuestTest::luaUpdate);
        run("calls = {}");
    }
    void TearDown() override {
        delete timers_;
        EXPECT_EQ(stack_->getHandlerCount(), baseHandlers_) << "a callback was not released";
        LuaEngine::destroyInstance();
    }

    void run(const std::string& code) { ASSERT_EQ(luaL_dostring(L_, code.c_str()), 0) << code; }

    // A handler for a callback that records `name`, then runs `body` (which may return).
    int quest(const std::string& name, const std::string& body = "") {
        const std::string code =
            "return function() calls[#calls + 1] = '" + name + "'; " + body + " end";
        EXPECT_EQ(luaL_dostring(L_, code.c_str()), 0);
        const int handler = stack_->refFunction(-1);
        lua_settop(L_, 0);
        return handler;
    }

    // Runs one update and returns the names of the callbacks it ran, in order.
    Names update(double now) {
        run("calls = {}");
        timers_->Update(now, 0.0);
        return calls();
    }
    Names calls() {
        Names names;
        lua_getglobal(L_, "calls");
        for (int i = 1;; ++i) {
            lua_rawgeti(L_, -1, i);
            if (lua_isnil(L_, -1)) break;
            names.emplace_back(lua_tostring(L_, -1));
            lua_pop(L_, 1);
        }
        lua_settop(L_, 0);
        return names;
    }
    // Updates at step, 2*step, ... up to `until` and returns the times at which `name` ran.
    std::vector<double> runTimes(const std::string& name, double step, double until) {
        std::vector<double> times;
        for (int k = 1; k * step <= until + 1e-9; ++k) {
            for (const std::string& n : update(k * step)) {
                if (n == name) times.push_back(k * step);
            }
        }
        return times;
    }

    // The function reference is gone from the registry, not only forgotten by the stack.
    bool released(int handler) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, handler);
        const bool isFunction = lua_isfunction(L_, -1);
        lua_pop(L_, 1);
        return !stack_->isHandlerLive(handler) && !isFunction;
    }

    LuaStack* stack_ = nullptr;
    lua_State* L_ = nullptr;
    TimerQuest* timers_ = nullptr;
    size_t baseHandlers_ = 0;

private:
    using Binding = int (*)(lua_State*, TimerQuestTest*);
    // A global Lua function that calls `f` with this fixture.
    void bind(const char* name, Binding f) {
        binding_[name] = f;
        lua_pushlightuserdata(L_, this);
        lua_pushstring(L_, name);
        lua_pushcclosure(L_, &TimerQuestTest::dispatch, 2);
        lua_setglobal(L_, name);
    }
    static int dispatch(lua_State* L) {
        auto* self = static_cast<TimerQuestTest*>(lua_touserdata(L, lua_upvalueindex(1)));
        return self->binding_[lua_tostring(L, lua_upvalueindex(2))](L, self);
    }
    static int luaCancel(lua_State* L, TimerQuestTest* t) {
        t->timers_->CancelQuest(static_cast<unsigned>(lua_tonumber(L, 1)));
        return 0;
    }
    static int luaDelay(lua_State* L, TimerQuestTest* t) {
        const std::string name = lua_tostring(L, 1);
        const double seconds = lua_tonumber(L, 2);
        const int handler = t->quest(name);   // quest() empties the stack; arguments read first
        lua_pushnumber(L, t->timers_->AddDelayQuest(handler, seconds));
        return 1;
    }
    static int luaStop(lua_State*, TimerQuestTest* t) {
        t->timers_->Stop();
        return 0;
    }
    static int luaUpdate(lua_State* L, TimerQuestTest* t) {
        t->timers_->Update(lua_tonumber(L, 1), 0.0);
        return 0;
    }
    std::map<std::string, Binding> binding_;
};

TEST_F(TimerQuestTest, DelayRunsOnceWhenDueInSinglePrecision) {
    update(10.0);
    const int handler = quest("f");
    const uint32_t id = timers_->AddDelayQuest(handler, 0.5);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(update(10.2), Names{});
    EXPECT_EQ(update(10.49), Names{});
    // Below 10.5 in double precision, but the same float: due.
    EXPECT_EQ(update(10.4999999), Names{"f"});
    EXPECT_TRUE(released(handler));
    EXPECT_EQ(timers_->liveCount(), 0u);
    EXPECT_EQ(update(11.5), Names{});
    EXPECT_EQ(update(30.0), Names{});
    timers_->CancelQuest(id);   // finished: nothing to do
    timers_->CancelQuest(99);   // never handed out
    EXPECT_EQ(timers_->liveCount(), 0u);
    EXPECT_EQ(timers_->queuedCount(), 0u);
}

TEST_F(TimerQuestTest, KindsRunAtTheirTimes) {
    struct Case {
        const char* name;
        int kind;   // 0 delay, 1 period, 2 run-times
        double a, b;
        std::vector<double> times;
    };
    const Case cases[] = {
        {"delay 0.5", 0, 0.5, 0, {0.5}},
        {"period 1 for 3 stops after 3", 1, 1, 3, {1, 2, 3}},
        {"period 0.5 for 1.2", 1, 0.5, 1.2, {0.5, 1.0}},
        {"run-times 2 x3", 2, 2, 3, {2, 4, 6}},
        // Six summed steps of 0.7 overshoot 6 * 0.7: the extra tenth keeps the sixth run.
        {"run-times 0.7 x6", 2, 0.7, 6, {0.7, 1.4, 2.1, 2.8, 3.5, 4.2}},
        {"run-times x0 still runs once", 2, 1, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete timers_;
        timers_ = new TimerQuest(gx::scriptTimerCallbacks());
        const int handler = quest("f");
        if (c.kind == 0) timers_->AddDelayQuest(handler, c.a);
        if (c.kind == 1) timers_->AddPeriodQuest(handler, c.a, c.b);
        if (c.kind == 2) timers_->AddRunTimesQuest(handler, c.a, static_cast<unsigned>(c.b));
        const std::vector<double> times = runTimes("f", 0.1, 10.0);
        ASSERT_EQ(times.size(), c.times.size());
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.times[i], 1e-9);
        EXPECT_TRUE(released(handler));
        EXPECT_EQ(timers_->liveCount(), 0u);
    }
}

TEST_F(TimerQuestTest, ForeverPeriodRunsUntilCancelled) {
    const int handler = quest("f");
    const uint32_t id = timers_->AddPeriodQuest(handler, 1, -1);
    EXPECT_EQ(runTimes("f", 1.0, 500.0).size(), 500u);
    EXPECT_FALSE(released(handler));
    timers_->CancelQuest(id);
    EXPECT_EQ(timers_->liveCount(), 0u);
    EXPECT_EQ(timers_->queuedCount(), 1u);   // stays queued until its time comes
    EXPECT_EQ(update(501.0), Names{});
    EXPECT_TRUE(released(handler));
    EXPECT_EQ(timers_->queuedCount(), 0u);
    EXPECT_EQ(timers_->pooledCount(), 1u);
}

TEST_F(TimerQuestTest, CallbackResultDecidesWhetherTheQuestEnds) {
    struct Case {
        const char* result;
        bool ends;
    };
    const Case cases[] = {
        {"true", true}, {"1", true}, {"-2", true}, {"7.9", true},
        {"false", false}, {"nil", false}, {"0", false}, {"0.5", false}, {"'yes'", false},
        {"{}", false},
    };
    for (const Case& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(c.result) + " kind " + std::to_string(kind));
            delete timers_;
            timers_ = new TimerQuest(gx::scriptTimerCallbacks());
            const int handler = quest("f", std::string("return ") + c.result);
            if (kind == 0) timers_->AddPeriodQuest(handler, 1, -1);
            if (kind == 1) timers_->AddPeriodQuest(handler, 1, 100);
            if (kind == 2) timers_->AddRunTimesQuest(handler, 1, 100);
            const size_t runs = runTimes("f", 1.0, 5.0).size();
            EXPECT_EQ(runs, c.ends ? 1u : 5u);
            EXPECT_EQ(released(handler), c.ends);
        }
    }
}

TEST_F(TimerQuestTest, ScriptErrorCountsAsZero) {
    gx::LogCapture log;
    const int handler = quest("f", "error('timer boom')");
    timers_->AddRunTimesQuest(handler, 1, 3);
    EXPECT_EQ(runTimes("f", 1.0, 5.0).size(), 3u);
    EXPECT_EQ(log.count("[LUA ERROR]"), 3);
    EXPECT_TRUE(log.contains("timer boom"));
    EXPECT_EQ(lua_gettop(L_), 0);
}

TEST_F(TimerQuestTest, CancelFromInsideACallback) {
    // Both due in the same update, "a" first: cancelling "b" keeps it from running, now and later.
    const uint32_t later = timers_->AddDelayQuest(quest("later"), 5);
    const int b = quest("b");
    const uint32_t bId = timers_->AddPeriodQuest(b, 1.5, -1);
    run("cancelB = " + std::to_string(bId) + "; cancelLater = " + std::to_string(later));
    timers_->AddDelayQuest(quest("a", "cancel(cancelB); cancel(cancelLater)"), 1);
    EXPECT_EQ(update(2.0), Names{"a"});
    EXPECT_TRUE(released(b));   // its time had come: dropped without running
    EXPECT_EQ(timers_->queuedCount(), 1u);   // "later" waits, cancelled, for its time
    EXPECT_EQ(update(10.0), Names{});
    EXPECT_EQ(timers_->queuedCount(), 0u);
    EXPECT_EQ(timers_->pooledCount(), 3u);

    // A quest that cancels itself runs this once and never again.
    const uint32_t self = timers_->AddPeriodQuest(quest("self", "cancel(selfId)"), 1, -1);
    run("selfId = " + std::to_string(self));
    EXPECT_EQ(update(11.0), Names{"self"});
    EXPECT_EQ(update(12.0), Names{});
    EXPECT_EQ(update(13.0), Names{});
}

TEST_F(TimerQuestTest, QuestAddedByACallbackWaitsForTheNextUpdate) {
    timers_->AddDelayQuest(quest("a", "delay('b', 0)"), 1);
    EXPECT_EQ(update(1.0), Names{"a"});
    EXPECT_EQ(timers_->liveCount(), 1u);
    EXPECT_EQ(update(1.0), Names{"b"});
}

TEST_F(TimerQuestTest, EqualKeys) {
    // Due at exactly the update time: the most recently added runs now, the other next update.
    timers_->AddDelayQuest(quest("first"), 1);
    timers_->AddDelayQuest(quest("second"), 1);
    EXPECT_EQ(update(1.0), Names{"second"});
    EXPECT_EQ(update(1.0), Names{"first"});

    // Past due: all run, earliest first, among equal keys the most recently added first.
    timers_->AddDelayQuest(quest("x"), 1);
    timers_->AddDelayQuest(quest("y"), 1);
    timers_->AddDelayQuest(quest("early"), 0.5);
    EXPECT_EQ(update(3.0), (Names{"early", "y", "x"}));
}

TEST_F(TimerQuestTest, TimeGoingBackwards) {
    update(5.0);
    timers_->AddDelayQuest(quest("at6"), 1);
    EXPECT_EQ(update(3.0), Names{});
    timers_->AddDelayQuest(quest("at4"), 1);   // relative to the new, earlier time
    EXPECT_EQ(update(4.0), Names{"at4"});
    EXPECT_EQ(update(5.9), Names{});           // the queued quest did not move
    EXPECT_EQ(update(6.0), Names{"at6"});
}

TEST_F(TimerQuestTest, StopReleasesEverythingAndIdsContinue) {
    std::vector<int> handlers;
    for (int i = 0; i < 5; ++i) {
        handlers.push_back(quest("old"));
        timers_->AddPeriodQuest(handlers.back(), 1, -1);
    }
    update(1.0);   // some items go round once
    timers_->CancelQuest(2);
    timers_->Stop();
    for (int h : handlers) EXPECT_TRUE(released(h));
    EXPECT_EQ(timers_->liveCount(), 0u);
    EXPECT_EQ(timers_->queuedCount(), 0u);
    EXPECT_EQ(timers_->pooledCount(), 0u);

    EXPECT_EQ(timers_->AddDelayQuest(quest("new"), 1), 6u);
    EXPECT_EQ(update(100.0), Names{"new"});
    EXPECT_EQ(update(200.0), Names{});
}

TEST_F(TimerQuestTest, StopFromInsideACallbackRunsNoOldCallback) {
    timers_->AddDelayQuest(quest("stopper", "stop()"), 1);
    timers_->AddDelayQuest(quest("due too"), 2);
    timers_->AddPeriodQuest(quest("queued"), 5, -1);
    EXPECT_EQ(update(3.0), Names{"stopper"});
    EXPECT_EQ(timers_->liveCount(), 0u);
    EXPECT_EQ(update(100.0), Names{});
    EXPECT_EQ(timers_->AddDelayQuest(quest("new"), 1), 4u);
    EXPECT_EQ(update(101.0), Names{"new"});
}

TEST_F(TimerQuestTest, UpdateFromInsideACallbackIsIgnored) {
    gx::LogCapture log;
    timers_->AddDelayQuest(quest("a", "update(50)"), 1);
    timers_->AddDelayQuest(quest("b"), 2);
    timers_->AddDelayQuest(quest("c"), 40);
    EXPECT_EQ(update(3.0), (Names{"a", "b"}));
    EXPECT_TRUE(log.contains("TimerQuest::Update called from one of its own callbacks; ignored"));
    EXPECT_EQ(update(40.0), Names{"c"});
}

TEST_F(TimerQuestTest, PoolRecyclesItems) {
    for (int i = 0; i < 20; ++i) timers_->AddDelayQuest(quest("d"), 1);
    EXPECT_EQ(update(1.5).size(), 20u);
    EXPECT_EQ(timers_->pooledCount(), 20u);
    for (int i = 0; i < 15; ++i) timers_->AddDelayQuest(quest("d"), 1);
    EXPECT_EQ(timers_->pooledCount(), 5u);
    EXPECT_EQ(timers_->lastId(), 35u);
    EXPECT_EQ(update(3.0).size(), 15u);
    EXPECT_EQ(timers_->pooledCount(), 20u);
}

TEST_F(TimerQuestTest, SchedulerOutlivingItsStateReleasesNothing) {
    // A scheduler collected while its state closes must not touch the closed state.
    timers_->AddPeriodQuest(quest("f"), 1, -1);
    LuaEngine::destroyInstance();
    timers_->Update(5.0, 0.0);   // nothing can run
    EXPECT_EQ(timers_->liveCount(), 0u);
    timers_->Stop();
    delete timers_;
    timers_ = nullptr;
    stack_ = LuaEngine::getInstance()->getLuaStack();
    baseHandlers_ = stack_->getHandlerCount();
}

}  // namespace
