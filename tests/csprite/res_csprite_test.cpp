// Sprite sheets through the real engine: files read by the resource service's worker, images
// decoded by the texture decoder's worker, textures and animations built in the director's frame
// loop. The sheets here are laid out byte by byte at the offsets of the file format (not by the
// library's writer), so the reader cannot share a mistake with the tool.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "csprite/csprite_file.h"
#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/platform/gl_view.h"
#include "engine/render/texture2d.h"
#include "foundation/string_hash.h"
#include "resource/resource_install.h"

#include "../resource/resource_test_support.h"
#include "../support/png_bytes.h"
#include "counting_user.h"

using namespace gx;
using testimg::Bytes;

namespace {

// ---- a sheet laid out by hand ----

struct RawFrame {
    float u, v, ox, oy;
    uint8_t rotated;
    int16_t w, h;
    uint32_t time;
    uint16_t texture;
};
struct RawSprite {
    std::string name;
    std::string mirror;   // empty: none
    uint8_t loop;
    uint32_t base;
    int16_t sortX, sortY;
    std::vector<RawFrame> frames;
};

class HandSheet {
public:
    std::vector<Bytes> images;
    std::vector<RawSprite> sprites;
    std::vector<std::pair<std::string, std::string>> aliases;
    struct Segment {
        std::string name;
        uint32_t type;
        uint8_t centre;
        std::vector<std::array<uint32_t, 4>> rects;
    };
    std::vector<Segment> segments;
    uint8_t flags = 0;

    // Tables in an order unlike the tool's (images last, aliases first), with gaps between them.
    Bytes build(bool scrambled = false) const {
        Bytes out(142, 0);
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
        auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&out[at], &v, 2); };
        auto grow = [&](size_t n) {
            size_t at = out.size() + 3;   // a gap of three bytes before every table
            out.resize(at + n, 0);
            return at;
        };
        auto name = [&](size_t at, const std::string& text) { std::memcpy(&out[at], text.data(), text.size()); };
        std::memcpy(&out[0], scrambled ? "VROM" : "TNES", 4);
        out[72] = flags;
        put16(73, uint16_t(sprites.size()));
        put16(75, uint16_t(aliases.size()));
        put16(79, uint16_t(images.size()));

        size_t imageTable = grow(images.size() * 19);   // first: the scrambled bytes fall in it
        put32(113, uint32_t(imageTable));
        size_t aliasTable = grow(aliases.size() * 128);
        put32(97, uint32_t(aliasTable));
        for (size_t i = 0; i < aliases.size(); ++i) {
            name(aliasTable + i * 128, aliases[i].first);
            name(aliasTable + i * 128 + 64, aliases[i].second);
        }
        size_t spriteTable = grow(sprites.size() * 164);
        put32(81, uint32_t(spriteTable));
        size_t frameBase = out.size();
        put32(89, uint32_t(frameBase));
        for (size_t i = 0; i < sprites.size(); ++i) {
            const RawSprite& s = sprites[i];
            size_t at = spriteTable + i * 164;
            name(at, s.name);
            out[at + 64] = s.mirror.empty() ? 0 : 1;
            name(at + 65, s.mirror);
            out[at + 130] = s.loop;
            put32(at + 131, s.base);
            put16(at + 151, uint16_t(s.sortX));
            put16(at + 153, uint16_t(s.sortY));
            out[at + 155] = uint8_t(s.frames.size());
            size_t frames = grow(s.frames.size() * 47);
            put32(at + 156, uint32_t(frames - frameBase));
            for (size_t f = 0; f < s.frames.size(); ++f) {
                const RawFrame& fr = s.frames[f];
                size_t fat = frames + f * 47;
                std::memcpy(&out[fat + 0], &fr.u, 4);
                std::memcpy(&out[fat + 4], &fr.v, 4);
                std::memcpy(&out[fat + 16], &fr.ox, 4);
                std::memcpy(&out[fat + 20], &fr.oy, 4);
                out[fat + 24] = fr.rotated;
                put16(fat + 33, uint16_t(fr.w));
                put16(fat + 35, uint16_t(fr.h));
                put32(fat + 41, fr.time);
                put16(fat + 45, fr.texture);
            }
        }
        if (!segments.empty()) {
            size_t first = out.size();
            put32(129, uint32_t(segments.size()));
            put32(133, uint32_t(first));
            put32(137, 1);
            for (const Segment& s : segments) {
                size_t at = grow(0) - 3;
                out.resize(at + 73 + 16 * s.rects.size(), 0);
                name(at, s.name);
                put32(at + 64, uint32_t(s.rects.size()));
                put32(at + 68, s.type);
                out[at + 72] = s.centre;
                for (size_t r = 0; r < s.rects.size(); ++r)
                    for (int k = 0; k < 4; ++k) put32(at + 73 + r * 16 + k * 4, s.rects[r][size_t(k)]);
            }
        }
        size_t dataBase = grow(0);
        put32(121, uint32_t(dataBase));
        for (size_t i = 0; i < images.size(); ++i) {
            size_t at = imageTable + i * 19;
            put32(at + 3, uint32_t(out.size() - dataBase));
            put32(at + 7, uint32_t(images[i].size()));
            out.insert(out.end(), images[i].begin(), images[i].end());
        }
        if (scrambled) {
            const std::string& key = getCspriteKey();
            for (size_t i = 0; i < 16; ++i) out[142 + i] ^= uint8_t(key[i]);
        }
        return out;
    }
};

