// What the pack fuzz targets share: a scratch folder for the files made from the input, and the
// writing of those files.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "update/zpack/zpack.h"

namespace packfuzz {

// Silences the pack's log and makes a fresh folder from `pattern` ("/tmp/name_XXXXXX"); its path ends in '/'.
inline std::string quietScratchDir(std::string pattern) {
    zp::setLogSink([](zp::LogLevel, const char*) {});
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern + "/";
}

inline void writeFile(const std::string& path, const uint8_t* bytes, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

}  // namespace packfuzz
