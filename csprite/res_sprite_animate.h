// Plays one named animation of a sprite sheet on a sprite, as an action: the sheet is asked for
// when the action is made, and from its arrival on every step shows the frame of the elapsed time.
//
//   auto* walk = ResSpriteAnimate::create("hero.csprite", "walk");   // "*" = the first animation
//   walk->setAnimEndCallback([] { ... });   // the first end of the animation, once
//   sprite->runAction(walk);
//
// The animation's loop type decides what happens at its end: 0 repeat (the end callback runs at
// the first wrap), 1 once (the action is done and the sprite shows nothing), 2 hold (the last
// frame stays). Frames with times of their own (the sheet's custom-time animations) are chosen
// from a table of their end times, one entry per frame, of any length.
//
// Afterimages (setGhostingEffect): every `interval` seconds of play the sprite's quad is captured
// where it is drawn, into a ring of `count` entries; each draw shows the ring behind the sprite,
// oldest faintest, through the renderer's quad batch. The target is a Sprite (on any other node
// the action only keeps time). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/action.h"
#include "engine/nodes/sprite.h"
#include "resource/res_obj.h"

namespace gx {

class Animation;
class ResCsprite;
class Texture2D;

class ResSpriteAnimate : public ActionInterval, public ResourceProtocol, public DrawProtocol {
public:
    using EndCallback = std::function<void()>;
    enum LoopKind { kRepeat = 0, kOnce = 1, kHold = 2 };
    enum ChangeResult { kChangeMissing = 0, kChanged = 1, kChangeStored = 2 };

    // Null when a name is missing. Autoreleased.
    static ResSpriteAnimate* create(const char* sheetFile, const char* animName);
    // No sheet yet: plays nothing until init. Autoreleased.
    static ResSpriteAnimate* create();
    ~ResSpriteAnimate() override;

    // (Re)starts on another sheet and animation; a request or sheet held before is let go.
    // False when a name is missing.
    bool init(const char* sheetFile, const char* animName);
    // A new action (autoreleased) on the same sheet and animation with the same speed-up, cycle
    // time and afterimage settings, not started and without the end callback; null without a
    // sheet. reverse: a sheet animation has no backward form, always null.
    ResSpriteAnimate* clone() const;
    ResSpriteAnimate* reverse() const { return nullptr; }

    // 2: stored for the sheet's arrival; 1: switched (time starts again); 0: the sheet lacks it.
    int changeAnimation(const char* name);
    // handlerId: the script function's id behind the callback, reported by getAnimEndFuncId.
    void setAnimEndCallback(EndCallback callback, int handlerId = 0) {
        endCallback_ = std::move(callback);
        endHandlerId_ = endCallback_ ? handlerId : 0;
    }
    int getAnimEndFuncId() const { return endHandlerId_; }
    const char* getAnimName() const { return animName_.c_str(); }
    // A cycle time the script keeps with the action; playback follows the animation's own times.
    void setCustomCycleTime(float seconds) { customCycleTime_ = seconds; }
    float getCustomCycleTime() const { return customCycleTime_; }
    // On: the caller picks the frame (shown when it is below the frame count); no end event.
    void useExternIndex(bool on, int index);
    void setSpeedUpRatio(float ratio);   // 0 or less means 1
    void setGhostingEffect(bool on);     // needs a target
    void setGhostParam(float interval, int count, int endAlpha, int startAlpha);
    const char* getResName() const;
    bool isHaveAnimation(const char* name) const;
    // A new sprite (autoreleased) with frame `index` of the current (or the named) animation;
    // index 0 of the current animation is the frame shown. Null without a sheet or animation.
    Sprite* getGhostSprite(int index) const;
    Sprite* getGhostSpriteByName(const char* name, int index) const;
    void setTrigger(int, const int*, int) {}   // frame triggers: not used by this game

    // What is playing (for tests and tools).
    Animation* getAnimation() const { return animation_; }
    int getCurrentFrame() const { return currentFrame_; }
    bool isLoading() const { return loading_; }
    float getSpeedUpRatio() const { return ratio_; }
    int getGhostCount() const { return captured_; }
    // The afterimages in drawing order (oldest first), as drawn last.
    const std::vector<V3F_C4B_T2F_Quad>& getDrawnGhosts() const { return drawn_; }
    const std::vector<float>& getFrameEndTimes() const { return endTimes_; }

    // Action
    bool isDone() const override { return done_; }
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float) override {}
    // ResourceProtocol
    void setResource(ResObj* sheet, void* userData) override;
    // DrawProtocol: the afterimages, drawn by the target sprite
    void onDraw(Renderer* renderer, const Mat4& transform) override;

private:
    ResSpriteAnimate() = default;
    void dropSheet();
    Animation* findAnimation(const char* name) const;
    void adopt(Animation* animation);
    void releaseAnimation();
    int frameForTime() const;
    void showFrame(int index);
    void hideFrame();
    void capture(V3F_C4B_T2F_Quad& out, const Mat4& transform) const;
    void unregisterDraw();

    std::string animName_;
    ResCsprite* sheet_ = nullptr;        // one resource reference
    Animation* animation_ = nullptr;     // retained
    unsigned int requestId_ = 0;
    int currentFrame_ = -1;
    bool externOn_ = false;
    int externIndex_ = -1;
    bool loading_ = false;
    bool firstCycle_ = true;
    bool done_ = false;
    EndCallback endCallback_;
    int endHandlerId_ = 0;
    float customCycleTime_ = 0;
    float ratio_ = 1.f;
    float playTime_ = 0;       // seconds since the animation (re)started
    float duration_ = 0;
    int frameCount_ = 0;
    float framesPerSecond_ = 0;
    std::vector<float> endTimes_;   // per-frame times only: end of frame i, in seconds

    bool ghosting_ = false;
    float lastCapture_ = 0;
    float captureInterval_ = 0.09f;
    int ghostCount_ = 4;
    int startAlpha_ = 0;
    int endAlpha_ = 155;
    std::vector<V3F_C4B_T2F_Quad> ring_;
    std::vector<V3F_C4B_T2F_Quad> drawn_;
    int captured_ = 0;
    int writeIndex_ = 0;
    bool recapture_ = false;              // the frame's texture changed: re-take the ring
    const Texture2D* shownTexture_ = nullptr;
    Sprite* drawTarget_ = nullptr;        // the sprite this draws with, while registered
    // The target when it is a sprite (anything else shows nothing), retained until stop: the
    // action manager may drop the action without stopping it, and a script may still call it.
    Sprite* sprite_ = nullptr;
};

}  // namespace gx