// Two images (32 x 16 red, 64 x 32 green); "idle" with one frame, "walk" with three frames of
// variable times and a mirrored twin; an alias, a dangling alias and a segment on "idle".
HandSheet heroSheet() {
    HandSheet s;
    s.images.push_back(testimg::solidPng(32, 16, 0xff0000ff));
    s.images.push_back(testimg::solidPng(64, 32, 0x00ff00ff));
    s.flags = 1;
    s.sprites.push_back({"idle", "", 0, 200, 3, -4, {{0.5f, 0.5f, 1.5f, -2.f, 0, 16, 8, 200, 0}}});
    s.sprites.push_back({"walk",
                         "walk_m",
                         1,
                         100,
                         10,
                         -20,
                         {{0.f, 0.f, 0, 0, 0, 16, 16, 100, 1},
                          {0.25f, 0.f, 0, 0, 1, 16, 16, 100, 1},
                          {0.5f, 0.5f, 0, 0, 0, 16, 16, 120, 1}}});
    s.aliases = {{"stand", "idle"}, {"ghost", "nobody"}};
    s.segments.push_back({"idle", 3, 1, {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}}});
    s.segments.push_back({"nobody", 1, 0, {{{9, 9, 9, 9}}}});
    return s;
}

using User = csptest::CountingUser;

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        installResourceService();
        installSpriteSheets();
        director = Director::getInstance();
        director->setClock([this] { return clockMicros; });
        director->setOpenGLView(GLView::createNull("sheet test", 1136, 640));
        manager = ResCspriteManager::getInstanceIfExists();
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(getStandardResManager(StandardResManager::SpriteSheets), manager);
        Texture2D::setTextureCacheLimit(size_t(128) << 20);
    }
    void TearDown() override {
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
        Texture2D::setTextureCacheLimit(size_t(128) << 20);
        EXPECT_EQ(ResCspriteManager::getInstanceIfExists(), nullptr);
        EXPECT_EQ(TexDecoder::getInstanceIfExists(), nullptr);
    }

    void frame() {
        clockMicros += 16000;
        director->mainLoop();
    }
    void write(const std::string& name, const Bytes& bytes) {
        dir.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Asks, retains and runs frames until it settles.
    ResCsprite* load(const std::string& name, User& user) {
        ResObj* object = nullptr;
        manager->AsyncLoad(name.c_str(), &user, &object, 1);
        EXPECT_NE(object, nullptr);
        object->retain();
        EXPECT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return object->IsInAir(); }));
        frame();   // the users of a settled sheet are told in a later update at the latest
        return static_cast<ResCsprite*>(object);
    }

    restest::TempDir dir;
    restest::CountingSource source{dir.path()};
    restest::ScopedSource installed{&source};
    int64_t clockMicros = 5000000;
    Director* director = nullptr;
    ResCspriteManager* manager = nullptr;
};

