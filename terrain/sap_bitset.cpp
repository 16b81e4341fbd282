/*
 * Grows, fills and flips the bit set and searches it for a run of clear bits, keeping unused bits
 * of the last word clear.
 */
#include "terrain/sap_bitset.h"

#include <algorithm>

namespace gx {

void Bitset::Reserve(uint32_t bits) {
    if (bits <= size_) return;
    words_.resize((static_cast<size_t>(bits) + 31) / 32, 0);
    size_ = bits;
}

void Bitset::Reset() { std::fill(words_.begin(), words_.end(), 0u); }

void Bitset::SetFrom(uint32_t start, uint32_t count, bool value) {
    if (start >= size_) return;
    // Comparing with the room left avoids overflow in start + count: size 100, start 90, count
    // 0xffffffff end at 100.
    const uint32_t end = count > size_ - start ? size_ : start + count;
    for (uint32_t n = start; n < end; ++n) Set(n, value);
}

void Bitset::Inverse() {
    for (uint32_t& word : words_) word = ~word;
    // Bits past the size stay clear so that a later Reserve() finds them clear.
    if (size_ & 31) words_.back() &= (1u << (size_ & 31)) - 1;
}

bool Bitset::FindMultiZero(uint32_t count, uint32_t* pos) const {
    if (count == 0) {
        *pos = 0;
        return true;
    }
    uint32_t run = 0;
    for (uint32_t n = 0; n < size_; ++n) {
        run = Test(n) ? 0 : run + 1;
        // Bits 1, 0, 0 with count 2 stop at n = 2 and report position 1, the lowest such run.
        if (run == count) {
            *pos = n + 1 - count;
            return true;
        }
    }
    return false;
}

}  // namespace gx
