// Real GL frames on the headless view, in both renderer modes: blend modes, rotated frames, a
// nine-slice, a label, an ETC1 texture with a separate alpha texture, a render texture, custom
// and mesh commands, batching and culling. Each scene is checked at chosen pixels against values
// worked out by hand, and the whole frame against its reference PNG.
#include <GLES2/gl2.h>

#include <cstring>
#include <thread>

#include "engine/core/scheduler.h"
#include "engine/nodes/label.h"
#include "engine/nodes/render_texture.h"
#include "engine/nodes/scale9_sprite.h"
#include "engine/nodes/sprite.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/vertex_buffer.h"
#include "render_test_util.h"
#include "../support/temp_dir.h"

namespace gx {
namespace {

using test::Pixels;
using test::near;
using test::str;

// 0.25 * 255 is 63.75, which rounds to 64, the background value used in the blend sums of the
// tests that clear with it.
const Color4F kGrey{0.25f, 0.25f, 0.25f, 1};   // clears to 64

// The flag is only set on the texture, the bytes are not multiplied, so a caller passing
// premultiplied = true must hand in a colour that is already multiplied by its alpha.
Texture2D* solid(Color4B colour, int size = 32, bool premultiplied = false) {
    return test::makeTexture(size, size, [colour](int, int) { return colour; }, premultiplied);
}

// With the anchor at (0, 0) the position is the lower left corner, so an unscaled 32 pixel sprite
// placed at x = 8 covers x 8 to 39. The sprite is returned so that a test can chain one more
// setter onto the call.
Sprite* place(Scene* scene, Texture2D* texture, float x, float y) {
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->setAnchorPoint(Vec2(0, 0));
    sprite->setPosition(x, y);
    scene->addChild(sprite);
    return sprite;
}

// Each TEST_P on this fixture runs twice, once per value of threaded(), and both runs compare with
// the same reference PNGs.
class RenderPixels : public test::RenderFixture {};

// Half-transparent orange over grey 64: straight alpha, the same colour premultiplied, additive,
// and the straight texture at half opacity.
TEST_P(RenderPixels, BlendModes) {
    renderer()->setClearColor(kGrey);
    // The six sprites are 32 wide and start 40 apart, so they never overlap and each one blends
    // with the clear colour alone. Sampling at start + 16 stays well away from the edges.
    place(scene_, solid(Color4B{255, 128, 0, 128}), 8, 8);
    // The colour of the first sprite times its alpha: 255 * 128/255 = 128 and 128 * 128/255 = 64.
    place(scene_, solid(Color4B{128, 64, 0, 128}, 32, true), 48, 8);
    place(scene_, solid(Color4B{255, 128, 0, 128}), 88, 8)->setBlendFunc(BlendFunc::ADDITIVE);
    // Opacity 128 on an opaque texture has to give the same alpha of 128/255 as the first sprite,
    // which stores it in its texels.
    place(scene_, solid(Color4B{255, 128, 0, 255}), 128, 8)->setOpacity(128);
    Sprite* tinted = place(scene_, solid(Color4B{255, 255, 255, 255}), 168, 8);
    tinted->setColor(Color3B{0, 255, 0});
    place(scene_, solid(Color4B{0, 0, 255, 255}), 208, 8)->setBlendFunc(BlendFunc::DISABLE);

    const Pixels pixels = frame();
    struct Case {
        int x;
        Color4B expected;
    };
    // Worked for green in the straight case: 128 * 128/255 is about 64, 64 * 127/255 is about 32,
    // together 96. In the additive case the background is not dimmed, so it is 64 + 64 = 128.
    // Alpha is expected to stay 255 throughout.
    const Case cases[] = {
        {2, {64, 64, 64, 255}},       // the clear colour
        {24, {160, 96, 32, 255}},     // 255*a + 64*(1-a), a = 128/255
        {64, {160, 96, 32, 255}},     // premultiplied gives the same
        {104, {192, 128, 64, 255}},   // additive: 64 + colour*a
        {144, {160, 96, 32, 255}},    // opacity 128 on an opaque texture: the straight case again
        {184, {0, 255, 0, 255}},      // white tinted green
        {224, {0, 0, 255, 255}},      // blending off
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(pixels.atScene(c.x, 20), c.expected, 2)) << "x " << c.x << ": " << str(pixels.atScene(c.x, 20));
    }
    // The frame has 256 * 192 = 49152 pixels, so the 0.1% allowance lets at most 49 of them exceed
    // the tolerance.
    expectMatchesReference(pixels, "blend_modes");
}

// A 32x16 frame stored rotated in a 64x64 atlas: shown left red, right blue, top four rows
// green. The rest of the atlas is magenta and must never show.
TEST_P(RenderPixels, RotatedFrameShowsUpright) {
    const Rect region(8, 8, 32, 16);   // as shown; it occupies 16 x 32 texels at (8, 8)
    Texture2D* atlas = test::makeTexture(64, 64, [&](int tx, int ty) {
        // Texel position relative to the stored frame, which is 16 columns wide and 32 rows high
        // because width and height swap when it is rotated.
        const int column = tx - 8, row = ty - 8;
        if (column < 0 || column >= 16 || row < 0 || row >= 32) return Color4B{255, 0, 255, 255};
        // The picture is stored turned a quarter clockwise: stored rows run along the shown x, and
        // the rightmost stored column is the shown top row. Atlas texel (23, 8) has column 15 and
        // row 0, so it is the shown top left; texel (8, 8) is the shown bottom left.
        const int shownX = row, shownRowFromTop = 15 - column;
        if (shownRowFromTop < 4) return Color4B{0, 255, 0, 255};
        return shownX < 16 ? Color4B{255, 0, 0, 255} : Color4B{0, 0, 255, 255};
    });
    // Nearest sampling gives each screen pixel the colour of one texel. Linear filtering would mix
    // magenta into the frame's border, and the mixture would no longer be recognised by the
    // magenta check below.
    atlas->setAliasTexParameters();
    SpriteFrame* rotatedFrame = SpriteFrame::createWithTexture(atlas, region, true, Vec2(0, 0), region.size);
    Sprite* upright = Sprite::createWithSpriteFrame(rotatedFrame);
    upright->setAnchorPoint(Vec2(0, 0));
    // At scale 2 the sprite covers x 16 to 79 and y 16 to 47, and the four green rows become the
    // top eight pixels, y 40 to 47.
    upright->setScale(2);
    upright->setPosition(16, 16);
    scene_->addChild(upright);
    Sprite* flipped = Sprite::createWithSpriteFrame(rotatedFrame);
    flipped->setAnchorPoint(Vec2(0, 0));
    flipped->setScale(2);
    flipped->setPosition(128, 16);
    flipped->setFlippedX(true);
    scene_->addChild(flipped);
    // Mirroring is set on a clone so that rotatedFrame, which the two sprites above were made
    // from, stays as it is.
    SpriteFrame* mirrored = rotatedFrame->clone();
    mirrored->setMirrored(true);
    Sprite* fromMirrored = Sprite::createWithSpriteFrame(mirrored);
    fromMirrored->setAnchorPoint(Vec2(0, 0));
    fromMirrored->setScale(2);
    fromMirrored->setPosition(128, 96);
    scene_->addChild(fromMirrored);

    const Pixels pixels = frame();
    const Color4B red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
    // The red and blue samples sit 8 pixels up, below the green band, and the green one 28 up,
    // inside it. A frame turned the wrong way or upside down would fail at least one of them.
    EXPECT_TRUE(near(pixels.atScene(16 + 10, 16 + 8), red)) << str(pixels.atScene(26, 24));
    EXPECT_TRUE(near(pixels.atScene(16 + 54, 16 + 8), blue)) << str(pixels.atScene(70, 24));
    EXPECT_TRUE(near(pixels.atScene(16 + 10, 16 + 28), green)) << str(pixels.atScene(26, 44));
    // Screen x 138 is 10 pixels in, shown column 5; flipped, that becomes column 31 - 5 = 26, in
    // the blue half.
    EXPECT_TRUE(near(pixels.atScene(128 + 10, 16 + 8), blue)) << "flipped on x";
    EXPECT_TRUE(near(pixels.atScene(128 + 54, 16 + 8), red));
    EXPECT_TRUE(near(pixels.atScene(128 + 10, 96 + 8), blue)) << "a mirrored frame shows flipped";
    // Walks the whole 64 x 32 area of the upright sprite, so a texture rectangle that is off by a
    // texel on a side shows up as magenta. ASSERT ends the test at the first hit instead of
    // reporting up to 2048 of them.
    for (int x = 16; x < 16 + 64; ++x) {
        for (int y = 16; y < 16 + 32; ++y) ASSERT_FALSE(near(pixels.atScene(x, y), Color4B{255, 0, 255, 255}));
    }
    expectMatchesReference(pixels, "rotated_frame");
}

// A 12x12 texture of nine 4x4 cells stretched to 100x60: corners keep 4 pixels, edges stretch
// along one axis, the centre along both.
TEST_P(RenderPixels, NineSliceKeepsCornersAndStretchesTheRest) {
    // The nine colours all differ, so a sample tells exactly which cell was drawn there, and
    // swapped rows or columns cannot pass.
    const Color4B cells[3][3] = {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
                                 {{255, 255, 0, 255}, {255, 255, 255, 255}, {0, 255, 255, 255}},
                                 {{255, 0, 255, 255}, {128, 128, 128, 255}, {0, 0, 0, 255}}};   // [row from top][column]
    Texture2D* texture = test::makeTexture(12, 12, [&](int x, int y) { return cells[y / 4][x / 4]; });
    // With linear filtering the stretched cells would fade into their neighbours and the samples
    // just past a corner would not be pure colours.
    texture->setAliasTexParameters();
    // The second rectangle is the stretchable centre. In a 12 x 12 frame, (4, 4, 4, 4) leaves 4
    // pixels on each side.
    Scale9Sprite* slice =
        Scale9Sprite::createWithSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 12, 12)), Rect(4, 4, 4, 4));
    slice->setAnchorPoint(Vec2(0, 0));
    slice->setPosition(20, 20);
    // The corners take 4 + 4 pixels on each axis, so the centre is stretched from 4 x 4 to 92 x
    // 52.
    slice->setPreferredSize(Size(100, 60));
    scene_->addChild(slice);
    // A frame whose centre flag and inner rectangle give the insets.
    SpriteFrame* flagged = SpriteFrame::createWithTexture(texture, Rect(0, 0, 12, 12));
    // The slices come from the frame here and no rectangle is passed to the sprite; the same loop
    // below checks that both ways give the same layout.
    flagged->setCentre(true);
    flagged->addInnerRect(Rect(4, 4, 4, 4));
    Scale9Sprite* fromFlags = Scale9Sprite::createWithSpriteFrame(flagged);
    fromFlags->setAnchorPoint(Vec2(0, 0));
    fromFlags->setPosition(140, 20);
    fromFlags->setPreferredSize(Size(100, 60));
    scene_->addChild(fromFlags);

    const Pixels pixels = frame();
    for (int left : {20, 140}) {
        // Node y runs up while the cells are listed from the top, so y = 58 lies in the top band
        // (56 to 59) and reads cells[0].
        auto at = [&](int x, int y) { return pixels.atScene(left + x, 20 + y); };   // node space, y up
        EXPECT_TRUE(near(at(1, 58), cells[0][0])) << "top left corner " << left;
        EXPECT_TRUE(near(at(98, 58), cells[0][2])) << "top right corner";
        EXPECT_TRUE(near(at(1, 1), cells[2][0])) << "bottom left corner";
        EXPECT_TRUE(near(at(98, 1), cells[2][2])) << "bottom right corner";
        EXPECT_TRUE(near(at(50, 58), cells[0][1])) << "top edge";
        EXPECT_TRUE(near(at(1, 30), cells[1][0])) << "left edge";
        EXPECT_TRUE(near(at(50, 30), cells[1][1])) << "centre";
        // The corner covers x 0 to 3, so x = 5 must already show the bottom edge cell. The next
        // check does the same going up.
        EXPECT_TRUE(near(at(5, 1), cells[2][1])) << "the corner is only 4 pixels wide";
        EXPECT_TRUE(near(at(1, 5), cells[1][0])) << "and only 4 pixels high";
    }
    expectMatchesReference(pixels, "nine_slice");
}

