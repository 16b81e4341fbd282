// The game scene without GL (null view, 1136 x 640): every coordinate conversion pair over a table
// of camera positions and scales, the visible world rectangle, the groups, dynamic z order and
// the synchronous pick, and touches reaching controls through their group's camera. Drawn frames
// (culling, the asynchronous pick) are in game_scene_render_test.
#include <gtest/gtest.h>

#include <vector>

#include <glm/gtc/constants.hpp>

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "engine/ui/control_button.h"
#include "terrain/game_scene.h"

namespace gx {
namespace {

constexpr float kWidth = 1136, kHeight = 640;

class GameSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        director_ = Director::getInstance();
        director_->setOpenGLView(GLView::createNull("scene-test", 1136, 640));
        director_->setClock([this] { return clock_ += 20000; });
        scene_ = GameScene::create();
        director_->runWithScene(scene_);
    }
    void TearDown() override {
        Director::destroyInstance();
        AutoreleasePool::getInstance()->clear();
    }
    void frame() { director_->mainLoop(); }

    // A node of 40 x 20 centred on (x, y) in a group that orders its children by position.
    Node* box(int group, float x, float y, uint32_t pickType = 1, uint32_t pickInfo = 0) {
        scene_->ensureRenderGroup(group)->setChildrenDynamicZOrder(1);
        Node* node = Node::create();
        node->setContentSize(Size(40, 20));
        node->setAnchorPoint(Vec2(0.5f, 0.5f));
        node->setPosition(x, y);
        node->setPickType(pickType);
        node->setPickInfo(pickInfo);
        scene_->addToRenderGroup(node, group);
        return node;
    }

    Director* director_ = nullptr;
    GameScene* scene_ = nullptr;
    int64_t clock_ = 0;
};

