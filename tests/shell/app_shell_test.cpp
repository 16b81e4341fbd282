// The application shell end to end: launch, the per-frame "Update", background and foreground,
// device notifications, "Stop" and the shutdown order — with a real Lua state, real script files
// and the director's frame loop on the null view.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "engine/platform/audio_engine.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"
#include "shell/app_shell.h"
#include "shell/native_entries.h"

#include "../support/temp_dir.h"

using namespace gx;

namespace {

// Records every lifecycle call into globals the test reads back.
const char* const kRecordingMain = R"(
calls = { Start = 0, Stop = 0, Deactive = 0, BeforeActive = 0, Update = 0 }
deltas, times = {}, {}
function Start()
    calls.Start = calls.Start + 1
    gx.AudioEngine:playBackgroundMusic("music.ogg", true)
    ok, wrongCall = pcall(gx.AudioEngine.playEffect, gx.AudioEngine)
end
function Stop() calls.Stop = calls.Stop + 1 end
function BeforeActive() calls.BeforeActive = calls.BeforeActive + 1 end
function Update(now, dt)
    calls.Update = calls.Update + 1
    deltas[#deltas + 1] = dt
    times[#times + 1] = now
end
function OnNetworkChange(kind) network = kind end
function OnBatteryChange(level) battery = level end
)";

// Each test gets a fresh application, director and script directory. SetUp stops short of
// launching, so a test can first set a view or remove a script; time moves only through frame().
class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both files must be in place before launch, which loads main.lua and runs its Start. The
        // music file holds plain text, as the tests only ask whether music counts as playing.
        tmp_.write("main.lua", kRecordingMain);
        tmp_.write("music.ogg", "not really music");
        gx::FileUtils::getInstance()->setDefaultResourceRootPath(tmp_.path());
        gx::FileUtils::getInstance()->setWritablePath(tmp_.file("writable/"));
        // This default outlives the fixture, so TearDown sets it back to Headless for later tests
        // in the same process.
        gx::GLView::setDefaultKind(gx::GLView::Kind::Null);
        gamecore_app_init();
        // The instance is fetched through the base class and owned by the fixture from here on:
        // shutDown deletes it.
        app_ = static_cast<AppShell*>(gx::Application::getInstance());
        director_ = gx::Director::getInstance();
        // The director reads clock_ in place of real time, which makes deltas exact. The lambda
        // holds the fixture's address, so the director must not outlive it; TearDown destroys it
        // first.
        director_->setClock([this] { return clock_; });
    }

    void TearDown() override {
        // The app goes before the director because shutDown still uses director_. A test that has
        // already shut down leaves app_ null and skips this.
        if (app_) shutDown();
        gx::Director::destroyInstance();
        gx::FileUtils::destroyInstance();
        gx::GLView::setDefaultKind(gx::GLView::Kind::Headless);
    }

    void shutDown() {
        if (!director_->isEnded()) {
            director_->end();
            // The end request gets one turn of the loop before the app is deleted. If the test has
            // already ended the director, both calls are skipped.
            director_->mainLoop();
        }
        delete app_;
        // Keeps TearDown from deleting the app a second time.
        app_ = nullptr;
    }

    // Takes microseconds; the default is 0.02 s. The clock moves before the loop runs, so the
    // first frame sees 0.02 and launch sees 0.
    void frame(int64_t advanceMicros = 20000) {
        clock_ += advanceMicros;
        director_->mainLoop();
    }

    // Reads a global number (or a field of a global table) from the script state.
    double scriptNumber(const char* expression) {
        lua_State* L = gx::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        // Prefixing "return" lets a caller pass any Lua expression, such as deltas[2], and not
        // just a global's name.
        std::string chunk = std::string("return ") + expression;
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            // A failed chunk leaves its error message on the stack; it is popped to keep the
            // shared state balanced, and -1 reports the failure.
            lua_pop(L, 1);
            return -1;
        }
        // lua_tonumber turns nil into 0, so 0 can also mean unset, while -1 can mean that the
        // chunk failed.
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::string scriptString(const char* global) {
        lua_State* L = gx::LuaEngine::getInstance()->getLuaStack()->getLuaState();
        lua_getglobal(L, global);
        // The text is copied before the pop, since Lua may collect the string once it is off the
        // stack.
        std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }

    ScopedTempDir tmp_{"gamecore-shell-"};   // removed after TearDown, with the fixture
    AppShell* app_ = nullptr;
    gx::Director* director_ = nullptr;
    int64_t clock_ = 0;
};

}  // namespace

TEST_F(AppShellTest, LaunchKeepsAnExistingViewAndSetsTheDesignResolution) {
    gx::GLView* view = gx::GLView::createNull("phone", 2340, 1080);
    director_->setOpenGLView(view);
    EXPECT_TRUE(app_->applicationDidFinishLaunching());
    EXPECT_EQ(director_->getOpenGLView(), view);
    // 1080 / 720 is 1.5 and 2340 / 1.5 is 1560, so the design size keeps the screen's proportions.
    EXPECT_EQ(view->getDesignResolutionSize(), gx::Size(1560, 720));
    EXPECT_DOUBLE_EQ(director_->getAnimationInterval(), 0.001);
    EXPECT_EQ(scriptNumber("calls.Start"), 1);
    // Start calls playEffect with nothing but the object, inside pcall, so the error comes back as
    // a value and Start runs to its end.
    EXPECT_EQ(scriptString("wrongCall"), "ferror in function 'lua_engine_AudioEngine_playEffect'.");
    ASSERT_NE(app_->getDispatchNode(), nullptr);
    EXPECT_TRUE(app_->getDispatchNode()->isDispatching());
    EXPECT_TRUE(director_->getScheduler()->isScheduledUpdate(app_->getDispatchNode()));
}

