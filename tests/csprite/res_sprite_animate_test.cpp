// The sheet animator on the real engine: frame choice over time for each loop kind, with uniform
// and per-frame times and a speed-up; the end callback; switching; afterimages; and the frames
// as drawn, against reference pictures. Time advances in steps of 1/64 s, which add up exactly.
#include <gtest/gtest.h>

#include "csprite/res_sprite_animate.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite.h"
#include "engine/render/texture2d.h"

#include "anim_test_support.h"

using namespace gx;

namespace {

constexpr float kStep = 1.f / 64;

class AnimateTest : public animtest::SheetWorld {
protected:
    // An animator that has its sheet, on a fresh sprite in the scene (stepped by hand: it does
    // not run in the action manager). The end callback counts into `ends`.
    ResSpriteAnimate* start(const char* animation, Sprite*& sprite) {
        sprite = Sprite::create();
        sprite->setPosition(Vec2(kWidth / 2, kHeight / 2));
        scene->addChild(sprite);
        ResSpriteAnimate* action = ResSpriteAnimate::create("anim.csprite", animation);
        action->retain();
        actions.push_back(action);
        action->setAnimEndCallback([this] { ++ends; });
        EXPECT_TRUE(pump([&] { return !action->isLoading(); }));
        action->startWithTarget(sprite);
        return action;
    }
    void run(ResSpriteAnimate* action, int steps) {
        for (int i = 0; i < steps; ++i) action->step(kStep);
    }
    void TearDown() override {
        for (ResSpriteAnimate* a : actions) {
            a->stop();
            a->release();
        }
        SheetWorld::TearDown();
    }

    std::vector<ResSpriteAnimate*> actions;
    int ends = 0;
};

TEST_F(AnimateTest, FrameChoiceOverTimeForEveryLoopKind) {
    preload();
    struct Case {
        const char* animation;
        float ratio;
        int steps;   // of 1/64 s
        int frame;
        int ends;
        bool done;
    };
    const Case cases[] = {
        // repeat, 10 frames of 0.1 s: the end callback once, at the first wrap only
        {"rep10", 1, 1, 0, 0, false},
        {"rep10", 1, 13, 2, 0, false},
        {"rep10", 1, 70, 0, 1, false},
        {"rep10", 1, 200, 1, 1, false},
        {"rep10", 2, 13, 4, 0, false},    // 0.203 s at twice the speed
        {"rep10", 2, 34, 0, 1, false},    // wrapped after 0.5 s
        {"rep10", 2, 100, 1, 1, false},
        {"rep10", 0, 13, 2, 0, false},    // no ratio means 1
        {"rep10", -2, 13, 2, 0, false},
        // once: done at the end; hold: the last frame stays
        {"once4", 1, 20, 3, 0, false},
        {"once4", 1, 26, 3, 1, true},
        {"once4", 1, 40, 3, 1, true},
        {"hold4", 1, 26, 3, 1, false},
        {"hold4", 1, 60, 3, 1, false},
        {"hold4", 2, 20, 3, 1, false},
        // per-frame times 0.1, 0.2, 0.05, 0.15 s (ends 0.1, 0.3, 0.35, 0.5)
        {"var", 1, 5, 0, 0, false},
        {"var", 1, 13, 1, 0, false},
        {"var", 1, 22, 2, 0, false},
        {"var", 1, 30, 3, 0, false},
        {"var", 1, 34, 0, 1, false},
        {"var", 2, 13, 3, 0, false},
        {"var", 2, 20, 1, 1, false},   // 0.625 s of play: 0.125 into the second cycle
        // 40 frames of 0.05 and 0.1 s: longer than any fixed table would hold
        {"long40", 1, 130, 27, 0, false},
        {"long40", 1, 197, 1, 1, false},
        {"long40", 3, 43, 27, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.animation) + " x" + std::to_string(c.ratio) + " after " + std::to_string(c.steps));
        ends = 0;
        Sprite* sprite = nullptr;
        ResSpriteAnimate* action = start(c.animation, sprite);
        action->setSpeedUpRatio(c.ratio);
        EXPECT_FLOAT_EQ(action->getSpeedUpRatio(), c.ratio > 0 ? c.ratio : 1.f);
        run(action, c.steps);
        EXPECT_EQ(action->getCurrentFrame(), c.frame);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(action->isDone(), c.done);
        SpriteFrame* shown = action->getAnimation()->getFrames()[size_t(c.frame)]->getSpriteFrame();
        EXPECT_TRUE(sprite->isFrameDisplayed(shown));
    }
}