// The grey effect: each cell drawn as its luma, alpha kept; back to colour with effect 0.
TEST_P(RenderPixels, NineSliceGreyEffect) {
    // The upper six rows are red, green and half-transparent blue columns and the lower six are
    // yellow, so the corners and edges hold one colour each and the change falls inside the middle
    // slices.
    Texture2D* texture = test::makeTexture(12, 12, [](int x, int y) {
        const Color4B kCells[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}};
        return y < 6 ? kCells[x / 4] : Color4B{255, 255, 0, 255};
    });
    texture->setAliasTexParameters();
    auto make = [&](float x, int effect) {
        Scale9Sprite* slice = Scale9Sprite::createWithSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 12, 12)),
                                                                  Rect(4, 4, 4, 4));
        slice->setAnchorPoint(Vec2(0, 0));
        slice->setPosition(x, 20);
        slice->setPreferredSize(Size(96, 96));
        slice->setEffect(effect);
        scene_->addChild(slice);
        return slice;
    };
    make(16, Scale9Sprite::kEffectGray);
    // The effect is switched on and then off again, which checks that going back to colour works,
    // not just that colour is the default.
    make(144, Scale9Sprite::kEffectGray)->setEffect(Scale9Sprite::kEffectNone);
    const Pixels pixels = frame();
    auto grey = [](int v) { return Color4B{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 255}; };
    // The expected values are the luma weights times 255: red 0.299 gives 76, green 0.587 gives
    // 150, and yellow is the sum of both, 0.886, giving 226. The half-transparent blue column is
    // checked only through the reference image.
    EXPECT_TRUE(near(pixels.atScene(16 + 1, 20 + 94), grey(76))) << str(pixels.atScene(17, 114));    // red: 0.299
    EXPECT_TRUE(near(pixels.atScene(16 + 48, 20 + 94), grey(150))) << str(pixels.atScene(64, 114));  // green: 0.587
    EXPECT_TRUE(near(pixels.atScene(16 + 48, 20 + 2), grey(226))) << str(pixels.atScene(64, 22));    // yellow
    EXPECT_TRUE(near(pixels.atScene(144 + 1, 20 + 94), Color4B{255, 0, 0, 255})) << "effect 0 draws in colour";
    expectMatchesReference(pixels, "nine_slice_grey");
}