void expectHeroSheet(ResCsprite* sheet) {
    ASSERT_TRUE(sheet->IsOk());
    ASSERT_EQ(sheet->GetTextures().size(), 2u);
    EXPECT_EQ(sheet->GetTextures()[1]->getPixelsWide(), 64);
    EXPECT_EQ(sheet->GetFirstTexture2D(), sheet->GetTextures()[0]);
    EXPECT_EQ(sheet->GetSortPoint(), Vec2(10, -20));   // the last sprite's

    Animation* idle = sheet->GetAnimationByName("idle");
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(idle->getFrames().size(), 1u);
    SpriteFrame* still = idle->getFrames()[0]->getSpriteFrame();
    EXPECT_EQ(still->getTexture(), sheet->GetTextures()[0]);
    EXPECT_EQ(still->getRect(), Rect(16, 8, 16, 8));   // (0.5 x 32, 0.5 x 16)
    EXPECT_EQ(still->getOffset(), Vec2(1.5f, -2.f));
    EXPECT_EQ(still->getOriginalSize(), Size(16, 8));
    EXPECT_FALSE(idle->isCustomTime());
    EXPECT_FLOAT_EQ(idle->getDelayPerUnit(), 0.2f);
    EXPECT_EQ(idle->getLoops(), 2u);
    // the segment record
    EXPECT_TRUE(still->isCentre());
    EXPECT_EQ(still->getSegmentType(), 3);
    ASSERT_EQ(still->getInnerRects().size(), 2u);
    EXPECT_EQ(still->getInnerRects()[1], Rect(5, 6, 7, 8));

    Animation* walk = sheet->GetAnimationByName("walk");
    Animation* mirrored = sheet->GetAnimationByName("walk_m");
    ASSERT_NE(walk, nullptr);
    ASSERT_NE(mirrored, nullptr);
    EXPECT_NE(walk, mirrored);
    ASSERT_EQ(walk->getFrames().size(), 3u);
    EXPECT_EQ(walk->getLoopType(), 1);
    EXPECT_TRUE(walk->isCustomTime());   // 120 ms against a base of 100
    EXPECT_FALSE(walk->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(walk->getFrames()[2]->getDelayUnits(), 1.2f);
    EXPECT_FLOAT_EQ(walk->getFrames()[0]->getDelayUnits(), 1.f);
    EXPECT_TRUE(walk->getFrames()[1]->getSpriteFrame()->isRotated());
    EXPECT_EQ(walk->getFrames()[2]->getSpriteFrame()->getRect(), Rect(32, 16, 16, 16));
    EXPECT_FALSE(walk->getFrames()[0]->getSpriteFrame()->isMirrored());
    for (AnimationFrame* f : mirrored->getFrames()) EXPECT_TRUE(f->getSpriteFrame()->isMirrored());

    EXPECT_EQ(sheet->GetAnimationByName("stand"), idle);   // alias
    EXPECT_EQ(sheet->GetAnimationByName("ghost"), nullptr);
    EXPECT_EQ(sheet->GetAnimationCount(), 4u);   // idle, walk, walk_m, stand
}

// The whole path in both magics: the scrambled twin presents exactly as the plain file.
TEST_F(SheetTest, HandMadeSheetPresentsEveryRecordKindInBothMagics) {
    HandSheet hand = heroSheet();
    write("plain.csprite", hand.build(false));
    write("scrambled.csprite", hand.build(true));
    for (const char* name : {"plain.csprite", "scrambled.csprite"}) {
        SCOPED_TRACE(name);
        LogCapture log(true);
        User user;
        ResObj* object = nullptr;
        manager->AsyncLoad(name, &user, &object, 1);
        auto* sheet = static_cast<ResCsprite*>(object);
        sheet->retain();
        EXPECT_EQ(sheet->GetResCspriteType(), ResCsprite::kTypeSheet);
        EXPECT_EQ(sheet->GetAnimationByName("idle"), nullptr);   // still loading
        ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return sheet->IsInAir(); }));
        EXPECT_EQ(user.calls, 1);
        EXPECT_EQ(user.last, sheet);
        EXPECT_FALSE(sheet->IsDirectImages());
        expectHeroSheet(sheet);
        EXPECT_TRUE(log.contains("csprite alias ghost -> nobody: no such animation"));
        EXPECT_TRUE(log.contains("csprite segment of nobody: no such animation"));
        EXPECT_TRUE(sheet->GetData().empty());   // the bytes go once presented
        sheet->release();
    }
}

