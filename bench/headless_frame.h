// The set-up the frame benchmarks share: a director drawing into a headless 1136 x 640 view on
// simulated time, and a one-colour sprite texture.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "engine/render/texture2d.h"

namespace bench {

// The director with its view and a clock that steps one 60 Hz frame per call (no frame pacing);
// nullptr, with the benchmark marked skipped, when no headless GL view can be made.
inline gx::Director* headlessDirector(benchmark::State& state) {
    gx::Director* director = gx::Director::getInstance();
    director->setClock([clock = int64_t(0)]() mutable { return clock += 16667; });
    gx::GLView* view = gx::GLView::createHeadless("bench", 1136, 640);
    if (!view) {
        state.SkipWithError("no headless GL view");
        return nullptr;
    }
    director->setOpenGLView(view);
    return director;
}

// A side x side RGBA texture with every byte `value` (autoreleased).
inline gx::Texture2D* flatTexture(int side, uint8_t value) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, value);
    auto* texture = gx::Texture2D::create();
    texture->initWithData(pixels.data(), pixels.size(), gx::Texture2D::PixelFormat::RGBA8888, side, side);
    return texture;
}

}  // namespace bench
