// 2D skeleton resources on the real engine: the sheet through the sprite-sheet manager and the
// texture decoder, the atlas and skeleton read by the resource worker, the pages' sheets asked for
// on the main thread; what happens when the sheet is late, fails, or the object goes first.
#include <gtest/gtest.h>

#include <string>

#include "csprite/res_2d_skeleton.h"
#include "csprite/res_csprite.h"
#include "csprite/skeleton_animation.h"
#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "engine/render/texture2d.h"
#include "foundation/string_hash.h"
#include "resource/resource_install.h"
#include "skeleton2d/atlas.h"
#include "skeleton2d/skeleton_data.h"

#include "../resource/resource_test_support.h"
#include "counting_user.h"
#include "skeleton_fixture.h"

using namespace gx;

namespace {

using User = csptest::CountingUser;

class SkeletonResTest : public ::testing::Test {
protected:
    void SetUp() override {
        installResourceService();
        installSpriteSheets();
        director = Director::getInstance();
        director->setClock([this] { return clockMicros; });
        director->setOpenGLView(GLView::createNull("skeleton test", 1136, 640));
        sheets = ResCspriteManager::getInstanceIfExists();
        ASSERT_NE(sheets, nullptr);
        manager = Res2DSkeleDataManager::getInstance();
    }
    void TearDown() override {
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
        EXPECT_EQ(Res2DSkeleDataManager::getInstanceIfExists(), nullptr);
    }

    void frame() {
        clockMicros += 16000;
        director->mainLoop();
    }
    bool pumpUntil(const std::function<bool()>& done) { return restest::pumpUntil([this] { frame(); }, done); }
    Res2DSkeletonData* ask(const char* name, User& user) {
        ResObj* object = nullptr;
        manager->AsyncLoad(name, &user, &object, 2);
        EXPECT_NE(object, nullptr);
        object->retain();
        return static_cast<Res2DSkeletonData*>(object);
    }

    restest::TempDir dir;
    restest::CountingSource source{dir.path()};
    restest::ScopedSource installed{&source};
    int64_t clockMicros = 5000000;
    Director* director = nullptr;
    ResCspriteManager* sheets = nullptr;
    Res2DSkeleDataManager* manager = nullptr;
};

TEST_F(SkeletonResTest, LoadsSheetFirstThenAtlasAndSkeletonAndGivesThePageItsTexture) {
    skeltest::writeHero(dir, "role/hero");
    EXPECT_EQ(manager->getReferenceCount(), 1u);   // the director's
    EXPECT_EQ(director->getOwnedObject(hashString("Res2DSkeleDataManager", 0)), static_cast<Ref*>(manager));
    User first, second;
    Res2DSkeletonData* data = ask("role/hero.json", first);
    EXPECT_EQ(ask("role/hero.json", second), data);   // one object, one load
    EXPECT_EQ(manager->GetAllResourceCount(), 1u);
    EXPECT_EQ(data->GetCurrentState(), Loading);
    ASSERT_NE(data->GetSheet(), nullptr);
    EXPECT_STREQ(data->GetSheet()->GetResName(), "role/hero.csprite");
    EXPECT_EQ(data->getSkeletonData(), nullptr);

    ASSERT_TRUE(pumpUntil([&] { return data->IsInAir(); }));
    ASSERT_TRUE(data->IsOk());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.last, data);
    EXPECT_EQ(source.order(), (std::vector<std::string>{"role/hero.csprite", "role/hero.atlas", "role/hero.json"}));
    ASSERT_NE(data->getSkeletonData(), nullptr);
    EXPECT_EQ(data->getSkeletonData()->bones.count, 5);

    // The page's sheet is the skeleton's own (the page image is "hero.png"), asked for again by
    // the page; its texture arrives at the next manager update.
    const skel2d::AtlasPage& page = *data->getAtlas()->pages()[0];
    auto* renderer = static_cast<ResRendererObj*>(page.rendererObject);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetSheetName(), "role/hero.csprite");
    EXPECT_EQ(renderer->GetSheet(), data->GetSheet());
    EXPECT_EQ(data->GetSheet()->GetRefCount(), 2);   // the data's and the page's
    ASSERT_TRUE(pumpUntil([&] { return page.ready == 1; }));
    EXPECT_EQ(page.texture, static_cast<ResCsprite*>(data->GetSheet())->GetFirstTexture2D());
    EXPECT_EQ(page.width, 64);
    EXPECT_EQ(page.height, 32);
    EXPECT_EQ(source.reads("role/hero.csprite"), 1);

    // Depresent and load again: the sheet is asked for again with a new request, one reference kept.
    data->Unload();
    EXPECT_EQ(data->getAtlas(), nullptr);
    EXPECT_EQ(data->GetSheet()->GetRefCount(), 1);   // the page's went with the atlas
    data->PrepareResAsync();
    EXPECT_NE(data->GetSheetRequestId(), 0u);
    EXPECT_EQ(data->GetSheet()->GetRefCount(), 1);
    ASSERT_TRUE(pumpUntil([&] { return data->IsOk(); }));
    data->release();
    data->release();
}

