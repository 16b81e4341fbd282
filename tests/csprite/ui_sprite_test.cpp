// Resource-backed UI sprites on the real engine: when and in which order a sprite's owner, its
// native callbacks and its script function hear of the picture; the failure paths; nine-slice
// insets from segment records; polygons cut from a picture; and how they draw.
#include <gtest/gtest.h>

#include "csprite/poly_sprite_ui.h"
#include "csprite/scale9_sprite_ui.h"
#include "csprite/sprite_ui.h"
#include "engine/base/log.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/texture2d.h"

#include "anim_test_support.h"

using namespace gx;

namespace {

// A sprite kind that writes down when it, its owner's part, is told.
class JournalSprite : public SpriteUI {
public:
    static JournalSprite* create(std::vector<std::string>* journal) {
        auto* sprite = new JournalSprite();
        sprite->init();
        sprite->journal_ = journal;
        sprite->autorelease();
        return sprite;
    }

protected:
    void OnTextureFinish(SpriteFrame* frame) override {
        journal_->push_back(frame ? "owner" : "owner:none");
        SpriteUI::OnTextureFinish(frame);
    }

private:
    std::vector<std::string>* journal_ = nullptr;
};

class UISpriteTest : public animtest::SheetWorld {
protected:
    JournalSprite* journalled(const char* file, const char* image) {
        JournalSprite* sprite = JournalSprite::create(&journal);
        scene->addChild(sprite);
        sprite->registerUserCallback([this] { journal.push_back("native1"); });
        sprite->registerUserCallback([this] { journal.push_back("native2"); });
        sprite->initWithResCspriteLoader(file, image, [this](SpriteUI*, bool ok) {
            journal.push_back(ok ? "script:ok" : "script:failed");
        });
        return sprite;
    }
    SpriteFrame* firstFrame(const char* animation) {
        auto* sheet = static_cast<ResCsprite*>(manager->GetByName("anim.csprite"));
        return sheet->GetAnimationByName(animation)->getFrames()[0]->getSpriteFrame();
    }
    std::vector<std::string> journal;
};

TEST_F(UISpriteTest, LateSheetTellsOwnerCallbacksThenScriptOnce) {
    JournalSprite* sprite = journalled("anim.csprite", "hold4");
    EXPECT_TRUE(sprite->isWaiting());
    EXPECT_TRUE(journal.empty());
    ASSERT_TRUE(pump([&] { return !journal.empty(); }));
    const std::vector<std::string> order = {"owner", "native1", "native2", "script:ok"};
    EXPECT_EQ(journal, order);
    EXPECT_TRUE(sprite->IsResOk());
    EXPECT_TRUE(sprite->isFrameDisplayed(firstFrame("hold4")));
    EXPECT_STREQ(sprite->getResName(), "anim.csprite");
    // Told once: more frames, and a new picture of the same request, call nothing again.
    for (int i = 0; i < 5; ++i) frame();
    sprite->setImageName("walk");
    EXPECT_TRUE(sprite->isFrameDisplayed(firstFrame("walk")));
    EXPECT_EQ(journal, (std::vector<std::string>{"owner", "native1", "native2", "script:ok", "owner"}));
    // After the first picture a callback runs at once, even while a newer request waits.
    sprite->initWithResCspriteLoader("other.csprite", "x");
    bool ran = false;
    sprite->registerUserCallback([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(UISpriteTest, FailedSheetTellsOwnerAndScriptNotCallbacks) {
    JournalSprite* sprite = journalled("missing.csprite", "walk");
    ASSERT_TRUE(pump([&] { return !journal.empty(); }));
    EXPECT_EQ(journal, (std::vector<std::string>{"owner:none", "script:failed"}));
    EXPECT_FALSE(sprite->IsResOk());
    EXPECT_EQ(sprite->getTexture(), nullptr);
    // The callbacks stay queued and run with the first picture of a later request.
    journal.clear();
    write("late.csprite", animtest::animationSheet());
    sprite->setResCsprite("late.csprite", "rep10");
    ASSERT_TRUE(pump([&] { return !journal.empty(); }));
    EXPECT_EQ(journal, (std::vector<std::string>{"owner", "native1", "native2"}));

    // Null bytes are refused; an empty file name delivers "no picture" at once.
    EXPECT_EQ(SpriteUI::createWithData(nullptr, "x.csprite"), nullptr);
    journal.clear();
    journalled("", "walk");
    EXPECT_EQ(journal, (std::vector<std::string>{"owner:none", "script:failed"}));
}

TEST_F(UISpriteTest, SettledSheetAnswersBeforeCreateReturns) {
    preload();
    bool told = false, ok = false;
    SpriteUI* sprite = SpriteUI::create();
    sprite->setAnchorPoint(Vec2(0, 1));
    sprite->initWithResCspriteLoader("anim.csprite", "walk", [&](SpriteUI*, bool result) {
        told = true;
        ok = result;
    });
    EXPECT_TRUE(told && ok);
    EXPECT_FALSE(sprite->isWaiting());
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(0, 1));   // its own anchor is kept
    EXPECT_TRUE(sprite->isFrameDisplayed(firstFrame("walk")));

    // An image the sheet lacks keeps the picture and says so; a later valid name shows at once
    // and does not call the (used) script function again.
    int calls = 0;
    sprite->initWithResCspriteLoader("anim.csprite", "nobody", [&](SpriteUI*, bool result) {
        ++calls;
        ok = result;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sprite->isFrameDisplayed(firstFrame("walk")));
    sprite->setImageName("rep10");
    EXPECT_TRUE(sprite->isFrameDisplayed(firstFrame("rep10")));
    EXPECT_EQ(calls, 1);

    // Bytes in hand show the sheet's first animation.
    animtest::Bytes bytes = animtest::animationSheet();
    SpriteUI* fromData = SpriteUI::createWithData(&bytes, "inline.csprite");
    ASSERT_NE(fromData, nullptr);
    scene->addChild(fromData);
    ASSERT_TRUE(pump([&] { return fromData->IsResOk(); }));
}

TEST_F(UISpriteTest, ImageNameChangedWhileLoadingAppliesOnArrival) {
    SpriteUI* sprite = SpriteUI::createWithResCSpriteLoader("anim.csprite", "walk");
    scene->addChild(sprite);
    sprite->setImageName("hold4");
    EXPECT_TRUE(sprite->isWaiting());   // no new request
    ASSERT_TRUE(pump([&] { return sprite->IsResOk(); }));
    EXPECT_TRUE(sprite->isFrameDisplayed(firstFrame("hold4")));
    EXPECT_EQ(source.reads("anim.csprite"), 1);
}

TEST_F(UISpriteTest, NineSliceInsetsFromSegmentRecords) {
    Texture2D* texture = test::makeTexture(64, 64, [](int, int) { return Color4B{255, 255, 255, 255}; });
    struct Case {
        int type;
        bool centre;
        int rects;
        Rect insets;
        bool logged;
    };
    // r[i] = (10 i + 10, i, 20, 30)
    const Case cases[] = {
        {0, true, 5, Rect(), false},
        {1, true, 2, Rect(20, 1, 20, 30), false},
        {1, false, 2, Rect(40, 1, 0, 30), false},
        {2, true, 2, Rect(20, 1, 20, 30), false},
        {2, false, 2, Rect(20, 31, 20, 0), false},
        {3, false, 5, Rect(50, 4, 20, 30), false},
        {7, true, 5, Rect(), false},
        {1, true, 1, Rect(), true},   // too few inner rectangles: the default, and a log line
        {2, false, 0, Rect(), true},
        {3, true, 4, Rect(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " rects " + std::to_string(c.rects));
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, 64, 64));
        frame->setSegmentType(c.type);
        frame->setCentre(c.centre);
        for (int i = 0; i < c.rects; ++i) frame->addInnerRect(Rect(10.f * i + 10, float(i), 20, 30));
        LogCapture log;
        EXPECT_EQ(scale9CapInsets(frame, "box"), c.insets);
        EXPECT_EQ(log.contains("Scale9SpriteUI: segment of [box]"), c.logged);
    }
    // The case the edge list names: type 1, no centre, r[1] = (10, 0, 20, 30).
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, 64, 64));
    frame->setSegmentType(1);
    frame->addInnerRect(Rect());
    frame->addInnerRect(Rect(10, 0, 20, 30));
    EXPECT_EQ(scale9CapInsets(frame, "x"), Rect(30, 0, 0, 30));
}

TEST_F(UISpriteTest, NineSliceFromASheetStretched) {
    Scale9SpriteUI* panel = Scale9SpriteUI::createWithResCSpriteLoader("anim.csprite", "panel");
    panel->setContentSize(Size(200, 72));   // set before the picture: kept
    panel->setPosition(Vec2(kWidth / 2, kHeight / 2));
    scene->addChild(panel);
    bool told = false;
    panel->registerUserCallback([&] { told = true; });
    LogCapture log(false);
    Scale9SpriteUI* fallback = Scale9SpriteUI::createWithResCSpriteLoader("anim.csprite", "panel_short");
    Scale9SpriteUI* whole = Scale9SpriteUI::createWithResCSpriteLoader("anim.csprite", "panel", false);
    whole->setAnchorPoint(Vec2(0, 1));
    scene->addChild(fallback);
    scene->addChild(whole);
    fallback->setVisible(false);
    whole->setVisible(false);
    ASSERT_TRUE(pump([&] { return told && fallback->IsResOk() && whole->IsResOk(); }));
    EXPECT_EQ(panel->getContentSize(), Size(200, 72));
    EXPECT_EQ(panel->getUsedInsets(), Rect(8, 8, 32, 32));
    EXPECT_EQ(panel->getQuadCount(), 9);
    EXPECT_TRUE(log.contains("Scale9SpriteUI: segment of [panel_short] has 2 inner rects, type 3 needs 5"));
    EXPECT_EQ(whole->getQuadCount(), 1);   // nine-slice off: the frame stretched whole
    EXPECT_EQ(whole->getAnchorPoint(), Vec2(0, 1));
    EXPECT_EQ(whole->getContentSize(), Size(48, 48));
    test::expectMatchesReferencePng(grab(), "ui_scale9_stretched");

    // A missing image leaves a nine-slice sprite as it was.
    panel->setImageName("nobody");
    EXPECT_EQ(panel->getQuadCount(), 9);
}

TEST_F(UISpriteTest, PolygonFromFourCorners) {
    write("poly.png", testimg::makePng(64, 32, [](int x, int y) {
        return 0x000000ffu | uint32_t(x * 4) << 24 | uint32_t(y * 8) << 16 | 0x8000u;
    }));
    PolySpriteUI* poly = PolySpriteUI::create("poly.png", Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1));
    ASSERT_NE(poly, nullptr);
    scene->addChild(poly);
    EXPECT_EQ(poly->getTexCoords(), (std::vector<Vec2>{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    EXPECT_EQ(poly->getIndices(), (std::vector<uint16_t>{0, 1, 2, 0, 3, 2}));
    ASSERT_TRUE(pump([&] { return poly->IsResOk(); }));
    EXPECT_EQ(poly->getPositions(), (std::vector<Vec2>{{0, 0}, {64, 0}, {64, 32}, {0, 32}}));
    EXPECT_EQ(poly->getCenter(), Vec2(32, 16));
    EXPECT_EQ(poly->getAnchorPoint(), Vec2(0.5f, 0.5f));
}

TEST_F(UISpriteTest, PolygonRefusals) {
    LogCapture log;
    const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int good[6] = {0, 1, 2, 0, 2, 3};
    const int outside[6] = {0, 1, 2, 0, 2, 4};
    const int negative[6] = {0, 1, -1, 0, 2, 3};
    EXPECT_EQ(PolySpriteUI::create("poly.png", uv, 2, good), nullptr);
    EXPECT_TRUE(log.contains("PolySpriteUI: 2 vertices, a polygon needs at least 3"));
    EXPECT_EQ(PolySpriteUI::create("poly.png", uv, 4, outside), nullptr);
    EXPECT_TRUE(log.contains("PolySpriteUI: index 4 at 5 is not below the 4 vertices"));
    EXPECT_EQ(PolySpriteUI::create("poly.png", uv, 4, negative), nullptr);
    EXPECT_EQ(PolySpriteUI::create("poly.png", nullptr, 4, good), nullptr);
    EXPECT_EQ(manager->GetByName("poly.png"), nullptr) << "a refused polygon asks for no sheet";
    EXPECT_NE(PolySpriteUI::create("poly.png", uv, 4, good), nullptr);
}

// A hexagon cut from the animation page (a single image), drawn with one triangle draw of 3 x (6 - 2) indices.
TEST_F(UISpriteTest, PolygonPicture) {
    std::vector<Vec2> uv;
    for (int i = 0; i < 6; ++i) {
        const float a = float(i) * 3.14159265f / 3;
        uv.push_back(Vec2(0.5f + 0.3f * std::cos(a), 0.5f + 0.45f * std::sin(a)));
    }
    const int fan[12] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
    write("page.png", animtest::animationPage());
    PolySpriteUI* poly = PolySpriteUI::create("page.png", uv.data(), 6, fan);
    ASSERT_NE(poly, nullptr);
    poly->setPosition(Vec2(kWidth / 2, kHeight / 2));
    scene->addChild(poly);
    ASSERT_TRUE(pump([&] { return poly->IsResOk(); }));
    test::Pixels pixels = grab();
    EXPECT_EQ(director->getRenderer()->getLastFrameStats().drawCalls, 1u);
    test::expectMatchesReferencePng(pixels, "ui_polygon");
}

}  // namespace
