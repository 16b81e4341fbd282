// The interval actions added for the rendering layer (scale, rotate, fade, tint, spawn, repeat,
// animate), stepped through the director's action manager.
#include <gtest/gtest.h>

#include "engine/core/action.h"
#include "engine/core/action_interval.h"
#include "engine/core/director.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

// Runs interval actions on a sprite and compares its state at chosen moments, with time advanced
// by hand instead of by a main loop. The fixture takes the action manager from the director and
// puts one sprite into the running state; a test then starts an action with run and moves time
// with step, so results depend only on the given seconds. The derived fixture adds a texture cut
// into frames for the animation tests. Teardown destroys the director last, because the manager
// comes from it.
class RenderActions : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = Director::getInstance()->getActionManager();
        sprite_ = Sprite::create();
        // The fixture's own reference, given back in TearDown, keeps the sprite alive through all
        // steps.
        sprite_->retain();
        sprite_->onEnter();   // actions of a node that is not running wait
    }
    void TearDown() override {
        sprite_->onExit();
        // Actions are removed while the sprite still holds its reference, before it is released.
        manager_->removeAllActions();
        sprite_->release();
        Director::destroyInstance();
    }
    void run(Action* action) { sprite_->runAction(action); }
    void step(float seconds) { manager_->update(seconds); }

    ActionManager* manager_ = nullptr;
    Sprite* sprite_ = nullptr;
};

TEST_F(RenderActions, IntervalActionsHalfwayAndAtTheEnd) {
    // One sprite serves all rows, so prepare sets the start value and wipes what the previous row
    // left. The action is built by a function so that it is created only when its row runs.
    struct Case {
        const char* name;
        std::function<void(Node*)> prepare;
        std::function<Action*()> make;
        std::function<float(Node*)> value;
        float halfway, end;
    };
    auto opacity = [](Node* n) { return static_cast<float>(n->getOpacity()); };
    auto red = [](Node* n) { return static_cast<float>(n->getColor().r); };
    // Each action lasts 1 s. ScaleBy multiplies, so 2 times 3 ends at 6 and passes 4 halfway.
    // RotateTo 270 from 0 takes the shorter turn to -90. TintBy aims at 200 + 100 = 300, passes
    // 250 and stops at 255.
    const Case cases[] = {
        {"ScaleTo", [](Node* n) { n->setScale(1); }, [] { return ScaleTo::create(1, 2); },
         [](Node* n) { return n->getScaleX(); }, 1.5f, 2},
        {"ScaleBy", [](Node* n) { n->setScale(2); }, [] { return ScaleBy::create(1, 3, 1); },
         [](Node* n) { return n->getScaleX(); }, 4, 6},
        {"RotateTo the short way", [](Node* n) { n->setRotation(0); }, [] { return RotateTo::create(1, 270); },
         [](Node* n) { return n->getRotation(); }, -45, -90},
        {"RotateBy", [](Node* n) { n->setRotation(10); }, [] { return RotateBy::create(1, 90); },
         [](Node* n) { return n->getRotation(); }, 55, 100},
        {"FadeTo", [](Node* n) { n->setOpacity(255); }, [] { return FadeTo::create(1, 55); }, opacity, 155, 55},
        {"FadeOut", [](Node* n) { n->setOpacity(200); }, [] { return FadeOut::create(1); }, opacity, 100, 0},
        {"FadeIn", [](Node* n) { n->setOpacity(0); }, [] { return FadeIn::create(1); }, opacity, 128, 255},
        {"TintTo", [](Node* n) { n->setColor(Color3B{0, 0, 0}); }, [] { return TintTo::create(1, 200, 0, 0); }, red,
         100, 200},
        {"TintBy clamps", [](Node* n) { n->setColor(Color3B{200, 0, 0}); }, [] { return TintBy::create(1, 100, 0, 0); },
         red, 250, 255},
    };
    for (const Case& c : cases) {
        c.prepare(sprite_);
        run(c.make());
        step(0.5f);
        // A tolerance of 1 allows for rounding to whole bytes: FadeIn is at 127.5 halfway. The end
        // value must be met almost exactly.
        EXPECT_NEAR(c.value(sprite_), c.halfway, 1) << c.name;
        step(0.5f);
        EXPECT_NEAR(c.value(sprite_), c.end, 0.01) << c.name;
        EXPECT_EQ(sprite_->getNumberOfRunningActions(), 0u) << c.name << " is done";
    }
}

TEST_F(RenderActions, SpawnRunsSideBySideForTheLongest) {
    sprite_->setPosition(0, 0);
    sprite_->setOpacity(255);
    // The spawn lasts 2 s, like its longer part. After 1 s the move is at 10 of 20 and the fade is
    // finished, and it must then hold 0.
    run(Spawn::create({MoveBy::create(2, Vec2(20, 0)), FadeOut::create(1)}));
    step(1);
    EXPECT_NEAR(sprite_->getPosition().x, 10, 1e-4);
    EXPECT_EQ(sprite_->getOpacity(), 0);
    // The spawn counts as a single action, however many it contains.
    EXPECT_EQ(sprite_->getNumberOfRunningActions(), 1u);
    step(1);
    EXPECT_NEAR(sprite_->getPosition().x, 20, 1e-4);
    EXPECT_EQ(sprite_->getNumberOfRunningActions(), 0u);
}

