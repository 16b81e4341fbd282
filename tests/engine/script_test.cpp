// The script layer: calls into Lua and their log lines, handler ids, the module loader, print,
// class registration and parents, the argument checks' texts, object wrapping, conversions, md5,
// and the engine classes' bindings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/nodes/node.h"
#include "engine/nodes/scene.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"

#include "../support/temp_dir.h"

using namespace gx;

namespace {

// Runs small Lua snippets and direct native calls against a new script stack and compares results,
// log lines and error texts. Scripts go in through eval() or errorOf(), which leave the Lua stack
// empty, and tests pass state from one snippet to the next in Lua globals. Much of the checking
// rests on two shared records: the captured log, which grows until it is cleared, and the stack's
// count of live handler ids, which shows whether a reference was released. The last test stands
// outside the fixture because it starts the whole script engine itself.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = LuaStack::create();
        ASSERT_NE(stack, nullptr);
        L = stack->getLuaState();
        // Tests that later swap in another LuaStack do not repeat this step, so the engine classes
        // are not registered there.
        registerEngineClasses(L);
    }
    void TearDown() override {
        // The stack goes first, so script objects drop their native references while the director
        // still exists. Handler holders left in the manager then find their stack gone and release
        // nothing. The pool is emptied last so that autoreleased objects do not reach the next
        // test.
        delete stack;
        ScriptHandlerMgr::destroyInstance();
        if (Director::exists()) Director::destroyInstance();
        AutoreleasePool::getInstance()->clear();
    }

    // Runs `code` as a function body in protected mode; its first result as text ("" on error).
    std::string eval(const std::string& code) {
        std::string result;
        // The chunk runs only if it compiled. Either failure leaves its message on top of the
        // stack, where the next line reads it.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << "script failed: " << lua_tostring(L, -1) << "\n" << code;
        } else if (lua_isstring(L, -1) || lua_isnil(L, -1) || lua_isboolean(L, -1)) {
            // Lua counts numbers as strings here, so 7 comes back as "7". Nil and booleans need
            // their own words, and a table or function leaves the result empty.
            result = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                      : lua_tostring(L, -1);
        }
        // Clears the whole stack, not just the result, so a test must store pushed values in
        // globals before it calls eval().
        lua_settop(L, 0);
        return result;
    }
    // The error message `code` raises.
    std::string errorOf(const std::string& code) {
        // The code becomes the body of an inner function: its locals end with the call, while
        // globals set by earlier snippets are visible to it. Code that raises nothing yields 'no
        // error', so a comparison with an expected text still fails.
        return eval("local ok, e = pcall(function() " + code + " end) return ok and 'no error' or e");
    }

    LogCapture log;
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

// ---- calls into Lua ----

TEST_F(ScriptTest, MissingGlobalLogsTheExactLineAndDropsTheArguments) {
    stack->pushInt(1);
    stack->pushString("two");
    EXPECT_EQ(stack->executeGlobalFunction("Deactive", 2), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[LUA ERROR] name 'Deactive' does not represent a Lua function"});
    // The two pushed arguments have to go even though no function took them, or they would pile up
    // under later calls.
    EXPECT_EQ(lua_gettop(L), 0);

    eval("Deactive = 5");   // a global that is not a function
    EXPECT_EQ(stack->executeGlobalFunction("Deactive", 0), 0);
    // The missing global and the global holding 5 give the same line; the log was not cleared in
    // between, hence 2.
    EXPECT_EQ(log.count("name 'Deactive' does not represent a Lua function"), 2);
}

TEST_F(ScriptTest, RuntimeErrorIsLoggedWithTracebackAndTheStackEmptied) {
    eval("function Update(t, dt) local x = nil; return x.field end");
    stack->pushFloat(1.5);
    stack->pushFloat(0.02);
    EXPECT_EQ(stack->executeGlobalFunction("Update", 2), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. Lua names a chunk loaded from text after its source.
    EXPECT_EQ(line.rfind("[LUA ERROR] [string \"function Update", 0), 0u) << line;
    EXPECT_NE(line.find("attempt to index local 'x' (a nil value)"), std::string::npos) << line;
    EXPECT_NE(line.find("stack traceback:"), std::string::npos) << line;
    EXPECT_EQ(lua_gettop(L), 0);

    // The scripts' own handler replaces the built-in one.
    log.clear();
    eval("function __G__TRACKBACK__(msg) return 'custom: ' .. tostring(msg) end");
    // Level 0 keeps Lua from putting a position in front of the message, so the handler gets
    // exactly "stopped".
    eval("function Stop() error('stopped', 0) end");
    stack->executeGlobalFunction("Stop", 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[LUA ERROR] custom: stopped"});
}

TEST_F(ScriptTest, ArgumentsArriveInOrderWithTheirTypes) {
    eval("function OnNetAsyncConnected(...) got = {...} end");
    stack->pushBoolean(true);
    stack->pushInt(-7);
    stack->pushFloat(0.25);
    // The length is given, so the zero byte does not end the text: 'a', zero and 'b' arrive as a
    // string of length 3.
    stack->pushString("a\0b", 3);
    stack->pushNil();
    stack->executeGlobalFunction("OnNetAsyncConnected", 5);
    // table.concat takes only strings and numbers, so the boolean and the nil go through tostring
    // first.
    EXPECT_EQ(eval("return table.concat({tostring(got[1]), got[2], got[3], #got[4], tostring(got[5])}, ',')"),
              "true,-7,0.25,3,nil");
    EXPECT_EQ(eval("return select('#', unpack(got, 1, 5))"), "5");
}

TEST_F(ScriptTest, HandlerResultsConvertToIntegers) {
    struct Case {
        const char* body;
        int expected;
    };
    // Fractions are cut toward zero (-3.7 gives -3), numbers beyond int stop at its limits, and
    // not-a-number gives 0. A string is not parsed, so '12' gives 0 like a table, nil or no
    // result.
    const Case cases[] = {
        {"return 42.9", 42},   {"return -3.7", -3},          {"return true", 1},
        {"return false", 0},   {"return '12'", 0},           {"return nil", 0},
        {"", 0},               {"return 1e12", INT_MAX},     {"return -1e12", INT_MIN},
        {"return 0/0", 0},     {"error('no result')", 0},    {"return {}", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_loadstring(L, c.body), 0);
        // A compiled chunk is itself a function, so it can serve as the handler. Taking the
        // reference leaves it on the stack, hence the pop that follows.
        int handler = stack->refFunction(-1);
        lua_pop(L, 1);
        EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), c.expected) << c.body;
        EXPECT_EQ(lua_gettop(L), 0) << c.body;
        stack->removeScriptHandler(handler);
    }
    EXPECT_EQ(log.count("[LUA ERROR] "), 1);   // the one that raised
}

TEST_F(ScriptTest, CallsFromInsideABindingKeepTheBindingsArguments) {
    // A native function that fires a handler (as a timer update does) and then reads its own
    // arguments again.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        // The parameter L hides the fixture's member of the same name; the lambda captures
        // nothing, as a Lua C function requires.
        LuaStack* s = LuaStack::fromState(L);
        int handler = s->refFunction(1);
        s->pushInt(10);
        int result = s->executeFunctionByHandler(handler, 1);
        s->removeScriptHandler(handler);
        // Argument 2 is read after the nested call. If that call emptied the stack as a top-level
        // call leaves it, the 5 would be lost; with it, 10 * 2 + 5 gives 25.
        lua_pushinteger(L, result + static_cast<int>(lua_tointeger(L, 2)));
        return 1;
    });
    lua_setglobal(L, "fire");
    EXPECT_EQ(eval("return fire(function(n) return n * 2 end, 5)"), "25");
}