// Frame times against the base: up to 10 ms shorter is still even; longer (the unsigned
// difference wraps) or more than 10 ms shorter is variable.
TEST_F(SheetTest, FrameTimesDecideTheCustomTimeFlag) {
    struct Case {
        uint32_t base;
        std::vector<uint32_t> times;
        bool variable;
    };
    const Case cases[] = {
        {100, {100, 95, 100}, false}, {100, {100, 90, 100}, false}, {100, {100, 89}, true},
        {100, {100, 100, 120}, true}, {100, {101}, true},           {0, {0, 0}, false},
    };
    HandSheet hand;
    hand.images.push_back(testimg::solidPng(8, 8, 0xffffffff));
    for (size_t i = 0; i < std::size(cases); ++i) {
        RawSprite sprite{"s" + std::to_string(i), "", 0, cases[i].base, 0, 0, {}};
        for (uint32_t t : cases[i].times) sprite.frames.push_back({0, 0, 0, 0, 0, 8, 8, t, 0});
        hand.sprites.push_back(sprite);
    }
    write("times.csprite", hand.build());
    User user;
    ResCsprite* sheet = load("times.csprite", user);
    ASSERT_TRUE(sheet->IsOk());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Animation* animation = sheet->GetAnimationByName(("s" + std::to_string(i)).c_str());
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->isCustomTime(), cases[i].variable);
        for (AnimationFrame* f : animation->getFrames()) EXPECT_TRUE(std::isfinite(f->getDelayUnits()));
    }
    sheet->release();
}

// A single image file: one animation "main" of one frame covering the texture. A name without
// an extension cannot be presented.
TEST_F(SheetTest, SingleImagesAndNamesWithoutExtension) {
    write("portrait.png", testimg::solidPng(24, 40, 0x8080ffff));
    write("noext", testimg::solidPng(4, 4, 0xffffffff));
    User user;
    ResObj* object = nullptr;
    manager->AsyncLoad("portrait.png", &user, &object, 1);
    auto* image = static_cast<ResCsprite*>(object);
    image->retain();
    image->SetSmoothFiltering(false);   // pixel art: nearest-neighbour textures
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return image->IsInAir(); }));
    ASSERT_TRUE(image->IsOk());
    EXPECT_FALSE(image->GetFirstTexture2D()->isAntiAlias());
    EXPECT_EQ(image->GetResCspriteType(), ResCsprite::kTypeImage);
    Animation* main = image->GetAnimationByName("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(image->GetFirstAnimation(), main);
    ASSERT_EQ(main->getFrames().size(), 1u);
    EXPECT_EQ(main->getFrames()[0]->getSpriteFrame()->getRect(), Rect(0, 0, 24, 40));
    EXPECT_FLOAT_EQ(main->getDelayPerUnit(), 1.f);

    User other;
    ResCsprite* none = load("noext", other);
    EXPECT_EQ(none->GetResCspriteType(), ResCsprite::kTypeNone);
    EXPECT_TRUE(none->IsError());
    EXPECT_EQ(other.calls, 1);
    image->release();
    none->release();
}