TEST_F(AnimateTest, EndTableHoldsEveryFrameOfALongAnimation) {
    preload();
    Sprite* sprite = nullptr;
    ResSpriteAnimate* action = start("long40", sprite);
    ASSERT_EQ(action->getFrameEndTimes().size(), 40u);
    EXPECT_NEAR(action->getFrameEndTimes()[39], 3.0f, 1e-5);
    EXPECT_NEAR(action->getFrameEndTimes()[36], 2.75f, 1e-5);
    // every frame is reached in order during one cycle
    std::vector<int> seen;
    for (int i = 0; i < 191; ++i) {
        action->step(kStep);
        if (seen.empty() || seen.back() != action->getCurrentFrame()) seen.push_back(action->getCurrentFrame());
    }
    ASSERT_EQ(seen.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_TRUE(start("rep10", sprite)->getFrameEndTimes().empty());   // uniform: no table
}

// The step on which the end callback runs shows nothing new (the callback may switch); the next
// one shows the wrapped frame. Without a callback, "once" leaves the sprite without a picture.
TEST_F(AnimateTest, EndStepAndOnceWithoutCallback) {
    preload();
    Sprite* sprite = nullptr;
    ResSpriteAnimate* action = start("rep10", sprite);
    int steps = 0;
    while (ends == 0 && steps < 200) {
        action->step(kStep);
        ++steps;
    }
    EXPECT_EQ(action->getCurrentFrame(), 9);
    action->step(kStep);
    EXPECT_EQ(action->getCurrentFrame(), 0);

    ResSpriteAnimate* once = start("once4", sprite);
    once->setAnimEndCallback(nullptr);
    run(once, 25);
    EXPECT_NE(sprite->getTexture(), nullptr);
    run(once, 1);
    EXPECT_TRUE(once->isDone());
    EXPECT_EQ(sprite->getTexture(), nullptr);
}

// In the action manager a "once" animation ends the action, and its end callback may switch a
// running animation to another one, which then starts from its first frame.
TEST_F(AnimateTest, RunsAsAnActionAndSwitches) {
    ResSpriteAnimate* waiting = ResSpriteAnimate::create("anim.csprite", "rep10");
    EXPECT_EQ(waiting->changeAnimation("hold4"), ResSpriteAnimate::kChangeStored);   // still loading
    Sprite* sprite = Sprite::create();
    scene->addChild(sprite);
    sprite->runAction(waiting);
    ASSERT_TRUE(pump([&] { return !waiting->isLoading(); }));
    frame();
    EXPECT_EQ(waiting->getAnimation(), static_cast<ResCsprite*>(manager->GetByName("anim.csprite"))
                                           ->GetAnimationByName("hold4"));

    Sprite* other = nullptr;
    ResSpriteAnimate* action = start("rep10", other);
    run(action, 30);
    EXPECT_EQ(action->changeAnimation("var"), ResSpriteAnimate::kChanged);
    EXPECT_EQ(action->getCurrentFrame(), -1);
    run(action, 1);   // time starts again: the first frame, no end event
    EXPECT_EQ(action->getCurrentFrame(), 0);
    EXPECT_EQ(action->getFrameEndTimes().size(), 4u);
    run(action, 33);
    EXPECT_EQ(ends, 1);   // a fresh first cycle for the new animation
    EXPECT_EQ(action->changeAnimation("nobody"), ResSpriteAnimate::kChangeMissing);
    EXPECT_EQ(other->getTexture(), nullptr);
    run(action, 10);   // without an animation nothing is shown and nothing fires
    EXPECT_EQ(other->getTexture(), nullptr);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(action->isHaveAnimation("walk"));
    EXPECT_FALSE(action->isHaveAnimation("nobody"));
    EXPECT_STREQ(action->getResName(), "anim.csprite");

    // A "once" animation run by the manager is removed at its end.
    Sprite* runner = Sprite::create();
    scene->addChild(runner);
    runner->runAction(ResSpriteAnimate::create("anim.csprite", "once4"));
    frame();
    EXPECT_TRUE(pump([&] { return director->getActionManager()->getNumberOfRunningActionsInTarget(runner) == 0; }));
}

TEST_F(AnimateTest, ExternalIndexAndMissingSheet) {
    preload();
    Sprite* sprite = nullptr;
    ResSpriteAnimate* action = start("rep10", sprite);
    action->useExternIndex(true, 7);
    run(action, 70);   // past the end: no end event while the caller picks
    EXPECT_EQ(action->getCurrentFrame(), 7);
    EXPECT_EQ(ends, 0);
    action->useExternIndex(true, 12);   // not a frame: nothing shown
    run(action, 1);
    EXPECT_EQ(sprite->getTexture(), nullptr);
    action->useExternIndex(false, 0);
    run(action, 2);   // back on time: the first end event of the animation, then its frame
    EXPECT_NE(sprite->getTexture(), nullptr);

    ResSpriteAnimate* lost = ResSpriteAnimate::create("missing.csprite", "walk");
    actions.push_back(lost);
    lost->retain();
    Sprite* empty = Sprite::create();
    scene->addChild(empty);
    lost->startWithTarget(empty);
    ASSERT_TRUE(pump([&] { return !lost->isLoading(); }));
    run(lost, 100);
    EXPECT_EQ(lost->getAnimation(), nullptr);
    EXPECT_EQ(empty->getTexture(), nullptr);
    EXPECT_EQ(ResSpriteAnimate::create("anim.csprite", ""), nullptr);
}

TEST_F(AnimateTest, GhostSprites) {
    preload();
    Sprite* sprite = nullptr;
    ResSpriteAnimate* action = start("walk", sprite);
    run(action, 8);   // frame 1
    Sprite* current = action->getGhostSprite(0);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isFrameDisplayed(action->getAnimation()->getFrames()[1]->getSpriteFrame()));
    EXPECT_NE(action->getGhostSprite(2), nullptr);
    EXPECT_EQ(action->getGhostSprite(3), nullptr);
    EXPECT_NE(action->getGhostSpriteByName("rep10", 9), nullptr);
    EXPECT_EQ(action->getGhostSpriteByName("rep10", 10), nullptr);
}