void expectNear(Vec2 actual, Vec2 expected, const std::string& what, float tolerance = 1e-2f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

struct CameraCase {
    Vec2 eye;
    float scale;
    Vec2 uiEye;
};

const CameraCase kCameras[] = {
    {{0, 0}, 1.f, {0, 0}},         {{568, 320}, 1.f, {0, 0}},      {{568, 320}, 2.f, {0, 0}},
    {{5000, -1200}, 0.5f, {0, 0}}, {{12000, 9000}, 3.7f, {0, 0}},  {{300, 200}, 2.f, {25, -40}},
    {{-7.5f, 3.25f}, 0.25f, {-300, 100}},
};

const Vec2 kScreenPoints[] = {{0, 0}, {568, 320}, {1136, 640}, {10, 600}, {1000.5f, 33.25f}};

// Screen -> world -> screen, screen -> UI -> screen, world -> UI -> world, with the fixed points
// each camera must have: the screen centre shows the eye, the top-left corner is half a screen
// (times the scale) away, and the UI does not zoom with the world.
TEST_F(GameSceneTest, ConversionsRoundTripAtEveryCameraPositionAndScale) {
    for (const CameraCase& c : kCameras) {
        scene_->getCamera()->setEyeXY(c.eye.x, c.eye.y);
        scene_->getCamera()->setScale(c.scale);
        scene_->getUICamera()->setEyeXY(c.uiEye.x, c.uiEye.y);
        const std::string where = "eye (" + std::to_string(c.eye.x) + ", " + std::to_string(c.eye.y) + ") scale " +
                                  std::to_string(c.scale);
        expectNear(scene_->screenToWorld(kWidth / 2, kHeight / 2), c.eye, where + ": centre");
        expectNear(scene_->screenToWorld(0, 0), c.eye + Vec2(-kWidth / 2, kHeight / 2) * c.scale, where + ": corner");
        expectNear(scene_->screenToUI(0, 0), c.uiEye + Vec2(-kWidth / 2, kHeight / 2), where + ": UI corner");
        for (Vec2 p : kScreenPoints) {
            const Vec2 world = scene_->screenToWorld(p.x, p.y);
            expectNear(scene_->worldToScreen(world.x, world.y), p, where + ": screen-world-screen");
            const Vec2 ui = scene_->screenToUI(p.x, p.y);
            expectNear(scene_->uiToScreen(ui.x, ui.y), p, where + ": screen-UI-screen");
            expectNear(scene_->worldToUI(world.x, world.y), ui, where + ": world-UI");
            expectNear(scene_->uiToWorld(ui.x, ui.y), world, where + ": UI-world", 2e-2f * c.scale + 1e-2f);
        }
    }
}

// The rectangle is measured when the scene is drawn; GetNewVisibleRect moves it to the eye at once.
TEST_F(GameSceneTest, VisibleWorldRectangleFollowsEyeAndScale) {
    for (const CameraCase& c : kCameras) {
        scene_->getCamera()->setEyeXY(c.eye.x, c.eye.y);
        scene_->getCamera()->setScale(c.scale);
        frame();
        const Rect rect = scene_->GetVisibleWorldRect();
        EXPECT_NEAR(rect.size.width, kWidth * c.scale, 1e-2f);
        EXPECT_NEAR(rect.size.height, kHeight * c.scale, 1e-2f);
        expectNear(Vec2(rect.getMidX(), rect.getMidY()), c.eye, "visible rectangle centre", 1e-1f);
    }
    frame();
    EXPECT_FALSE(scene_->isCullDirty());
    scene_->getCamera()->setEyeXY(100, 50);
    const Rect moved = scene_->GetNewVisibleRect();
    expectNear(Vec2(moved.getMidX(), moved.getMidY()), Vec2(100, 50), "new visible rectangle");
    EXPECT_NEAR(moved.size.width, kWidth * kCameras[std::size(kCameras) - 1].scale, 1e-2f);
    frame();
    EXPECT_TRUE(scene_->isCullDirty());
}

// The camera's own rules: tiny moves are ignored, an offset shifts what the centre shows, a view
// matrix given from outside becomes the eye, and a rolled camera still shows its eye at the
// centre and converts both ways exactly.
TEST_F(GameSceneTest, CameraViewMatrixEyeOffsetAndRoll) {
    SceneCamera* camera = scene_->getCamera();
    EXPECT_NEAR(camera->getEye().z, kHeight / 1.1566f, 1e-3f);
    camera->setEyeXY(10, 20);
    EXPECT_TRUE(camera->isDirty());
    const Mat4 view = camera->getViewMatrix();
    EXPECT_FALSE(camera->isDirty());
    EXPECT_TRUE(camera->getUpdateFlag());
    EXPECT_EQ(Vec3(view[3]), Vec3(-10, -20, -camera->getEye().z));
    camera->setEyeXY(10 + 1e-8f, 20);
    EXPECT_FALSE(camera->isDirty());

    camera->setOffset(Vec2(5, -5));
    expectNear(scene_->screenToWorld(kWidth / 2, kHeight / 2), Vec2(15, 15), "offset centre");
    camera->setOffset(Vec2(0, 0));

    Mat4 given(1.f);
    given[3] = Vec4(-30, -40, -camera->getEye().z, 1);
    camera->setUpdateFlag(false);
    camera->setViewMatrix(given);
    EXPECT_EQ(camera->getEye(), Vec3(30, 40, camera->getEye().z));
    EXPECT_FALSE(camera->isDirty());
    EXPECT_TRUE(camera->getUpdateFlag());
    expectNear(scene_->screenToWorld(kWidth / 2, kHeight / 2), Vec2(30, 40), "given view centre");

    camera->setEyeXY(200, 100);
    camera->setScale(2);
    camera->roll(glm::half_pi<float>());
    expectNear(scene_->screenToWorld(kWidth / 2, kHeight / 2), Vec2(200, 100), "rolled centre");
    for (Vec2 p : kScreenPoints) {
        const Vec2 world = scene_->screenToWorld(p.x, p.y);
        expectNear(scene_->worldToScreen(world.x, world.y), p, "rolled round trip");
    }
    const Vec2 right = scene_->screenToWorld(kWidth / 2 + 10, kHeight / 2);
    EXPECT_NEAR(glm::length(right - Vec2(200, 100)), 20.f, 1e-2f) << "a turn keeps distances, times the zoom";
    frame();
    const Rect rolled = scene_->GetVisibleWorldRect();   // the turned screen's bounding box
    EXPECT_NEAR(rolled.size.width, kHeight * 2, 1e-1f);
    EXPECT_NEAR(rolled.size.height, kWidth * 2, 1e-1f);
}

TEST_F(GameSceneTest, GroupsAndTheirCameras) {
    struct Expected {
        int id;
        bool world;
        bool needSort;
    };
    const Expected groups[] = {{30, true, false}, {100, false, true}, {101, false, true}, {110, false, true},
                               {31, false, true}, {29, false, true},  {91, true, false},  {40, true, false}};
    for (const Expected& e : groups) {
        RenderGroup* group = scene_->getRenderGroup(e.id);
        ASSERT_NE(group, nullptr) << e.id;
        EXPECT_EQ(group->getCamera(), e.world ? scene_->getCamera() : scene_->getUICamera()) << e.id;
        EXPECT_EQ(group->getNeedSort(), e.needSort) << e.id;
        EXPECT_EQ(group->getTag(), e.id);
        EXPECT_EQ(group->getLocalZOrder(), e.id);
        EXPECT_TRUE(group->isRenderGroup());
    }
    EXPECT_EQ(scene_->getRenderGroup(55), nullptr);
    RenderGroup* made = scene_->ensureRenderGroup(55);
    EXPECT_EQ(made->getCamera(), scene_->getCamera());
    EXPECT_EQ(scene_->ensureRenderGroup(55), made);
    EXPECT_EQ(scene_->getChildrenCount(), std::size(groups) + 1);

    LogCapture log;
    Node* stray = Node::create();
    scene_->addChild(stray, 0, 7);
    EXPECT_EQ(stray->getParent(), nullptr);
    EXPECT_TRUE(log.contains("use addToRenderGroup"));
}

// Lower on the screen draws later; x breaks ties; type 2 is ordered once; a group without a
// dynamic mode leaves z alone.
TEST_F(GameSceneTest, DynamicZOrderFromPosition) {
    Node* high = box(50, 300, 200);
    Node* low = box(50, 300, 100);
    Node* right = box(50, 310, 100);
    Node* once = box(50, 0, 0);
    once->setDynamicZOrderType(2);
    frame();
    EXPECT_GT(low->getLocalZOrder(), high->getLocalZOrder());
    EXPECT_GT(right->getLocalZOrder(), low->getLocalZOrder());
    EXPECT_EQ(once->getDynamicZOrderType(), -1);
    const int onceZ = once->getLocalZOrder();
    const std::vector<Node*>& drawn = scene_->getRenderGroup(50)->getChildren();
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0], high);   // ascending z: the highest on the screen first
    EXPECT_EQ(drawn[3], once);

    once->setPosition(500, 500);
    high->setPosition(300, 50);
    frame();
    EXPECT_EQ(once->getLocalZOrder(), onceZ);
    EXPECT_GT(high->getLocalZOrder(), right->getLocalZOrder());

    Node* still = Node::create();
    still->setPosition(5, 5);
    scene_->addToRenderGroup(still, 60, 9);
    frame();
    EXPECT_EQ(still->getLocalZOrder(), 9);
    EXPECT_EQ(still->getDynamicZOrderType(), 0);
}

