// The audio engine: one background music track and short sound effects.
//
// This is the silent back end for machines without sound: it keeps the playing state that callers
// observe and logs every operation, but produces no sound. Without a clock it cannot tell when a
// sound ends, so a background track plays until it is stopped, and an effect that does not loop is
// over as soon as it has started. Sounds are named as the file utility resolves them; a file that
// cannot be found is logged and not played. Main thread only.
#pragma once

#include <map>
#include <string>

namespace gx {

class AudioEngine {
public:
    static AudioEngine* getInstance();
    static void end();   // stops every sound and destroys the instance

    void playBackgroundMusic(const std::string& path, bool loop = false);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    bool isBackgroundMusicPlaying() const;   // false while paused
    std::string getBackgroundMusicPath() const { return musicPath_; }

    // Returns the id of the playing effect, 0 when it could not be played.
    unsigned playEffect(const std::string& path, bool loop = false);
    void stopEffect(unsigned id);
    void pauseEffect(unsigned id);
    void resumeEffect(unsigned id);
    void stopAllEffects();
    bool isEffectPlaying(unsigned id) const;

    // 0 to 1; values outside are clamped.
    float getBackgroundMusicVolume() const { return musicVolume_; }
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume() const { return effectsVolume_; }
    void setEffectsVolume(float volume);

    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

private:
    AudioEngine();
    ~AudioEngine();

    struct Effect {
        std::string path;
        bool paused = false;
    };

    bool resolve(const std::string& path, const char* what, std::string& fullPath) const;

    std::string musicPath_;
    bool musicActive_ = false;    // started and not stopped
    bool musicPaused_ = false;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    unsigned nextEffectId_ = 1;
    std::map<unsigned, Effect> loopingEffects_;   // the only effects that outlive playEffect
};

}  // namespace gx
