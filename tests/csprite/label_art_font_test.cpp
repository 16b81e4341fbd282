// Art-font labels on the real engine: image names, layout by untrimmed widths and spacing,
// alignment, colours rewritten in place, one draw per label, the batch node that shares one
// sheet (labels added before it arrives wait and are shown), and labels in every alignment.
#include <gtest/gtest.h>

#include "csprite/label_art_font.h"
#include "engine/base/log.h"
#include "engine/render/texture2d.h"

#include "anim_test_support.h"

using namespace gx;

namespace {

class ArtFontTest : public animtest::SheetWorld {
protected:
    LabelArtFont* label(const char* text) {
        LabelArtFont* l = LabelArtFont::createWithSpriteFile("digits.csprite");
        l->addContent("num_", text);
        scene->addChild(l);
        return l;
    }
    static float left(const V3F_C4B_T2F_Quad& q) { return q.bl.vertices.x; }
};

TEST_F(ArtFontTest, LayoutByUntrimmedWidthAndSpacing) {
    LabelArtFont* l = label("305");
    ASSERT_EQ(l->getContentCount(), 3u);
    EXPECT_FALSE(l->IsLoaded());
    ASSERT_TRUE(pump([&] { return l->IsLoaded(); }));
    l->setHorzSpace(2);
    l->updateQuadsIfDirty();
    // widths 13, 10 and 15 (digit i is 10 + i wide), 16 high; each followed by 2 of space
    EXPECT_EQ(l->getContentSize(), Size(44, 16));
    ASSERT_EQ(l->getQuadCount(), 3);
    const V3F_C4B_T2F_Quad* q = l->getQuadPtr();
    EXPECT_FLOAT_EQ(left(q[0]), 0);
    EXPECT_FLOAT_EQ(left(q[1]), 15);
    EXPECT_FLOAT_EQ(left(q[2]), 27);
    EXPECT_FLOAT_EQ(q[2].br.vertices.x, 42);
    // texture coordinates of num_3 on the 256 x 16 digit page
    EXPECT_FLOAT_EQ(q[0].tl.texCoords.x, animtest::digitX(3) / 256.f);
    EXPECT_FLOAT_EQ(q[0].br.texCoords.x, (animtest::digitX(3) + 13) / 256.f);
    EXPECT_FLOAT_EQ(q[0].br.texCoords.y, 1.f);

    // The same space does not rebuild; another one does.
    l->setHorzSpace(2);
    EXPECT_FALSE(l->isDirty());
    l->setHorzSpace(3);
    EXPECT_TRUE(l->isDirty());

    // A name the sheet lacks takes no room and no quad.
    l->clearContent();
    l->addContent("nobody");
    l->addContent("num_1");
    l->setHorzSpace(0);
    l->updateQuadsIfDirty();
    EXPECT_EQ(l->getQuadCount(), 1);
    EXPECT_FLOAT_EQ(left(l->getQuadPtr()[0]), 0);
    EXPECT_EQ(l->getContentSize(), Size(11, 16));
    // names longer than a slot are cut at 63 characters; null names are ignored
    l->addContent(std::string(80, 'x').c_str());
    l->addContent(nullptr);
    l->addContent("num_", nullptr);
    EXPECT_EQ(l->getContentCount(), 3u);
}

TEST_F(ArtFontTest, AlignmentTable) {
    const struct {
        int type;
        Vec2 anchor;
        float top;
    } rows[] = {
        {0, {0.5f, 1.0f}, 0}, {1, {0.5f, 0.5f}, 15}, {2, {0.5f, 0.0f}, 31},
        {3, {1.0f, 0.5f}, 15}, {4, {0.0f, 0.5f}, 15}, {9, {0.25f, 0.75f}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        LabelArtFont* l = LabelArtFont::create();
        l->setAnchorPoint(Vec2(0.25f, 0.75f));
        l->setAlignType(row.type);
        EXPECT_EQ(l->getAnchorPoint(), row.anchor);
        EXPECT_FLOAT_EQ(l->GetTop(31), row.top);
    }
    EXPECT_EQ(LabelArtFont::create()->getAlignType(), LabelArtFont::kAlignBottom);
}

TEST_F(ArtFontTest, ColourRewritesQuadsAndOneDrawPerLabel) {
    LabelArtFont* l = label("42");
    ASSERT_TRUE(pump([&] { return l->IsLoaded(); }));
    frame();
    EXPECT_EQ(director->getRenderer()->getLastFrameStats().drawCalls, 1u);
    l->setColor(Color3B{255, 0, 0});
    l->setOpacity(128);
    EXPECT_FALSE(l->isDirty());
    for (int i = 0; i < 2; ++i) {
        const Color4B c = l->getQuadPtr()[i].tr.colors;
        EXPECT_TRUE(c.r == 255 && c.g == 0 && c.b == 0 && c.a == 128);
    }
    // Without content a label (and what hangs below it) is not drawn at all.
    LabelArtFont* child = label("7");
    ASSERT_TRUE(pump([&] { return child->IsLoaded(); }));
    child->retain();
    child->removeFromParent();
    l->clearContent();
    l->addChild(child);
    child->release();
    frame();
    EXPECT_EQ(director->getRenderer()->getLastFrameStats().drawCalls, 0u);
    // A label without a sheet draws nothing either.
    l->addContent("num_1");
    LabelArtFont* lost = LabelArtFont::createWithSpriteFile("missing.csprite");
    lost->addContent("num_", "99");
    scene->addChild(lost);
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_FALSE(lost->IsLoaded());
}

TEST_F(ArtFontTest, BatchNodeQueuesLabelsUntilItsSheetArrives) {
    ArtFontBatchNode* batch = ArtFontBatchNode::createWithSpriteFile("digits.csprite");
    scene->addChild(batch);
    LabelArtFont* early1 = LabelArtFont::create();
    LabelArtFont* early2 = LabelArtFont::create();
    early1->addContent("num_", "12");
    early2->addContent("num_", "34");
    batch->addChild(early1);
    batch->addChild(early2, 0, 7);
    EXPECT_EQ(batch->getChildrenCount(), 0u);
    EXPECT_EQ(batch->getWaitingCount(), 2u);
    ASSERT_TRUE(pump([&] { return !batch->isLoading(); }));
    ASSERT_EQ(batch->getChildrenCount(), 2u);
    EXPECT_EQ(batch->getChildren()[0], early1);   // in the order they came
    EXPECT_EQ(batch->getChildren()[1], early2);
    EXPECT_EQ(early2->getTag(), 7);
    EXPECT_TRUE(early1->IsLoaded() && early2->IsLoaded());
    EXPECT_EQ(early1->getSheet(), batch->getSheet());
    LabelArtFont* late = LabelArtFont::create();
    batch->addChild(late);
    EXPECT_TRUE(late->IsLoaded());
    EXPECT_EQ(source.reads("digits.csprite"), 1);

    // Another kind of node is refused, not added.
    LogCapture log;
    batch->addChild(Sprite::create());
    EXPECT_EQ(batch->getChildrenCount(), 3u);
    EXPECT_TRUE(log.contains("ArtFontBatchNode: only LabelArtFont children, refused"));

    // A label taken out keeps the sheet it draws from alive after its batch node is gone.
    late->retain();
    late->removeFromParent();
    batch->removeFromParent();
    frame();
    ASSERT_NE(late->getSheet(), nullptr);
    EXPECT_FALSE(late->getSheet()->IsFreeable());
    late->release();

    // A node destroyed with labels still waiting lets them go.
    ArtFontBatchNode* dropped = ArtFontBatchNode::createWithSpriteFile("missing.csprite");
    dropped->addChild(LabelArtFont::create());
    frame();
}

TEST_F(ArtFontTest, LabelsInEveryAlignment) {
    ArtFontBatchNode* batch = ArtFontBatchNode::createWithSpriteFile("digits.csprite");
    scene->addChild(batch);
    const char* texts[] = {"0123", "456", "789", "2468", "13579"};
    const Vec2 at[] = {{64, 120}, {64, 64}, {64, 8}, {250, 90}, {140, 40}};
    for (int i = 0; i < 5; ++i) {
        LabelArtFont* l = LabelArtFont::create();
        l->addContent("num_", texts[i]);
        l->setAlignType(i);
        l->setHorzSpace(1);
        l->setPosition(at[i]);
        batch->addChild(l);
    }
    ASSERT_TRUE(pump([&] { return !batch->isLoading(); }));
    test::expectMatchesReferencePng(grab(), "artfont_alignments");
}

}  // namespace
