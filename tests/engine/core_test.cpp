// The director's frame loop and delta rules, the scheduler's ordering and safety, the node tree
// and the action manager.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/ref.h"
#include "engine/core/action.h"
#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "engine/nodes/node.h"
#include "engine/nodes/scene.h"
#include "engine/platform/application.h"
#include "engine/platform/gl_view.h"

using namespace gx;

namespace {

// An application that records what the director calls.
class RecordingApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    // Keeps one entry per logic update, so the length of deltas tells how many updates ran and its
    // values tell what time each one was given.
    void logicUpdate(float dt) override { deltas.push_back(dt); }
    void onEnd() override { ++ends; }
    std::vector<float> deltas;
    int ends = 0;
};

// Gives each test its own director on a null view and a clock that moves only when the test moves
// it, so deltas are exact and no real time passes. No code here hands app to the director: its
// callbacks arrive because constructing an Application is enough, and as a member it exists before
// SetUp runs.
class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        director = Director::getInstance();
        director->setOpenGLView(GLView::createNull("test", 1136, 640));
        // The lambda holds a pointer to this fixture, so the director must not outlive it;
        // TearDown destroys the instance.
        director->setClock([this] { return clockMicros; });
    }
    void TearDown() override {
        Director::destroyInstance();
        // Registered services may capture a test's locals by reference, as the end test's do. They
        // must be gone before the next test creates a director.
        Director::clearServices();
        AutoreleasePool::getInstance()->clear();
    }
    // Moves the clock first, so advanceMicros is the time this frame sees since the one before. It
    // may be zero or negative.
    void frame(int64_t advanceMicros) {
        clockMicros += advanceMicros;
        director->mainLoop();
    }
    RecordingApp app;
    Director* director = nullptr;
    int64_t clockMicros = 0;
};

}  // namespace

TEST_F(DirectorTest, FrameDeltaRules) {
    // First frame after a reset is 0; ordinary frames pass their time; a jump above 0.2 s
    // becomes 1/60; a clock going backwards gives 0, never a negative delta.
    struct Step { int64_t advance; float expected; };
    // The clock reads 16000, 32000, 532000, 732000, 702000 and 722000. A step of exactly 0.2 s
    // still passes unchanged. The last delta is 0.02 because it is measured from 702000: the
    // backward reading became the new base. Measured from 732000 it would be negative and give 0.
    const Step steps[] = {
        {16000, 0.f}, {16000, 0.016f}, {500000, 1.f / 60}, {200000, 0.2f}, {-30000, 0.f}, {20000, 0.02f},
    };
    for (const Step& step : steps) frame(step.advance);
    ASSERT_EQ(app.deltas.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) EXPECT_NEAR(app.deltas[i], steps[i].expected, 1e-6) << i;
    EXPECT_EQ(director->getTotalFrames(), std::size(steps));
}

TEST_F(DirectorTest, EngineTimeAndPause) {
    frame(2'500'000);
    // The engine time is already 2.5 although a first frame's delta is 0, so it follows the clock
    // and is not a sum of deltas.
    EXPECT_DOUBLE_EQ(director->getEngTime(), 2.5);
    EXPECT_EQ(director->getEngTimeI(), 2000u);   // whole seconds × 1000

    director->pause();
    frame(16000);
    EXPECT_EQ(app.deltas.size(), 1u) << "no logic update while paused";
    EXPECT_EQ(director->getTotalFrames(), 2u) << "frames are still drawn";
    director->resume();
    frame(16000);
    ASSERT_EQ(app.deltas.size(), 2u);
    // 16 ms and not 32: the time of the paused frame is not handed to the first update after
    // resume().
    EXPECT_NEAR(app.deltas[1], 0.016f, 1e-6);

    director->stopAnimation();
    frame(16000);
    // Unlike pause(), a stopped animation skips the whole frame, so the count stays at the three
    // frames run before it.
    EXPECT_EQ(director->getTotalFrames(), 3u);
    director->startAnimation();
    frame(16000);
    // Without the reset this would be 0.032, the stopped frame's 16 ms plus this one's.
    EXPECT_EQ(app.deltas.back(), 0.f) << "starting the animation resets the delta";
}

TEST_F(DirectorTest, EndCallsOnEndOnceAndStopsServicesInReverse) {
    std::vector<std::string> calls;
    // Registered against the order of their numbers on purpose. Starting follows registration,
    // while stopping goes from the higher number to the lower, so "second" (2) stops before
    // "first" (1) even though it also started first.
    Director::registerService({"second", 2, [&] { calls.push_back("start second"); }, [&] { calls.push_back("stop second"); }});
    Director::registerService({"first", 1, [&] { calls.push_back("start first"); }, [&] { calls.push_back("stop first"); }});
    director->end();
    frame(16000);
    // A further loop after the end must not call onEnd or the stop functions again.
    frame(16000);
    EXPECT_TRUE(director->isEnded());
    EXPECT_EQ(app.ends, 1);
    // The director existed already: services start as they register.
    EXPECT_EQ(calls, (std::vector<std::string>{"start second", "start first", "stop second", "stop first"}));
}

