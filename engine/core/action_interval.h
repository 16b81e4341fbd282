// More interval actions: scale, rotate, fade, tint, spawn, repeat and frame animation.
#pragma once

#include <vector>

#include "engine/core/action.h"

namespace gx {

class Animation;
class SpriteFrame;

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale) { return create(duration, scale, scale); }
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float progress) override;

protected:
    Vec2 start_{1, 1};
    Vec2 end_{1, 1};
    Vec2 delta_{0, 0};
};

// Multiplies the scale it finds by the factors.
class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float duration, float scale) { return create(duration, scale, scale); }
    static ScaleBy* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;

private:
    Vec2 factors_{1, 1};
};

// Turns to an angle the short way round (at most 180 degrees).
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    float end_ = 0, start_ = 0, delta_ = 0;
};

class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    float delta_ = 0, start_ = 0;
};

class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float progress) override;

protected:
    uint8_t to_ = 255, from_ = 255;
};

class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);
};

class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);
};

class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    Color3B to_, from_;
};

class TintBy : public ActionInterval {
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    int16_t delta_[3] = {0, 0, 0};
    int16_t from_[3] = {0, 0, 0};
};

// Runs its actions side by side; it lasts as long as the longest.
class Spawn : public ActionInterval {
public:
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    ~Spawn() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;

private:
    std::vector<FiniteTimeAction*> actions_;   // retained
    std::vector<bool> finished_;
};

// Runs an action a number of times; time left over by one run goes to the next.
class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned times);
    ~Repeat() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override { return count_ >= times_; }

private:
    FiniteTimeAction* inner_ = nullptr;   // retained
    unsigned times_ = 1;
    unsigned count_ = 0;
    bool innerRunning_ = false;
};

// Shows an animation's frames on a sprite (the target must be a Sprite). Each frame lasts its
// delay units; loops follow the animation's loop type; with restore-original-frame the sprite
// gets the frame it had back when the action stops.
class Animate : public ActionInterval {
public:
    static Animate* create(Animation* animation);   // nullptr for an animation without frames
    ~Animate() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;
    Animation* getAnimation() const { return animation_; }
    int getCurrentFrameIndex() const { return currentFrame_; }

private:
    int frameAt(float loopProgress) const;

    Animation* animation_ = nullptr;        // retained
    SpriteFrame* originalFrame_ = nullptr;  // retained while running
    std::vector<float> splitTimes_;         // start of each frame, as a fraction of one loop
    int currentFrame_ = -1;
};

}  // namespace gx
