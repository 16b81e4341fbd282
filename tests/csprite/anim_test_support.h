// The sheet the animation, UI sprite and art-font tests share, and a director on a headless view
// whose sheets load through the real resource service and texture decoder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csprite/csprite_file.h"
#include "csprite/res_csprite.h"
#include "engine/core/director.h"
#include "engine/nodes/scene.h"
#include "engine/platform/gl_view.h"
#include "resource/resource_install.h"

#include "../engine/render_test_util.h"
#include "../resource/resource_test_support.h"
#include "../support/png_bytes.h"

namespace animtest {

using gx::CspriteFrame;
using gx::CspriteSprite;
using testimg::Bytes;

// The colour of cell i of the animation page: 8 columns x 4 rows of 16 x 16 cells, each with a
// dark 4-pixel mark in the top left corner so that flips and positions show.
inline uint32_t cellColour(int i) {
    static const uint32_t kColours[8] = {0xe04040ff, 0x40e040ff, 0x4040e0ff, 0xe0e040ff,
                                         0xe040e0ff, 0x40e0e0ff, 0xe09040ff, 0x9040e0ff};
    return kColours[i % 8] - (uint32_t(i / 8) * 0x20202000u);
}

inline Bytes animationPage() {
    return testimg::makePng(128, 64, [](int x, int y) {
        if (x % 16 < 4 && y % 16 < 4) return 0x202020ffu;
        return cellColour((y / 16) * 8 + x / 16);
    });
}

// A 48 x 48 panel: an 8-pixel red frame with darker corners around a pale centre.
inline Bytes panelPage() {
    return testimg::makePng(48, 48, [](int x, int y) {
        const bool edgeX = x < 8 || x >= 40, edgeY = y < 8 || y >= 40;
        if (edgeX && edgeY) return 0x802020ffu;
        if (edgeX || edgeY) return 0xd04040ffu;
        return 0xf0e8c0ffu;
    });
}

// Ten digits of widths 10 + i (16 high) in a row; each has a dark left column.
inline int digitX(int i) { return i * 10 + i * (i - 1) / 2; }
inline Bytes digitPage() {
    return testimg::makePng(256, 16, [](int x, int) {
        int i = 0;
        while (i < 9 && x >= digitX(i + 1)) ++i;
        if (x == digitX(i)) return 0x101010ffu;
        return 0xffd000ffu - uint32_t(i) * 0x00100000u;
    });
}

inline CspriteFrame cell(int i, uint32_t timeMs) {
    CspriteFrame f;
    f.u = float((i % 8) * 16) / 128.f;
    f.v = float(((i / 8) % 4) * 16) / 64.f;
    f.width = f.height = 16;
    f.timeMs = timeMs;
    f.textureIndex = 0;
    return f;
}

inline CspriteSprite uniform(const std::string& name, int first, int count, uint8_t loop) {
    CspriteSprite s;
    s.name = name;
    s.loopType = loop;
    s.baseTimeMs = 100;
    for (int i = 0; i < count; ++i) s.frames.push_back(cell(first + i, 100));
    return s;
}

// rep10 (10 frames, 1 s, repeat), once4 and hold4 (4 frames, 0.4 s), var (per-frame times 100,
// 200, 50, 150 ms), long40 (40 frames of 50 and 100 ms), walk (3 frames of 100 ms); the panel
// with a centre record, panel_short with a record too short for its type.
inline Bytes animationSheet() {
    gx::CspriteSheet sheet;
    sheet.flags = gx::csprite::kHasSegments;
    sheet.sprites.push_back(uniform("rep10", 0, 10, 0));
    sheet.sprites.push_back(uniform("once4", 0, 4, 1));
    sheet.sprites.push_back(uniform("hold4", 4, 4, 2));
    CspriteSprite var = uniform("var", 8, 4, 0);
    const uint32_t times[4] = {100, 200, 50, 150};
    for (int i = 0; i < 4; ++i) var.frames[size_t(i)].timeMs = times[i];
    sheet.sprites.push_back(var);
    CspriteSprite longer;
    longer.name = "long40";
    longer.baseTimeMs = 50;
    for (int i = 0; i < 40; ++i) longer.frames.push_back(cell(i % 32, i % 2 ? 100 : 50));
    sheet.sprites.push_back(longer);
    sheet.sprites.push_back(uniform("walk", 16, 3, 0));
    for (const char* name : {"panel", "panel_short"}) {
        CspriteSprite panel;
        panel.name = name;
        panel.baseTimeMs = 100;
        CspriteFrame f;
        f.width = f.height = 48;
        f.timeMs = 100;
        f.textureIndex = 1;
        panel.frames.push_back(f);
        sheet.sprites.push_back(panel);
    }
    gx::CspriteSegment centre;
    centre.animation = "panel";
    centre.type = 1;
    centre.centre = true;
    centre.rects = {{0, 0, 48, 48}, {8, 8, 32, 32}};
    gx::CspriteSegment shortRecord;
    shortRecord.animation = "panel_short";
    shortRecord.type = 3;
    shortRecord.centre = true;
    shortRecord.rects = {{0, 0, 48, 48}, {8, 8, 32, 32}};
    sheet.segments = {centre, shortRecord};
    return gx::writeCsprite(sheet, {animationPage(), panelPage()}, {{}, {}});
}

// The art font: digits num_0..num_9 on one page (labels draw with the sheet's first texture).
inline Bytes digitSheet() {
    gx::CspriteSheet sheet;
    for (int i = 0; i < 10; ++i) {
        CspriteSprite digit;
        digit.name = "num_" + std::to_string(i);
        digit.baseTimeMs = 100;
        CspriteFrame f;
        f.u = float(digitX(i)) / 256.f;
        f.width = int16_t(10 + i);
        f.height = 16;
        f.timeMs = 100;
        f.textureIndex = 0;
        digit.frames.push_back(f);
        sheet.sprites.push_back(digit);
    }
    return gx::writeCsprite(sheet, {digitPage()}, {{}});
}

// A director on a headless view (design = frame) with the resource service and the sheet
// manager, reading files from a temporary directory; `frame()` runs one engine frame.
class SheetWorld : public ::testing::Test {
protected:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 128;