// Default parameters: a capture every 0.09 s into a ring of four; after 0.4 s four afterimages
// trail the sprite where it was, oldest faintest (alphas 38, 76, 114, 152).
TEST_F(AnimateTest, AfterimagesTrailTheSprite) {
    preload();
    Sprite* sprite = nullptr;
    ResSpriteAnimate* action = start("walk", sprite);
    action->setGhostingEffect(true);
    std::vector<float> capturedAt;
    int last = 0;
    for (int i = 1; i <= 26; ++i) {
        sprite->setPosition(Vec2(20.f + i * 4, 64));
        action->step(kStep);
        frame();
        if (action->getGhostCount() != last) {
            last = action->getGhostCount();
            capturedAt.push_back(20.f + i * 4);
        }
    }
    ASSERT_EQ(action->getGhostCount(), 4);
    const std::vector<V3F_C4B_T2F_Quad>& ghosts = action->getDrawnGhosts();
    ASSERT_EQ(ghosts.size(), 4u);
    const uint8_t alphas[4] = {38, 76, 114, 152};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ghosts[i].tl.colors.a, alphas[i]);
        // captured at 6, 12, 18 and 24 steps: the quad's centre where the sprite was then
        const float centre = (ghosts[i].bl.vertices.x + ghosts[i].br.vertices.x) / 2;
        EXPECT_NEAR(centre, 20.f + 4 * 6 * float(i + 1), 0.01f) << i;
    }
    // Turned off: the sprite draws alone again.
    action->setGhostingEffect(false);
    EXPECT_EQ(sprite->getExtraDraw(), nullptr);
    // Stopping the action unregisters it from the sprite.
    action->setGhostingEffect(true);
    EXPECT_EQ(sprite->getExtraDraw(), action);
    action->stop();
    EXPECT_EQ(sprite->getExtraDraw(), nullptr);
}

// A sprite taken away (its actions dropped without a stop) while a script still holds its
// animator: the animator can still be called and let go without touching a freed sprite.
TEST_F(AnimateTest, AnimatorOutlivesItsSpriteInTheScene) {
    preload();
    Sprite* sprite = Sprite::create();
    scene->addChild(sprite);
    ResSpriteAnimate* action = ResSpriteAnimate::create("anim.csprite", "walk");
    action->retain();
    sprite->runAction(action);
    action->setGhostingEffect(true);
    for (int i = 0; i < 10; ++i) frame();
    sprite->removeFromParent();   // cleanup drops the sprite's actions
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(action->changeAnimation("rep10"), ResSpriteAnimate::kChanged);
    action->setGhostingEffect(false);
    action->release();
    frame();
}

// ---- pixels ----

TEST_F(AnimateTest, AnimatedSpriteAtThreeTimes) {
    preload();
    Sprite* sprite = nullptr;
    ResSpriteAnimate* action = start("var", sprite);
    sprite->setScale(4);
    const struct {
        int steps;
        const char* reference;
    } shots[] = {{2, "anim_var_t0"}, {12, "anim_var_t1"}, {20, "anim_var_t2"}};
    for (const auto& shot : shots) {
        run(action, shot.steps);
        test::expectMatchesReferencePng(grab(), shot.reference);
    }
}

TEST_F(AnimateTest, AfterimagesPicture) {
    preload();
    Sprite* sprite = nullptr;
    ResSpriteAnimate* action = start("walk", sprite);
    sprite->setScale(3);
    action->setGhostParam(0.05f, 5, 200, 0);
    action->setGhostingEffect(true);
    for (int i = 1; i <= 24; ++i) {
        sprite->setPosition(Vec2(24.f + i * 8, 64 + (i % 4) * 4));
        action->step(kStep);
        frame();
    }
    EXPECT_EQ(action->getGhostCount(), 5);
    test::expectMatchesReferencePng(grab(), "anim_afterimages");
}

}  // namespace
