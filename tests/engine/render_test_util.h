// Shared by the render tests: a director on a headless view in threaded or single-thread mode,
// frame grabs, comparison with reference PNGs, and small images made in code.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/nodes/scene.h"
#include "engine/platform/gl_view.h"
#include "engine/render/image.h"
#include "engine/render/render_executor.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace test {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // top row first

    Color4B at(int x, int yFromTop) const {
        const uint8_t* p = rgba.data() + (static_cast<size_t>(yFromTop) * width + x) * 4;
        return Color4B{p[0], p[1], p[2], p[3]};
    }
    // y from the bottom, as the scene places things.
    Color4B atScene(int x, int y) const { return at(x, height - 1 - y); }
};

inline bool readPng(const std::string& path, Pixels& out) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.rgba.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

inline bool writePng(const std::string& path, const Pixels& pixels) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(pixels.width);
    png.height = static_cast<png_uint_32>(pixels.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, pixels.rgba.data(), 0, nullptr) != 0;
}

inline std::vector<unsigned char> encodePng(int width, int height, int channels, const std::vector<uint8_t>& data) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = channels == 4 ? PNG_FORMAT_RGBA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, data.data(), 0, nullptr);
    std::vector<unsigned char> bytes(size);
    png_image_write_to_memory(&png, bytes.data(), &size, 0, data.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// One ETC1 block of a single colour: differential mode, table 0, every pixel on modifier +2, so
// each pixel decodes to the 5-bit colour expanded to 8 bits, plus 2.
inline void etc1SolidBlock(uint8_t r5, uint8_t g5, uint8_t b5, uint8_t out[8]) {
    out[0] = static_cast<uint8_t>(r5 << 3);
    out[1] = static_cast<uint8_t>(g5 << 3);
    out[2] = static_cast<uint8_t>(b5 << 3);
    out[3] = 0x02;   // table 0 for both halves, differential, no flip
    out[4] = out[5] = out[6] = out[7] = 0;
}

inline uint8_t etc1Decoded(uint8_t c5) { return static_cast<uint8_t>(std::min(255, ((c5 << 3) | (c5 >> 2)) + 2)); }

// A PKM file of blocksWide x blocksHigh solid blocks; colour(bx, by) gives 5-bit r, g, b.
template <class Colour>
std::vector<unsigned char> makePkm(int blocksWide, int blocksHigh, Colour colour) {
    const int width = blocksWide * 4, height = blocksHigh * 4;
    std::vector<unsigned char> file = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
    for (int value : {width, height, width, height}) {
        file.push_back(static_cast<unsigned char>(value >> 8));
        file.push_back(static_cast<unsigned char>(value & 0xff));
    }
    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            uint8_t rgb[3];
            colour(bx, by, rgb);
            uint8_t block[8];
            etc1SolidBlock(rgb[0], rgb[1], rgb[2], block);
            file.insert(file.end(), block, block + 8);
        }
    }
    return file;
}

// The reference of `name`: <name>.png, or on aarch64 <name>.aarch64.png when there is one. A frame
// whose particles have moved for hundreds of steps differs a little between the CPUs (aarch64
// fuses multiply-adds, so positions round differently); such a test keeps one reference per CPU.
inline std::string referencePngPath(const std::string& name) {
    const std::string base = std::string(GAMECORE_TEST_DATA) + "/reference/" + name;
#if defined(__aarch64__)
    if (std::filesystem::exists(base + ".aarch64.png")) return base + ".aarch64.png";
#endif
    return base + ".png";
}