// Checks the layout through the label's measured size and the drawing by counting lit pixels,
// since exact glyph pixels are left to the reference image.
TEST_P(RenderPixels, LabelDrawsUtf8Text) {
    renderer()->setClearColor(Color4F(0.1f, 0.1f, 0.3f, 1));
    // The escapes are UTF-8 bytes for two- and three-byte characters. A hex escape swallows every
    // hex digit after it, so the character following one must not be 0-9 or a-f; here it is an r,
    // a space or the end of the string.
    Label* label = Label::createWithTTF("Hello, w\xc3\xb6rld!\n\xce\xa9 \xe2\x89\x88 \xc3\xa7", "", 24);
    ASSERT_NE(label, nullptr);
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(10, 80);
    scene_->addChild(label);
    // The size gives a fixed box of 236 x 30 in which the text is centred; at (10, 20) it covers x
    // 10 to 245 and y 20 to 49, the area scanned below.
    Label* red = Label::createWithTTF("centred", "", 16, Size(236, 30), TextHAlignment::CENTER);
    red->setColor(Color3B{255, 64, 64});
    red->setAnchorPoint(Vec2(0, 0));
    red->setPosition(10, 20);
    scene_->addChild(red);

    EXPECT_EQ(label->getStringNumLines(), 2);
    EXPECT_GT(label->getContentSize().width, 100);
    // The height has to be two full lines, whatever glyphs the lines hold.
    EXPECT_NEAR(label->getContentSize().height, 2 * label->getLineHeight(), 0.5);
    const Pixels pixels = frame();
    int lit = 0, reddish = 0;
    for (int y = 80; y < 80 + static_cast<int>(label->getContentSize().height); ++y) {
        for (int x = 10; x < 10 + static_cast<int>(label->getContentSize().width); ++x) {
            // The clear colour has green at about 26, so a value over 200 can only come from a
            // glyph.
            if (pixels.atScene(x, y).g > 200) ++lit;
        }
    }
    for (int y = 20; y < 50; ++y) {
        for (int x = 10; x < 246; ++x) {
            const Color4B c = pixels.atScene(x, y);
            // Both limits are needed: the background fails on red, and white text would fail on
            // green.
            if (c.r > 200 && c.g < 120) ++reddish;
        }
    }
    EXPECT_GT(lit, 200) << "white glyph pixels";
    EXPECT_GT(reddish, 50) << "the red label's glyphs";
    // The tolerance per channel is 12 here instead of the default 6; the share of pixels that may
    // exceed it stays the same.
    expectMatchesReference(pixels, "label", 12);
}