TEST_F(DirectorTest, SceneSwitchEntersAndExits) {
    Scene* first = Scene::create();
    Node* child = Node::create();
    first->addChild(child);
    director->runWithScene(first);
    frame(16000);
    EXPECT_EQ(director->getRunningScene(), first);
    EXPECT_TRUE(child->isRunning());
    // Keeps the old scene, and through it the child, alive past the switch so that both can still
    // be examined.
    first->retain();
    director->replaceScene(Scene::create());
    frame(16000);
    EXPECT_FALSE(child->isRunning());
    // The one reference left is the test's own: the director has let go of the scene and the
    // autorelease pool has been drained by the frames.
    EXPECT_EQ(first->getReferenceCount(), 1u);
    first->release();
}

TEST_F(DirectorTest, SchedulerOrdersByPriorityAndSurvivesChangesDuringUpdate) {
    Scheduler* scheduler = director->getScheduler();
    std::vector<std::string> order;
    // Only the addresses matter, as keys for the scheduler; the values are never read.
    int a, b, c, d, late;
    scheduler->scheduleUpdate(&a, 5, false, [&](float) { order.push_back("a5"); });
    scheduler->scheduleUpdate(&b, 0, false, [&](float) {
        order.push_back("b0");
        scheduler->unscheduleUpdate(&c);   // removed later in the same frame: must not run
        // Priority -100 comes before b's 0, so its turn in this update has passed and it first
        // runs in the next one, between "sys" and "b0". There b schedules it again, and it must
        // still run just once.
        scheduler->scheduleUpdate(&late, -100, false, [&](float) { order.push_back("late"); });
    });
    scheduler->scheduleUpdate(&c, 0, false, [&](float) { order.push_back("c0"); });
    scheduler->scheduleUpdate(&d, kPrioritySystem, false, [&](float) { order.push_back("sys"); });
    // Called directly rather than through a frame, so the test decides the delta and how many
    // updates there are.
    scheduler->update(0.016f);
    EXPECT_EQ(order, (std::vector<std::string>{"sys", "b0", "a5"}));
    order.clear();
    scheduler->update(0.016f);
    EXPECT_EQ(order, (std::vector<std::string>{"sys", "late", "b0", "a5"}));
}

TEST_F(DirectorTest, SchedulerTimersIntervalRepeatDelayAndPause) {
    Scheduler* scheduler = director->getScheduler();
    int target;
    int every = 0, limited = 0, once = 0;
    // Ten updates of 0.05 s make 0.5 s, which holds five intervals of 0.1 s. An interval of 0, as
    // in the next timer, means a call on each update until the repeats are used up.
    scheduler->schedule([&](float) { ++every; }, &target, 0.1f, Scheduler::kRepeatForever, 0.f, false, "every");
    scheduler->schedule([&](float) { ++limited; }, &target, 0.f, 2, 0.f, false, "limited");
    scheduler->scheduleOnce([&](float) { ++once; }, &target, 0.25f, "once");
    for (int i = 0; i < 10; ++i) scheduler->update(0.05f);
    EXPECT_EQ(every, 5);
    EXPECT_EQ(limited, 3) << "repeat 2 means three calls";
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(scheduler->isScheduled("once", &target));

    // The 0.5 s spent paused would have brought five more calls. They are not made up for after
    // resuming: the next 0.1 s brings one.
    scheduler->pauseTarget(&target);
    for (int i = 0; i < 10; ++i) scheduler->update(0.05f);
    EXPECT_EQ(every, 5);
    scheduler->resumeTarget(&target);
    scheduler->update(0.1f);
    EXPECT_EQ(every, 6);
}

TEST_F(DirectorTest, SchedulerRunsPostedWorkOnTheMainThread) {
    int ran = 0;
    std::thread worker([&] { director->getScheduler()->performFunctionInMainThread([&] { ++ran; }); });
    // After the join the work is certainly posted, so a count of 0 shows that it waits for
    // update() and did not run on the worker. It also means ran is touched by the main thread
    // only.
    worker.join();
    EXPECT_EQ(ran, 0);
    director->getScheduler()->update(0.f);
    EXPECT_EQ(ran, 1);
}

TEST_F(DirectorTest, NodeTreeOrderTagsNamesAndRetain) {
    Node* parent = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    parent->addChild(a, 2, 10);
    parent->addChild(b, -1, "bee");
    parent->addChild(c, 2, 30);
    parent->sortAllChildren();
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{b, a, c})) << "stable by z, then arrival";
    EXPECT_EQ(parent->getChildByTag(30), c);
    EXPECT_EQ(parent->getChildByName("bee"), b);
    EXPECT_EQ(a->getReferenceCount(), 2u) << "autoreleased + parent";
    // Raises a above c, which shares its old z of 2, so the next sort must put it last.
    parent->reorderChild(a, 3);
    parent->sortAllChildren();
    EXPECT_EQ(parent->getChildren().back(), a);
    // The pool still holds b, so the pointer stays valid after its parent drops it.
    b->removeFromParent();
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 2u);
}

