// The start-up registration of the script API, and the register functions of the engine's own
// bound classes (one wrap_<class>.cpp each).
//
// registerEngineClasses(L) runs the stages below in order. Each stage first registers what the
// engine itself has for it, then the registrars that other folders added for that stage:
//
//   EngineClasses        gx.Ref, gx.Node, gx.Scene, gx.Action and the actions, gx.Director,
//                        gx.FileUtils, gx.UserDefault (+ folders: gx.LabelArtFont,
//                        gx.ImagePicker, which are registered with the engine's classes)
//   GameSceneClasses     (folders) gx.ArtFontBatchNode, gx.MyParticleSystem, gx.MapInstance, ...
//   GameSceneAdditions   (folders) the hand-written additions to those classes
//   UiClasses            (folders) the UI extension classes and the game's controls
//   EngineAdditions      the director's and the file utility's hand-written additions
//                        (+ folders: the UI extension's hand-written additions)
//   BitLibrary           makes sure `bit` is a global
//   Md5                  the global `md5`
//   JavaBridge           gx.JavaBridge: what the Java shell reported (asset path, app version)
//   HandlerManager       the script class "ScriptHandlerMgr"
//
// The network, system and audio modules are not part of this: the application shell registers
// them after the engine has started.
#pragma once

#include <vector>

struct lua_State;

namespace gx {

class FiniteTimeAction;
namespace lua {
class Call;
}

enum class ScriptStage {
    EngineClasses,
    GameSceneClasses,
    GameSceneAdditions,
    UiClasses,
    EngineAdditions,
    BitLibrary,
    Md5,
    JavaBridge,
    HandlerManager,
};

using ScriptRegistrar = void (*)(lua_State* L);

// Adds `registrar` to `stage`, after those added before. Takes effect for states registered from
// then on: call it before the script engine starts (LuaEngine::getInstance()). Adding the same
// registrar to a stage twice adds it once.
void addScriptRegistrar(ScriptStage stage, ScriptRegistrar registrar);
void clearScriptRegistrars();   // the folders' registrars; the engine's own stay

// The whole start-up registration into `L` (the script engine calls it when it creates its state).
void registerEngineClasses(lua_State* L);

// ---- the engine's own register functions (wrap_*.cpp) ----
void registerRefClass(lua_State* L);          // gx.Ref
void registerNodeClass(lua_State* L);         // gx.Node
void registerSceneClass(lua_State* L);        // gx.Scene
// The actions of a gx.Sequence or gx.Spawn: one table of actions or the actions as arguments,
// none already running. False (the call's error set) when they do not convert.
bool readActionList(lua::Call& call, lua_State* L, std::vector<FiniteTimeAction*>& actions);
void registerActionClasses(lua_State* L);     // gx.Action ... gx.MoveBy, gx.MoveTo, gx.DelayTime,
                                              // gx.Sequence, gx.CallFunc
void registerDirectorClass(lua_State* L);     // gx.Director
void registerFileUtilsClass(lua_State* L);    // gx.FileUtils
void registerUserDefaultClass(lua_State* L);  // gx.UserDefault
void registerJavaBridgeClass(lua_State* L);   // gx.JavaBridge
void registerAudioEngineClass(lua_State* L);  // gx.AudioEngine (the shell registers it at launch)
void registerDirectorAdditions(lua_State* L);
void registerFileUtilsAdditions(lua_State* L);
void registerBitLibrary(lua_State* L);
void registerMd5(lua_State* L);

}  // namespace gx
