// The 32-bit name hash that keys every table of names (nodes, styles, properties, GUI types,
// resources, effects).
//
// It is the classic MPQ-style crypt-table hash with ASCII letters folded to lower case, so Name
// and name hash alike while string equality stays case-sensitive: equal strings always hash
// equally, and tables still compare the names themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/cry_stack_string.h"

namespace gx {

// Hash types select one of the crypt table's five 256-word blocks; tables keyed by name use 0.
constexpr unsigned kHashTypeCount = 5;

// Hash of a zero-terminated text; a null text hashes like the empty one (0x7FED7FED).
// type must be below kHashTypeCount.
uint32_t hashString(const char* text, unsigned type);

// Hash functor for tables keyed by C strings or fixed strings: hashString(text, 0).
struct StrKeyHash {
    size_t operator()(const char* text) const { return hashString(text, 0); }
    template <size_t N>
    size_t operator()(const CryStackStringT<char, N>& text) const {
        return hashString(text.c_str(), 0);
    }
};

// Equality to go with StrKeyHash in tables keyed by C strings (byte-wise, case-sensitive).
struct StrKeyEqual {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

}  // namespace gx