// An ETC1 picture (uploaded compressed) with a separate alpha texture: the left half opaque,
// the right half at alpha 128, over the grey clear colour.
TEST_P(RenderPixels, Etc1TextureWithSeparateAlphaTexture) {
    renderer()->setClearColor(kGrey);
    // Four by four blocks make a 16 x 16 picture. Red is full in the left two block columns, green
    // is full in the top two block rows and 8 below, blue is 16 everywhere.
    const std::vector<unsigned char> pkm = test::makePkm(4, 4, [](int bx, int by, uint8_t rgb[3]) {
        rgb[0] = bx < 2 ? 31 : 0;
        rgb[1] = by < 2 ? 31 : 8;
        rgb[2] = 16;
    });
    Image* colour = Image::create();
    ASSERT_TRUE(colour->initWithImageData(pkm.data(), pkm.size()));
    EXPECT_EQ(colour->getFileType(), Image::Format::ETC);
    auto* texture = Texture2D::create();
    ASSERT_TRUE(texture->initWithImage(colour));
    EXPECT_EQ(texture->getPixelFormat(), Texture2D::PixelFormat::ETC1);
    std::vector<uint8_t> grey(16 * 16 * 3);
    for (int y = 0; y < 16; ++y) {
        // Red, green and blue get the same value, so the result does not depend on which of the
        // three is read as alpha.
        for (int x = 0; x < 16; ++x) std::fill_n(&grey[(y * 16 + x) * 3], 3, x < 8 ? 255 : 128);
    }
    Image* alphaImage = Image::create();
    ASSERT_TRUE(alphaImage->initWithRawData(grey.data(), grey.size(), 16, 16, Texture2D::PixelFormat::RGB888));
    auto* alpha = Texture2D::create();
    ASSERT_TRUE(alpha->initWithImage(alphaImage));
    texture->setAlphaTexture(alpha);
    // Both textures need nearest sampling: filtering the picture would blur the block borders, and
    // filtering the alpha would blur the step from 255 to 128.
    texture->setAliasTexParameters();
    alpha->setAliasTexParameters();
    Sprite* sprite = place(scene_, texture, 32, 32);
    // Sixteen texels at scale 8 cover 128 pixels, from 32 to 159 on both axes, so a block is 32
    // pixels wide.
    sprite->setScale(8);

    const Pixels pixels = frame();
    EXPECT_TRUE(renderer()->supportsETC1());
    // etc1Decoded widens 5 bits to 8 and adds 2: 16 becomes 132 + 2 = 134, 8 becomes 66 + 2 = 68,
    // and 31 would be 257 but is capped at 255.
    const uint8_t r = test::etc1Decoded(31), g = test::etc1Decoded(31), b = test::etc1Decoded(16), g8 = test::etc1Decoded(8);
    // Left half opaque: the decoded colour. Texture rows run down, so block row 0 is at the top.
    EXPECT_TRUE(near(pixels.atScene(32 + 8, 32 + 120), Color4B{r, g, b, 255})) << str(pixels.atScene(40, 152));
    EXPECT_TRUE(near(pixels.atScene(32 + 8, 32 + 8), Color4B{r, g8, b, 255})) << str(pixels.atScene(40, 40));
    // Right half at alpha 128: colour*a + 64*(1-a).
    auto mix = [](int c) { return static_cast<uint8_t>((c * 128 + 64 * 127 + 127) / 255); };
    // mix(0) is 32, mix(255) is 160 and mix(134) is 99. The red blocks here really decode to 2,
    // not 0, which adds only about 1 after blending and fits in the tolerance of 3.
    EXPECT_TRUE(near(pixels.atScene(32 + 120, 32 + 120), Color4B{mix(0), mix(g), mix(b), 255}, 3))
        << str(pixels.atScene(152, 152));
    expectMatchesReference(pixels, "etc1_alpha_texture");
}

