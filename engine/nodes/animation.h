// Frame animations: a list of sprite frames, each shown for a number of delay units, with the
// length of a unit, a loop count and whether the sprite gets its original frame back at the end.
// The game's extensions: a loop type (how each loop runs, see LoopType) and the custom-time flag,
// which sheets set when their frames have times of their own. Frames always last their delay
// units; the flag only tells players that read the animation (the sprite-sheet animator) that
// the units differ from frame to frame.
#pragma once

#include <string>
#include <vector>

#include "engine/base/ref.h"

namespace gx {

class SpriteFrame;

class AnimationFrame : public Ref {
public:
    static AnimationFrame* create(SpriteFrame* frame, float delayUnits);   // autoreleased
    SpriteFrame* getSpriteFrame() const { return frame_; }
    void setSpriteFrame(SpriteFrame* frame);
    float getDelayUnits() const { return delayUnits_; }
    void setDelayUnits(float units) { delayUnits_ = units; }
    AnimationFrame* clone() const;

protected:
    AnimationFrame() = default;
    ~AnimationFrame() override;

private:
    SpriteFrame* frame_ = nullptr;   // retained
    float delayUnits_ = 1;
};

class Animation : public Ref {
public:
    enum LoopType {
        kLoopRestart = 0,    // every loop runs first to last frame
        kLoopPingPong = 1,   // odd loops run backwards
    };

    static Animation* create();
    static Animation* create(const std::vector<AnimationFrame*>& frames, float delayPerUnit, unsigned loops = 1);
    static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delay = 0,
                                             unsigned loops = 1);
    Animation* clone() const;

    void addSpriteFrame(SpriteFrame* frame);   // one delay unit
    bool addSpriteFrameWithFile(const std::string& filename);
    void addFrame(AnimationFrame* frame);
    const std::vector<AnimationFrame*>& getFrames() const { return frames_; }

    float getTotalDelayUnits() const;
    float getDelayPerUnit() const { return delayPerUnit_; }
    void setDelayPerUnit(float seconds) { delayPerUnit_ = seconds; }
    float getDuration() const;   // one loop: total delay units x delay per unit
    unsigned getLoops() const { return loops_; }
    void setLoops(unsigned loops) { loops_ = loops; }
    bool getRestoreOriginalFrame() const { return restoreOriginalFrame_; }
    void setRestoreOriginalFrame(bool restore) { restoreOriginalFrame_ = restore; }

    int getLoopType() const { return loopType_; }
    void setLoopType(int type) { loopType_ = type; }
    bool isCustomTime() const { return customTime_; }
    void setCustomTime(bool custom) { customTime_ = custom; }

protected:
    Animation() = default;
    ~Animation() override;

private:
    std::vector<AnimationFrame*> frames_;   // retained
    float delayPerUnit_ = 0;
    unsigned loops_ = 1;
    bool restoreOriginalFrame_ = false;
    int loopType_ = kLoopRestart;
    bool customTime_ = false;
};

}  // namespace gx
