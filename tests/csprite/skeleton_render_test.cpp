// The skeleton animation node drawn on a headless view: the hero at two times of "idle" and a
// quarter into the mix from "idle" to "walk", against committed references.
#include <gtest/gtest.h>

#include "csprite/res_2d_skeleton.h"
#include "csprite/res_csprite.h"
#include "csprite/skeleton_animation.h"
#include "resource/resource_install.h"
#include "skeleton2d/atlas.h"

#include "../engine/render_test_util.h"
#include "../resource/resource_test_support.h"
#include "skeleton_fixture.h"

using namespace gx;
using namespace gx::test;

namespace {

class SkeletonRender : public ::testing::Test {
protected:
    void SetUp() override {
        installResourceService();
        installSpriteSheets();
        Renderer::setDefaultThreaded(true);
        director = Director::getInstance();
        // Every reading moves the clock on by a fixed 20000, so frame times don't depend on the
        // machine. The lambda holds this fixture, so the director has to be gone before the
        // fixture is.
        director->setClock([this] { return clock += 20000; });
        view = GLView::createHeadless("skeleton-render", 256, 192);
        ASSERT_NE(view, nullptr);
        director->setOpenGLView(view);
        scene = Scene::create();
        director->runWithScene(scene);
        skeltest::writeHero(dir, "role/hero");
    }
    void TearDown() override {
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
    }

    // The node, its data and its page texture arrived; driven by hand from here on.
    SkeletonAnimation* hero() {
        SkeletonAnimation* node = SkeletonAnimation::createWithFile("role/hero.json", "idle", true);
        node->setPosition(Vec2(128, 40));
        node->setScale(2.5f);
        scene->addChild(node);
        // Without this the main loop's own ticks, both while loading and in frame(), would advance
        // the animation, and the poses would no longer match the times the test passes to
        // update().
        node->unscheduleUpdate();
        // Loading needs running frames, so the main loop is pumped. isDataReady() is tested first
        // because the atlas and its page are reached through the loaded data. EXPECT is used since
        // ASSERT can't return from a function that has a result.
        EXPECT_TRUE(restest::pumpUntil([this] { director->mainLoop(); }, [&] {
            auto* data = static_cast<Res2DSkeletonData*>(node->getResource());
            return node->isDataReady() && data->getAtlas()->pages()[0]->ready == 1;
        }));
        return node;
    }
    // Draws one frame, then reads it back through the renderer's executor. The lambda fills a
    // local buffer by reference, so the copy below relies on runOnExecutor returning only after
    // the read is done.
    Pixels frame() {
        director->mainLoop();
        const Size size = view->getSurfaceSize();
        Pixels pixels;
        pixels.width = static_cast<int>(size.width);
        pixels.height = static_cast<int>(size.height);
        std::vector<uint8_t> bottomUp(static_cast<size_t>(pixels.width) * pixels.height * 4);
        director->getRenderer()->runOnExecutor([&](RenderExecutor& executor) {
            executor.readPixels(0, 0, 0, pixels.width, pixels.height, bottomUp.data());
        });
        pixels.rgba.resize(bottomUp.size());
        const size_t row = static_cast<size_t>(pixels.width) * 4;
        // The rows come back bottom first while the reference images start at the top, so the
        // order is turned round: with 192 rows, row 0 is taken from row 191.
        for (int y = 0; y < pixels.height; ++y)
            std::memcpy(&pixels.rgba[y * row], &bottomUp[(pixels.height - 1 - y) * row], row);
        return pixels;
    }

    // The order of these three matters: source is built from dir's path and installed points at
    // source. Members are destroyed in reverse, so installed goes before the source it refers to.
    restest::TempDir dir;
    restest::CountingSource source{dir.path()};
    restest::ScopedSource installed{&source};
    int64_t clock = 0;
    Director* director = nullptr;
    GLView* view = nullptr;
    Scene* scene = nullptr;
};

TEST_F(SkeletonRender, IdleAtTwoTimesAndDuringAMix) {
    SkeletonAnimation* node = hero();
    // Updates add up on the same node, so each step below continues from the time reached before
    // it.
    node->update(0.25f);
    expectMatchesReferencePng(frame(), "skeleton_idle_025");
    node->update(0.5f);   // 0.75: the blink attachment is gone again, the head drawn first
    expectMatchesReferencePng(frame(), "skeleton_idle_075");

    // The 0.4 s mix for this pair is set before the switch to walk, so it is in place when the
    // change happens; 0.1 / 0.4 then gives 0.25.
    ASSERT_TRUE(node->setMix("idle", "walk", 0.4f));
    ASSERT_TRUE(node->setAnimation(0, "walk", true));
    node->update(0.1f);   // a quarter into the mix
    expectMatchesReferencePng(frame(), "skeleton_mix_idle_walk");
}

}  // namespace
