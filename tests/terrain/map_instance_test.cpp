// The map instance without GL (null view): tile nodes made and dropped as the camera area reaches
// and leaves their boxes, ids that survive deleting tiles, object and zone events in order for
// every callback, and the small setters' edges. Tiles here are particle effects (the real class,
// from effect files that are not there: empty systems) so that no sheet has to load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "particle_system/my_particle_system.h"
#include "terrain/game_scene.h"
#include "terrain/map_instance.h"

namespace gx {
namespace {

class Recorder : public ITerrianObjectAOICallBack {
public:
    Recorder(std::vector<std::string>& log, const char* tag) : log_(log), tag_(tag) {}
    void ObjectEnterAOI(int a, int b) override { add("enter", a, b); }
    void ObjectLeaveAOI(int a, int b) override { add("leave", a, b); }
    void MainRoleEnterZone(int a, int b) override { add("zone enter", a, b); }
    void MainRoleLeaveZone(int a, int b) override { add("zone leave", a, b); }
    void Free() override {
        log_.push_back(std::string(tag_) + " freed");
        delete this;
    }

private:
    void add(const char* what, int a, int b) {
        log_.push_back(std::string(tag_) + " " + what + " " + std::to_string(a) + "," + std::to_string(b));
    }
    std::vector<std::string>& log_;
    const char* tag_;
};

class MapInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director* director = Director::getInstance();
        director->setOpenGLView(GLView::createNull("map-test", 1136, 640));
        scene_ = GameScene::create();
        director->runWithScene(scene_);
        map_ = MapInstance::create(scene_, nullptr);
        map_->retain();
    }
    void TearDown() override {
        map_->release();
        Director::destroyInstance();
        AutoreleasePool::getInstance()->clear();
    }
    // A 20 x 20 particle tile centred on (x, y).
    void tile(const std::string& name, float x, float y, uint32_t layer = 40) {
        ASSERT_TRUE(map_->CreateTile(kTileParticle, name, "fx/none"));
        ASSERT_TRUE(map_->SetTileBox(name, AABB(Vec3(x - 10, y - 10, 0), Vec3(x + 10, y + 10, 0))));
        ASSERT_TRUE(map_->SetTilePosition(name, Vec2(x, y)));
        ASSERT_TRUE(map_->SetTileOutLayer(name, layer));
    }
    // The camera shows (x, y) to (x + 100, y + 100); the area reaches 256 further.
    void look(float x, float y) {
        map_->SetCameraBox(AABB(Vec3(x, y, -0.5f), Vec3(x + 100, y + 100, 0.5f)));
        map_->UpdateTerrianNode();
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> names;
        for (const TerrianSegInfo& t : map_->GetTiles()) {
            if (t.renderNode) names.push_back(t.name.c_str());
        }
        return names;
    }

