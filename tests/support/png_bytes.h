// Image files made in memory for tests: the engine's PNG writer over raw pixels, read back as
// bytes. Main thread (or any one thread) only.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/image.h"

namespace testimg {

using Bytes = std::vector<unsigned char>;

// A width x height RGBA image: `pixel(x, y)` gives 0xRRGGBBAA.
template <class PixelFn>
Bytes makePng(int width, int height, PixelFn pixel) {
    std::vector<unsigned char> raw(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t value = pixel(x, y);
            unsigned char* p = &raw[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = value >> 24, p[1] = value >> 16, p[2] = value >> 8, p[3] = value;
        }
    }
    gx::Image* image = new gx::Image();
    image->initWithRawData(raw.data(), raw.size(), width, height, gx::Texture2D::PixelFormat::RGBA8888);
    std::string path = "/tmp/gamecore_png_" + std::to_string(getpid()) + ".png";
    image->saveToFile(path);
    image->release();
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path.c_str());
    return bytes;
}

inline Bytes solidPng(int width, int height, uint32_t rgba) {
    return makePng(width, height, [rgba](int, int) { return rgba; });
}

}  // namespace testimg
