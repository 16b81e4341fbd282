// Fuzz target for protected files (read from the assets and the file system): the input is
// restored as the file utility would restore it, and, protected with each layer combination by
// the content tool's code, must restore to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"
#include "update/protected_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gx::LogCapture* quiet = new gx::LogCapture(true);
    quiet->clear();
    gx::Data restored;
    gx::getRealFileData(data, static_cast<long>(size), &restored);

    // Content that itself begins with the compression marker cannot be told apart from a
    // compressed layer once only the scramble layer is around it; that one combination is skipped.
    const size_t markerBytes = sizeof(gx::kCompressMarker) - 1;
    bool looksCompressed = size >= markerBytes && std::memcmp(data, gx::kCompressMarker, markerBytes) == 0;
    for (int layers = 1; layers <= 3; ++layers) {
        if (layers == 1 && looksCompressed) continue;
        gx::Data wrapped, back;
        if (!gx::protectFileData(data, size, layers & 1, layers & 2, &wrapped)) std::abort();
        if (!gx::getRealFileData(wrapped.data(), static_cast<long>(wrapped.size()), &back)) std::abort();
        if (back != gx::Data(data, data + size)) std::abort();
    }
    return 0;
}