    GameScene* scene_ = nullptr;
    MapInstance* map_ = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(MapInstanceTest, TileNodesFollowTheCameraArea) {
    look(0, 0);
    tile("near", 50, 50);
    tile("edge", 356 + 10, 50);   // its left side touches the area's right side
    tile("far", 1000, 1000);
    EXPECT_EQ(shown(), Names{});   // not at creation: at the next frame
    map_->UpdateTerrianNode();
    EXPECT_EQ(shown(), (Names{"near", "edge"}));
    const TerrianSegInfo& near = map_->GetTiles()[0];
    ASSERT_NE(near.renderNode, nullptr);
    EXPECT_NE(dynamic_cast<MyParticleSystem*>(near.renderNode), nullptr);
    EXPECT_EQ(near.renderNode->getParent(), scene_->getRenderGroup(40));
    EXPECT_EQ(near.renderNode->getPosition(), Vec2(50, 50));
    EXPECT_EQ(near.renderNode->getDynamicZOrderType(), 2);

    look(700, 700);
    EXPECT_EQ(shown(), Names{"far"});
    EXPECT_FALSE(map_->GetTiles()[0].rendered);
    // A shown tile moves its node when it moves, and changes group with its out layer.
    ASSERT_TRUE(map_->SetTilePosition("far", Vec2(990, 995)));
    ASSERT_TRUE(map_->SetTileOutLayer("far", 91));
    Node* node = map_->GetTiles()[2].renderNode;
    EXPECT_EQ(node->getPosition(), Vec2(990, 995));
    EXPECT_EQ(node->getParent(), scene_->getRenderGroup(91));
    // Hiding particles hides the shown ones; tiles that appear later follow the flag.
    map_->SetParticalVisible(false);
    EXPECT_FALSE(node->isVisible());
    look(0, 0);
    ASSERT_NE(map_->GetTiles()[0].renderNode, nullptr);
    EXPECT_FALSE(map_->GetTiles()[0].renderNode->isVisible());
}

TEST_F(MapInstanceTest, DeletingATileKeepsTheOthersReachable) {
    look(0, 0);
    for (int i = 0; i < 4; ++i) tile("t" + std::to_string(i), 50 + 2000.f * float(i % 2), 50);
    map_->UpdateTerrianNode();
    EXPECT_EQ(shown(), (Names{"t0", "t2"}));
    ASSERT_TRUE(map_->DelTile("t0"));   // shown: its node goes at once
    ASSERT_TRUE(map_->DelTile("t1"));
    EXPECT_FALSE(map_->DelTile("t1"));
    ASSERT_EQ(map_->GetTiles().size(), 2u);
    EXPECT_EQ(shown(), Names{"t2"});
    // The broadphase still knows t2 and t3 by their first ids: moving the camera reaches them.
    look(1900, 0);
    EXPECT_EQ(shown(), Names{"t3"});
    look(0, 0);
    EXPECT_EQ(shown(), Names{"t2"});
    EXPECT_EQ(map_->IndexOfSlot(0), -1);
    EXPECT_EQ(map_->IndexOfSlot(3), 1);
}

TEST_F(MapInstanceTest, ObjectAndZoneEventsReachEveryCallbackInOrder) {
    std::vector<std::string> log;
    map_->setObjectAOICallback(new Recorder(log, "first"));
    map_->setObjectAOICallback(new Recorder(log, "second"));
    look(5000, 5000);
    const uint32_t tree = map_->CreateObjectInfo(1, 2, Vec2(100, 100), Vec2(10, 10));
    map_->CreateObjectInfo(3, 4, Vec2(3000, 100), Vec2(10, 10));
    const uint32_t zone = map_->CreateZoneInfo(7, 8, Vec2(100, 100), Vec2(50, 50));
    const uint32_t brief = map_->CreateObjectInfo(9, 9, Vec2(5050, 5050), Vec2(10, 10));
    EXPECT_TRUE(map_->DelObjectInfo(brief));   // created and deleted before a frame: silent
    map_->UpdateTerrianNode();
    EXPECT_EQ(log, Names{});

    look(0, 0);   // the camera over the first object and the zone: only the object answers
    EXPECT_EQ(log, (Names{"first enter 1,2", "second enter 1,2"}));
    EXPECT_TRUE(map_->IsObjectActive(tree));
    EXPECT_FALSE(map_->IsObjectActive(zone));
    log.clear();
    map_->SetMainRolePos(100, 100);   // the character box over the zone
    map_->UpdateTerrianNode();
    map_->SetMainRolePos(400, 400);
    map_->UpdateTerrianNode();
    EXPECT_EQ(log, (Names{"first zone enter 7,8", "second zone enter 7,8", "first zone leave 7,8", "second zone leave 7,8"}));
    log.clear();
    look(5000, 5000);
    EXPECT_EQ(log, (Names{"first leave 1,2", "second leave 1,2"}));
    log.clear();
    // Deleting an active object sends nothing.
    look(0, 0);
    log.clear();
    EXPECT_TRUE(map_->DelObjectInfo(tree));
    EXPECT_FALSE(map_->DelObjectInfo(tree));
    EXPECT_FALSE(map_->IsObjectActive(tree));
    look(5000, 5000);
    EXPECT_EQ(log, Names{});
    // A new map frees the callbacks.
    map_->ClearAllTile(true);
    EXPECT_EQ(log, (Names{"first freed", "second freed"}));
}

TEST_F(MapInstanceTest, SettersAnswerForMissingTilesAndClampTheirValues) {
    tile("a", 0, 0);
    const struct {
        float in, stored;
    } alphas[] = {{3, 1}, {-1, 0}, {0.25f, 0.25f}};
    for (const auto& c : alphas) {
        map_->SetAlphaSpriteValue(c.in);
        EXPECT_EQ(map_->GetAlphaSpriteValue(), c.stored) << c.in;
    }
    EXPECT_FALSE(map_->SetTileBox("b", AABB()));
    EXPECT_FALSE(map_->SetTilePosition("b", Vec2(1, 1)));
    EXPECT_FALSE(map_->SetTileOrient("b", Quaternion(1, 0, 0, 0)));
    EXPECT_FALSE(map_->ClearRenderTile(std::string("b")));
    EXPECT_FALSE(map_->RenderTile(5u));
    EXPECT_FALSE(map_->SetTilePickInfo("a", 1, 1));   // editor mode only
    map_->SetEditorMode(true);
    EXPECT_TRUE(map_->SetTilePickInfo("a", 1, 1));
    Rect box;
    ASSERT_TRUE(map_->GetTileBox("a", box));
    EXPECT_EQ(box.size.width, 20.f);
    // The file's degrees (kept as a quaternion) reach the node as degrees, sign included.
    for (float degrees : {30.f, -45.f, 170.f}) {
        EXPECT_NEAR(RotationDegreesOf(glm::angleAxis(glm::radians(degrees), Vec3(0, 0, 1))), degrees, 1e-3f) << degrees;
    }
}


// Editor picking: the node under a screen point answers with its tile's pick info, the node in
// the higher group first.
TEST_F(MapInstanceTest, PickingAnswersTheTopmostTilesPickInfo) {
    map_->SetEditorMode(true);
    auto place = [&](const std::string& name, int group, uint32_t info) {
        tile(name, 100, 100, uint32_t(group));
        ASSERT_TRUE(map_->SetTilePickInfo(name, info, 1));
        scene_->ensureRenderGroup(group)->setChildrenDynamicZOrder(1);
        Node* node = Node::create();
        node->setContentSize(Size(40, 40));
        node->setAnchorPoint(Vec2(0.5f, 0.5f));
        scene_->addToRenderGroup(node, group);
        map_->RenderObject(node, const_cast<TerrianSegInfo*>(map_->FindTile(name)));
    };
    place("low", 40, 7);
    place("high", 91, 9);
    scene_->getCamera()->setEyeXY(100, 100);   // the screen centre shows (100, 100)
    const Size half = scene_->getHalfScreenSize();
    EXPECT_EQ(map_->GetPickObject(half.width, half.height, 1), 9u);
    EXPECT_EQ(map_->GetPickObject(half.width + 200, half.height, 1), 0u);   // nothing there
    EXPECT_EQ(map_->GetPickObject(half.width, half.height, 2), 0u);         // another pick type
}


// A map that dies with objects in view frees its callbacks without sending leave events: it may
// die while the script engine shuts down.
TEST_F(MapInstanceTest, ADyingMapSendsNoEvents) {
    std::vector<std::string> log;
    auto* map = new MapInstance();   // not autoreleased: the last release below destroys it
    map->Init(scene_);
    map->setObjectAOICallback(new Recorder(log, "cb"));
    map->CreateObjectInfo(1, 2, Vec2(10, 10), Vec2(5, 5));
    map->SetCameraBox(AABB(Vec3(0, 0, -0.5f), Vec3(100, 100, 0.5f)));
    map->UpdateTerrianNode();
    ASSERT_EQ(log, Names{"cb enter 1,2"});
    map->release();
    EXPECT_EQ(log, (Names{"cb enter 1,2", "cb freed"}));
}


// On the director's scheduler the map follows the world camera by itself, from the first drawn
// frame on (before it, the scene's rectangle is a placeholder as large as any map).
TEST_F(MapInstanceTest, TheFramePassFollowsTheWorldCamera) {
    MapInstance* map = MapInstance::create(scene_, Director::getInstance()->getScheduler());
    map->retain();
    ASSERT_TRUE(map->CreateTile(kTileParticle, "far", "fx/none"));
    ASSERT_TRUE(map->SetTileBox("far", AABB(Vec3(5000, 5000, 0), Vec3(5020, 5020, 0))));
    Director::getInstance()->mainLoop();
    EXPECT_FALSE(map->GetTiles()[0].rendered);
    scene_->getCamera()->setEyeXY(5000, 5000);
    Director::getInstance()->mainLoop();   // the pass of this frame still uses the last drawn size
    Director::getInstance()->mainLoop();
    EXPECT_TRUE(map->GetTiles()[0].rendered);
    const AABB& area = map->GetCameraAreaBox();
    const Rect& seen = scene_->GetVisibleWorldRect();
    EXPECT_FLOAT_EQ(area.min.x, seen.origin.x - 256);
    EXPECT_FLOAT_EQ(area.max.y, seen.origin.y + seen.size.height + 256);
    map->release();
}

}  // namespace
}  // namespace gx