TEST_F(DirectorTest, NodeTransformsCompose) {
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    parent->setPosition(100, 50);
    parent->setScale(2.f);
    child->setPosition(10, 5);
    // The child's point (1,1) is (11,6) in the parent; doubled that is (22,12), and moved by
    // (100,50) it is (122,62). The scale therefore acts before the parent's position.
    Vec2 world = child->convertToWorldSpace(Vec2(1, 1));
    EXPECT_FLOAT_EQ(world.x, 122.f);
    EXPECT_FLOAT_EQ(world.y, 62.f);
    Vec2 back = child->convertToNodeSpace(world);
    EXPECT_NEAR(back.x, 1.f, 1e-4);
    EXPECT_NEAR(back.y, 1.f, 1e-4);
}

TEST_F(DirectorTest, NodeUpdatesRunOnlyWhileRunning) {
    struct Counter : Node {
        int updates = 0;
        void update(float) override { ++updates; }
    };
    auto* node = new Counter();   // held by the test
    // Scheduled before the node has a parent: the request is remembered and takes effect once the
    // node enters a running scene.
    node->scheduleUpdate();
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    frame(16000);
    frame(16000);
    EXPECT_EQ(node->updates, 0) << "not in the running scene";
    scene->addChild(node);
    frame(16000);
    EXPECT_EQ(node->updates, 1);
    node->removeFromParent();   // cleanup unschedules
    frame(16000);
    EXPECT_EQ(node->updates, 1);
    // Gives up the reference from new; the node was never autoreleased, so nothing else would free
    // it.
    node->release();
}

TEST_F(DirectorTest, ActionsMoveSequenceAndCallback) {
    Scene* scene = Scene::create();
    Node* node = Node::create();
    scene->addChild(node);
    director->runWithScene(scene);
    // Also uses up the first frame, whose delta is 0, so that each later frame gives the action
    // its full 50 ms.
    frame(0);   // enter the scene
    int called = 0;
    // The sequence lasts 0.1 + 0.05 + 0 + 0.1 = 0.25 s, five frames of 50 ms. It moves to x 10 in
    // two, waits and calls back in the third, and goes from (10,0) to (0,20) in the last two.
    node->runAction(Sequence::create({MoveBy::create(0.1f, Vec2(10, 0)), DelayTime::create(0.05f),
                                      CallFunc::create([&] { ++called; }), MoveTo::create(0.1f, Vec2(0, 20))}));
    // A sequence counts as one action, whatever it contains.
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    frame(50000);
    EXPECT_NEAR(node->getPosition().x, 5.f, 1e-4);
    frame(50000);
    EXPECT_NEAR(node->getPosition().x, 10.f, 1e-4);
    frame(50000);
    EXPECT_EQ(called, 1);
    frame(50000);
    frame(50000);
    EXPECT_NEAR(node->getPosition().x, 0.f, 1e-4);
    EXPECT_NEAR(node->getPosition().y, 20.f, 1e-4);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(called, 1);
}

TEST_F(DirectorTest, ActionStoppingItsOwnTargetIsSafe) {
    Scene* scene = Scene::create();
    Node* node = Node::create();
    scene->addChild(node);
    director->runWithScene(scene);
    frame(0);
    // Has most of its second left when the callback stops it, so the manager loses a live action
    // and the one it is running in the same step.
    node->runAction(MoveBy::create(1.f, Vec2(100, 0)));
    node->runAction(CallFunc::create([node] { node->removeFromParent(); }));   // stops every action
    frame(16000);
    // A second frame shows that the manager no longer steps anything belonging to the removed
    // node.
    frame(16000);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST(AutoreleasePool, ReleasesAtClearIncludingObjectsAutoreleasedByDestructors) {
    struct Tracked : Ref {
        explicit Tracked(int* deaths, Ref* other = nullptr) : deaths_(deaths), other_(other) {}
        ~Tracked() override {
            ++*deaths_;
            // Hands the other object to the pool while the pool is being cleared, so clear() must
            // cope with growing and go on until nothing is left.
            if (other_) other_->autorelease();
        }
        int* deaths_;
        Ref* other_;
    };
    int deaths = 0;
    auto* inner = new Tracked(&deaths);
    (new Tracked(&deaths, inner))->autorelease();
    // Releasing the outer object brings deaths to 1, and its destructor adds inner, which the same
    // call must release to reach 2. Both objects point at a local of this test, so neither may
    // survive it.
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(AutoreleasePool::getInstance()->size(), 0u);
}