TEST_F(ScriptTest, ExecuteStringReportsCompileAndRuntimeErrors) {
    EXPECT_EQ(stack->executeString("x = 1"), 0);
    // The return value is 1 for a compile error as well as for a runtime error, so only the logged
    // text tells them apart.
    EXPECT_EQ(stack->executeString("x = = 1"), 1);
    EXPECT_EQ(stack->executeString("error('at run time')"), 1);
    EXPECT_EQ(log.count("[LUA ERROR] "), 2);
    EXPECT_TRUE(log.contains("at run time"));
    EXPECT_EQ(lua_gettop(L), 0);
}

// ---- handler ids ----

TEST_F(ScriptTest, HandlerIdsAreReleasedOnceAndCheckedOnUse) {
    lua_pushinteger(L, 3);
    // 0 stands for "no handler", so a caller can test the id without asking the stack.
    EXPECT_EQ(stack->refFunction(-1), 0);   // not a function
    lua_pop(L, 1);

    eval("function f() calls = (calls or 0) + 1 return calls end");
    lua_getglobal(L, "f");
    int handler = stack->refFunction(-1);
    lua_pop(L, 1);
    ASSERT_NE(handler, 0);
    EXPECT_TRUE(stack->isHandlerLive(handler));
    // The function counts its own calls, so the result 1 also shows that it ran exactly once.
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 1);

    stack->removeScriptHandler(handler);
    stack->removeScriptHandler(handler);   // a second release must not corrupt the free list
    stack->removeScriptHandler(0);
    EXPECT_FALSE(stack->isHandlerLive(handler));
    // The argument shows that a call through a dead id still takes its arguments off the stack.
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 1), 0);
    EXPECT_TRUE(log.contains("[LUA ERROR] function refid '" + std::to_string(handler) +
                             "' does not reference a Lua function"));
    EXPECT_EQ(lua_gettop(L), 0);

    lua_getglobal(L, "f");
    // The same function referenced twice must get two ids. Had the double release above put one
    // slot on the free list twice, both could receive that slot.
    int a = stack->refFunction(-1);
    int b = stack->refFunction(-1);
    lua_pop(L, 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(stack->getHandlerCount(), 2u);
}

TEST_F(ScriptTest, ScriptHandlersAndTheManagerReleaseTheirIds) {
    eval("function f() return 1 end");
    // Makes a new id for f and hands it to a ScriptHandler, which then owns it and releases it
    // when it is destroyed.
    auto makeHandler = [&] {
        lua_getglobal(L, "f");
        int h = stack->refFunction(-1);
        lua_pop(L, 1);
        return ScriptHandler(stack, h);
    };
    {
        ScriptHandler held = makeHandler();
        EXPECT_EQ(held.call(0), 1);
        EXPECT_EQ(stack->getHandlerCount(), 1u);
        // Moving passes the id on, so the count stays 1 and the end of the block releases it once,
        // not once for each holder.
        ScriptHandler moved = std::move(held);
        EXPECT_EQ(stack->getHandlerCount(), 1u);
    }
    EXPECT_EQ(stack->getHandlerCount(), 0u);

    ScriptHandlerMgr* mgr = ScriptHandlerMgr::getInstance();
    // The manager is given only the addresses of these two ints as keys; their values play no
    // part.
    int objectA = 0, objectB = 0;
    mgr->addObjectHandler(&objectA, ScriptHandlerMgr::kCallFunc, makeHandler());
    mgr->addObjectHandler(&objectA, ScriptHandlerMgr::kTouch, makeHandler());
    mgr->addObjectHandler(&objectB, ScriptHandlerMgr::kTouch, makeHandler());
    EXPECT_EQ(stack->getHandlerCount(), 3u);
    // The count stays at 3 because the id that was stored for this object and type is released as
    // the new one comes in.
    mgr->addObjectHandler(&objectA, ScriptHandlerMgr::kTouch, makeHandler());   // replaces
    EXPECT_EQ(stack->getHandlerCount(), 3u);
    // objectA holds one handler for each of two types, so 3 - 2 leaves objectB's.
    mgr->removeObjectAllHandlers(&objectA);
    EXPECT_EQ(stack->getHandlerCount(), 1u);
    EXPECT_EQ(mgr->getObjectHandler(&objectA, ScriptHandlerMgr::kTouch), 0);
    EXPECT_NE(mgr->getObjectHandler(&objectB, ScriptHandlerMgr::kTouch), 0);

    // A holder that outlives its stack releases nothing.
    ScriptHandler survivor = makeHandler();
    delete stack;
    stack = LuaStack::create();
    // L has to follow the stack, since the old state is closed. TearDown later deletes whatever
    // stack the fixture holds at that point.
    L = stack->getLuaState();
    // The holder notices that its stack is gone, so calling or resetting it does not touch the
    // closed state.
    EXPECT_EQ(survivor.stack(), nullptr);
    EXPECT_EQ(survivor.call(0), 0);
    survivor.reset();
    ScriptHandlerMgr::destroyInstance();   // holds objectB's handler of the closed state
}