// ETC images are taken as they are: presented in the frame the bytes arrive, with no decoder
// request; an ETC image without alpha image gets the combine-alpha flag from the header.
TEST_F(SheetTest, EtcImagesPresentWithoutTheDecoder) {
    Bytes pkm = {'P', 'K', 'M', ' ', '1', '0', 0, 0, 0, 8, 0, 8, 0, 8, 0, 8};
    pkm.resize(16 + 4 * 8, 0x11);
    HandSheet hand;
    hand.images.push_back(pkm);
    hand.flags = csprite::kCombineAlpha;
    hand.sprites.push_back({"tile", "", 0, 100, 0, 0, {{0, 0, 0, 0, 0, 8, 8, 100, 0}}});
    write("etc.csprite", hand.build());
    User user;
    ResObj* object = nullptr;
    manager->AsyncLoad("etc.csprite", &user, &object, 1);
    auto* sheet = static_cast<ResCsprite*>(object);
    sheet->retain();
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return sheet->GetCurrentState() != Loading; }));
    EXPECT_TRUE(sheet->IsOk());   // never Presenting
    EXPECT_TRUE(sheet->IsDirectImages());
    EXPECT_EQ(sheet->GetDecodeRequest(), 0u);
    EXPECT_EQ(sheet->GetFirstTexture2D()->getPixelFormat(), Texture2D::PixelFormat::ETC1);
    EXPECT_TRUE(sheet->GetFirstTexture2D()->isCombineAlpha());
    sheet->release();
}

// Broken files fail the load with a line that says what is wrong; nothing is read outside the
// file (AddressSanitizer watches).
TEST_F(SheetTest, BadFilesFailWithAClearLine) {
    const Bytes good = heroSheet().build();
    auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    auto patched16 = [&](size_t at, uint16_t value) {
        Bytes b = good;
        std::memcpy(&b[at], &value, 2);
        return b;
    };
    uint32_t spriteTable, imageTable, frameBase;
    std::memcpy(&spriteTable, &good[81], 4);
    std::memcpy(&imageTable, &good[113], 4);
    std::memcpy(&frameBase, &good[89], 4);
    uint32_t idleFrames;
    std::memcpy(&idleFrames, &good[spriteTable + 156], 4);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* line;
    };
    Bytes wrongMagic = good;
    std::memcpy(&wrongMagic[0], "XXXX", 4);
    Bytes garbageImage = good;
    uint32_t firstImageAt;
    std::memcpy(&firstImageAt, &good[121], 4);
    std::memset(&garbageImage[firstImageAt], 0x42, 16);
    HandSheet manyFrames;   // 258 x 255 frames, more than a sheet may have
    manyFrames.images.push_back(testimg::solidPng(4, 4, 0xffffffff));
    for (int i = 0; i < 258; ++i) {
        manyFrames.sprites.push_back({"s" + std::to_string(i), "", 0, 100, 0, 0,
                                      std::vector<RawFrame>(255, RawFrame{0, 0, 0, 0, 0, 4, 4, 100, 0})});
    }
    const Case cases[] = {
        {"frames65790.csprite", manyFrames.build(), "the sheet has more than 65536 frames"},
        {"images.csprite", patched16(79, 300), "the sheet has 300 images, more than 256"},
        {"short.csprite", Bytes(good.begin(), good.begin() + 100), "less than the 142-byte header"},
        {"magic.csprite", wrongMagic, "Csprite Fmt Error![magic.csprite] 1482184792 1397050964"},
        {"cut.csprite", Bytes(good.begin(), good.end() - 10), "image 1 data at offset"},
        {"sprites.csprite", patched(81, 0xfffffff0u), "sprite table at offset 4294967280 is outside the file"},
        {"spritecount.csprite", patched16(73, 60000), "sprite table at offset"},
        {"frames.csprite", patched(spriteTable + 164 + 156, 0x7fffffffu), "frames of sprite walk"},
        {"imagesize.csprite", patched(imageTable + 7, 0xffffffffu), "image 0 data"},
        {"texture.csprite", patched16(frameBase + idleFrames + 45, 7), "sprite idle: frame texture 7 of 2 images"},
        {"noimages.csprite", patched16(79, 0), "frame texture 0 of 0 images"},
        {"segments.csprite", patched(129, 1000), "segment r"},
        {"garbage.csprite", garbageImage, "Csprite decode is not all suc! name is [garbage.csprite]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        LogCapture log(true);
        User user;
        ResCsprite* sheet = load(c.name, user);
        EXPECT_TRUE(sheet->IsError());
        EXPECT_EQ(user.calls, 1);
        EXPECT_TRUE(sheet->GetTextures().empty());
        EXPECT_EQ(sheet->GetAnimationByName("idle"), nullptr);
        EXPECT_TRUE(log.contains(c.line)) << (log.lines().empty() ? "" : log.lines().back());
        sheet->release();
    }
}