TEST_F(RenderActions, RepeatCarriesTimeIntoTheNextRun) {
    sprite_->setPosition(0, 0);
    run(Repeat::create(MoveBy::create(1, Vec2(10, 0)), 3));
    // One large step covers two full runs (20) and half of the third (5), which makes 25. Dropping
    // the time left over after a run would lose distance.
    step(2.5f);
    EXPECT_NEAR(sprite_->getPosition().x, 25, 1e-3);
    step(1);
    EXPECT_NEAR(sprite_->getPosition().x, 30, 1e-3) << "not more than three runs";
    EXPECT_EQ(sprite_->getNumberOfRunningActions(), 0u);

    int calls = 0;
    // A CallFunc takes no time, so the repeat has to count runs, not seconds: five steps still
    // give three calls.
    run(Repeat::create(CallFunc::create([&] { ++calls; }), 3));
    for (int i = 0; i < 5; ++i) step(0.1f);
    EXPECT_EQ(calls, 3);
}

class RenderAnimate : public RenderActions {
protected:
    void SetUp() override {
        RenderActions::SetUp();
        texture_ = new Texture2D();
        // Four bytes per pixel for a 64 by 16 image, wide enough for four 16-pixel frames side by
        // side.
        std::vector<uint8_t> pixels(64 * 16 * 4, 255);
        texture_->initWithData(pixels.data(), pixels.size(), Texture2D::PixelFormat::RGBA8888, 64, 16);
        for (int i = 0; i < 4; ++i) {
            frames_[i] = SpriteFrame::createWithTexture(texture_, Rect(static_cast<float>(i * 16), 0, 16, 16));
            frames_[i]->retain();
        }
        // Frame 3 is not part of the animation, so seeing it again later can only mean it was
        // restored.
        sprite_->setSpriteFrame(frames_[3]);   // the original frame
    }
    void TearDown() override {
        for (SpriteFrame* frame : frames_) frame->release();
        texture_->release();
        RenderActions::TearDown();
    }
    // Frames 0, 1, 2 with 1, 1 and 2 delay units of 0.1 s.
    Animation* animation(unsigned loops) {
        return Animation::create({AnimationFrame::create(frames_[0], 1), AnimationFrame::create(frames_[1], 1),
                                  AnimationFrame::create(frames_[2], 2)},
                                 0.1f, loops);
    }
    // Returns the index of the displayed frame, or -1 for none. The frames share one texture and
    // differ only in their rectangle.
    int shown() const {
        for (int i = 0; i < 4; ++i) {
            if (sprite_->isFrameDisplayed(frames_[i])) return i;
        }
        return -1;
    }

    Texture2D* texture_ = nullptr;
    SpriteFrame* frames_[4] = {};
};

TEST_F(RenderAnimate, FramesLastTheirDelayUnits) {
    Animation* anim = animation(1);
    // 1 + 1 + 2 units of 0.1 s.
    EXPECT_FLOAT_EQ(anim->getDuration(), 0.4f);
    Animate* animate = Animate::create(anim);
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.4f);
    run(animate);
    // The steps add up to 0.05, 0.15, 0.25 and 0.35 s. They fall in the middle of a unit, away
    // from the frame changes at 0.1 and 0.2 s where float rounding could decide.
    const std::pair<float, int> timeline[] = {{0.05f, 0}, {0.1f, 1}, {0.1f, 2}, {0.1f, 2}};
    for (const auto& [dt, frame] : timeline) {
        step(dt);
        EXPECT_EQ(shown(), frame);
    }
    step(0.1f);
    EXPECT_EQ(shown(), 2) << "the last frame stays without restore";
}

TEST_F(RenderAnimate, LoopsPingPongAndRestoreTheOriginalFrame) {
    Animation* anim = animation(2);
    anim->setLoopType(Animation::kLoopPingPong);
    anim->setRestoreOriginalFrame(true);
    anim->setCustomTime(true);
    EXPECT_TRUE(anim->isCustomTime());
    Animate* animate = Animate::create(anim);
    // Two loops of 0.4 s each.
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.8f);
    run(animate);
    // Samples at 0.05, 0.35, 0.45, 0.65 and 0.75 s. The second loop runs backwards from 0.4 s, so
    // frame 2 shows until 0.6 s, frame 1 until 0.7 s and frame 0 until the end.
    const std::pair<float, int> timeline[] = {{0.05f, 0}, {0.3f, 2}, {0.1f, 2}, {0.2f, 1}, {0.1f, 0}};
    for (const auto& [dt, frame] : timeline) {
        step(dt);
        EXPECT_EQ(shown(), frame);
    }
    step(0.1f);
    EXPECT_EQ(sprite_->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(shown(), 3) << "restored";
    // An animation without frames gives a null action, so a caller must check the result before
    // running it.
    EXPECT_EQ(Animate::create(Animation::create()), nullptr) << "nothing to show";
}

}  // namespace
}  // namespace gx
