// The game scene drawn on the headless view (256 x 192), in both renderer modes: a world group of
// tiles and a character under the moving, zooming world camera with a UI group on top, checked at
// probe points against the scene's own conversions and against reference PNGs; culling by the
// visible world rectangle; the asynchronous pick of a drawn frame.
#include <cmath>
#include <optional>

#include "../engine/render_test_util.h"
#include "engine/nodes/sprite.h"
#include "terrain/game_scene.h"

namespace gx {
namespace {

using test::Pixels;
using test::near;
using test::str;

constexpr int kTile = 32;
constexpr int kColumns = 16, kRows = 12;   // a world of 512 x 384
constexpr int kWorldGroup = 40;

Color4B tileColour(int column, int row) {
    return Color4B{static_cast<uint8_t>(30 + column * 14), static_cast<uint8_t>(40 + row * 17),
                   static_cast<uint8_t>((column + row) % 2 ? 200 : 120), 255};
}

Texture2D* solid(Color4B colour, int width, int height) {
    return test::makeTexture(width, height, [colour](int, int) { return colour; });
}

class GameSceneRender : public test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        game_ = GameScene::create();
        director_->replaceScene(game_);
    }

    Sprite* place(int group, Texture2D* texture, float x, float y) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition(x, y);
        game_->addToRenderGroup(sprite, group);
        return sprite;
    }

    // The tiles, a character standing at (300, 200) and a UI panel in the bottom-left corner.
    void buildWorld() {
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                place(kWorldGroup, solid(tileColour(column, row), kTile, kTile), column * kTile, row * kTile);
            }
        }
        Sprite* hero = place(kWorldGroup + 1, test::makeTexture(16, 32, [](int, int y) {
            return y < 8 ? Color4B{230, 30, 30, 255} : Color4B{245, 245, 245, 255};
        }), 300, 200);
        hero->setAnchorPoint(Vec2(0.5f, 0));
        place(GameScene::kUIGroup, test::makeTexture(72, 24, [](int x, int y) {
            const bool border = x < 2 || y < 2 || x >= 70 || y >= 22;
            return border ? Color4B{250, 210, 40, 255} : Color4B{20, 30, 90, 255};
        }), -kWidth / 2 + 8, -kHeight / 2 + 8);
    }

    void moveCamera(Vec2 eye, float scale) {
        game_->getCamera()->setEyeXY(eye.x, eye.y);
        game_->getCamera()->setScale(scale);
    }

    // The tile colour the scene's conversion says is under each probe, away from tile edges,
    // the hero and the panel.
    void expectTilesUnderProbes(const Pixels& pixels) {
        int probed = 0;
        for (int sy = 6; sy < kHeight; sy += 23) {
            for (int sx = 5; sx < kWidth; sx += 19) {
                if (sx < 88 && sy > kHeight - 40) continue;   // the panel
                const Vec2 world = game_->screenToWorld(sx + 0.5f, sy + 0.5f);
                const float fx = world.x / kTile - std::floor(world.x / kTile);
                const float fy = world.y / kTile - std::floor(world.y / kTile);
                if (fx < 0.1f || fx > 0.9f || fy < 0.1f || fy > 0.9f) continue;
                if (std::fabs(world.x - 300) < 14 && world.y > 195 && world.y < 240) continue;   // the hero
                const int column = static_cast<int>(std::floor(world.x / kTile));
                const int row = static_cast<int>(std::floor(world.y / kTile));
                const bool inside = column >= 0 && column < kColumns && row >= 0 && row < kRows;
                const Color4B expected = inside ? tileColour(column, row) : Color4B{0, 0, 0, 255};
                const Color4B actual = pixels.at(sx, sy);
                EXPECT_TRUE(near(actual, expected, 2)) << "screen (" << sx << ", " << sy << ") world (" << world.x
                                                       << ", " << world.y << "): " << str(actual);
                ++probed;
            }
        }
        EXPECT_GT(probed, 40);
    }

    GameScene* game_ = nullptr;
};

struct View {
    const char* reference;
    Vec2 eye;
    float scale;
};

