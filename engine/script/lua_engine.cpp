/*
 * Brings up the process-wide script engine: the first getInstance() builds a LuaEngine, whose
 * constructor creates the Lua stack and runs the whole script API registration on its state. That
 * registration merges the engine's fixed table with the list that folders fill through
 * addScriptRegistrar, stage by stage. The folder list lives outside the engine, so it outlasts
 * destroyInstance() and is applied again to the next state.
 */
#include "engine/script/lua_engine.h"

#include <algorithm>
#include <vector>

#include <lua.hpp>

#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_render_classes.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"

namespace gx {
namespace {

LuaEngine* g_engine = nullptr;

struct Registration {
    ScriptStage stage;
    ScriptRegistrar registrar;
};

// The engine's own part of the start-up registration, in order.
const Registration kEngineRegistrations[] = {
    {ScriptStage::EngineClasses, registerRefClass},
    {ScriptStage::EngineClasses, registerNodeClass},
    {ScriptStage::EngineClasses, registerSceneClass},
    {ScriptStage::EngineClasses, registerActionClasses},
    {ScriptStage::EngineClasses, registerDirectorClass},
    {ScriptStage::EngineClasses, registerFileUtilsClass},
    {ScriptStage::EngineClasses, registerUserDefaultClass},
    {ScriptStage::EngineClasses, registerRenderClasses},
    {ScriptStage::EngineClasses, registerImagePickerClass},
    {ScriptStage::EngineAdditions, registerDirectorAdditions},
    {ScriptStage::EngineAdditions, registerFileUtilsAdditions},
    {ScriptStage::BitLibrary, registerBitLibrary},
    {ScriptStage::Md5, registerMd5},
    {ScriptStage::JavaBridge, registerJavaBridgeClass},
    {ScriptStage::HandlerManager, registerScriptHandlerMgr},
};

// The run order of the stages; one left out here would never be registered.
constexpr ScriptStage kStages[] = {
    ScriptStage::EngineClasses, ScriptStage::GameSceneClasses, ScriptStage::GameSceneAdditions,
    ScriptStage::UiClasses,     ScriptStage::EngineAdditions,  ScriptStage::BitLibrary,
    ScriptStage::Md5,           ScriptStage::JavaBridge,       ScriptStage::HandlerManager,
};

// Registrars added by the folders above the engine (script/, ui/, ...). Main thread only.
std::vector<Registration>& folderRegistrations() {
    // Built on the first call, so a registrar added during static initialisation elsewhere finds
    // it ready.
    static std::vector<Registration> registrations;
    return registrations;
}

}  // namespace

void addScriptRegistrar(ScriptStage stage, ScriptRegistrar registrar) {
    auto& list = folderRegistrations();
    auto same = [&](const Registration& r) { return r.stage == stage && r.registrar == registrar; };
    if (std::none_of(list.begin(), list.end(), same)) list.push_back({stage, registrar});
}

void clearScriptRegistrars() { folderRegistrations().clear(); }

void registerEngineClasses(lua_State* L) {
    for (ScriptStage stage : kStages) {
        for (const Registration& r : kEngineRegistrations) {
            if (r.stage == stage) r.registrar(L);
        }
        // Walks the live list, so a registrar must not call addScriptRegistrar: growing the vector
        // would invalidate this loop.
        for (const Registration& r : folderRegistrations()) {
            if (r.stage == stage) r.registrar(L);
        }
    }
}

void registerBitLibrary(lua_State* L) {
    // LuaJIT's standard libraries include `bit`; open it should a build have left it out.
    lua_getglobal(L, "bit");
    bool present = lua_istable(L, -1);
    // Popped before the branch, so both paths leave the stack at its starting height.
    lua_pop(L, 1);
    if (present) return;
    lua_pushcfunction(L, luaopen_bit);
    lua_call(L, 0, 1);
    lua_setglobal(L, "bit");
}

// ---- LuaEngine ----

LuaEngine* LuaEngine::getInstance() {
    // g_engine is set only once the constructor has returned, so registrars must use the state
    // they are given: getInstance() from one would start building another engine.
    if (!g_engine) g_engine = new LuaEngine();
    return g_engine;
}

void LuaEngine::destroyInstance() {
    delete g_engine;
    g_engine = nullptr;
}

bool LuaEngine::exists() { return g_engine != nullptr; }

LuaEngine::LuaEngine() : stack_(LuaStack::create()) {
    // Without a stack nothing is registered, and getLuaStack() returns null.
    if (stack_) registerEngineClasses(stack_->getLuaState());
}

LuaEngine::~LuaEngine() { delete stack_; }

}  // namespace gx