// Nodes under the point, answering the mask, lowest z first; world groups pick in the world and
// UI groups in the UI space.
TEST_F(GameSceneTest, SynchronousPickAtCameraPositionsAndScales) {
    Node* back = box(50, 1000, 900, 1, 11);
    Node* front = box(50, 1010, 890, 1, 12);   // lower: drawn over `back`
    box(50, 1000, 900, 4, 13);                 // another pick type
    RenderGroup* ui = scene_->getRenderGroup(110);
    ui->setChildrenDynamicZOrder(1);
    Node* button = Node::create();
    button->setContentSize(Size(40, 20));
    button->setPosition(-20, -10);   // around the UI origin, the screen centre
    button->setPickType(1);
    ui->addChild(button);
    frame();

    for (const CameraCase& c : kCameras) {
        scene_->getCamera()->setEyeXY(c.eye.x, c.eye.y);
        scene_->getCamera()->setScale(c.scale);
        scene_->getUICamera()->setEyeXY(0, 0);
        const Vec2 on = scene_->worldToScreen(1005, 895);
        std::vector<Node*> hits;
        scene_->intersectQuery(on.x, on.y, hits, 1);
        EXPECT_EQ(hits, (std::vector<Node*>{back, front})) << c.scale;
        hits.clear();
        const Vec2 off = scene_->worldToScreen(1035, 895);
        scene_->intersectQuery(off.x, off.y, hits, 1);
        EXPECT_TRUE(hits.empty()) << c.scale;
        hits.clear();
        scene_->intersectQuery(kWidth / 2, kHeight / 2, hits, 1);
        EXPECT_EQ(hits, (std::vector<Node*>{button})) << c.scale;
    }
}

