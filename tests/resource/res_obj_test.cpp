// Resource objects and their manager on the real engine: the director's frame loop with a custom
// clock pumps the resource service (with its workers) and the standard managers, as in the game.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "foundation/string_hash.h"
#include "resource/res_obj.h"
#include "resource/res_obj_manager.h"
#include "resource/res_service.h"
#include "resource/resource_install.h"
#include "resource_test_support.h"

using namespace gx;

namespace {

struct Counters {
    int creates = 0, presents = 0, depresents = 0, deletes = 0;
};
Counters g_counts;

// A resource whose engine object is the text of its file.
class TextRes : public ResObj {
public:
    TextRes(const char* name, ResObjManager* manager) : ResObj(name, manager) {}
    ~TextRes() override { ++g_counts.deletes; }
    void PresentImpl() override {
        ++g_counts.presents;
        text.assign(reinterpret_cast<const char*>(GetData().contents()), GetData().size());
    }
    void DepresentImpl() override {
        ++g_counts.depresents;
        text.clear();
    }
    std::string text;
};

class TextManager : public ResObjManager {
public:
    ResObj* Create(const char* name, unsigned int handle) override {
        ++g_counts.creates;
        auto* object = new TextRes(name, this);
        object->SetHandle(handle);
        AddResource(object);
        return object;
    }
};

// A user that records when it is told, and in which state the object was then.
class User : public ResourceProtocol {
public:
    User(std::string tag, std::vector<std::string>& journal) : tag_(std::move(tag)), journal_(journal) {}
    void setResource(ResObj* resource, void* userData) override {
        EXPECT_EQ(userData, nullptr);
        ++calls;
        last = resource;
        okWhenTold = resource->IsOk();
        journal_.push_back(tag_);
    }
    int calls = 0;
    ResObj* last = nullptr;
    bool okWhenTold = false;

private:
    std::string tag_;
    std::vector<std::string>& journal_;
};

TextRes* asText(ResObj* object) { return static_cast<TextRes*>(object); }

class ResObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_counts = Counters();
        installResourceService();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, [] { return new TextManager(); });
        director = Director::getInstance();
        director->setClock([this] { return clockMicros; });
        director->setOpenGLView(GLView::createNull("resource test", 1136, 640));   // starts the workers
        manager = static_cast<TextManager*>(getStandardResManager(StandardResManager::SpriteSheets));
        ASSERT_NE(manager, nullptr);
        service = ResService::getInstanceIfExists();
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(service->IsStarted());
    }
    void TearDown() override {
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
    }

    void frame(int64_t advanceMicros = 0) {
        clockMicros += advanceMicros;
        director->mainLoop();
    }
    bool framesUntil(const std::function<bool()>& done) {
        return restest::pumpUntil([this] { frame(); }, done);
    }
    User& user(const std::string& tag) { return users.emplace_back(tag, journal); }

    // Asks, retains, and runs frames until the object has settled.
    ResObj* loadAndHold(const char* name, User& by, unsigned int* requestId = nullptr) {
        ResObj* object = nullptr;
        unsigned int id = manager->AsyncLoad(name, &by, &object);
        if (requestId) *requestId = id;
        EXPECT_NE(object, nullptr);
        object->retain();
        EXPECT_TRUE(framesUntil([&] { return object->IsInAir(); }));
        return object;
    }

    restest::TempDir dir;
    restest::CountingSource source{dir.path()};
    restest::ScopedSource installed{&source};
    std::vector<std::string> journal;
    std::deque<User> users;
    int64_t clockMicros = 5000000;   // the engine clock reads 5000 ms
    Director* director = nullptr;
    TextManager* manager = nullptr;
    ResService* service = nullptr;
};

// The end-to-end path: asked during one frame, loaded on the worker, presented and told in a
// later frame; released, it stays for the delay and is then unloaded and deleted.
TEST_F(ResObjTest, DirectorFrameLoopLoadsTellsAndReleasesAfterTheDelay) {
    dir.write("sheet.txt", "sheet bytes");
    User& u = user("u");
    ResObj* object = nullptr;
    unsigned int requestId = manager->AsyncLoad("sheet.txt", &u, &object);
    object->retain();
    EXPECT_EQ(object->GetCurrentState(), Loading);
    EXPECT_EQ(u.calls, 0);
    unsigned int askedAt = director->getTotalFrames();
    ASSERT_TRUE(framesUntil([&] { return u.calls > 0; }));
    EXPECT_GT(director->getTotalFrames(), askedAt);
    EXPECT_EQ(u.calls, 1);
    EXPECT_TRUE(u.okWhenTold);
    EXPECT_EQ(asText(object)->text, "sheet bytes");
    EXPECT_EQ(object->GetHandle(), hashString("sheet.txt", 0));

    manager->CancelAsyncLoad(object, requestId);
    object->release();
    EXPECT_EQ(object->GetExpectReleaseTime(), 5200u);
    frame(999000);   // 5.999 s: the engine clock still reads 5000 ms
    EXPECT_EQ(g_counts.deletes, 0);
    frame(1000);     // 6.0 s
    EXPECT_EQ(g_counts.depresents, 1);
    EXPECT_EQ(g_counts.deletes, 1);
    EXPECT_EQ(manager->GetAllResourceCount(), 0u);
    EXPECT_EQ(u.calls, 1);
}

