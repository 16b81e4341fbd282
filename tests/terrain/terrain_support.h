// Shared by the terrain tests: a director on a headless view with the resource service and the
// sprite-sheet manager reading from a temporary folder, and slice sheets made in code.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../engine/render_test_util.h"
#include "../resource/resource_test_support.h"
#include "../support/png_bytes.h"
#include "csprite/csprite_file.h"
#include "csprite/res_csprite.h"
#include "engine/base/ref.h"
#include "resource/res_service.h"
#include "resource/resource_install.h"

namespace gx {
namespace terraintest {

// A sheet of one side x side page showing one picture: colour by (column, row), a dark frame on
// its edges and a light mark in its lower-left corner, so both place and orientation show.
inline std::vector<unsigned char> sliceSheet(int side, int column, int row) {
    const uint32_t base = uint32_t(40 + column * 10) << 24 | uint32_t(40 + row * 10) << 16 | 0x80u << 8 | 0xffu;
    testimg::Bytes png = testimg::makePng(side, side, [&](int x, int y) -> uint32_t {
        if (x < 2 || y < 2 || x >= side - 2 || y >= side - 2) return 0x202020ffu;
        if (x < side / 4 && y >= side - side / 4) return 0xf0f0f0ffu;   // y from the top: lower left
        return base;
    });
    CspriteSheet sheet;
    sheet.images.resize(1);
    CspriteSprite sprite;
    sprite.name = "main";
    CspriteFrame frame;
    frame.width = int16_t(side);
    frame.height = int16_t(side);
    sprite.frames.push_back(frame);
    sheet.sprites.push_back(sprite);
    return writeCsprite(sheet, {png}, {std::vector<unsigned char>()});
}

class EngineFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 192;

    void SetUp() override {
        installResourceService();
        installSpriteSheets();
        director = Director::getInstance();
        director->setClock([this] { return clockMicros += 16000; });
        view = GLView::createHeadless("terrain test", kWidth, kHeight);
        ASSERT_NE(view, nullptr);
        director->setOpenGLView(view);
        scene = Scene::create();
        director->runWithScene(scene);
        Texture2D::setTextureCacheLimit(size_t(128) << 20);
    }
    void TearDown() override {
        scene = nullptr;
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
    }

    void frame() { director->mainLoop(); }
    bool pumpUntil(const std::function<bool()>& done) { return restest::pumpUntil([this] { frame(); }, done); }
    test::Pixels grab() {
        test::Pixels pixels;
        pixels.width = kWidth;
        pixels.height = kHeight;
        std::vector<uint8_t> bottomUp(size_t(kWidth) * kHeight * 4);
        director->getRenderer()->runOnExecutor(
            [&](RenderExecutor& executor) { executor.readPixels(0, 0, 0, kWidth, kHeight, bottomUp.data()); });
        pixels.rgba.resize(bottomUp.size());
        const size_t row = size_t(kWidth) * 4;
        for (int y = 0; y < kHeight; ++y) std::memcpy(&pixels.rgba[y * row], &bottomUp[(kHeight - 1 - y) * row], row);
        return pixels;
    }
    void write(const std::string& name, const std::vector<unsigned char>& bytes) {
        dir.write(name, std::string(bytes.begin(), bytes.end()));
    }

    restest::TempDir dir;
    restest::CountingSource source{dir.path()};
    restest::ScopedSource installed{&source};
    int64_t clockMicros = 5000000;
    Director* director = nullptr;
    GLView* view = nullptr;
    Scene* scene = nullptr;
};

}  // namespace terraintest
}  // namespace gx