// Sprites drawn into a 64x64 render texture, read back, and shown in the frame at twice the size.
TEST_P(RenderPixels, RenderTextureDrawsIntoItsTexture) {
    renderer()->setClearColor(kGrey);
    RenderTexture* target = RenderTexture::create(64, 64);
    ASSERT_NE(target, nullptr);
    target->setPosition(100, 40);
    target->setScale(2);
    scene_->addChild(target);
    // These two sprites are never added to the scene; they are drawn only by the explicit visit()
    // calls, so they can reach the frame only through the render texture.
    Sprite* red = Sprite::createWithTexture(solid(Color4B{255, 0, 0, 255}, 16));
    red->setAnchorPoint(Vec2(0, 0));
    red->setPosition(8, 8);
    Sprite* half = Sprite::createWithTexture(solid(Color4B{0, 255, 0, 128}, 16));
    half->setAnchorPoint(Vec2(0, 0));
    half->setPosition(40, 40);

    // What is visited between begin and end goes into the target, which starts as opaque blue.
    // end() has to come before newImage(), or the picture would be read before the drawing is
    // complete.
    target->beginWithClear(0, 0, 1, 1);
    // The identity matrix makes the sprite positions plain target coordinates, independent of
    // where the target node sits in the scene.
    red->visit(renderer(), Mat4(1.f), 0);
    half->visit(renderer(), Mat4(1.f), 0);
    target->end();
    Image* image = target->newImage();
    ASSERT_NE(image, nullptr);
    // The image has its top row first while the sprites are placed with y up, so the checks
    // convert with 63 - y: the red sprite covers y 8 to 23, and y 12 is row 51.
    auto texel = [&](int x, int yFromTop) {
        const unsigned char* p = image->getData() + (static_cast<size_t>(yFromTop) * 64 + x) * 4;
        return Color4B{p[0], p[1], p[2], p[3]};
    };
    EXPECT_TRUE(near(texel(12, 63 - 12), Color4B{255, 0, 0, 255})) << str(texel(12, 51));
    EXPECT_TRUE(near(texel(2, 2), Color4B{0, 0, 255, 255}));
    // Half-transparent green over blue: green 255 * 128/255 = 128, blue 255 * 127/255 = 127. The
    // target must stay opaque.
    EXPECT_TRUE(near(texel(48, 63 - 48), Color4B{0, 128, 127, 255}, 2)) << str(texel(48, 15));

    const Pixels pixels = frame();
    // Scene offset 24 at scale 2 is texel 12, inside the red square near the bottom. If the
    // texture were shown upside down, this spot would be blue.
    EXPECT_TRUE(near(pixels.atScene(100 + 24, 40 + 24), Color4B{255, 0, 0, 255})) << "upright, not upside down";
    EXPECT_TRUE(near(pixels.atScene(100 + 4, 40 + 120), Color4B{0, 0, 255, 255}));
    // Outside the target the frame must still have its own grey, so the blue clear must not carry
    // over to the frame.
    EXPECT_TRUE(near(pixels.atScene(20, 20), Color4B{64, 64, 64, 255}));
    expectMatchesReference(pixels, "render_texture");
}