TEST_F(ResObjTest, TwoUsersBeforeTheLoadShareOneObjectAndOneRead) {
    dir.write("a.txt", "A");
    User& first = user("first");
    User& second = user("second");
    ResObj* a = nullptr;
    ResObj* b = nullptr;
    unsigned int id1 = manager->AsyncLoad("a.txt", &first, &a);
    unsigned int id2 = manager->AsyncLoad("a.txt", &second, &b);
    EXPECT_LT(id1, id2);
    EXPECT_EQ(a, b);
    a->retain();
    b->retain();
    ASSERT_TRUE(framesUntil([&] { return a->IsOk(); }));
    EXPECT_EQ(g_counts.creates, 1);
    EXPECT_EQ(source.reads("a.txt"), 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
    manager->CancelAsyncLoad(a, id1);
    manager->CancelAsyncLoad(b, id2);
    a->release();
    b->release();
}

TEST_F(ResObjTest, AskingForASettledObjectIsAnsweredAtTheNextUpdate) {
    dir.write("a.txt", "A");
    ResObj* object = loadAndHold("a.txt", user("loader"));
    User& later = user("later");
    User& cancelled = user("cancelled");
    ResObj* same = nullptr;
    manager->AsyncLoad("a.txt", &later, &same);
    unsigned int cancelledId = manager->AsyncLoad("a.txt", &cancelled, nullptr);
    EXPECT_EQ(same, object);
    EXPECT_EQ(later.calls, 0);   // never from inside the asking call
    EXPECT_EQ(manager->GetPendingNotificationCount(), 2u);
    manager->CancelAsyncLoad(object, cancelledId);   // removes only that entry
    EXPECT_EQ(manager->GetPendingNotificationCount(), 1u);
    frame();
    EXPECT_EQ(later.calls, 1);
    EXPECT_EQ(cancelled.calls, 0);
    frame();
    EXPECT_EQ(later.calls, 1);
    EXPECT_EQ(source.reads("a.txt"), 1);
    object->release();
}

TEST_F(ResObjTest, FailedLoadTellsItsUsersAndCleaningErrorsLetsItLoadAgain) {
    LogCapture log;
    User& first = user("first");
    ResObj* object = loadAndHold("late.txt", first);
    EXPECT_TRUE(object->IsError());
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.okWhenTold);
    EXPECT_TRUE(log.contains("load error: late.txt"));

    User& second = user("second");
    manager->AsyncLoad("late.txt", &second, nullptr);
    frame();
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(manager->GetFailedCount(), 1u);

    dir.write("late.txt", "arrived");
    director->cleanErrorResObj();   // the scripts' gx.Director call
    EXPECT_EQ(manager->GetFailedCount(), 0u);
    EXPECT_EQ(object->GetCurrentState(), Unloaded);
    User& third = user("third");
    manager->AsyncLoad("late.txt", &third, nullptr);
    ASSERT_TRUE(framesUntil([&] { return third.calls == 1; }));
    EXPECT_TRUE(object->IsOk());
    EXPECT_EQ(asText(object)->text, "arrived");
    object->release();
}

TEST_F(ResObjTest, ReleaseMovesTheExpectedTimeAndARetainedObjectStays) {
    dir.write("a.txt", "A");
    dir.write("b.txt", "B");
    ResObj* a = loadAndHold("a.txt", user("a"));
    ResObj* b = loadAndHold("b.txt", user("b"));
    a->release();
    EXPECT_EQ(a->GetExpectReleaseTime(), 5200u);
    a->retain();
    a->release();   // clock still at 5000 ms
    EXPECT_EQ(a->GetExpectReleaseTime(), 5210u);
    b->release();
    b->retain();    // taken back before its time
    frame(2000000);  // 7.0 s: both entries of a are due, b's entry finds it held
    EXPECT_EQ(g_counts.deletes, 1);
    EXPECT_EQ(manager->GetByName("a.txt"), nullptr);
    EXPECT_EQ(manager->GetByName("b.txt"), b);
    EXPECT_TRUE(b->IsOk());

    LogCapture log;
    b->release();
    b->release();   // already zero
    EXPECT_TRUE(log.contains("Error occur, a obj reference already zero try release!"));
    EXPECT_EQ(b->GetRefCount(), 0);
}

