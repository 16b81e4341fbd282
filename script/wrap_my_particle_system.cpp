// gx.MyParticleSystem: particle effects for the scripts. "SetPlayEndListener", "SetTimeOut",
// "IsReady" and "GetTotalActiveNum" are hand-written additions.
#include <memory>
#include <string>

#include "engine/core/director.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "script/particle_classes.h"
#include "script/script_handler.h"
#include "terrain/game_scene.h"

namespace gx {
namespace {

// Binds the native particle system to Lua as a class that scripts can create and steer. The
// wrappers check the receiver first, then the argument count, then the argument types, and reach
// the native object only when the whole chain has passed, so a refused call leaves it as it was.
// What a wrapper returns is the number of Lua results it has pushed. Registration comes in two
// steps: the main method table goes in with the class, and a smaller table is added to the same
// class by a registrar that the install function hands over.
constexpr const char* kClass = "gx.MyParticleSystem";
constexpr const char* kGameSceneClass = "gx.GameScene";
// Among the director's services: after the resource managers, so effects go before textures.
constexpr int kParticleDataOrder = 400;

// Argument counts leave out the class table or object in front, which staticSelf or self checks:
// count(1) here means the name alone.
int w_MyParticleSystem_new(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_new");
    std::string name;
    if (!call.staticSelf(kClass) || !call.count(1) || !call.get(1, name)) return call.fail();
    lua::pushObject(L, MyParticleSystem::createEmpty(name.c_str()), kClass);
    return 1;
}

// Create(name) or Create(name, scene, group); the scene is a gx.GameScene or nil.
int w_MyParticleSystem_Create(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_Create");
    std::string name;
    GameScene* scene = nullptr;
    int group = 0;
    // The defaults above serve the short form: with a name alone, scene stays null and group stays
    // 0.
    if (!call.staticSelf(kClass) || !call.count(1, 3) || !call.get(1, name)) return call.fail();
    if (call.argc() >= 2 && !call.getObject(2, kGameSceneClass, scene, true)) return call.fail();
    if (call.argc() == 3 && !call.get(3, group)) return call.fail();
    // count(1, 3) lets two arguments through, so they are refused here: a scene has to come with
    // its group. Create(name, nil, 2) passes, Create(name, scene) does not.
    if (!call.check(call.argc() != 2)) return call.fail();
    MyParticleSystem* system = MyParticleSystem::Create(name.c_str(), scene, group);
    // Without a system nothing is pushed; a script that assigns the result gets nil.
    if (!system) return 0;
    lua::pushObject(L, system, kClass);
    return 1;
}

// Shared body of the boolean setters. The setter is a template argument, so each wrapper below is
// a plain function taking only the state, the form a luaL_Reg entry needs; setBool itself could
// not be listed because of its second parameter.
template <void (MyParticleSystem::*Set)(bool)>
int setBool(lua_State* L, const char* binding) {
    lua::Call call(L, binding);
    MyParticleSystem* self = nullptr;
    bool value = false;
    if (!call.self(kClass, self) || !call.count(1) || !call.get(1, value)) return call.fail();
    (self->*Set)(value);
    return 0;
}

int w_MyParticleSystem_SetStopEmitted(lua_State* L) {
    return setBool<&MyParticleSystem::SetStopEmitted>(L, "lua_engine_MyParticleSystem_SetStopEmitted");
}

int w_MyParticleSystem_SetCycle(lua_State* L) {
    return setBool<&MyParticleSystem::SetCycle>(L, "lua_engine_MyParticleSystem_SetCycle");
}

int w_MyParticleSystem_SetEnabled(lua_State* L) {
    return setBool<&MyParticleSystem::SetEnabled>(L, "lua_engine_MyParticleSystem_SetEnabled");
}

int w_MyParticleSystem_SetZRotation(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_SetZRotation");
    MyParticleSystem* self = nullptr;
    float radians = 0;
    if (!call.self(kClass, self) || !call.count(1) || !call.get(1, radians)) return call.fail();
    // The angle goes on unchanged; no conversion from degrees happens here.
    self->SetZRotation(radians);
    return 0;
}

int w_MyParticleSystem_SetParticleSystemScale(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_SetParticleSystemScale");
    MyParticleSystem* self = nullptr;
    float x = 1, y = 1, z = 1;
    // All three factors are required, so a uniform scale of 2 is passed as 2, 2, 2. They are read
    // before the setter runs, so a bad z does not leave x and y applied.
    if (!call.self(kClass, self) || !call.count(3) || !call.get(1, x) || !call.get(2, y) || !call.get(3, z)) {
        return call.fail();
    }
    self->SetParticleSystemScale(x, y, z);
    return 0;
}

int w_MyParticleSystem_ResetData(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_ResetData");
    MyParticleSystem* self = nullptr;
    if (!call.self(kClass, self) || !call.count(0)) return call.fail();
    self->ResetData();
    return 0;
}

int w_MyParticleSystem_SetPlayEndListener(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_SetPlayEndListener", lua::Call::kHandWritten);
    MyParticleSystem* self = nullptr;
    int handler = 0;
    // getHandler stands last in the chain, so a function is taken from the script only after the
    // receiver and the count have passed.
    if (!call.self(kClass, self) || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // Released when the listener is replaced or the system goes.
    HeldHandler holder(L, handler);
    // The holder is captured by value because the listener outlives this call, while the local
    // holder ends with it.
    self->SetPlayEndListener([holder] { holder.call(nullptr); });
    return 0;
}

int w_MyParticleSystem_SetTimeOut(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_SetTimeOut", lua::Call::kHandWritten);
    MyParticleSystem* self = nullptr;
    float seconds = 0;
    if (!call.self(kClass, self) || !call.count(1) || !call.get(1, seconds)) return call.fail();
    self->SetTimeOut(seconds);
    return 0;
}

// Whether the effect's textures, models and child effects have all arrived.
int w_MyParticleSystem_IsReady(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_IsReady", lua::Call::kHandWritten);
    MyParticleSystem* self = nullptr;
    if (!call.self(kClass, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->IsReady());
    return 1;
}

// The particles alive in all of the effect's techniques.
int w_MyParticleSystem_GetTotalActiveNum(lua_State* L) {
    lua::Call call(L, "lua_engine_MyParticleSystem_GetTotalActiveNum", lua::Call::kHandWritten);
    MyParticleSystem* self = nullptr;
    if (!call.self(kClass, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, lua_Integer(self->GetTotalActiveNum()));
    return 1;
}

// The table set together with the class. GetTotalActiveNum is in it, so it does not wait for the
// additions below. The null pair marks the end and must stay last.
const luaL_Reg kMethods[] = {
    {"new", w_MyParticleSystem_new},
    {"Create", w_MyParticleSystem_Create},
    {"GetTotalActiveNum", w_MyParticleSystem_GetTotalActiveNum},
    {"SetStopEmitted", w_MyParticleSystem_SetStopEmitted},
    {"SetZRotation", w_MyParticleSystem_SetZRotation},
    {"SetCycle", w_MyParticleSystem_SetCycle},
    {"SetEnabled", w_MyParticleSystem_SetEnabled},
    {"SetParticleSystemScale", w_MyParticleSystem_SetParticleSystemScale},
    {"ResetData", w_MyParticleSystem_ResetData},
    {nullptr, nullptr},
};

// Kept apart from kMethods because these entries are set at a later script stage; until then the
// class lacks them.
const luaL_Reg kAdditions[] = {
    {"SetPlayEndListener", w_MyParticleSystem_SetPlayEndListener},
    {"SetTimeOut", w_MyParticleSystem_SetTimeOut},
    {"IsReady", w_MyParticleSystem_IsReady},
    {nullptr, nullptr},
};

}  // namespace

// The typeid ties the script class name to the native type, with gx.Node named as the base class.
void registerParticleClasses(lua_State* L) {
    lua::registerClass(L, {kClass, "gx.Node", kMethods, &typeid(MyParticleSystem)});
}

void registerParticleAdditions(lua_State* L) { lua::setMethods(L, kClass, kAdditions); }

// Takes no Lua state: the additions are handed over as a function that receives its state when it
// is called.
void installParticleClasses() {
    // Effects made for a game scene join its render groups.
    MyParticleSystem::SetRenderGroupHook(&GameScene::addNodeToRenderGroup);
    addScriptRegistrar(ScriptStage::GameSceneAdditions, &registerParticleAdditions);
    // The data manager is purged through the director's service entry, in the place that
    // kParticleDataOrder gives it.
    Director::registerService({"ParticleDataManager", kParticleDataOrder, nullptr,
                               [] { ParticleDataManager::PurgeParticleDataMgr(); }});
}

}  // namespace gx
