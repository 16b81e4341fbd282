// A bit set over 32-bit words with a size in bits. Positions beyond the size read as clear and
// ignore writes, so callers can test any handle without a range check of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace gx {

class Bitset {
public:
    Bitset() = default;
    explicit Bitset(uint32_t bits) { Reserve(bits); }

    // Grows (never shrinks) to hold `bits` bits; new bits are clear.
    void Reserve(uint32_t bits);
    uint32_t Size() const { return size_; }

    bool Test(uint32_t n) const { return n < size_ && (words_[n >> 5] >> (n & 31)) & 1u; }
    void Set(uint32_t n, bool value = true) {
        if (n >= size_) return;
        const uint32_t bit = 1u << (n & 31);
        words_[n >> 5] = value ? (words_[n >> 5] | bit) : (words_[n >> 5] & ~bit);
    }
    void Reset();                                              // clears every bit
    void SetFrom(uint32_t start, uint32_t count, bool value);  // the run [start, start + count)
    void Inverse();                                            // flips every bit within the size
    // The first position of a run of `count` clear bits within the size; false when none.
    bool FindMultiZero(uint32_t count, uint32_t* pos) const;

private:
    std::vector<uint32_t> words_;
    uint32_t size_ = 0;
};

}  // namespace gx
