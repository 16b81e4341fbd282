// PNG files made in memory for the benchmarks' fixtures: the engine's PNG writer over raw RGBA
// pixels, read back as bytes. One thread at a time.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/image.h"

namespace bench {

inline std::vector<unsigned char> encodePng(const std::vector<unsigned char>& rgba, int w, int h) {
    gx::Image* image = new gx::Image();
    image->initWithRawData(rgba.data(), rgba.size(), w, h, gx::Texture2D::PixelFormat::RGBA8888);
    const std::string path = "/tmp/gamecore_bench_png_" + std::to_string(getpid()) + ".png";
    image->saveToFile(path);
    image->release();
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    unlink(path.c_str());
    return bytes;
}

}  // namespace bench
