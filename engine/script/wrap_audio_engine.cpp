// gx.AudioEngine: the audio engine for scripts. Every function is called on the class
// (gx.AudioEngine:playBackgroundMusic("music/town.ogg", true)); the engine itself is looked up
// on each call, so no script object outlives it.
#include "engine/platform/audio_engine.h"

#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"

namespace gx {
namespace {

// Forwards script calls to the single AudioEngine. Every wrapper requires the class itself as
// self, checks its arguments, and only then asks for the engine, so a refused call never reaches
// it. Functions with the same signature share a template that takes the engine's member function
// as a template argument, leaving one thin wrapper per script name. Sound effects are known to
// scripts by number: playEffect returns the id that stopEffect takes.
constexpr const char* kAudioEngine = "gx.AudioEngine";

// playBackgroundMusic(path [, loop = false])
int w_AudioEngine_playBackgroundMusic(lua_State* L) {
    lua::Call call(L, "lua_engine_AudioEngine_playBackgroundMusic");
    std::string path;
    bool loop = false;
    // The second argument is read only if it was passed, so playBackgroundMusic(path) plays once
    // through with `loop` false. If it is passed it must be readable as a boolean, otherwise
    // nothing starts to play.
    if (!call.staticSelf(kAudioEngine) || !call.count(1, 2) || !call.get(1, path) ||
        (call.argc() == 2 && !call.get(2, loop))) {
        return call.fail();
    }
    AudioEngine::getInstance()->playBackgroundMusic(path, loop);
    return 0;
}

// The argument-less music controls share one shape.
template <void (AudioEngine::*operation)()>
int musicControl(lua_State* L, const char* bindingName) {
    // The operation is fixed at compile time and the binding name at run time, so each control
    // still reports errors under its own name although the body is shared.
    lua::Call call(L, bindingName);
    if (!call.staticSelf(kAudioEngine) || !call.count(0)) return call.fail();
    (AudioEngine::getInstance()->*operation)();
    return 0;
}

// The method table needs a function that takes only a lua_State, which musicControl, with its
// extra name argument, is not. Each wrapper below closes that gap for one operation.
int w_AudioEngine_stopBackgroundMusic(lua_State* L) {
    return musicControl<&AudioEngine::stopBackgroundMusic>(L, "lua_engine_AudioEngine_stopBackgroundMusic");
}

int w_AudioEngine_pauseBackgroundMusic(lua_State* L) {
    return musicControl<&AudioEngine::pauseBackgroundMusic>(L, "lua_engine_AudioEngine_pauseBackgroundMusic");
}

int w_AudioEngine_resumeBackgroundMusic(lua_State* L) {
    return musicControl<&AudioEngine::resumeBackgroundMusic>(L, "lua_engine_AudioEngine_resumeBackgroundMusic");
}

// Acts on effects rather than music, but has the same argument-less shape and so goes through
// musicControl too.
int w_AudioEngine_stopAllEffects(lua_State* L) {
    return musicControl<&AudioEngine::stopAllEffects>(L, "lua_engine_AudioEngine_stopAllEffects");
}

int w_AudioEngine_isBackgroundMusicPlaying(lua_State* L) {
    lua::Call call(L, "lua_engine_AudioEngine_isBackgroundMusicPlaying");
    if (!call.staticSelf(kAudioEngine) || !call.count(0)) return call.fail();
    // A query has to push its answer and return 1, so it cannot use musicControl, which returns no
    // results.
    lua_pushboolean(L, AudioEngine::getInstance()->isBackgroundMusicPlaying());
    return 1;
}

// playEffect(path [, loop = false]) -> id, 0 when it could not be played
int w_AudioEngine_playEffect(lua_State* L) {
    lua::Call call(L, "lua_engine_AudioEngine_playEffect");
    std::string path;
    bool loop = false;
    if (!call.staticSelf(kAudioEngine) || !call.count(1, 2) || !call.get(1, path) ||
        (call.argc() == 2 && !call.get(2, loop))) {
        return call.fail();
    }
    // The id travels as a Lua number; a double holds every 32-bit unsigned value exactly, so the
    // script can hand it back to stopEffect unchanged. A failed playback is not a script error:
    // the call still returns one number.
    lua_pushnumber(L, AudioEngine::getInstance()->playEffect(path, loop));
    return 1;
}

int w_AudioEngine_stopEffect(lua_State* L) {
    lua::Call call(L, "lua_engine_AudioEngine_stopEffect");
    unsigned id = 0;
    // Reads the id as unsigned, the counterpart of what playEffect pushed.
    if (!call.staticSelf(kAudioEngine) || !call.count(1) || !call.get(1, id)) return call.fail();
    AudioEngine::getInstance()->stopEffect(id);
    return 0;
}

// setBackgroundMusicVolume(volume) and setEffectsVolume(volume), 0 to 1
template <void (AudioEngine::*setter)(float)>
int volumeSetter(lua_State* L, const char* bindingName) {
    // The float counterpart of musicControl: one required argument, with the setter chosen at
    // compile time.
    lua::Call call(L, bindingName);
    float volume = 0;
    if (!call.staticSelf(kAudioEngine) || !call.count(1) || !call.get(1, volume)) return call.fail();
    (AudioEngine::getInstance()->*setter)(volume);
    return 0;
}

int w_AudioEngine_setBackgroundMusicVolume(lua_State* L) {
    return volumeSetter<&AudioEngine::setBackgroundMusicVolume>(L, "lua_engine_AudioEngine_setBackgroundMusicVolume");
}

int w_AudioEngine_setEffectsVolume(lua_State* L) {
    return volumeSetter<&AudioEngine::setEffectsVolume>(L, "lua_engine_AudioEngine_setEffectsVolume");
}

// The names on the left are what scripts call; the null pair ends the list and must stay last.
const luaL_Reg kAudioEngineMethods[] = {
    {"playBackgroundMusic", w_AudioEngine_playBackgroundMusic},
    {"stopBackgroundMusic", w_AudioEngine_stopBackgroundMusic},
    {"pauseBackgroundMusic", w_AudioEngine_pauseBackgroundMusic},
    {"resumeBackgroundMusic", w_AudioEngine_resumeBackgroundMusic},
    {"isBackgroundMusicPlaying", w_AudioEngine_isBackgroundMusicPlaying},
    {"playEffect", w_AudioEngine_playEffect},
    {"stopEffect", w_AudioEngine_stopEffect},
    {"stopAllEffects", w_AudioEngine_stopAllEffects},
    {"setBackgroundMusicVolume", w_AudioEngine_setBackgroundMusicVolume},
    {"setEffectsVolume", w_AudioEngine_setEffectsVolume},
    {nullptr, nullptr},
};

}  // namespace

// No parent class and no C++ type are given: the class is a bare set of functions, and no wrapper
// here ever pushes an AudioEngine object.
void registerAudioEngineClass(lua_State* L) { lua::registerClass(L, {kAudioEngine, nullptr, kAudioEngineMethods}); }

}  // namespace gx
