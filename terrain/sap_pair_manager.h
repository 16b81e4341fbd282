// The broadphase's pair table: every pair of boxes that overlaps (or did until the next report),
// keyed by (smaller handle << 16) | larger handle.
//
// Design note: the table is an open-addressing hash map with linear probing and backward-shift
// deletion. Keys and pairs sit in two parallel arrays so that a probe walks 4-byte keys only; the
// key 0xFFFFFFFF marks a free slot (it would pair handle 65535 with itself, which never happens).
// A node-based map would allocate per pair and chase a pointer per look-up, and the sweep looks
// pairs up for every end point it passes. Pointers returned by AddPair and FindPair stay valid
// until the next AddPair or RemovePair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/sap_bitset.h"

namespace gx {

struct Pair {
    enum Flags : uint8_t { kRemoved = 1, kInDirtySet = 2, kNew = 4, kFreshlyCreated = 8 };

    uint16_t handle0 = 0;   // handle0 <= handle1
    uint16_t handle1 = 0;
    uint32_t userId0 = 0;   // the user ids of handle0 and handle1, in that order
    uint32_t userId1 = 0;
    void* userData = nullptr;   // what the listener returned when the pair was reported created
    uint8_t flags = 0;
};

class PairManager {
public:
    static constexpr uint32_t kFreeKey = 0xFFFFFFFFu;

    static uint32_t MakeKey(uint16_t h0, uint16_t h1) {
        return h0 < h1 ? (uint32_t(h0) << 16) | h1 : (uint32_t(h1) << 16) | h0;
    }

    // Returns the existing pair, or inserts one flagged freshly created. The handles are ordered
    // and the user ids travel with them.
    Pair* AddPair(uint16_t h0, uint16_t h1, uint32_t u0, uint32_t u1);
    Pair* FindPair(uint16_t h0, uint16_t h1) { return FindPair(MakeKey(h0, h1)); }
    Pair* FindPair(uint32_t key);
    bool RemovePair(uint16_t h0, uint16_t h1) { return RemovePair(MakeKey(h0, h1)); }
    bool RemovePair(uint32_t key);
    static uint32_t GetPairKey(const Pair* pair) { return MakeKey(pair->handle0, pair->handle1); }
    uint32_t GetPairsSize() const { return count_; }

    // Copies of every pair one of whose handles is set in `handles`, in ascending key order. The
    // list is owned by the manager and reused by the next call.
    const std::vector<Pair>& FindAssociatePairs(const Bitset& handles);

    // Calls fn(const Pair&) for every pair, in table order.
    template <typename Fn>
    void ForEach(Fn fn) const {
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] != kFreeKey) fn(pairs_[i]);
        }
    }

    void Clear();
    // Invariant check for tests: every key is found from its home slot and the count is right.
    bool Verify() const;

private:
    size_t HomeSlot(uint32_t key) const { return (key * 0x9E3779B1u) >> shift_; }
    size_t FindSlot(uint32_t key) const;   // the slot of key, or of the free slot that ends its probe
    void Grow();

    std::vector<uint32_t> keys_;
    std::vector<Pair> pairs_;
    std::vector<Pair> associates_;
    uint32_t count_ = 0;
    uint32_t shift_ = 32;
};

}  // namespace gx
