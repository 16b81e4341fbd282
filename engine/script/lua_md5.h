// Private to engine/script: the MD5 text used by the `md5` global and the file utility additions.
#pragma once

#include <cstddef>

namespace gx {

// The MD5 digest of `size` bytes as 32 upper-case hexadecimal characters and a zero; false when
// the digest could not be computed (`out` is then the empty string).
bool md5UpperHex(const void* data, size_t size, char (&out)[33]);

}  // namespace gx