// A custom command runs at its place in the queue, on the render thread when there is one;
// a vertex-buffer mesh and a triangle command draw with the colour program.
TEST_P(RenderPixels, CustomMeshAndTriangleCommands) {
    renderer()->setClearColor(kGrey);
    place(scene_, solid(Color4B{255, 0, 0, 255}, 64), 0, 0);
    std::thread::id ranOn;
    // Its draw() queues a custom command, a triangle and a mesh in that order, after the red
    // sprite and before the green one added to the scene later.
    struct Marker : Node {
        std::thread::id* ranOn;
        void draw(Renderer* renderer, const Mat4&, uint32_t) override {
            // The callback runs later and possibly on another thread, so it captures a copy of the
            // pointer instead of the node. The target is a local of the test and outlives the
            // frame.
            std::thread::id* out = ranOn;
            renderer->addCustomCommand([out] {
                *out = std::this_thread::get_id();
                // The scissor limits the clear to x and y 16 to 31; GL counts from the bottom
                // left, as the scene does. It has to be switched off again, or the commands after
                // this one would be clipped to that square.
                glEnable(GL_SCISSOR_TEST);
                glScissor(16, 16, 16, 16);
                glClearColor(1, 1, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                glDisable(GL_SCISSOR_TEST);
            });
            GLProgramState* colour = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_POSITION_COLOR);
            // A triangle command: (100,0) (160,0) (100,60) in blue.
            V3F_C4B_T2F corners[3];
            corners[0].vertices = Vec3(100, 0, 0);
            corners[1].vertices = Vec3(160, 0, 0);
            corners[2].vertices = Vec3(100, 60, 0);
            for (auto& v : corners) v.colors = Color4B{0, 0, 255, 255};
            const uint16_t indices[3] = {0, 1, 2};
            DrawKey key;
            key.programState = colour;
            key.blend = BlendFunc::DISABLE;
            renderer->addTriangles(key, corners, 3, indices, 3);
            // A mesh: a white quad from (180,0) to (240,60) in a vertex buffer.
            struct V {
                // Three floats and four bytes make 16 bytes per vertex, with the colour at offset
                // 12; the attribute list below takes stride and offset from this struct.
                float x, y, z;
                uint8_t c[4];
            };
            const V quad[4] = {{180, 0, 0, {255, 255, 255, 255}}, {240, 0, 0, {255, 255, 255, 255}},
                               {180, 60, 0, {255, 255, 255, 255}}, {240, 60, 0, {255, 255, 255, 255}}};
            // Two triangles that share the edge from vertex 1 to vertex 2, both counter-clockwise.
            const uint16_t quadIndices[6] = {0, 1, 2, 2, 1, 3};
            vertices->setData(quad, sizeof quad);
            indexBuffer->setData(quadIndices, sizeof quadIndices);
            MeshCommand mesh;
            mesh.key = key;
            mesh.vertices = vertices;
            mesh.indices = indexBuffer;
            mesh.indexCount = 6;
            // The colour attribute is normalised, so byte 255 arrives in the shader as 1.0; the
            // position is passed on unscaled.
            mesh.attributes = {{kAttribPosition, 3, GL_FLOAT, 0, sizeof(V), 0},
                               {kAttribColor, 4, GL_UNSIGNED_BYTE, 1, sizeof(V), offsetof(V, c)}};
            renderer->addMeshCommand(mesh);
        }
        VertexBuffer* vertices = nullptr;
        VertexBuffer* indexBuffer = nullptr;
    };
    auto* marker = new Marker();
    marker->init();
    marker->ranOn = &ranOn;
    marker->vertices = VertexBuffer::create(VertexBuffer::Kind::Vertices);
    marker->indexBuffer = VertexBuffer::create(VertexBuffer::Kind::Indices);
    // The test takes its own hold on both buffers, because Marker keeps plain pointers. The
    // matching releases are at the end, after the last frame that draws them.
    marker->vertices->retain();
    marker->indexBuffer->retain();
    scene_->addChild(marker);
    // The scene holds the node from addChild on, so the reference from new is given up here;
    // marker stays usable as long as the scene keeps it.
    marker->release();
    // Covers 28 to 35 on both axes, so it overlaps the cleared square only at 28 to 31, where (30,
    // 30) is sampled.
    place(scene_, solid(Color4B{0, 255, 0, 255}, 8), 28, 28);   // drawn after the custom clear

    const Pixels pixels = frame();
    EXPECT_TRUE(near(pixels.atScene(20, 20), Color4B{255, 255, 0, 255})) << "the custom clear, over the red sprite";
    EXPECT_TRUE(near(pixels.atScene(30, 30), Color4B{0, 255, 0, 255})) << "the sprite after it, over the clear";
    EXPECT_TRUE(near(pixels.atScene(40, 40), Color4B{255, 0, 0, 255}));
    EXPECT_TRUE(near(pixels.atScene(110, 10), Color4B{0, 0, 255, 255})) << "the triangle";
    // The slanted edge is where (x - 100) + y = 60. (150, 50) gives 100 and lies outside, (110,
    // 10) gives 20 and lies inside.
    EXPECT_TRUE(near(pixels.atScene(150, 50), Color4B{64, 64, 64, 255})) << "outside the triangle";
    EXPECT_TRUE(near(pixels.atScene(200, 30), Color4B{255, 255, 255, 255})) << "the mesh";
    // The command must have run on this thread in single-thread mode and on another in threaded
    // mode. That it ran at all is shown by the yellow pixel above, since an unset id also differs
    // from this thread's.
    EXPECT_EQ(ranOn == std::this_thread::get_id(), !threaded());
    marker->vertices->release();
    marker->indexBuffer->release();
}

