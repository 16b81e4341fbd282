// Image decoding from untrusted bytes (sheet images come from packs and downloads): PNG, JPEG and
// PKM through Image::initWithImageData, then what the texture decoder does with a decoded image
// (the 16-bit conversion, merging an alpha image of the same size).
#include <cstddef>
#include <cstdint>

#include "engine/base/log.h"
#include "engine/render/image.h"

namespace {

// The decoder logs every refusal; thousands of lines per second only slow the fuzzer down.
struct Quiet {
    gx::LogCapture capture{true};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    quiet.capture.clear();
    auto* image = new gx::Image();
    // The first byte picks the extras; the rest is the file.
    const uint8_t mode = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    image->setHasExtendedAlpha(mode & 1);
    if (image->initWithImageData(data, size)) {
        if (mode & 2) {
            auto* alpha = new gx::Image();
            if (alpha->initWithImageData(data, size)) image->mergeAlpha(*alpha);
            image->setAlphaImage(alpha);
            alpha->release();
        }
        if (mode & 4) image->convertTo16Bit();
    }
    image->release();
    return 0;
}