TEST_F(ScriptTest, ScriptHandlerMgrFromScripts) {
    // Both globals stay alive between snippets. The handler is found again by the node together
    // with the type 3, so unregistering has to repeat both.
    eval("node = gx.Node:create() mgr = ScriptHandlerMgr:getInstance()"
         " mgr:registerScriptHandler(node, function() end, 3)");
    EXPECT_EQ(stack->getHandlerCount(), 1u);
    eval("mgr:unregisterScriptHandler(node, 3)");
    EXPECT_EQ(stack->getHandlerCount(), 0u);
    // An empty table is not a wrapped object, so the call is refused, and the count below must
    // show no id left over from the function argument.
    EXPECT_EQ(errorOf("mgr:registerScriptHandler({}, function() end, 3)"),
              "ferror in function 'lua_engine_ScriptHandlerMgr_registerScriptHandler'.");
    EXPECT_EQ(stack->getHandlerCount(), 0u);
}

// ---- the module loader and print ----

TEST_F(ScriptTest, RequireReadsThroughTheFileUtilityAndAMissingModuleIsAnError) {
    ScopedTempDir dir("gamecore_script_");
    // The text starts with the UTF-8 byte order mark, which is not Lua source, so the loader has
    // to get past it before compiling.
    dir.write("game/util.lua", "\xEF\xBB\xBFlocal M = {} M.value = 7 return M");
    // This file is found but does not compile, which must read differently from a module that is
    // not there.
    dir.write("game/broken.lua", "return = 1");
    FileUtils* files = FileUtils::getInstance();
    // The file utility is shared by the whole process and TearDown does not reset it, so the test
    // puts the old paths back at its end.
    const std::vector<std::string> oldPaths = files->getSearchPaths();
    files->addSearchPath(dir.path(), true);

    // Dots in a module name become slashes and ".lua" is added: 'game.util' is read from
    // game/util.lua.
    EXPECT_EQ(eval("return require('game.util').value"), "7");
    EXPECT_EQ(eval("return tostring(require('game.util') == package.loaded['game.util'])"), "true");

    EXPECT_EQ(stack->executeString("require (\"no.such.module\") "), 1);
    EXPECT_TRUE(log.contains("[LUA ERROR] "));
    EXPECT_TRUE(log.contains("module 'no.such.module' not found"));
    EXPECT_TRUE(log.contains("no file 'no/such/module.lua' through the file utility"));
    EXPECT_EQ(stack->executeString("after = true"), 0);   // the run goes on
    EXPECT_EQ(eval("return after"), "true");

    EXPECT_NE(errorOf("require('game.broken')").find("error loading module 'game.broken' from file 'game/broken.lua'"),
              std::string::npos);
    files->setSearchPaths(oldPaths);
}

TEST_F(ScriptTest, PrintGoesToTheLogJoinedByTabs) {
    // A nil in the middle must not cut the line short, and print without arguments still writes
    // one empty line.
    eval("print('a', 1, nil, true, 2.5) print()");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"a\t1\tnil\ttrue\t2.5", ""}));
}

TEST_F(ScriptTest, BitIsAGlobal) {
    // 0xF0 and 0x3C share the bits 0x30, which is 48; 1 or 2 gives 3; 1 shifted left by 4 gives
    // 16.
    EXPECT_EQ(eval("return bit.band(0xF0, 0x3C) .. ',' .. bit.bor(1, 2) .. ',' .. bit.lshift(1, 4)"), "48,3,16");
}

// ---- classes ----

int g_testCalls = 0;

// These small functions return fixed words, so the joined text in a test shows which of them a
// method lookup reached.
int w_Base_hello(lua_State* L) {
    ++g_testCalls;
    lua_pushstring(L, "base");
    return 1;
}
int w_Child_hello(lua_State* L) {
    lua_pushstring(L, "child");
    return 1;
}
int w_Child_extra(lua_State* L) {
    lua_pushstring(L, "extra");
    return 1;
}
// A binding that makes a handler id and then fails on its next argument.
int w_Child_takeHandler(lua_State* L) {
    lua::Call call(L, "lua_system_Child_takeHandler", lua::Call::kHandWritten);
    int handler = 0;
    int number = 0;
    // The checks stop at the first failure. By the time argument 2 is read the handler id exists,
    // and this function does not release it on the failing path, so that is left to the Call
    // object.
    if (!call.staticSelf("gx.Child") || !call.count(2) || !call.getHandler(1, handler) || !call.get(2, number)) {
        return call.fail();
    }
    // On success the id belongs to the binding, which has to release it itself.
    LuaStack::fromState(L)->removeScriptHandler(handler);
    return 0;
}