// Consecutive sprites that share texture, program and blend are one draw call; another texture
// in between breaks the batch; with batching off each sprite is its own call. The pixels are the
// same every way.
TEST_P(RenderPixels, BatchingMergesSharedStateAndKeepsThePixels) {
    Texture2D* a = solid(Color4B{255, 0, 0, 255}, 8);
    Texture2D* b = solid(Color4B{0, 0, 255, 255}, 8);
    b->retain();   // no sprite holds it during the first frames
    std::vector<Sprite*> sprites;
    // A grid of 25 columns and 4 rows, 10 pixels apart: sprite 27 lands at (20, 10). The 8 pixel
    // sprites do not touch, so the picture does not depend on drawing order.
    for (int i = 0; i < 100; ++i) sprites.push_back(place(scene_, a, static_cast<float>(i % 25 * 10), static_cast<float>(i / 25 * 10)));
    const Pixels shared = frame();
    EXPECT_EQ(renderer()->getLastFrameStats().drawCalls, 1u);
    EXPECT_EQ(renderer()->getLastFrameStats().vertices, 400u);

    // Every odd sprite changes texture, so no two neighbours in the queue share one and nothing
    // can be merged: 100 calls even with batching on.
    for (int i = 1; i < 100; i += 2) sprites[static_cast<size_t>(i)]->setTexture(b);
    const Pixels alternating = frame();
    EXPECT_EQ(renderer()->getLastFrameStats().drawCalls, 100u);
    renderer()->setBatchingEnabled(false);
    const Pixels unbatched = frame();
    EXPECT_EQ(renderer()->getLastFrameStats().drawCalls, 100u);
    EXPECT_EQ(alternating.rgba, unbatched.rgba);
    // All sprites share one texture again, but batching is still off, so the picture must equal
    // the first one while the call count stays at 100.
    for (int i = 1; i < 100; i += 2) sprites[static_cast<size_t>(i)]->setTexture(a);
    EXPECT_EQ(frame().rgba, shared.rgba);
    EXPECT_EQ(renderer()->getLastFrameStats().drawCalls, 100u);
    b->release();
}

// Counts vertices, four per queued sprite. Only the first sprite lies in the 256 x 192 view; the
// others are left of it and above it, so 4 are expected with culling and 3 * 4 = 12 without.
TEST_P(RenderPixels, SpritesOutsideTheCullingRectangleAreNotQueued) {
    place(scene_, solid(Color4B{255, 0, 0, 255}, 8), 10, 10);
    place(scene_, solid(Color4B{255, 0, 0, 255}, 8), -100, 10);
    place(scene_, solid(Color4B{255, 0, 0, 255}, 8), 10, 500);
    frame();
    EXPECT_EQ(renderer()->getLastFrameStats().vertices, 4u);
    renderer()->setCullingEnabled(false);
    frame();
    EXPECT_EQ(renderer()->getLastFrameStats().vertices, 12u);
}

// The host's screenshot path: the view reads the frame through the renderer's context runner.
TEST_P(RenderPixels, ViewSavesTheFrameFromTheRenderThread) {
    place(scene_, solid(Color4B{0, 200, 0, 255}, 16), 4, 4);
    const Pixels grabbed = frame();
    ScopedTempDir work("gamecore_render_view_");
    const std::string path = work.file("saved.png");
    // No frame is drawn between the grab and the save, so both read the same picture. PNG is
    // lossless, which allows the exact comparison of bytes below.
    ASSERT_TRUE(view_->saveFrameToPNG(path));
    Pixels saved;
    ASSERT_TRUE(test::readPng(path, saved));
    EXPECT_EQ(saved.rgba, grabbed.rgba);
    EXPECT_TRUE(near(saved.atScene(8, 8), Color4B{0, 200, 0, 255}));
}