// Controls in the world group and in the UI group take a tap at the screen point where they are
// drawn, whatever the cameras: the touch goes through the group's camera as the drawing does.
TEST_F(GameSceneTest, ControlsTakeTouchesThroughTheirGroupsCamera) {
    auto button = [this](int group, Vec2 at, int& taps) {
        ControlButton* b = ControlButton::create();
        b->setPreferredSize(Size(100, 40));
        b->setContentSize(Size(100, 40));
        b->setAnchorPoint(Vec2(0.5f, 0.5f));
        b->setPosition(at);
        b->addTargetWithActionForControlEvents([&taps](Control*, int) { ++taps; }, Control::kEventTouchUpInside);
        scene_->addToRenderGroup(b, group);
        return b;
    };
    int worldTaps = 0, uiTaps = 0;
    button(50, Vec2(1000, 900), worldTaps);
    button(GameScene::kUIGroup, Vec2(-400, -250), uiTaps);   // near the lower left corner
    auto tap = [this](Vec2 screen) {
        director_->getOpenGLView()->handleTouch(GLView::kTouchBegan, 7, screen.x, screen.y);
        director_->getOpenGLView()->handleTouch(GLView::kTouchEnded, 7, screen.x, screen.y);
    };
    for (const CameraCase& c : kCameras) {
        scene_->getCamera()->setEyeXY(c.eye.x, c.eye.y);
        scene_->getCamera()->setScale(c.scale);
        scene_->getUICamera()->setEyeXY(c.uiEye.x, c.uiEye.y);
        frame();
        const int world = worldTaps, ui = uiTaps;
        tap(scene_->worldToScreen(1000 + 45, 900 - 15));   // inside, near a corner
        tap(scene_->uiToScreen(-400 - 45, -250 + 15));
        EXPECT_EQ(worldTaps, world + 1) << c.eye.x << "," << c.eye.y << " x" << c.scale;
        EXPECT_EQ(uiTaps, ui + 1) << c.uiEye.x << "," << c.uiEye.y;
        tap(scene_->worldToScreen(1000 + 55, 900));   // just outside
        tap(scene_->uiToScreen(-400, -250 + 25));
        EXPECT_EQ(worldTaps, world + 1) << c.scale;
        EXPECT_EQ(uiTaps, ui + 1) << c.uiEye.x;
    }
}

}  // namespace
}  // namespace gx
