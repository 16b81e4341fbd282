/*
 * Keeps the playback state of one music track and of the looping effects, and writes log lines
 * where sound would start or stop. Play calls resolve the path first, and a file that is not found
 * leaves the state untouched. The instance is created on first use and lasts until end(), whose
 * delete stops whatever is still active.
 */
#include "engine/platform/audio_engine.h"

#include <algorithm>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace gx {

namespace {

AudioEngine* g_instance = nullptr;

// Limits a volume to the range 0 to 1: -0.5 and NaN give 0, and 1.7 gives 1.
float clampVolume(float volume) {
    // NaN compares false both ways and would pass std::clamp unchanged.
    if (!(volume >= 0.0f)) return 0.0f;
    return std::min(volume, 1.0f);
}

}  // namespace

AudioEngine* AudioEngine::getInstance() {
    if (!g_instance) g_instance = new AudioEngine();
    return g_instance;
}

void AudioEngine::end() {
    // Deleting a null pointer does nothing, so end() may be called without an instance. A later
    // getInstance() starts again with a new engine and fresh state.
    delete g_instance;
    g_instance = nullptr;
}

AudioEngine::AudioEngine() {
    GXLOG("AudioEngine: silent back end, sounds are logged only");
}

AudioEngine::~AudioEngine() {
    stopAllEffects();
    stopBackgroundMusic();
    GXLOG("AudioEngine: ended");
}

bool AudioEngine::resolve(const std::string& path, const char* what, std::string& fullPath) const {
    // The output is written even when the lookup fails, so callers must go by the return value and
    // not by the string.
    fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (!fullPath.empty() && FileUtils::getInstance()->isFileExist(fullPath)) return true;
    GXLOGW("AudioEngine: %s '%s' not found", what, path.c_str());
    return false;
}

// --- background music -----------------------------------------------------------------------

void AudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
    std::string fullPath;
    if (!resolve(path, "background music", fullPath)) return;
    // The path is kept as the caller gave it, not as resolved. A new track simply takes the place
    // of the current one, and a pause of the old track does not carry over.
    musicPath_ = path;
    musicActive_ = true;
    musicPaused_ = false;
    GXLOG("AudioEngine: play background music %s%s", fullPath.c_str(), loop ? " (loop)" : "");
}

void AudioEngine::stopBackgroundMusic() {
    if (!musicActive_) return;
    GXLOG("AudioEngine: stop background music %s", musicPath_.c_str());
    musicActive_ = false;
    musicPaused_ = false;
    // The path is cleared last because the log line above still needs it.
    musicPath_.clear();
}

void AudioEngine::pauseBackgroundMusic() {
    if (!musicActive_ || musicPaused_) return;
    musicPaused_ = true;
    GXLOG("AudioEngine: pause background music %s", musicPath_.c_str());
}

void AudioEngine::resumeBackgroundMusic() {
    if (!musicActive_ || !musicPaused_) return;
    musicPaused_ = false;
    GXLOG("AudioEngine: resume background music %s", musicPath_.c_str());
}

bool AudioEngine::isBackgroundMusicPlaying() const {
    return musicActive_ && !musicPaused_;
}

// --- effects --------------------------------------------------------------------------------

unsigned AudioEngine::playEffect(const std::string& path, bool loop) {
    std::string fullPath;
    if (!resolve(path, "effect", fullPath)) return 0;
    unsigned id = nextEffectId_++;
    if (nextEffectId_ == 0) nextEffectId_ = 1;   // 0 stays "none"
    // A one-shot effect gets an id but no entry, so isEffectPlaying() returns false for it and
    // stop, pause and resume ignore it.
    if (loop) loopingEffects_[id] = Effect{path, false};
    GXLOG("AudioEngine: play effect %u %s%s", id, fullPath.c_str(), loop ? " (loop)" : "");
    return id;
}

void AudioEngine::stopEffect(unsigned id) {
    // erase() returns the number of entries removed, so an unknown or already stopped id ends here
    // without a log line.
    if (loopingEffects_.erase(id) == 0) return;
    GXLOG("AudioEngine: stop effect %u", id);
}

void AudioEngine::pauseEffect(unsigned id) {
    auto it = loopingEffects_.find(id);
    if (it == loopingEffects_.end() || it->second.paused) return;
    it->second.paused = true;
    GXLOG("AudioEngine: pause effect %u", id);
}

void AudioEngine::resumeEffect(unsigned id) {
    auto it = loopingEffects_.find(id);
    if (it == loopingEffects_.end() || !it->second.paused) return;
    it->second.paused = false;
    GXLOG("AudioEngine: resume effect %u", id);
}

// Each pass removes the first entry, which ends the loop; begin() is fetched afresh because the
// erase invalidates the iterator to that entry.
void AudioEngine::stopAllEffects() {
    while (!loopingEffects_.empty()) stopEffect(loopingEffects_.begin()->first);
}

bool AudioEngine::isEffectPlaying(unsigned id) const {
    auto it = loopingEffects_.find(id);
    // A paused loop keeps its entry but does not count as playing.
    return it != loopingEffects_.end() && !it->second.paused;
}

// --- volumes --------------------------------------------------------------------------------

void AudioEngine::setBackgroundMusicVolume(float volume) {
    musicVolume_ = clampVolume(volume);
}

void AudioEngine::setEffectsVolume(float volume) {
    effectsVolume_ = clampVolume(volume);
}

}  // namespace gx