// Two camera positions at scale 1 and one zoomed out: the world moves and zooms under the UI,
// which stays where it is.
TEST_P(GameSceneRender, WorldUnderCameraWithUIOnTop) {
    buildWorld();
    const View views[] = {{"game_scene_start", {133, 101}, 1.f},
                          {"game_scene_moved", {290, 230}, 1.f},
                          {"game_scene_zoomed", {260, 190}, 2.f}};
    for (const View& v : views) {
        moveCamera(v.eye, v.scale);
        const Pixels pixels = frame();
        SCOPED_TRACE(v.reference);
        expectTilesUnderProbes(pixels);
        EXPECT_TRUE(near(pixels.atScene(9, 9), Color4B{250, 210, 40, 255}, 2)) << str(pixels.atScene(9, 9));
        EXPECT_TRUE(near(pixels.atScene(40, 20), Color4B{20, 30, 90, 255}, 2)) << str(pixels.atScene(40, 20));
        expectMatchesReference(pixels, v.reference);
    }
    // The hero's red head, found through the conversion at the last view.
    const Vec2 head = game_->worldToScreen(300, 228);
    const Pixels pixels = grab();
    EXPECT_TRUE(near(pixels.at(static_cast<int>(head.x), static_cast<int>(head.y)), Color4B{230, 30, 30, 255}, 2));
}

// Only tiles that touch the visible world rectangle are drawn: count the quads at several views.
TEST_P(GameSceneRender, CullsToTheVisibleWorldRectangle) {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            place(kWorldGroup, solid(tileColour(column, row), kTile - 2, kTile - 2), column * kTile + 1,
                  row * kTile + 1);
        }
    }
    const View views[] = {{"", {128, 96}, 1.f}, {"", {400, 300}, 1.f}, {"", {256, 192}, 2.f}, {"", {-1000, 0}, 1.f}};
    for (const View& v : views) {
        moveCamera(v.eye, v.scale);
        frame();
        const Rect seen = game_->GetVisibleWorldRect();
        size_t expected = 0;
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const Rect tile(column * kTile + 1, row * kTile + 1, kTile - 2, kTile - 2);
                if (tile.intersectsRect(seen)) ++expected;
            }
        }
        EXPECT_EQ(renderer()->getLastFrameStats().vertices, expected * 4) << v.eye.x << ", " << v.scale;
    }
}

// The pick of a drawn frame: the handler hears once, after that frame, about the topmost hit of
// the first hit's pick type; a UI node of another type drawn later does not take over.
TEST_P(GameSceneRender, AsynchronousPickReportsAfterTheDrawnFrame) {
    game_->ensureRenderGroup(kWorldGroup)->setChildrenDynamicZOrder(1);
    Sprite* back = place(kWorldGroup, solid(Color4B{200, 0, 0, 255}, 40, 40), 100, 100);
    Sprite* front = place(kWorldGroup, solid(Color4B{0, 200, 0, 255}, 40, 40), 110, 90);   // lower: on top
    back->setPickType(1);
    back->setPickInfo(7);
    front->setPickType(1);
    front->setPickInfo(8);
    Sprite* button = place(GameScene::kUIGroup, solid(Color4B{0, 0, 200, 255}, 200, 200), -100, -100);
    button->setPickType(2);
    button->setPickInfo(9);
    moveCamera(Vec2(128, 96), 1.f);

    std::vector<std::optional<GameScene::PickResult>> calls;
    game_->setPickHandler([&](const GameScene::PickResult& r) { calls.emplace_back(r); });
    game_->asyncIntersectQuery(10, 10, 0);   // mask 0: nothing
    EXPECT_FALSE(game_->isInQuery());

    const Vec2 overlap = game_->worldToScreen(120, 110);
    game_->asyncIntersectQuery(overlap.x, overlap.y, 3);
    EXPECT_TRUE(game_->isInQuery());
    EXPECT_NEAR(game_->getQueryPoint().x, 120.f, 1e-3f);
    EXPECT_NEAR(game_->getQueryPoint().y, 110.f, 1e-3f);
    frame();
    EXPECT_FALSE(game_->isInQuery());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0]->hit);
    EXPECT_EQ(calls[0]->pickType, 1u);
    EXPECT_EQ(calls[0]->pickInfo, 8u);
    frame();
    EXPECT_EQ(calls.size(), 1u) << "a query lasts one frame";

    const Vec2 corner = game_->worldToScreen(-500, -500);   // nothing there
    game_->asyncIntersectQuery(corner.x, corner.y, 3);
    frame();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1]->hit);

    game_->asyncIntersectQuery(kWidth / 2.f, kHeight / 2.f, 2);   // only the button's type
    frame();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2]->pickInfo, 9u);
}

INSTANTIATE_TEST_SUITE_P(Modes, GameSceneRender, ::testing::Values(true, false), test::modeName);

}  // namespace
}  // namespace gx