// Released sheets stay while texture memory is under the limit; over it, those released longest
// ago go first, and a sheet that is held is never freed.
TEST_F(SheetTest, TextureMemoryPressureFreesTheLeastRecentlyReleasedSheets) {
    const char* names[] = {"a.png", "b.png", "c.png", "held.png"};
    for (const char* name : names) write(name, testimg::solidPng(64, 64, 0x123456ff));   // 16 KiB each at 32 bits
    std::deque<User> users;
    std::vector<ResCsprite*> sheets;
    for (const char* name : names) sheets.push_back(load(name, users.emplace_back()));
    for (ResCsprite* s : sheets) ASSERT_TRUE(s->IsOk());
    const size_t sheetBytes = sheets[0]->GetFirstTexture2D()->getMemoryBytes();
    ASSERT_GT(sheetBytes, 0u);

    // Released in the order a, b, c; "held" is kept.
    for (int i = 0; i < 3; ++i) {
        sheets[size_t(i)]->release();
        clockMicros += 1000000;
        frame();
    }
    for (int i = 0; i < 200; ++i) frame();
    EXPECT_EQ(manager->GetAllResourceCount(), 4u);   // memory is under the limit: all stay

    // A limit a little less than one sheet below what is used: a goes, b and c stay (freeing
    // goes on while the memory is within 10 bytes of the limit).
    Texture2D::setTextureCacheLimit(Texture2D::getUsedTextureMemory() - sheetBytes + 100);
    frame();
    EXPECT_EQ(manager->GetByName("a.png"), nullptr);
    EXPECT_NE(manager->GetByName("b.png"), nullptr);
    EXPECT_NE(manager->GetByName("c.png"), nullptr);

    // A limit far below: everything released goes, the held sheet stays and keeps working.
    Texture2D::setTextureCacheLimit(1);
    frame();
    EXPECT_EQ(manager->GetByName("b.png"), nullptr);
    EXPECT_EQ(manager->GetByName("c.png"), nullptr);
    ASSERT_EQ(manager->GetByName("held.png"), sheets[3]);
    EXPECT_TRUE(sheets[3]->IsOk());
    sheets[3]->release();
}

// A sheet asked for again after its release is taken back: the stale entry does not free it.
TEST_F(SheetTest, ASheetTakenBackIsNotFreedByItsOldEntry) {
    write("x.png", testimg::solidPng(16, 16, 0xffffffff));
    User user;
    ResCsprite* sheet = load("x.png", user);
    sheet->release();
    frame();
    sheet->retain();   // a user came back
    Texture2D::setTextureCacheLimit(1);
    frame();
    EXPECT_EQ(manager->GetByName("x.png"), sheet);
    EXPECT_TRUE(sheet->IsOk());
    // The director's RecycleCache frees what nobody holds, whatever the memory.
    sheet->release();
    Texture2D::setTextureCacheLimit(size_t(128) << 20);
    director->recycleCache();
    EXPECT_EQ(manager->GetByName("x.png"), nullptr);
}