// Compares with tests/engine/reference/<name>.png: every channel within `tolerance`, except
// for at most 0.1% of the pixels (edges that a rasteriser may round the other way). With
// GAMECORE_UPDATE_REFERENCES=1, or without a reference, writes it (and fails when missing).
inline void expectMatchesReferencePng(const Pixels& pixels, const std::string& name, int tolerance = 6) {
    const std::string path = referencePngPath(name);
    const char* update = std::getenv("GAMECORE_UPDATE_REFERENCES");
    const bool exists = std::filesystem::exists(path);
    if ((update && std::strcmp(update, "1") == 0) || !exists) {
        ASSERT_TRUE(writePng(path, pixels));
        EXPECT_TRUE(exists) << "no reference: wrote " << path << "; look at it and run again";
        return;
    }
    Pixels reference;
    ASSERT_TRUE(readPng(path, reference)) << path;
    ASSERT_EQ(reference.width, pixels.width);
    ASSERT_EQ(reference.height, pixels.height);
    size_t off = 0, worst = 0;
    for (size_t i = 0; i < pixels.rgba.size(); i += 4) {
        int diff = 0;
        for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(pixels.rgba[i + c] - reference.rgba[i + c]));
        if (diff > tolerance) ++off;
        worst = std::max(worst, static_cast<size_t>(diff));
    }
    const size_t allowed = pixels.rgba.size() / 4 / 1000;
    if (off > allowed) writePng(::testing::TempDir() + name + "-actual.png", pixels);
    EXPECT_LE(off, allowed) << name << ": " << off << " pixels differ (worst by " << worst << "); actual frame in "
                            << ::testing::TempDir() << name << "-actual.png";
}


// A director on a headless view of width x height (design = frame), in one renderer mode.
class RenderFixture : public ::testing::TestWithParam<bool> {
protected:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 192;

    bool threaded() const { return GetParam(); }

    void SetUp() override { start(kWidth, kHeight); }
    void TearDown() override { Director::destroyInstance(); }

    void start(int width, int height) {
        Renderer::setDefaultThreaded(threaded());
        director_ = Director::getInstance();
        director_->setClock([this] { return clock_ += 20000; });
        view_ = GLView::createHeadless("render-test", width, height);
        ASSERT_NE(view_, nullptr);
        director_->setOpenGLView(view_);
        ASSERT_EQ(director_->getRenderer()->isThreaded(), threaded());
        scene_ = Scene::create();
        director_->runWithScene(scene_);
    }

    Renderer* renderer() const { return director_->getRenderer(); }

    // Draws one frame and reads it back.
    Pixels frame() {
        director_->mainLoop();
        return grab();
    }

    Pixels grab() {
        const Size size = view_->getSurfaceSize();
        Pixels pixels;
        pixels.width = static_cast<int>(size.width);
        pixels.height = static_cast<int>(size.height);
        std::vector<uint8_t> bottomUp(static_cast<size_t>(pixels.width) * pixels.height * 4);
        renderer()->runOnExecutor([&](RenderExecutor& executor) {
            executor.readPixels(0, 0, 0, pixels.width, pixels.height, bottomUp.data());
        });
        pixels.rgba.resize(bottomUp.size());
        const size_t row = static_cast<size_t>(pixels.width) * 4;
        for (int y = 0; y < pixels.height; ++y) {
            std::memcpy(&pixels.rgba[y * row], &bottomUp[(pixels.height - 1 - y) * row], row);
        }
        return pixels;
    }

    void expectMatchesReference(const Pixels& pixels, const std::string& name, int tolerance = 6) {
        expectMatchesReferencePng(pixels, name, tolerance);
    }

    Director* director_ = nullptr;
    GLView* view_ = nullptr;
    Scene* scene_ = nullptr;
    int64_t clock_ = 0;
};

inline std::string modeName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Threaded" : "SingleThread";
}

// RGBA8888 texture from a function of (x, y from the top).
template <class Fill>
Texture2D* makeTexture(int width, int height, Fill fill, bool premultiplied = false) {
    std::vector<uint8_t> data(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Color4B c = fill(x, y);
            uint8_t* p = &data[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    auto* texture = Texture2D::create();
    texture->initWithData(data.data(), data.size(), Texture2D::PixelFormat::RGBA8888, width, height);
    texture->setPremultipliedAlpha(premultiplied);
    return texture;
}

inline bool near(Color4B a, Color4B b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

inline std::string str(Color4B c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

}  // namespace test
}  // namespace gx
