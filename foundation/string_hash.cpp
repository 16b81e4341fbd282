#include "foundation/string_hash.h"

#include <cassert>

namespace gx {

namespace {

constexpr size_t kCryptTableSize = 0x500;  // kHashTypeCount blocks of 256 words

struct CryptTable {
    uint32_t words[kCryptTableSize];
};

constexpr CryptTable buildCryptTable() {
    CryptTable table{};
    uint32_t seed = 0x00100001;
    for (uint32_t index1 = 0; index1 < 256; ++index1) {
        for (uint32_t i = 0; i < kHashTypeCount; ++i) {
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const uint32_t high = (seed & 0xFFFF) << 16;
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const uint32_t low = seed & 0xFFFF;
            table.words[index1 + 256 * i] = high | low;
        }
    }
    return table;
}

// Computed by the compiler and stored read-only: the table exists before any thread runs, so
// hashing needs no first-use guard and threads can never race on building it.
constexpr CryptTable kCryptTable = buildCryptTable();

// ASCII letters only; every other byte (UTF-8 included) is hashed as it is.
inline uint32_t foldCase(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<uint32_t>(b - 'A' + 'a') : b;
}

}  // namespace

uint32_t hashString(const char* text, unsigned type) {
    assert(type < kHashTypeCount && "hash type outside the crypt table");
    uint32_t seed1 = 0x7FED7FED;
    uint32_t seed2 = 0xEEEEEEEE;
    if (!text) return seed1;
    const uint32_t* block = kCryptTable.words + (type << 8);
    // Bytes are read unsigned: on a signed-char platform a byte >= 0x80 would otherwise index
    // before the table.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const uint32_t ch = foldCase(*p);
        seed1 = block[ch] ^ (seed1 + seed2);
        seed2 = ch + seed1 + seed2 + (seed2 << 5) + 3;
    }
    return seed1;
}

}  // namespace gx