TEST_F(SkeletonResTest, FailuresEndFailedWithTheUsersToldAndALine) {
    const std::string json = skeltest::fixtureText("hero.json");
    const std::string atlas = skeltest::fixtureText("hero.atlas");
    skeltest::writeHero(dir, "ok/hero");
    dir.write("nosheet/hero.json", json);
    dir.write("nosheet/hero.atlas", atlas);
    skeltest::writeHero(dir, "badatlas/hero", json, "hero.png\nsize: 8,8\nbody\n  xy: 0, 0\n  size: 16, 32\n");
    skeltest::writeHero(dir, "badjson/hero", "{\"bones\": [ {\"name\": \"root\"},\n {\"name\": \"a\", \"parent\": \"b\"} ]}");
    skeltest::writeHero(dir, "noatlas/hero");
    std::remove(dir.file("noatlas/hero.atlas").c_str());
    const struct {
        const char* name;
        const char* line;
    } kCases[] = {
        {"nosheet/hero.json", "2D skeleton nosheet/hero.json: its sheet nosheet/hero.csprite failed"},
        {"badatlas/hero.json", "2D skeleton badatlas/hero.json: badatlas/hero.atlas: line 3: region 'body' (0,0 16x32) lies outside page 'hero.png' (8x8)"},
        {"badjson/hero.json",
         "2D skeleton badjson/hero.json: badjson/hero.json: bone 'a': parent 'b' is not a bone defined before it"},
        {"noatlas/hero.json", "2D skeleton noatlas/hero.json: noatlas/hero.atlas: cannot be read"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log(true);
        User user;
        Res2DSkeletonData* data = ask(c.name, user);
        ASSERT_TRUE(pumpUntil([&] { return data->IsInAir(); }));
        EXPECT_TRUE(data->IsError());
        EXPECT_EQ(user.calls, 1);
        EXPECT_EQ(data->getSkeletonData(), nullptr);
        EXPECT_TRUE(log.contains(c.line)) << "expected: " << c.line;
        data->release();
    }
}

// Each page asks for the sheet named after its image; a page whose sheet fails never gets a
// texture, and the skeleton is presented all the same.
TEST_F(SkeletonResTest, APageWhoseSheetFailsGetsNoTexture) {
    skeltest::writeHero(dir, "role/hero", skeltest::fixtureText("hero.json"),
                        skeltest::fixtureText("hero.atlas") + "\nmissing.png\nsize: 16,16\nspare\n  xy: 0, 0\n  size: 8, 8\n");
    User user;
    Res2DSkeletonData* data = ask("role/hero.json", user);
    ASSERT_TRUE(pumpUntil([&] { return data->IsOk(); }));
    const auto& pages = data->getAtlas()->pages();
    ASSERT_EQ(pages.size(), 2u);
    auto* missing = static_cast<ResRendererObj*>(pages[1]->rendererObject);
    EXPECT_EQ(missing->GetSheetName(), "role/missing.csprite");
    ASSERT_TRUE(pumpUntil([&] { return pages[0]->ready == 1 && missing->GetSheet()->IsInAir(); }));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(missing->GetSheet()->IsError());
    EXPECT_EQ(pages[1]->ready, 0);
    EXPECT_EQ(pages[1]->texture, nullptr);
    EXPECT_EQ(missing->GetTexture(), nullptr);
    data->release();
}

// The sheet is already there (presented by another user) or arrives late; either way the worker
// step waits for it.
TEST_F(SkeletonResTest, SheetEarlyOrLate) {
    skeltest::writeHero(dir, "early/hero");
    ResCspriteLoader held("early/hero.csprite", nullptr, 1);
    ASSERT_TRUE(pumpUntil([&] { return held.GetResCsprite()->IsOk(); }));
    User user;
    Res2DSkeletonData* data = ask("early/hero.json", user);
    EXPECT_EQ(data->GetCurrentState(), Loading);
    EXPECT_EQ(source.reads("early/hero.atlas"), 0);
    ASSERT_TRUE(pumpUntil([&] { return data->IsInAir(); }));
    EXPECT_TRUE(data->IsOk());
    data->release();

    // Late: the sheet's file appears only after the skeleton was asked for; its first request
    // failed, so the skeleton failed too; asked again (after an unload) it loads.
    skeltest::writeHero(dir, "late/hero");
    const std::string sheetFile = dir.file("late/hero.csprite");
    std::string sheetBytes;
    {
        std::ifstream in(sheetFile, std::ios::binary);
        sheetBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(sheetFile.c_str());
    User lateUser;
    Res2DSkeletonData* late = ask("late/hero.json", lateUser);
    ASSERT_TRUE(pumpUntil([&] { return late->IsInAir(); }));
    EXPECT_TRUE(late->IsError());
    dir.write("late/hero.csprite", sheetBytes);
    sheets->Reload("late/hero.csprite");
    late->Unload();
    late->PrepareResAsync();
    ASSERT_TRUE(pumpUntil([&] { return late->IsInAir(); }));
    EXPECT_TRUE(late->IsOk());
    EXPECT_EQ(late->GetSheet()->GetRefCount(), 2);   // still one reference of the data's, and the page's
    late->release();
}

// Released while waiting for its sheet, or while its worker step is queued: the sheet request is
// withdrawn, the step's result is never delivered, the sheet released exactly once.
TEST_F(SkeletonResTest, DestroyedWhileLoadingWithdrawsAndReleasesOnce) {
    skeltest::writeHero(dir, "gone/hero");
    ResCspriteLoader held("gone/hero.csprite", nullptr, 1);   // a second holder shows the count
    User user;
    Res2DSkeletonData* data = ask("gone/hero.json", user);
    ResObj* sheet = data->GetSheet();
    ASSERT_EQ(sheet, held.GetResCsprite());
    EXPECT_EQ(sheet->GetRefCount(), 2);
    data->release();   // not presented: freed at the next update
    frame();
    EXPECT_EQ(manager->GetAllResourceCount(), 0u);
    EXPECT_EQ(sheet->GetRefCount(), 1);
    EXPECT_EQ(sheet->GetLoadedListnerCount(), 0u);   // the data's request was withdrawn
    ASSERT_TRUE(pumpUntil([&] { return sheet->IsOk(); }));
    EXPECT_EQ(user.calls, 0);

    // Now with the sheet there: the object goes once its worker step is queued.
    for (int round = 0; round < 3; ++round) {
        User again;
        Res2DSkeletonData* second = ask("gone/hero.json", again);
        ASSERT_TRUE(pumpUntil([&] { return second->GetSheetRequestId() == 0; }));
        ASSERT_EQ(second->GetCurrentState(), Loading);
        ASSERT_NE(second->GetRequestHandle(), 0u);
        second->release();
        manager->RecycleRes();   // gone now, whether or not the worker has finished the step
        EXPECT_EQ(manager->GetAllResourceCount(), 0u);
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_EQ(again.calls, 0);
        EXPECT_EQ(sheet->GetRefCount(), 1);
    }
}

// A completion that finds the object in another state is logged with the resource objects' line
// and changes nothing.
TEST_F(SkeletonResTest, CompletionInTheWrongStateIsLoggedAndIgnored) {
    skeltest::writeHero(dir, "role/hero");
    User user;
    Res2DSkeletonData* data = ask("role/hero.json", user);
    ASSERT_TRUE(pumpUntil([&] { return data->IsOk(); }));
    LogCapture log(true);
    ResLoadInfo info;
    info.type = RequestTask;
    info.status = kResLoadTaskFailed;
    data->OperationCompleted(1, info);
    EXPECT_TRUE(log.contains("ResObj::_OnAsyncPrepareFinish 在错误的状态调用!"));
    EXPECT_TRUE(data->IsOk());
    EXPECT_EQ(user.calls, 1);
    data->release();
}

TEST_F(SkeletonResTest, DerivedNamesAndTheFileHook) {
    EXPECT_EQ(skeletonDerivedName("role/hero.json", ".csprite"), "role/hero.csprite");
    EXPECT_EQ(skeletonDerivedName("role/hero", ".atlas"), "role/hero.atlas");
    EXPECT_EQ(skeletonDerivedName("a.b/hero.v2.json", ".atlas"), "a.b/hero.v2.atlas");
    dir.write("t.txt", "abc");
    size_t size = 99;
    char* text = readSkeletonFile("t.txt", &size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(text, "abc");
    std::free(text);
    EXPECT_EQ(readSkeletonFile("missing.txt", &size), nullptr);
}

// The node: plays the stored animation, or the first; a missing name is logged and nothing plays.
TEST_F(SkeletonResTest, NodeStartsItsAnimationWhenTheDataArrives) {
    skeltest::writeHero(dir, "role/hero");
    const struct {
        const char* animation;
        const char* playing;   // null: nothing
    } kCases[] = {{"", "idle"}, {"walk", "walk"}, {"fly", nullptr}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.animation);
        LogCapture log(true);
        SkeletonAnimation* node = SkeletonAnimation::createWithFile("role/hero.json", c.animation, true);
        node->retain();
        EXPECT_FALSE(node->isDataReady());
        ASSERT_TRUE(pumpUntil([&] { return node->isDataReady(); }));
        skel2d::TrackEntry* current = node->getState()->getCurrent(0);
        if (c.playing) {
            ASSERT_NE(current, nullptr);
            EXPECT_STREQ(current->animation->name, c.playing);
        } else {
            EXPECT_EQ(current, nullptr);
            EXPECT_TRUE(log.contains("Spine: Animation not found: fly"));
        }
        node->release();
    }
    // The data unloaded under a playing node (a reload): the node lets its skeleton go.
    SkeletonAnimation* node = SkeletonAnimation::createWithFile("role/hero.json");
    node->retain();
    ASSERT_TRUE(pumpUntil([&] { return node->isDataReady(); }));
    node->getResource()->Unload();
    node->update(0.1f);
    EXPECT_FALSE(node->isDataReady());
    node->release();
}

}  // namespace