TEST_F(ScriptTest, ClassesFindTheirParentsMethodsAndAdditionsReplace) {
    // A method list ends with a pair of null pointers, so no length is passed along.
    const luaL_Reg base[] = {{"hello", w_Base_hello}, {"onlyBase", w_Base_hello}, {nullptr, nullptr}};
    const luaL_Reg child[] = {{"hello", w_Child_hello}, {"takeHandler", w_Child_takeHandler}, {nullptr, nullptr}};
    ASSERT_TRUE(lua::registerClass(L, {"Base", nullptr, base}));
    ASSERT_TRUE(lua::registerClass(L, {"gx.Child", "Base", child}));
    // Parents have to be registered before their children. A refused class leaves no table behind
    // either, as the check for nil further down shows.
    EXPECT_FALSE(lua::registerClass(L, {"gx.Orphan", "NoSuchParent", child}));
    EXPECT_TRUE(log.contains("script class 'gx.Orphan' needs its parent 'NoSuchParent' registered first"));

    // The child's own hello wins, onlyBase is found through the parent, and Base keeps its own
    // hello.
    EXPECT_EQ(eval("return gx.Child:hello() .. gx.Child:onlyBase() .. Base:hello()"), "childbasebase");
    EXPECT_EQ(eval("return tostring(gx.Orphan)"), "nil");

    // Hand-written additions: the global table for a global class, the registry for gx classes.
    EXPECT_TRUE(lua::setMethod(L, "Base", "hello", w_Child_extra));
    EXPECT_TRUE(lua::setMethod(L, "gx.Child", "extra", w_Child_extra));
    // A method can be added only to a class that is registered; otherwise the call reports false,
    // with or without the gx prefix.
    EXPECT_FALSE(lua::setMethod(L, "gx.Missing", "extra", w_Child_extra));
    EXPECT_FALSE(lua::setMethod(L, "Missing", "extra", w_Child_extra));
    EXPECT_EQ(eval("return Base:hello() .. gx.Child:extra()"), "extraextra");

    // A second registration adds to the class.
    const luaL_Reg more[] = {{"more", w_Child_extra}, {nullptr, nullptr}};
    ASSERT_TRUE(lua::registerClass(L, {"gx.Child", "Base", more}));
    // The method from the first registration is still there after the second one.
    EXPECT_EQ(eval("return gx.Child:more() .. gx.Child:hello()"), "extrachild");

    // A handler made by a call that then fails is released again.
    EXPECT_EQ(errorOf("gx.Child:takeHandler(function() end, 'x')"),
              "#ferror in function 'lua_system_Child_takeHandler'.");
    EXPECT_EQ(stack->getHandlerCount(), 0u);
}

// Debug builds check that a binding leaves its arguments and puts exactly its results above them.
int w_Probe_balanced(lua_State* L) {
    lua::Call call(L, "lua_system_Probe_balanced");
    // argc leaves out self, so Probe:balanced(1, 2) gives 2.
    lua_pushinteger(L, call.argc());
    return 1;
}
int w_Probe_leaves(lua_State* L) {
    lua::Call call(L, "lua_system_Probe_leaves");
    // Two values are pushed but one result is returned, so this one is left between the arguments
    // and the result.
    lua_pushstring(L, "forgotten");
    lua_pushstring(L, "result");
    return 1;
}
int w_Probe_eats(lua_State* L) {
    lua::Call call(L, "lua_system_Probe_eats");
    // Removes self and the argument 1, which gives the "2 value(s) missing" that the test expects.
    lua_settop(L, 0);
    return 0;
}

TEST_F(ScriptTest, ABindingThatUnbalancesTheStackFailsInDebugBuilds) {
    const luaL_Reg probe[] = {
        {"balanced", w_Probe_balanced}, {"leaves", w_Probe_leaves}, {"eats", w_Probe_eats}, {nullptr, nullptr}};
    ASSERT_TRUE(lua::registerClass(L, {"Probe", nullptr, probe}));
    EXPECT_EQ(eval("return tostring(Probe:balanced(1, 2))"), "2");
#ifndef NDEBUG
    EXPECT_EQ(errorOf("Probe:leaves()"),
              "unbalanced stack in function 'lua_system_Probe_leaves': 1 value(s) left below its 1 result(s)");
    EXPECT_EQ(errorOf("Probe:eats(1)"),
              "unbalanced stack in function 'lua_system_Probe_eats': 2 value(s) missing below its 0 result(s)");
#else
    // With NDEBUG defined the check is not expected, and Lua simply takes the topmost value as the
    // one result.
    EXPECT_EQ(eval("return Probe:leaves()"), "result");
#endif
}

TEST_F(ScriptTest, EngineClassesHaveTheirParents) {
    // Comparing the two functions shows that Scene reaches the very method of Node and not a copy
    // bound separately.
    EXPECT_EQ(eval("return tostring(gx.Scene.setTag == gx.Node.setTag and gx.Node.getReferenceCount ~= nil)"),
              "true");
    EXPECT_EQ(eval("local s = gx.Scene:create() s:setTag(5) s:setName('root') return s:getTag() .. s:getName()"),
              "5root");
    EXPECT_EQ(eval("return tostring(gx.MoveTo.getDuration ~= nil and gx.CallFunc.isDone ~= nil)"), "true");
    EXPECT_EQ(eval("return gx.Sequence.__type"), "gx.Sequence");
    // The name passed in is the declared class. The object is a Scene, so the script object passes
    // as gx.Scene and as its ancestor gx.Ref, but not as an unrelated class.
    lua::pushObject(L, Scene::create(), "gx.Node");   // the dynamic type picks the class
    EXPECT_TRUE(lua::isObject(L, -1, "gx.Scene"));
    EXPECT_TRUE(lua::isObject(L, -1, "gx.Ref"));
    EXPECT_FALSE(lua::isObject(L, -1, "gx.Action"));
    lua_settop(L, 0);
}

