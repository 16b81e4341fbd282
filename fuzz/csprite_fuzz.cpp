// Fuzz target for sprite-sheet files (".csprite", from the packs): the input is read as the sheet
// resource reads it (a scrambled file is descrambled first); whatever the reader accepts must lie
// inside the input, and every frame must name an existing image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "csprite/csprite_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    if (gx::cspriteMagic(bytes.data(), bytes.size()) == gx::csprite::kMagicScrambled) {
        gx::scrambleCsprite(bytes.data(), bytes.size(), gx::getCspriteKey());
    }
    gx::CspriteSheet sheet;
    std::string error;
    if (!gx::parseCsprite(bytes.data(), bytes.size(), sheet, error)) {
        if (error.empty()) std::abort();   // a refusal always says why
        return 0;
    }
    for (const gx::CspriteImage& image : sheet.images) {
        if (image.dataOffset > size || image.dataSize > size - image.dataOffset) std::abort();
        if (image.hasAlpha && (image.alphaOffset > size || image.alphaSize > size - image.alphaOffset)) std::abort();
    }
    for (const gx::CspriteSprite& sprite : sheet.sprites) {
        for (const gx::CspriteFrame& frame : sprite.frames) {
            if (frame.textureIndex >= sheet.images.size() || frame.width < 0 || frame.height < 0) std::abort();
        }
    }
    return 0;
}