TEST_F(AppShellTest, LaunchWithoutAViewCreatesTheGameView) {
    app_->applicationDidFinishLaunching();
    gx::GLView* view = director_->getOpenGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewName(), "game");
    EXPECT_EQ(view->getFrameSize(), gx::Size(1136, 640));
    EXPECT_EQ(view->getDesignResolutionSize(), gx::Size(1136, 640));
}

TEST_F(AppShellTest, UpdateGetsEngineTimeAndTheDeltaRules) {
    app_->applicationDidFinishLaunching();
    frame();
    frame();
    // The clock now reads 0.02 + 0.02 + 0.7 = 0.74 s.
    frame(700000);   // a stall: the delta becomes 1/60
    EXPECT_EQ(scriptNumber("calls.Update"), 3);
    // The first frame has no earlier one to measure from, so its delta is 0.
    EXPECT_EQ(scriptNumber("deltas[1]"), 0);
    EXPECT_NEAR(scriptNumber("deltas[2]"), 0.02, 1e-6);
    EXPECT_NEAR(scriptNumber("deltas[3]"), 1.0 / 60, 1e-6);
    // Only the delta is replaced after a stall. The time keeps the full 0.74, so it is not the sum
    // of the deltas.
    EXPECT_NEAR(scriptNumber("times[3]"), 0.74, 1e-6);
}

// The script has a Deactive counter in its calls table but no global function of that name, which
// is what provokes the error.
TEST_F(AppShellTest, BackgroundWithoutDeactiveLogsOnceAndStillPauses) {
    app_->applicationDidFinishLaunching();
    EXPECT_TRUE(gx::AudioEngine::getInstance()->isBackgroundMusicPlaying()) << "started by the script";
    frame();
    // Capturing starts after launch and the first frame, so the counts cover only what entering
    // the background logs.
    gx::LogCapture log;
    app_->applicationDidEnterBackground();
    EXPECT_EQ(log.count("[LUA ERROR] name 'Deactive' does not represent a Lua function"), 1);
    // Together with the line above this shows that the missing function is the sole Lua error.
    EXPECT_EQ(log.count("[LUA ERROR]"), 1);
    EXPECT_FALSE(director_->isAnimating());
    EXPECT_FALSE(gx::AudioEngine::getInstance()->isBackgroundMusicPlaying());
    frame();
    // The 1 comes from the frame before the background; the loop turn just made added nothing.
    EXPECT_EQ(scriptNumber("calls.Update"), 1) << "no frames while in the background";

    app_->applicationWillEnterForeground();
    EXPECT_EQ(scriptNumber("calls.BeforeActive"), 1);
    EXPECT_TRUE(gx::AudioEngine::getInstance()->isBackgroundMusicPlaying());
    EXPECT_TRUE(director_->isAnimating());
    // Five seconds pass, yet the delta is 0 and not the 1/60 of a stall. It is entry 2 because the
    // background turn recorded none.
    frame(5'000'000);
    EXPECT_EQ(scriptNumber("deltas[2]"), 0) << "the first frame after the restart";
}

TEST_F(AppShellTest, DeviceNotificationsReachTheScripts) {
    app_->applicationDidFinishLaunching();
    nativeNotifyNetworkType(2);
    nativeNotifyBatteryLevel(0.25f);
    EXPECT_EQ(scriptNumber("network"), 2);
    // 0.25 is exact in binary, so it survives the trip from float to Lua number and can be
    // compared for equality.
    EXPECT_EQ(scriptNumber("battery"), 0.25);
    gx::LogCapture log;
    nativeOnLowMemory();
    EXPECT_TRUE(log.contains("++++++++++++onLowMemory++++++++++++"));
}

TEST_F(AppShellTest, EndCallsStopOnceAndShutdownClosesTheScriptEngine) {
    app_->applicationDidFinishLaunching();
    frame();
    director_->end();
    frame();
    // A second turn after the end shows that Stop is not repeated.
    frame();
    // Has to be read before shutDown, which closes the Lua state.
    EXPECT_EQ(scriptNumber("calls.Stop"), 1);
    // Without an instance made here, the exists() check below would pass with nothing to destroy.
    gx::ScriptHandlerMgr::getInstance();   // as a script's first registerScriptHandler makes it
    shutDown();
    EXPECT_FALSE(gx::LuaEngine::exists());
    EXPECT_FALSE(gx::ScriptHandlerMgr::exists()) << "its handler ids would outlive the Lua state";
    EXPECT_EQ(gx::Application::getInstance(), nullptr);
    gx::LogCapture log;
    nativeNotifyNetworkType(1);   // no application: dropped
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AppShellTest, AMissingMainModuleIsLoggedAndLaunchStillSucceeds) {
    // SetUp has written the script but launch has not loaded it yet, so removing it here is early
    // enough.
    std::remove(tmp_.file("main.lua").c_str());
    gx::LogCapture log;
    EXPECT_TRUE(app_->applicationDidFinishLaunching());
    EXPECT_TRUE(log.contains("[LUA ERROR]"));
    EXPECT_TRUE(log.contains("main"));
    // Launch goes on to call Start after the module fails to load, which gives this second error.
    EXPECT_TRUE(log.contains("[LUA ERROR] name 'Start' does not represent a Lua function"));
    frame();   // "Update" is missing too: logged, the frame goes on
    EXPECT_EQ(director_->getTotalFrames(), 1u);
}