// Every 2000 frames the entries of sheets released again later (their expected time moved on)
// are dropped; the latest entry stays, so the sheet can still go under pressure.
TEST_F(SheetTest, StaleReleaseEntriesAreCompactedEvery2000Frames) {
    write("x.png", testimg::solidPng(16, 16, 0xffffffff));
    User user;
    ResCsprite* sheet = load("x.png", user);
    sheet->release();   // entry at t
    sheet->retain();
    sheet->release();   // entry at t + 10; the first is stale
    EXPECT_EQ(manager->GetTimedReleaseCount(), 2u);
    for (unsigned i = 0; i <= ResCspriteManager::kStaleCompactFrames; ++i) frame();   // passes a multiple of 2000
    EXPECT_EQ(manager->GetTimedReleaseCount(), 1u);
    EXPECT_EQ(manager->GetByName("x.png"), sheet);   // memory is under the limit
    Texture2D::setTextureCacheLimit(1);
    frame();
    EXPECT_EQ(manager->GetByName("x.png"), nullptr);
}

// A loader asks and holds; gone before its answer came, it is never called; the bytes form
// presents what it is given. A released sheet stays resident while memory is under the limit.
TEST_F(SheetTest, LoadersHoldTheirSheetAndCancelWhenTheyGo) {
    write("a.png", testimg::solidPng(8, 8, 0xff00ffff));
    User first, late, fromBytes;
    auto loader = std::make_unique<ResCspriteLoader>("a.png", &first, 1);
    ResCsprite* sheet = loader->GetResCsprite();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetRefCount(), 1);
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return first.calls == 1; }));
    EXPECT_TRUE(sheet->IsOk());

    auto second = std::make_unique<ResCspriteLoader>("a.png", &late, 1);   // told at the next update
    EXPECT_EQ(sheet->GetRefCount(), 2);
    second.reset();
    frame();
    EXPECT_EQ(late.calls, 0);

    loader.reset();
    EXPECT_EQ(sheet->GetRefCount(), 0);
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_EQ(manager->GetByName("a.png"), sheet);

    const Bytes bytes = heroSheet().build(true);
    const std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    ResCspriteLoader inMemory(&copy, "memory.csprite", &fromBytes, 1);
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return fromBytes.calls == 1; }));
    expectHeroSheet(inMemory.GetResCsprite());
    EXPECT_EQ(source.reads("memory.csprite"), 0);
}

// Kept bytes rebuild the same texture objects, so frames handed out stay valid.
TEST_F(SheetTest, ReDecodeRebuildsTexturesInPlace) {
    write("hero.csprite", heroSheet().build(true));
    ResObj* object = nullptr;
    User user;
    manager->AsyncLoad("hero.csprite", &user, &object, 1);
    auto* sheet = static_cast<ResCsprite*>(object);
    sheet->retain();
    sheet->SetKeepBytes(true);
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return sheet->IsInAir(); }));
    std::vector<Texture2D*> before = sheet->GetTextures();
    uint32_t handle = before[0]->getHandle();
    ASSERT_TRUE(sheet->ReDecode());
    EXPECT_FALSE(sheet->ReDecode());   // one at a time
    EXPECT_EQ(manager->GetReDecodesInFlight(), 1);
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return !sheet->IsReDecoding(); }));
    EXPECT_EQ(manager->GetReDecodesInFlight(), 0);
    EXPECT_EQ(sheet->GetTextures(), before);
    EXPECT_NE(before[0]->getHandle(), handle);   // new pixels
    expectHeroSheet(sheet);   // the kept bytes were not descrambled twice
    sheet->release();
}

// A sheet released while its images are still being decoded is unloaded without waiting; the
// decoder never calls it back.
TEST_F(SheetTest, ReleasingWhileDecodingAbortsTheRequest) {
    write("big.png", testimg::solidPng(1024, 1024, 0x00ff00ff));
    User user;
    ResObj* object = nullptr;
    manager->AsyncLoad("big.png", &user, &object, 1);
    object->retain();
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return object->GetCurrentState() != Loading; }));
    ASSERT_EQ(object->GetCurrentState(), Presenting);
    object->release();
    frame();
    EXPECT_EQ(manager->GetByName("big.png"), nullptr);
    TexDecoder* decoder = TexDecoder::getInstanceIfExists();
    ASSERT_TRUE(restest::pumpUntil([this] { frame(); }, [&] { return decoder->GetLiveRequestCount() == 0; }));
    EXPECT_EQ(user.calls, 0);
}

}  // namespace