    void SetUp() override {
        gx::installResourceService();
        gx::installSpriteSheets();
        gx::Renderer::setDefaultThreaded(true);
        director = gx::Director::getInstance();
        director->setClock([this] { return clockMicros += 15625; });
        view = gx::GLView::createHeadless("anim test", kWidth, kHeight);
        ASSERT_NE(view, nullptr);
        director->setOpenGLView(view);
        manager = gx::ResCspriteManager::getInstanceIfExists();
        ASSERT_NE(manager, nullptr);
        scene = gx::Scene::create();
        director->runWithScene(scene);
        write("anim.csprite", animationSheet());
        write("digits.csprite", digitSheet());
    }
    void TearDown() override {
        gx::Director::destroyInstance();
        gx::Director::clearServices();
        gx::setStandardResManagerFactory(gx::StandardResManager::SpriteSheets, nullptr);
        gx::AutoreleasePool::getInstance()->clear();
    }

    void write(const std::string& name, const Bytes& bytes) { dir.write(name, std::string(bytes.begin(), bytes.end())); }
    void frame() { director->mainLoop(); }
    // Runs frames until `done` (bounded by wall time).
    bool pump(const std::function<bool()>& done) {
        return restest::pumpUntil([this] { frame(); }, done);
    }
    // The sheet, presented and held for the test.
    gx::ResCsprite* preload(const char* name = "anim.csprite") {
        gx::ResObj* object = nullptr;
        manager->AsyncLoad(name, nullptr, &object, 1);
        object->retain();
        held.push_back(object);
        EXPECT_TRUE(pump([&] { return object->IsInAir(); }));
        frame();
        return static_cast<gx::ResCsprite*>(object);
    }
    gx::test::Pixels grab() {
        frame();
        gx::test::Pixels pixels;
        pixels.width = kWidth;
        pixels.height = kHeight;
        std::vector<uint8_t> bottomUp(size_t(kWidth) * kHeight * 4);
        director->getRenderer()->runOnExecutor([&](gx::RenderExecutor& executor) {
            executor.readPixels(0, 0, 0, kWidth, kHeight, bottomUp.data());
        });
        pixels.rgba.resize(bottomUp.size());
        const size_t row = size_t(kWidth) * 4;
        for (int y = 0; y < kHeight; ++y) std::memcpy(&pixels.rgba[y * row], &bottomUp[(kHeight - 1 - y) * row], row);
        return pixels;
    }

    restest::TempDir dir;
    restest::CountingSource source{dir.path()};
    restest::ScopedSource installed{&source};
    int64_t clockMicros = 1000000;
    gx::Director* director = nullptr;
    gx::GLView* view = nullptr;
    gx::Scene* scene = nullptr;
    gx::ResCspriteManager* manager = nullptr;
    std::vector<gx::ResObj*> held;
};

}  // namespace animtest
