// The hue/saturation sprite drawn for real: a strip of red, green, blue and grey cells shown
// unchanged, turned by 120 degrees (red becomes green), greyed (saturation 0) and made vivid.
#include <gtest/gtest.h>

#include "../engine/render_test_util.h"
#include "csprite/sprite_hsv.h"

namespace gx {
namespace {

class HueSaturation : public test::RenderFixture {};

TEST_P(HueSaturation, TurnsHuesAndScalesSaturation) {
    const Color4B kCells[4] = {{200, 40, 40, 255}, {40, 200, 40, 255}, {40, 40, 200, 255}, {128, 128, 128, 255}};
    Texture2D* texture = test::makeTexture(32, 8, [&](int x, int) { return kCells[x / 8]; });
    texture->setAliasTexParameters();
    struct Row {
        float hue, saturation;
    };
    const Row rows[] = {{0, 1}, {120, 1}, {0, 0}, {0, 1.5f}};
    for (int i = 0; i < 4; ++i) {
        HueSaturationSprite* sprite = HueSaturationSprite::createWithTexture(texture);
        ASSERT_NE(sprite, nullptr);
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setScale(4);
        sprite->setPosition(16, 16 + i * 40.0f);
        sprite->setHue(rows[i].hue);
        sprite->setSaturation(rows[i].saturation);
        scene_->addChild(sprite);
    }
    const test::Pixels pixels = frame();
    auto cell = [&](int row, int column) { return pixels.atScene(16 + column * 32 + 16, 16 + row * 40 + 16); };
    EXPECT_TRUE(test::near(cell(0, 0), kCells[0], 3)) << test::str(cell(0, 0));
    // Turned by 120 degrees: red -> green, green -> blue; grey stays grey.
    EXPECT_GT(cell(1, 0).g, cell(1, 0).r + 80) << test::str(cell(1, 0));
    EXPECT_GT(cell(1, 1).b, cell(1, 1).g + 80) << test::str(cell(1, 1));
    EXPECT_TRUE(test::near(cell(1, 3), kCells[3], 3)) << test::str(cell(1, 3));
    // Saturation 0: the luma of red, 0.299 * 200 + 0.587 * 40 + 0.114 * 40 = 88.
    EXPECT_TRUE(test::near(cell(2, 0), Color4B{88, 88, 88, 255}, 4)) << test::str(cell(2, 0));
    // More vivid: red further from its grey.
    EXPECT_GT(cell(3, 0).r, 220) << test::str(cell(3, 0));
    EXPECT_LT(cell(3, 0).g, 30) << test::str(cell(3, 0));
    expectMatchesReference(pixels, "hue_saturation");
}

INSTANTIATE_TEST_SUITE_P(Modes, HueSaturation, ::testing::Bool(), test::modeName);

}  // namespace
}  // namespace gx
