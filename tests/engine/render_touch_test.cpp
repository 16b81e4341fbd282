// Touch and key dispatch: scene order, claiming, swallowing, fixed priorities, hidden and
// removed nodes, and the way in from the view (window coordinates) and the director.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/director.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/nodes/node.h"
#include "engine/nodes/scene.h"
#include "engine/platform/gl_view.h"

namespace gx {
namespace {

// Sends made-up touches and keys through the director or the null view and compares what the
// listeners recorded with the expected order. SetUp puts an empty scene on screen, child() hangs
// nodes into it, and listen() makes listeners that append to the shared log_. A test registers
// them with the dispatcher, sends the phases of a touch under one id and then checks log_ as a
// whole, so a missing, extra or misplaced call fails. The scene has to be running before the first
// touch, because listeners on nodes that are not running hear nothing.
class RenderTouch : public ::testing::Test {
protected:
    void SetUp() override {
        director_ = Director::getInstance();
        view_ = GLView::createNull("touch", 200, 100);
        director_->setOpenGLView(view_);
        scene_ = Scene::create();
        director_->runWithScene(scene_);
        director_->mainLoop();   // the scene is running from here on
        events_ = director_->getEventDispatcher();
    }
    void TearDown() override { Director::destroyInstance(); }

    // Without a parent the node goes straight under the scene. The test gets a plain pointer and
    // no reference of its own, so the pointer is good only while the pool or the parent still
    // holds the node.
    Node* child(int z = 0, Node* parent = nullptr) {
        Node* node = Node::create();
        (parent ? parent : scene_)->addChild(node, z);
        return node;
    }

    // A listener that logs "<name>:<phase>" and claims when `claim` says so.
    EventListenerTouchOneByOne* listen(const std::string& name, bool claim = true, bool swallow = false) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        // Name and claim are captured by value because the listener outlives this call. The x
        // coordinate is cut to a whole number, so a touch at 10 logs "front:began@10".
        listener->onTouchBegan = [this, name, claim](Touch* touch) {
            log_.push_back(name + ":began@" + std::to_string(static_cast<int>(touch->getLocation().x)));
            return claim;
        };
        listener->onTouchMoved = [this, name](Touch*) { log_.push_back(name + ":moved"); };
        listener->onTouchEnded = [this, name](Touch*) { log_.push_back(name + ":ended"); };
        listener->onTouchCancelled = [this, name](Touch*) { log_.push_back(name + ":cancelled"); };
        return listener;
    }