// ---- the argument checks ----

TEST_F(ScriptTest, WrongCallsRaiseTheExactTexts) {
    eval("node = gx.Node:create() other = gx.Node:create() director = gx.Director:getInstance()"
         " files = gx.FileUtils:getInstance()");
    struct Case {
        const char* code;
        const char* error;
    };
    // The cases cover a self that is nil, of another class or a plain table, arguments of the
    // wrong type or number, a dot used where a colon is needed, and a node added to itself. The
    // texts are compared whole, so the leading '#', which some bindings have and others lack,
    // counts too.
    const Case cases[] = {
        {"gx.Node.setTag(nil, 1)", "ferror in function 'lua_engine_Node_setTag'."},
        {"gx.Node.setTag(director, 1)", "ferror in function 'lua_engine_Node_setTag'."},
        {"gx.Node.setTag({}, 1)", "ferror in function 'lua_engine_Node_setTag'."},
        {"node:setTag('seven')", "ferror in function 'lua_engine_Node_setTag'."},
        {"node:setPosition(3)", "ferror in function 'lua_engine_Node_setPosition'."},
        {"gx.Node.create()", "ferror in function 'lua_engine_Node_create'."},
        {"gx.Director:getInstance():runWithScene(node)", "ferror in function 'lua_engine_Director_runWithScene'."},
        {"node:addChild(node)", "ferror in function 'lua_engine_Node_addChild'."},
        {"gx.Director.getEngTime(node)", "#ferror in function 'lua_engine_Director_getEngTime'."},
        {"files:getMD5FromFileSystem(1, 2)", "#ferror in function 'lua_engine_FileUtils_getMD5FromFileSystem'."},
        {"gx.Sequence:create()", "ferror in function 'lua_engine_Sequence_create'."},
        {"gx.Sequence:create(node)", "ferror in function 'lua_engine_Sequence_create'."},
        // A heap-allocated key is converted before the failing argument: under AddressSanitizer a
        // skipped destructor would show as a leak.
        {"gx.UserDefault:getInstance():setIntegerForKey(string.rep('k', 200), 'many')",
         "ferror in function 'lua_engine_UserDefault_setIntegerForKey'."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.code), c.error) << c.code;

    // Adopting a node that already has a parent, or one's own ancestor.
    eval("node:addChild(other)");
    EXPECT_EQ(errorOf("gx.Node:create():addChild(other)"), "ferror in function 'lua_engine_Node_addChild'.");
    // node is already the parent of other, so accepting this call would close a loop in the tree.
    EXPECT_EQ(errorOf("other:addChild(node)"), "ferror in function 'lua_engine_Node_addChild'.");
}

TEST_F(ScriptTest, OneArgumentTooManyLogsTheCountLine) {
    eval("node = gx.Node:create()");
    EXPECT_EQ(errorOf("node:setTag(1, 2)"), "ferror in function 'lua_engine_Node_setTag'.");
    // The count leaves out self, so two arguments are reported against one expected. The space and
    // line break at the end belong to the logged text.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"setTag has wrong number of arguments: 2, was expecting 1 \n"});
    log.clear();
    EXPECT_EQ(errorOf("node:addChild()"), "ferror in function 'lua_engine_Node_addChild'.");
    EXPECT_EQ(errorOf("node:addChild(gx.Node:create(), 1, 2, 3)"), "ferror in function 'lua_engine_Node_addChild'.");
    // addChild takes one to three arguments, and the line names the nearer limit: 1 when there are
    // too few, 3 when there are too many.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"addChild has wrong number of arguments: 0, was expecting 1 \n",
                                                     "addChild has wrong number of arguments: 4, was expecting 3 \n"}));
}

TEST_F(ScriptTest, ADetachedObjectGivesInvalidCobjOrSelf) {
    Node* node = Node::create();
    lua::pushObject(L, node, "gx.Node");
    lua_setglobal(L, "node");
    // The file utility is a shared instance that scripts must not delete, so it is pushed as
    // borrowed.
    lua::pushBorrowedObject(L, FileUtils::getInstance(), "gx.FileUtils");
    lua_setglobal(L, "files");
    // Detaching cuts the link from the script object to the native one. The Lua variables still
    // hold their objects, but calls through them must now raise an error.
    lua::detachObject(L, node);
    lua::detachObject(L, FileUtils::getInstance());
    EXPECT_EQ(errorOf("node:setTag(1)"), "invalid 'cobj' in function 'lua_engine_Node_setTag'");
    // Two bindings of the same class word the same condition differently, as 'cobj' or 'self', and
    // both texts are fixed here.
    EXPECT_EQ(errorOf("files:isFileExist('x')"), "invalid 'cobj' in function 'lua_engine_FileUtils_isFileExist'");
    EXPECT_EQ(errorOf("files:getStringFromFileSystem('x')"),
              "invalid 'self' in function 'lua_engine_FileUtils_getStringFromFileSystem'");
    // A fresh push after the detach makes a new, working script object.
    lua::pushObject(L, node, "gx.Node");
    // The pool has not been emptied during this test, so the native node is still alive for the
    // second push.
    lua_setglobal(L, "again");
    EXPECT_EQ(eval("again:setTag(4) return again:getTag()"), "4");
}

// ---- object wrapping ----

class TrackedNode : public Node {
public:
    // Returns a node that is not in the autorelease pool: the caller owns the one reference and
    // must release it, which lets the tests check exact counts.
    static TrackedNode* make() {
        auto* n = new TrackedNode();
        n->init();
        return n;
    }
    ~TrackedNode() override { ++destroyed; }
    static int destroyed;
};
// The counter is shared by the tests of this process, so a test that reads it sets it to 0 first.
int TrackedNode::destroyed = 0;

