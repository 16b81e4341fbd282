// Sprite-sheet tiles of the map instance with the real resource service: a completed sheet reaches
// the tiles waiting for it after the tile list grew and shrank under them, two tiles sharing a
// sheet both get it, and a tile that left the camera area before its sheet came gets nothing.
#include <gtest/gtest.h>

#include "engine/nodes/sprite.h"
#include "terrain/game_scene.h"
#include "terrain/map_instance.h"
#include "terrain_support.h"

namespace gx {
namespace {

class MapInstanceSheetTest : public terraintest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        world = GameScene::create();
        world->retain();
        map = new MapInstance();
        map->Init(world);
        write("a.csprite", terraintest::sliceSheet(32, 1, 1));
        write("b.csprite", terraintest::sliceSheet(32, 2, 2));
    }
    void TearDown() override {
        map->release();
        world->release();
        EngineFixture::TearDown();
    }
    void tile(const std::string& name, const char* sheet, float x, float y) {
        ASSERT_TRUE(map->CreateTile(kTileSprite, name, sheet));
        ASSERT_TRUE(map->SetTileBox(name, AABB(Vec3(x, y, 0), Vec3(x + 32, y + 32, 0))));
        ASSERT_TRUE(map->SetTilePosition(name, Vec2(x + 16, y + 16)));
    }
    const TerrianSegInfo& at(const std::string& name) { return *map->FindTile(name); }

    GameScene* world = nullptr;
    MapInstance* map = nullptr;
};

TEST_F(MapInstanceSheetTest, CompletedSheetsReachTheTilesStillWaitingForThem) {
    map->SetCameraBox(AABB(Vec3(0, 0, -0.5f), Vec3(100, 100, 0.5f)));
    tile("gone", "a.csprite", 0, 0);
    tile("first", "a.csprite", 10, 10);
    tile("second", "a.csprite", 50, 50);   // the same sheet
    tile("left", "b.csprite", 20, 20);
    map->UpdateTerrianNode();
    ASSERT_NE(at("first").requestId, 0u);
    // Before the sheets arrive: the list grows (it moves in memory), an earlier tile goes (the
    // later ones move down) and one waiting tile leaves the camera area.
    for (int i = 0; i < 200; ++i) tile("far" + std::to_string(i), "b.csprite", 5000, 5000);
    ASSERT_TRUE(map->DelTile("gone"));
    ASSERT_TRUE(map->SetTileBox("left", AABB(Vec3(3000, 3000, 0), Vec3(3032, 3032, 0))));
    map->UpdateTerrianNode();
    EXPECT_FALSE(at("left").rendered);
    EXPECT_EQ(at("left").requestId, 0u);

    ASSERT_TRUE(pumpUntil([&] { return at("first").renderNode && at("second").renderNode; }));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(at("left").renderNode, nullptr);
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        auto* sprite = dynamic_cast<Sprite*>(at(name).renderNode);
        ASSERT_NE(sprite, nullptr);
        EXPECT_NE(sprite->getTexture(), nullptr);
        EXPECT_EQ(sprite->getParent(), world->getRenderGroup(0));
        EXPECT_EQ(sprite->getOpacity(), 127);   // half opacity until the script sets it
    }
    // Leaving drops the node and the sheet.
    map->SetCameraBox(AABB(Vec3(9000, 9000, -0.5f), Vec3(9100, 9100, 0.5f)));
    map->UpdateTerrianNode();
    EXPECT_EQ(at("first").renderNode, nullptr);
    EXPECT_EQ(at("first").resourceObject, nullptr);
}

// Tiles sharing a sheet are all served by its first notification; the map may then die at once
// and the manager's later notifications must not reach it.
TEST_F(MapInstanceSheetTest, AMapDyingAfterSharedSheetsArrivedIsNotToldAgain) {
    map->SetCameraBox(AABB(Vec3(0, 0, -0.5f), Vec3(100, 100, 0.5f)));
    for (int i = 0; i < 3; ++i) tile("shared" + std::to_string(i), "b.csprite", 10.f * float(i), 0);
    map->UpdateTerrianNode();
    ASSERT_TRUE(pumpUntil([&] { return at("shared0").renderNode != nullptr; }));
    EXPECT_NE(at("shared2").renderNode, nullptr);
    map->release();
    map = new MapInstance();
    for (int i = 0; i < 5; ++i) frame();
}

}  // namespace
}  // namespace gx
