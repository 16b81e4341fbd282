// The service's script side: the class gx.ResService, and a write error on a worker reaching the
// scripts' "ShowError" on the main thread through the director's frame loop.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_stack.h"
#include "resource/res_service.h"
#include "resource/resource_install.h"
#include "script/resource_classes.h"
#include "script/startup_classes.h"
#include "resource_test_support.h"

using namespace gx;

namespace {

// The director, the script engine and the service are process-wide singletons, so each test builds
// its own set in SetUp and tears it down fully in TearDown. Nothing may survive into the next
// test.
class ResServiceScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The installers run before the first getInstance() of the director and the script engine,
        // so their registrations are in place when those two come up.
        installResourceService();
        installResourceScriptClasses();   // its additions
        installStartupClasses();          // the class, with the game-scene group
        director = Director::getInstance();
        // The lambda reads clockMicros through the fixture, so the director must not outlive it.
        // No test advances the field: every frame sees time 0.
        director->setClock([this] { return clockMicros; });
        director->setOpenGLView(GLView::createNull("script test", 1136, 640));
        stack = LuaEngine::getInstance()->getLuaStack();
        L = stack->getLuaState();
    }
    // The director goes first, while the fixture its clock refers to still exists. The registrars
    // are cleared too, since the next SetUp installs them again.
    void TearDown() override {
        Director::destroyInstance();
        Director::clearServices();
        LuaEngine::destroyInstance();
        clearScriptRegistrars();
        AutoreleasePool::getInstance()->clear();
    }
    // Gives a Lua global as text: true or false for a boolean, the text of a string or number, and
    // "nil" for everything else, tables included. It empties the whole Lua stack, so no caller may
    // keep values there.
    std::string global(const char* name) {
        lua_getglobal(L, name);
        std::string value = "nil";
        // Booleans need their own branch: lua_isstring rejects them, and they would come out as
        // "nil".
        if (lua_isboolean(L, -1)) value = lua_toboolean(L, -1) ? "true" : "false";
        else if (lua_isstring(L, -1)) value = lua_tostring(L, -1);
        lua_settop(L, 0);
        return value;
    }

    int64_t clockMicros = 0;
    Director* director = nullptr;
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

TEST_F(ResServiceScriptTest, ClassOffersTheServiceAndItsSettings) {
    // Results go into Lua globals because a chunk's locals are gone once it ends. A return of 0
    // means that the chunk ran without an error.
    ASSERT_EQ(stack->executeString(R"(
        local service = gx.ResService:getInstance()
        service:SetRemoteUrlPath("http://127.0.0.1:8080/patch/")
        compress = service:CheckGamePatchCompress()
        same = gx.ResService:new(1) == service
        refcounted = service:getReferenceCount() > 0
    )"),
              0);
    EXPECT_EQ(ResService::getInstanceIfExists()->GetRemoteUrlPath(), "http://127.0.0.1:8080/patch/");
    EXPECT_EQ(global("compress"), "true");
    EXPECT_EQ(global("same"), "true");
    EXPECT_EQ(global("refcounted"), "true");
}

TEST_F(ResServiceScriptTest, WrongCallsRaiseTheBindingsError) {
    LogCapture log;
    // The colon passes the service as self, which the binding does not count, hence "0" in the
    // message.
    EXPECT_EQ(stack->executeString("gx.ResService:getInstance():SetRemoteUrlPath()"), 1);
    EXPECT_TRUE(log.contains("SetRemoteUrlPath has wrong number of arguments: 0, was expecting 1"));
    EXPECT_TRUE(log.contains("ferror in function 'lua_engine_ResService_SetRemoteUrlPath'."));
    // Called with a dot, the method gets an empty table as self, so this call fails on the type of
    // the object, not on the argument count.
    EXPECT_EQ(stack->executeString("gx.ResService.CheckGamePatchCompress({})"), 1);
    EXPECT_TRUE(log.contains("ferror in function 'lua_engine_ResService_CheckGamePatchCompress'."));
}

TEST_F(ResServiceScriptTest, WriteErrorOnAWorkerCallsShowErrorOnTheMainThread) {
    ASSERT_EQ(stack->executeString("function ShowError(where) shown = where end"), 0);
    ResService* service = ResService::getInstanceIfExists();
    ASSERT_NE(service, nullptr);
    bool finished = false;
    // The first function runs on a worker, the second in a frame pumped below, so finished can be
    // a plain bool.
    service->DoAsyncTask(
        [service] {
            service->setWriteError(true, "FileHttpWriteFunc");
            return false;
        },
        [&finished](bool) { finished = true; });
    // Waits for both effects, since the task's completion and the script call need not arrive in
    // the same frame. Until ShowError runs, shown is unset and reads as "nil".
    ASSERT_TRUE(restest::pumpUntil([this] { director->mainLoop(); }, [&] { return finished && global("shown") != "nil"; }));
    EXPECT_EQ(global("shown"), "FileHttpWriteFunc");
    EXPECT_EQ(service->GetLastWriteError(), "FileHttpWriteFunc");
}

}  // namespace