// A program of our own with a uniform: two sprites with different values are two batches and
// show their own colours. 16-bit and A8 textures draw with the colours they hold.
TEST_P(RenderPixels, ProgramStateUniformsAndSixteenBitTextures) {
    // The varyings must match those of the built-in vertex shader this is linked with. The vertex
    // colour is declared but not used, so the colour comes from the texture and u_tint alone.
    const char* fragment = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 u_tint;
void main() { gl_FragColor = texture2D(u_texture, v_texCoord) * u_tint; }
)";
    GLProgram* program = GLProgram::createWithByteArrays(
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_POSITION_TEXTURE_COLOR)->getVertexSource().c_str(),
        fragment);
    Texture2D* white = solid(Color4B{255, 255, 255, 255}, 16);
    const Vec4 tints[2] = {{1, 0, 0, 1}, {0, 0.5f, 1, 1}};
    for (int i = 0; i < 2; ++i) {
        // Both sprites share program and texture and differ only in their state object, so the
        // uniform values alone must keep them from being merged.
        GLProgramState* state = GLProgramState::create(program);
        state->setUniformVec4("u_tint", tints[i]);
        place(scene_, white, 10.f + 20 * i, 10)->setGLProgramState(state);
    }
    std::vector<uint8_t> rgb565(16 * 16 * 2), rgba4444(16 * 16 * 2), a8(16 * 16, 128);
    for (size_t i = 0; i < 256; ++i) {
        // 63 << 5 sets all six green bits of RGB565. In 0x00ff the four-bit fields read r 0, g 0,
        // b 15, a 15. Copying whole 16-bit values keeps the machine's byte order, which GL expects
        // for packed pixels.
        const uint16_t green565 = 63 << 5, blue4444 = 0x00ff;   // pure green; blue, opaque
        std::memcpy(&rgb565[i * 2], &green565, 2);
        std::memcpy(&rgba4444[i * 2], &blue4444, 2);
    }
    struct Raw {
        Texture2D::PixelFormat format;
        const std::vector<uint8_t>* data;
        float x;
    };
    for (const Raw& raw : {Raw{Texture2D::PixelFormat::RGB565, &rgb565, 60}, Raw{Texture2D::PixelFormat::RGBA4444, &rgba4444, 80},
                           Raw{Texture2D::PixelFormat::A8, &a8, 100}}) {
        auto* texture = Texture2D::create();
        ASSERT_TRUE(texture->initWithData(raw.data->data(), raw.data->size(), raw.format, 16, 16));
        place(scene_, texture, raw.x, 10);
    }
    const Pixels pixels = frame();
    EXPECT_TRUE(near(pixels.atScene(18, 18), Color4B{255, 0, 0, 255})) << str(pixels.atScene(18, 18));
    EXPECT_TRUE(near(pixels.atScene(38, 18), Color4B{0, 128, 255, 255})) << str(pixels.atScene(38, 18));
    EXPECT_TRUE(near(pixels.atScene(68, 18), Color4B{0, 255, 0, 255})) << "RGB565 " << str(pixels.atScene(68, 18));
    EXPECT_TRUE(near(pixels.atScene(88, 18), Color4B{0, 0, 255, 255})) << "RGBA4444 " << str(pixels.atScene(88, 18));
    // A8 through the glyph program: the vertex colour (white) at the texture's coverage (128).
    EXPECT_TRUE(near(pixels.atScene(108, 18), Color4B{128, 128, 128, 255}, 2)) << "A8 " << str(pixels.atScene(108, 18));
    // Two tinted sprites with a state each and three sprites with a texture each: nothing can be
    // merged, so five calls.
    EXPECT_EQ(renderer()->getLastFrameStats().drawCalls, 5u);
}

// Bool() yields false and true, which modeName turns into the suffixes SingleThread and Threaded.
INSTANTIATE_TEST_SUITE_P(Modes, RenderPixels, ::testing::Bool(), test::modeName);

// One scene of everything, drawn by a threaded and by a single-thread renderer: the same bytes.
TEST(RenderModes, ThreadedAndSingleThreadDrawTheSamePixels) {
    std::vector<uint8_t> frames[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
        // As in the fixture, the mode is chosen before the Director and its view are set up. Pass
        // 0 is single-threaded, pass 1 threaded.
        Renderer::setDefaultThreaded(threaded == 1);
        Director* director = Director::getInstance();
        GLView* view = GLView::createHeadless("modes", 160, 120);
        ASSERT_NE(view, nullptr);
        director->setOpenGLView(view);
        Scene* scene = Scene::create();
        director->runWithScene(scene);
        director->getRenderer()->setClearColor(kGrey);
        Sprite* sprite = place(scene, solid(Color4B{255, 128, 0, 128}), 10, 10);
        sprite->setRotation(30);
        place(scene, solid(Color4B{0, 128, 255, 200}), 60, 20)->setBlendFunc(BlendFunc::ADDITIVE);
        Label* label = Label::createWithTTF("same", "", 20);
        label->setPosition(100, 90);
        scene->addChild(label);
        // Nothing in the scene moves, so the three frames show the same picture and the number of
        // steps does not affect the comparison.
        for (int i = 0; i < 3; ++i) director->mainLoop();
        std::vector<uint8_t>& out = frames[threaded];
        out.resize(160 * 120 * 4);
        // The rows come bottom first and are not turned over, which does not matter because both
        // passes read them the same way.
        director->getRenderer()->runOnExecutor(
            [&](RenderExecutor& executor) { executor.readPixels(0, 0, 0, 160, 120, out.data()); });
        // Ends this pass's Director so that the next pass starts with a new one in the other mode.
        Director::destroyInstance();
    }
    // No tolerance here: threading may change where the GL calls run, but not a single byte of the
    // result.
    EXPECT_EQ(frames[0], frames[1]);
    // The default is static and outlives the Director, so it is left at threaded for whatever runs
    // next.
    Renderer::setDefaultThreaded(true);
}

}  // namespace
}  // namespace gx