    Director* director_ = nullptr;
    GLView* view_ = nullptr;
    Scene* scene_ = nullptr;
    EventDispatcher* events_ = nullptr;
    std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

TEST_F(RenderTouch, ListenersHearTouchesFrontToBackWithFixedPrioritiesAround) {
    // The nodes are drawn as behind, back, inFrontChild, front, and touches go the opposite way.
    Node* back = child(0);
    Node* front = child(1);
    Node* behind = child(-1);
    Node* inFrontChild = child(0, back);   // drawn after back, before front
    events_->addEventListenerWithSceneGraphPriority(listen("back"), back);
    events_->addEventListenerWithSceneGraphPriority(listen("front"), front);
    events_->addEventListenerWithSceneGraphPriority(listen("behind"), behind);
    events_->addEventListenerWithSceneGraphPriority(listen("backChild"), inFrontChild);
    // The sign of a fixed priority decides the side: -5 is heard before the scene's listeners, 5
    // after them.
    events_->addEventListenerWithFixedPriority(listen("late"), 5);
    events_->addEventListenerWithFixedPriority(listen("early"), -5);

    // The arguments are phase, touch id, x and y. All six listeners claim the touch but none
    // swallows it, so the beginning still reaches every one.
    director_->handleTouch(GLView::kTouchBegan, 1, 10, 20);
    EXPECT_EQ(log_, (Log{"early:began@10", "front:began@10", "backChild:began@10", "back:began@10", "behind:began@10",
                         "late:began@10"}));
}

TEST_F(RenderTouch, ClaimedTouchesGoToTheirClaimersOnly) {
    events_->addEventListenerWithSceneGraphPriority(listen("claims"), child(1));
    // Returns false from began, so it hears the beginning and then nothing more of touch 3.
    events_->addEventListenerWithSceneGraphPriority(listen("passes", false), child(0));
    director_->handleTouch(GLView::kTouchBegan, 3, 1, 1);
    director_->handleTouch(GLView::kTouchMoved, 3, 2, 1);
    director_->handleTouch(GLView::kTouchEnded, 3, 2, 1);
    director_->handleTouch(GLView::kTouchMoved, 3, 2, 1);   // ended: nobody hears it
    director_->handleTouch(GLView::kTouchEnded, 9, 2, 1);   // never began
    EXPECT_EQ(log_, (Log{"claims:began@1", "passes:began@1", "claims:moved", "claims:ended"}));
}

TEST_F(RenderTouch, SwallowingHidesTheBeginningFromTheListenersBehind) {
    events_->addEventListenerWithSceneGraphPriority(listen("front", true, true), child(1));
    events_->addEventListenerWithSceneGraphPriority(listen("back"), child(0));
    // The back listener misses the beginning and so cannot claim, which is why the cancel reaches
    // the front one alone.
    director_->handleTouch(GLView::kTouchBegan, 1, 5, 5);
    director_->handleTouch(GLView::kTouchCancelled, 1, 5, 5);
    EXPECT_EQ(log_, (Log{"front:began@5", "front:cancelled"}));
}

TEST_F(RenderTouch, HiddenStoppedAndDestroyedNodesHearNothing) {
    Node* hiddenParent = child(0);
    Node* underHidden = child(0, hiddenParent);
    // Only the parent is hidden; the listener sits on its child, so visibility has to count
    // through the ancestors.
    hiddenParent->setVisible(false);
    Node* detached = Node::create();   // never in the scene: not running
    Node* doomed = child(0);
    events_->addEventListenerWithSceneGraphPriority(listen("hidden"), underHidden);
    events_->addEventListenerWithSceneGraphPriority(listen("detached"), detached);
    events_->addEventListenerWithSceneGraphPriority(listen("doomed"), doomed);
    auto* disabled = listen("disabled");
    disabled->setEnabled(false);
    events_->addEventListenerWithFixedPriority(disabled, 1);
    // The count covers registered listeners whether or not they can hear at the moment: hidden,
    // detached, doomed and disabled make 4.
    EXPECT_EQ(events_->getListenerCount(), 4u);
    doomed->removeFromParent();   // released: its listeners go with it
    director_->mainLoop();        // the pool lets go of the detached node too
    // Doomed and detached are gone with their nodes, which leaves the hidden and the disabled one.
    EXPECT_EQ(events_->getListenerCount(), 2u);
    director_->handleTouch(GLView::kTouchBegan, 1, 5, 5);
    EXPECT_TRUE(log_.empty());
    hiddenParent->setVisible(true);
    // The listener under the hidden parent works again without being registered anew, while the
    // disabled one stays silent.
    director_->handleTouch(GLView::kTouchBegan, 2, 6, 6);
    EXPECT_EQ(log_, (Log{"hidden:began@6"}));
}

TEST_F(RenderTouch, ListenersMayRemoveThemselvesWhileTheyHear) {
    auto* once = EventListenerTouchOneByOne::create();
    // The listener is removed while its own callback is still running and then claims the touch.
    // That claim must bring it no ended phase, and the walk must still go on to "stays".
    once->onTouchBegan = [this, once](Touch*) {
        log_.push_back("once");
        events_->removeEventListener(once);
        return true;
    };
    events_->addEventListenerWithSceneGraphPriority(once, child(1));
    events_->addEventListenerWithSceneGraphPriority(listen("stays"), child(0));
    director_->handleTouch(GLView::kTouchBegan, 1, 1, 1);
    director_->handleTouch(GLView::kTouchEnded, 1, 1, 1);
    director_->handleTouch(GLView::kTouchBegan, 2, 1, 1);
    EXPECT_EQ(log_, (Log{"once", "stays:began@1", "stays:ended", "stays:began@1"}));
}

// The view turns window coordinates (origin top left) into design points (origin bottom left)
// and hands them to the director; the touch remembers where it started.
TEST_F(RenderTouch, TouchesFromTheViewArriveInDesignPoints) {
    std::vector<Vec2> seen;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch* t) {
        seen.push_back(t->getLocation());
        return true;
    };
    listener->onTouchMoved = [&](Touch* t) {
        seen.push_back(t->getDelta());
        seen.push_back(t->getStartLocation());
    };
    events_->addEventListenerWithFixedPriority(listener, -1);
    // The view is 100 high, so y 10 from the top becomes 100 - 10 = 90. The move to (35, 20)
    // becomes (35, 80), which gives a delta of (5, -10).
    view_->handleTouch(GLView::kTouchBegan, 0, 30, 10);
    view_->handleTouch(GLView::kTouchMoved, 0, 35, 20);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Vec2(30, 90));
    EXPECT_EQ(seen[1], Vec2(5, -10));
    EXPECT_EQ(seen[2], Vec2(30, 90));
}

TEST_F(RenderTouch, KeysReachKeyboardListeners) {
    std::vector<int> keys;
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [&](int code) { keys.push_back(code); };
    // A release is stored as the negated code, so one vector shows both the order and the kind of
    // event; 6 then -6 means pressed, then released.
    keyboard->onKeyReleased = [&](int code) { keys.push_back(-code); };
    events_->addEventListenerWithSceneGraphPriority(keyboard, child());
    director_->handleKey(EventListenerKeyboard::kKeyBack, true);
    director_->handleKey(EventListenerKeyboard::kKeyBack, false);
    EXPECT_EQ(keys, (std::vector<int>{6, -6}));
}

}  // namespace
}  // namespace gx