// Has no reference count, so its lifetime under the collector depends only on whether it was
// pushed as owned or borrowed. The counter it points to must outlive it.
struct Plain {
    explicit Plain(int* deleted) : deleted_(deleted) {}
    ~Plain() { ++*deleted_; }
    int* deleted_;
};

TEST_F(ScriptTest, OneScriptObjectPerNativeObjectRetainedUntilCollected) {
    TrackedNode::destroyed = 0;
    TrackedNode* node = TrackedNode::make();   // our reference: 1
    lua::pushObject(L, node, "gx.Node");
    lua::pushObject(L, node, "gx.Node");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // Two pushes give one script object and one retain, so the count is 1 + 1 and not 3.
    EXPECT_EQ(node->getReferenceCount(), 2u);
    lua_setglobal(L, "held");
    lua_settop(L, 0);

    // The same object comes back through a binding as the same script object.
    Node* parent = Node::create();
    parent->addChild(node);
    node->setName("kid");
    lua::pushObject(L, parent, "gx.Node");
    lua_setglobal(L, "parent");
    EXPECT_EQ(eval("return tostring(parent:getChildByName('kid') == held)"), "true");
    EXPECT_EQ(eval("return tostring(parent:getChildByName('nobody'))"), "nil");

    // Drops the parent's reference and the last Lua variables, so a full collection can give back
    // the script's reference and leave just the test's own.
    eval("parent:removeFromParent() held:removeFromParent() held = nil parent = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(node->getReferenceCount(), 1u);
    EXPECT_EQ(TrackedNode::destroyed, 0);
    node->release();
    EXPECT_EQ(TrackedNode::destroyed, 1);

    // A node only the script holds lives as long as its script object.
    TrackedNode* orphan = TrackedNode::make();
    lua::pushObject(L, orphan, "gx.Node");
    lua_setglobal(L, "orphan");
    // From here the script object holds the only reference, so the node lives until the collection
    // below, which brings the counter to 2.
    orphan->release();
    EXPECT_EQ(eval("orphan:setTag(9) return orphan:getTag()"), "9");
    eval("orphan = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(TrackedNode::destroyed, 2);
}

TEST_F(ScriptTest, OwnedObjectsAreDeletedAndBorrowedOnesKept) {
    // A class can be registered without a parent and without methods; the name alone is enough to
    // push and check objects.
    lua::registerClass(L, {"Plain", nullptr, nullptr});
    int deleted = 0;
    Plain* owned = new Plain(&deleted);
    // Declared after the counter, so it is destroyed before it and its destructor still finds the
    // counter there.
    Plain borrowed(&deleted);
    lua::pushOwnedObject(L, owned, "Plain");
    EXPECT_EQ(lua::toObject<Plain>(L, -1, "Plain"), owned);
    // Asking for another class gives null instead of a pointer cast to the wrong type.
    EXPECT_EQ(lua::toObject<Node>(L, -1, "gx.Node"), nullptr);
    lua::pushBorrowedObject(L, &borrowed, "Plain");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(deleted, 1);   // only the owned one; `borrowed` counts again when it leaves scope
}

TEST_F(ScriptTest, ObjectsStillHeldWhenTheStateClosesAreReleased) {
    TrackedNode::destroyed = 0;
    TrackedNode* node = TrackedNode::make();
    lua::pushObject(L, node, "gx.Node");
    lua_setglobal(L, "kept");
    node->release();
    // The variable still refers to the node, so closing the state, not a collection during the
    // run, is what releases the last reference.
    delete stack;
    stack = nullptr;
    EXPECT_EQ(TrackedNode::destroyed, 1);
    stack = LuaStack::create();
    L = stack->getLuaState();
}

// ---- conversions ----

TEST_F(ScriptTest, ValueTablesRoundTrip) {
    lua::pushValue(L, Vec2(1.5f, -2));
    lua::pushValue(L, Size(30, 40));
    lua::pushValue(L, Rect(1, 2, 3, 4));
    lua::pushValue(L, Color3B{1, 2, 3});
    lua::pushValue(L, Color4B{4, 5, 6, 7});
    lua::pushValue(L, Vec3(7, 8, 9));
    Mat4 m(1.f);
    // Fills the sixteen floats in memory order with 1 to 16, so a swapped or shifted element would
    // show. Lua counts from 1, so m[5] must be 5.
    for (int i = 0; i < 16; ++i) (&m[0][0])[i] = static_cast<float>(i + 1);
    lua::pushValue(L, m);
    // The values come off the stack in the reverse order of the pushes, so the matrix is named
    // first and the point last.
    lua_setglobal(L, "m");
    lua_setglobal(L, "v3");
    lua_setglobal(L, "c4");
    lua_setglobal(L, "c3");
    lua_setglobal(L, "r");
    lua_setglobal(L, "s");
    lua_setglobal(L, "p");
    EXPECT_EQ(eval("return table.concat({p.x, p.y, s.width, s.height, r.x, r.y, r.width, r.height,"
                   " c3.r, c3.g, c3.b, c4.r, c4.g, c4.b, c4.a, v3.x, v3.y, v3.z, #m, m[1], m[5], m[16]}, ',')"),
              "1.5,-2,30,40,1,2,3,4,1,2,3,4,5,6,7,7,8,9,16,1,5,16");

    eval("p.y = nil");   // a missing field reads as 0
    lua_getglobal(L, "p");
    Vec2 point;
    ASSERT_TRUE(lua::toValue(L, -1, point));
    EXPECT_EQ(point, Vec2(1.5f, 0));
    lua_getglobal(L, "m");
    Mat4 back;
    ASSERT_TRUE(lua::toValue(L, -1, back));
    EXPECT_EQ(back, m);
    lua_settop(L, 0);

    struct Case {
        const char* table;
        bool converts;
    };
    // Colour parts are held to 0 through 255 and lose their fraction: 300 gives 255, -5 gives 0
    // and 128.9 gives 128. A field that is not a number, or a value that is not a table, makes the
    // conversion fail.
    const Case colours[] = {{"{r = 300, g = -5, b = 128.9}", true}, {"{r = 'red'}", false}, {"5", false}};
    for (const Case& c : colours) {
        eval(std::string("value = ") + c.table);
        lua_getglobal(L, "value");
        Color3B colour;
        EXPECT_EQ(lua::toValue(L, -1, colour), c.converts) << c.table;
        if (c.converts) {
            EXPECT_EQ(colour, (Color3B{255, 0, 128}));
        }
        lua_settop(L, 0);
    }
    // Fifteen numbers are one short of a matrix, and the conversion refuses them; a missing vector
    // field, by contrast, reads as 0.
    eval("short = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}");
    lua_getglobal(L, "short");
    EXPECT_FALSE(lua::toValue(L, -1, back));
    lua_settop(L, 0);

    // 4e9 is above the largest int and stops at INT_MAX, while -1 read as unsigned wraps around to
    // 0xFFFFFFFF. The indexes 1 and 2 below rely on the stack having been emptied first.
    lua_pushnumber(L, 4e9);
    lua_pushnumber(L, -1);
    int i = 0;
    unsigned u = 0;
    EXPECT_TRUE(lua::toValue(L, 1, i));
    EXPECT_EQ(i, INT_MAX);
    EXPECT_TRUE(lua::toValue(L, 2, u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    lua_settop(L, 0);
}

// ---- md5 ----

TEST_F(ScriptTest, Md5OfTextUpToTheFirstZeroAndEmptyForOtherValues) {
    struct Case {
        const char* argument;
        const char* digest;
    };
    // The doubled backslash lets Lua see the escape for a zero byte, and the digest then equals
    // that of 'abc'. The number 123 is not turned into text but gives an empty string, as does a
    // call without arguments.
    const Case cases[] = {
        {"''", "D41D8CD98F00B204E9800998ECF8427E"},
        {"'abc'", "900150983CD24FB0D6963F7D28E17F72"},
        {"'abc\\0def'", "900150983CD24FB0D6963F7D28E17F72"},
        {"123", ""},
        {"{}", ""},
        {"nil", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(std::string("return md5(") + c.argument + ")"), c.digest) << c.argument;
}

// ---- engine classes ----

TEST_F(ScriptTest, DirectorBindingsDriveScenesAndReportTime) {
    Director* director = Director::getInstance();
    director->setOpenGLView(GLView::createNull("test", 1136, 640));
    int64_t clock = 2500000;
    // The director reads this local by reference, so time moves only when the test adds to it. The
    // test destroys the director before the variable goes away.
    director->setClock([&clock] { return clock; });
    eval("d = gx.Director:getInstance()"
         " scene = gx.Scene:create() d:runWithScene(scene)"
         " node = gx.Node:create() scene:addChild(node, 1, 'mover')"
         " node:runAction(gx.Sequence:create(gx.MoveBy:create(0.1, {x = 10, y = 0}), gx.DelayTime:create(0.1),"
         "   gx.CallFunc:create(function() done = (done or 0) + 1 end)))");
    // The function given to CallFunc is the one live handler id.
    EXPECT_EQ(stack->getHandlerCount(), 1u);
    // The clock advances by 50000 after each frame, so five steps lie between the first and the
    // sixth; by then the move, the delay and the callback must be done.
    for (int frame = 0; frame < 6; ++frame) {
        director->mainLoop();
        clock += 50000;
    }
    EXPECT_EQ(eval("return tostring(d:getRunningScene() == scene)"), "true");
    EXPECT_EQ(eval("local p = node:getPosition() return p.x .. ',' .. p.y"), "10,0");
    EXPECT_EQ(eval("return done"), "1");
    EXPECT_EQ(eval("return scene:getChildByName('mover') == node and 'same' or 'other'"), "same");
    EXPECT_EQ(eval("local s = d:getWinSize() return s.width .. 'x' .. s.height"), "1136x640");
    EXPECT_EQ(eval("return d:getTotalFrames()"), std::to_string(director->getTotalFrames()));
    EXPECT_EQ(eval("return d:getEngTimeI()"), std::to_string(director->getEngTimeI()));
    // std::to_string writes six decimals, so the two times are compared with a tolerance instead
    // of as text.
    EXPECT_EQ(eval("return tostring(math.abs(d:getEngTime() - " + std::to_string(director->getEngTime()) + ") < 1e-6)"),
              "true");
    // The CallFunc action has finished; once its script object is collected too, it is gone and
    // its handler with it.
    AutoreleasePool::getInstance()->clear();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(stack->getHandlerCount(), 0u);

    eval("d:pause()");
    EXPECT_TRUE(director->isPaused());
    eval("d:resume()");
    EXPECT_FALSE(director->isPaused());

    int recycled = 0;
    // The hooks add 1, 10 and 100, so 111 means that each ran once, and a different sum shows
    // which one did not.
    director->setResourceHooks([&] { ++recycled; }, [&] { recycled += 10; }, [&] { recycled += 100; });
    eval("d:RecycleCache() d:cleanErrorResObj() d:dump()");
    EXPECT_EQ(recycled, 111);

    std::vector<int> phases;
    // Puts the test's own handler on the view, so the phases are recorded here; one call from the
    // script must give a beginning and an end.
    director->getOpenGLView()->setTouchHandler([&](int phase, int, float, float) { phases.push_back(phase); });
    eval("d:handleTouch(10, 20)");
    EXPECT_EQ(phases, (std::vector<int>{GLView::kTouchBegan, GLView::kTouchEnded}));

    // A director that is gone is not called.
    Director::destroyInstance();
    EXPECT_EQ(errorOf("d:getTotalFrames()"), "invalid 'cobj' in function 'lua_engine_Director_getTotalFrames'");
}

TEST_F(ScriptTest, FileUtilsAndUserDefaultBindings) {
    ScopedTempDir dir("gamecore_script_");
    // The length 7 keeps the zero byte and the text after it in the file.
    dir.write("data/text.bin", std::string("abc\0def", 7));
    FileUtils* files = FileUtils::getInstance();
    const std::vector<std::string> oldPaths = files->getSearchPaths();
    files->addSearchPath(dir.path(), true);
    eval("files = gx.FileUtils:getInstance()");

    EXPECT_EQ(eval("return files:getStringFromFileSystem('data/text.bin')"), "abc");
    // A missing file gives no return value at all, not even nil, so select counts 0.
    EXPECT_EQ(eval("return select('#', files:getStringFromFileSystem('data/none.bin'))"), "0");
    // This is the digest of 'abc', so the digest of a file also stops at the first zero byte.
    EXPECT_EQ(eval("return files:getMD5FromFileSystem('data/text.bin')"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(eval("return files:getMD5FromFileSystem('data/none.bin')"), "");
    EXPECT_EQ(eval("return tostring(files:isFileExist('data/text.bin'))"), "true");
    EXPECT_EQ(eval("return files:fullPathForFilename('data/text.bin')"), dir.path() + "data/text.bin");
    // These setters return nothing that is checked; the word 'set' only shows that the five calls
    // went through without an error.
    EXPECT_EQ(eval("files:setMd5Path('a') files:setMd5Salt('b') files:setXorKey('c') files:setXorSign('d')"
                   " files:setZipSign('e') return 'set'"),
              "set");
    EXPECT_EQ(errorOf("files:setXorKey()"), "#ferror in function 'lua_engine_FileUtils_setXorKey'.");
    files->setSearchPaths(oldPaths);

    EXPECT_EQ(eval("return gx.FileUtils:getInstance():getWritablePath()"), files->getWritablePath());
    // The second argument is the default, which comes back because the key was not stored.
    EXPECT_EQ(eval("local u = gx.UserDefault:getInstance() return u:getIntegerForKey('script_test_missing', 17)"),
              "17");
    EXPECT_EQ(eval("local u = gx.UserDefault:getInstance() u:setIntegerForKey('script_test_key', 1234) u:flush()"
                   " return u:getIntegerForKey('script_test_key')"),
              "1234");
}

TEST_F(ScriptTest, JavaBridgeReportsTheAppVersion) {
    EXPECT_EQ(eval("return gx.JavaBridge:getAppVersionCode() .. ' ' .. gx.JavaBridge:getAppVersionName()"), "1 1.0");
}

// ---- the start-up registration ----

std::vector<std::string> g_stageNotes;

// Runs during start-up and notes what it finds in the state at that moment, which gives away its
// place in the order. It pops both values so that the next stage gets the stack back as it was.
void noteGameScene(lua_State* L) {
    lua_getglobal(L, "gx");
    lua_getfield(L, -1, "Node");
    g_stageNotes.push_back(lua_istable(L, -1) ? "scene: engine classes there" : "scene: no engine classes");
    lua_pop(L, 2);
}
void noteUi(lua_State* L) {
    lua_getglobal(L, "md5");
    // md5 is still nil if the user interface stage runs before that global is set.
    g_stageNotes.push_back(lua_isnil(L, -1) ? "ui: before md5" : "ui: after md5");
    lua_pop(L, 1);
}
void noteAdditions(lua_State* L) {
    lua_getglobal(L, "gx");
    lua_getfield(L, -1, "Director");
    // The method comes with the director's own additions, so finding it shows that they were
    // registered before this registrar ran.
    lua_getfield(L, -1, "getEngTime");
    g_stageNotes.push_back(lua_isnil(L, -1) ? "additions: before the director's" : "additions: after the director's");
    lua_pop(L, 3);
}

TEST(ScriptEngine, StartupRegistersEveryStageInOrder) {
    LogCapture log;
    g_stageNotes.clear();
    // Registrars are added in a different order from the one expected below, so the order of the
    // calls must come from the stages.
    addScriptRegistrar(ScriptStage::UiClasses, noteUi);
    addScriptRegistrar(ScriptStage::GameSceneClasses, noteGameScene);
    addScriptRegistrar(ScriptStage::GameSceneClasses, noteGameScene);   // once only
    addScriptRegistrar(ScriptStage::EngineAdditions, noteAdditions);
    // The first getInstance() creates the engine and runs the registrars, so they all have to be
    // added before it.
    LuaEngine* engine = LuaEngine::getInstance();
    EXPECT_EQ(g_stageNotes, (std::vector<std::string>{"scene: engine classes there", "ui: before md5",
                                                      "additions: after the director's"}));
    lua_State* L = engine->getLuaStack()->getLuaState();
    for (const char* global : {"md5", "bit", "ScriptHandlerMgr", "__G__TRACKBACK__"}) {
        lua_getglobal(L, global);
        EXPECT_FALSE(lua_isnil(L, -1)) << global;
        lua_pop(L, 1);
    }
    EXPECT_TRUE(LuaEngine::exists());
    LuaEngine::destroyInstance();
    EXPECT_FALSE(LuaEngine::exists());
    // The registrars outlive the engine, so they are cleared here to keep them out of any engine
    // started later in the same process.
    clearScriptRegistrars();
    // There is no fixture here to empty the pool, so the test does it itself.
    AutoreleasePool::getInstance()->clear();
}

}  // namespace
