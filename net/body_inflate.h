// Inflating compressed packet bodies: a zlib stream (header and trailer, not raw deflate) fed
// whole into a fixed output buffer.
#pragma once

#include <cstdint>

namespace gx {

constexpr uint32_t kNetInflateBufferSize = 0x20000;

// Inflates `body` into `out` (`capacity` bytes). Returns the inflated length, or -1 when the
// data is not a complete zlib stream, would inflate past `capacity`, or zlib cannot start.
int64_t inflateBody(const char* body, uint32_t length, char* out, uint32_t capacity);

}  // namespace gx
