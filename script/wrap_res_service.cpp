// gx.ResService: the resource service's script surface. The HTTP methods ("postHttpTask",
// "asyncHttpRequest") join it with the HTTP tasks.
#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_stack.h"
#include "resource/res_service.h"
#include "script/resource_classes.h"

namespace gx {
namespace {


int w_ResService_getInstance(lua_State* L) {
    lua::Call call(L, "lua_engine_ResService_getInstance", lua::Call::kHandWritten);
    if (!call.staticSelf(kResServiceClass) || !call.count(0)) return call.fail();
    lua::pushObject(L, ResService::getInstance(), kResServiceClass);
    return 1;
}

// There is one service per process: "new" answers it rather than construct a second (which is a
// programming error that would end the game).
int w_ResService_new(lua_State* L) {
    lua::Call call(L, "lua_engine_ResService_new");
    int unused = 0;
    if (!call.staticSelf(kResServiceClass) || !call.count(1) || !call.get(1, unused)) return call.fail();
    lua::pushObject(L, ResService::getInstance(), kResServiceClass);
    return 1;
}

int w_ResService_SetRemoteUrlPath(lua_State* L) {
    lua::Call call(L, "lua_engine_ResService_SetRemoteUrlPath");
    ResService* self = nullptr;
    std::string path;
    if (!call.self(kResServiceClass, self) || !call.count(1) || !call.get(1, path)) return call.fail();
    self->SetRemoteUrlPath(path);
    return 0;
}

int w_ResService_CheckGamePatchCompress(lua_State* L) {
    lua::Call call(L, "lua_engine_ResService_CheckGamePatchCompress");
    ResService* self = nullptr;
    if (!call.self(kResServiceClass, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->CheckGamePatchCompress());
    return 1;
}

const luaL_Reg kResServiceMethods[] = {
    {"getInstance", w_ResService_getInstance},
    {"new", w_ResService_new},
    {"SetRemoteUrlPath", w_ResService_SetRemoteUrlPath},
    {"CheckGamePatchCompress", w_ResService_CheckGamePatchCompress},
    {nullptr, nullptr},
};

// Runs on the main thread: the scripts show the message.
void callShowError(const std::string& where) {
    if (!LuaEngine::exists()) return;
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    if (!stack) return;
    stack->pushString(where.c_str());
    stack->executeGlobalFunction("ShowError", 1);
}

}  // namespace

void installResourceScriptClasses() {
    addScriptRegistrar(ScriptStage::GameSceneAdditions, &registerResServicePackAdditions);
    ResService::setWriteErrorListener(&callShowError);
}

void registerResServiceClass(lua_State* L) {
    lua::registerClass(L, {kResServiceClass, "gx.Ref", kResServiceMethods, &typeid(ResService)});
    registerResServiceHttpMethods(L);   // "postHttpTask", "asyncHttpRequest"
}

}  // namespace gx