// An object released before its load finished goes at the next update; its file request is
// withdrawn and its user never told.
TEST_F(ResObjTest, ReleasingAnObjectStillLoadingFreesItAtTheNextUpdate) {
    dir.write("slow.txt", "S");
    dir.write("marker.txt", "M");
    User& u = user("u");
    ResObj* object = nullptr;
    unsigned int id = manager->AsyncLoad("slow.txt", &u, &object);
    object->retain();
    manager->CancelAsyncLoad(object, id);
    object->release();
    EXPECT_EQ(g_counts.deletes, 0);
    frame();
    EXPECT_EQ(g_counts.deletes, 1);
    EXPECT_EQ(manager->GetAllResourceCount(), 0u);
    EXPECT_EQ(service->GetRequestCount(), 0u);

    // A later request on the same queue comes back after the withdrawn one: by then the
    // withdrawn one has passed through without being delivered to the deleted object.
    ResObj* marker = loadAndHold("marker.txt", user("marker"));
    EXPECT_TRUE(marker->IsOk());
    EXPECT_EQ(u.calls, 0);
    marker->release();
}

TEST_F(ResObjTest, RecycleCacheFreesEveryUnheldObjectWhateverItsTime) {
    LogCapture log;
    dir.write("a.txt", "A");
    dir.write("b.txt", "B");
    dir.write("held.txt", "H");
    ResObj* a = loadAndHold("a.txt", user("a"));
    ResObj* b = loadAndHold("b.txt", user("b"));
    ResObj* held = loadAndHold("held.txt", user("held"));
    ResObj* never = nullptr;
    manager->AsyncLoad("never.txt", nullptr, &never);
    never->retain();
    a->release();
    b->release();
    never->release();

    director->dumpResources();
    EXPECT_TRUE(log.contains("******************dump resource***************"));
    EXPECT_EQ(log.count("held.txt"), 1);

    director->recycleCache();   // the scripts' gx.Director call; no frame in between
    EXPECT_EQ(g_counts.deletes, 3);
    EXPECT_EQ(manager->GetAllResourceCount(), 1u);
    EXPECT_EQ(manager->GetByName("held.txt"), held);
    frame(10000000);   // nothing left to release
    EXPECT_EQ(g_counts.deletes, 3);
    held->release();
}

TEST_F(ResObjTest, BytesInHandPresentAtOnceWithoutAFileRead) {
    User& u = user("u");
    std::vector<unsigned char> bytes = {'i', 'n', ' ', 'h', 'a', 'n', 'd'};
    ResObj* object = nullptr;
    manager->AsyncPresent(&bytes, "given.txt", &u, &object);
    object->retain();
    EXPECT_TRUE(object->IsOk());
    EXPECT_EQ(u.calls, 1);
    EXPECT_EQ(asText(object)->text, "in hand");
    EXPECT_EQ(source.reads("given.txt"), 0);
    object->release();
}

// Reload and embedding start an object over; users still waiting for it are told when it
// settles again instead of being dropped.
TEST_F(ResObjTest, RestartsKeepTheUsersThatAreStillWaiting) {
    dir.write("a.txt", "A");
    User& waiting = user("waiting");
    ResObj* object = nullptr;
    manager->AsyncLoad("a.txt", &waiting, &object);
    object->retain();
    EXPECT_TRUE(manager->Reload("a.txt"));
    EXPECT_FALSE(manager->Reload("absent.txt"));
    ASSERT_TRUE(framesUntil([&] { return waiting.calls > 0; }));
    EXPECT_EQ(waiting.calls, 1);
    EXPECT_TRUE(object->IsOk());

    User& embedded = user("embedded");
    ResObj* other = nullptr;
    manager->AsyncLoad("b.txt", &embedded, &other);   // no such file: would fail
    other->retain();
    const unsigned char given[] = {'E'};
    other->SetAsEmbeded(given, sizeof given);
    EXPECT_EQ(other->GetCurrentState(), Loaded);
    EXPECT_EQ(other->GetResStateMode(), static_cast<uint32_t>(kResEmbedded));
    other->Present();
    EXPECT_EQ(embedded.calls, 1);
    EXPECT_EQ(asText(other)->text, "E");
    for (int i = 0; i < 3; ++i) frame();   // the withdrawn file request is never delivered
    EXPECT_EQ(embedded.calls, 1);
    EXPECT_TRUE(other->IsOk());

    other->release();
    object->release();
    director->recycleCache();
    EXPECT_EQ(g_counts.deletes, 2);
}

// Destroying the managers with objects in every state leaves nothing behind (the leak checker and
// the address checker watch), including requests still in flight at the service.
TEST_F(ResObjTest, DirectorPurgeDestroysObjectsInEveryState) {
    dir.write("a.txt", "A");
    ResObj* presented = loadAndHold("a.txt", user("a"));
    presented->release();   // waiting in the timed list
    ResObj* loading = nullptr;
    manager->AsyncLoad("a.txt#loading", nullptr, &loading);
    loading->retain();
    Director::destroyInstance();
    EXPECT_EQ(g_counts.deletes, 2);
    EXPECT_EQ(ResService::getInstanceIfExists(), nullptr);
    EXPECT_EQ(getStandardResManager(StandardResManager::SpriteSheets), nullptr);
}

}  // namespace
