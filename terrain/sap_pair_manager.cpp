/*
 * Stores pairs in two parallel arrays indexed by the key's hash, stepping forward past slots in
 * use. AddPair grows the table before it probes, and RemovePair closes the gap it leaves, so
 * FindSlot can rely on a free slot ending each probe and on no gap within one.
 */
#include "terrain/sap_pair_manager.h"

#include <algorithm>

namespace gx {

namespace {
constexpr uint32_t kInitialBits = 6;   // 64 slots
}

size_t PairManager::FindSlot(uint32_t key) const {
    // The size is a power of two, so the mask wraps the probe to slot 0.
    const size_t mask = keys_.size() - 1;
    size_t slot = HomeSlot(key);
    while (keys_[slot] != kFreeKey && keys_[slot] != key) slot = (slot + 1) & mask;
    return slot;
}

void PairManager::Grow() {
    // shift_ is 32 minus the current bits, so this is one bit more: 64 slots have shift 26 and
    // grow to 7 bits, 128 slots.
    const uint32_t bits = keys_.empty() ? kInitialBits : 33 - shift_;
    std::vector<uint32_t> oldKeys(size_t(1) << bits, kFreeKey);
    std::vector<Pair> oldPairs(size_t(1) << bits);
    oldKeys.swap(keys_);
    oldPairs.swap(pairs_);
    // Set before the loop, since FindSlot hashes with the new shift.
    shift_ = 32 - bits;
    for (size_t i = 0; i < oldKeys.size(); ++i) {
        if (oldKeys[i] == kFreeKey) continue;
        const size_t slot = FindSlot(oldKeys[i]);
        keys_[slot] = oldKeys[i];
        pairs_[slot] = oldPairs[i];
    }
}

Pair* PairManager::AddPair(uint16_t h0, uint16_t h1, uint32_t u0, uint32_t u1) {
    if (h0 > h1) {
        std::swap(h0, h1);
        std::swap(u0, u1);
    }
    const uint32_t key = (uint32_t(h0) << 16) | h1;
    // Keep the load at most one half so that probes stay short.
    if ((count_ + 1) * 2 > keys_.size()) Grow();
    const size_t slot = FindSlot(key);
    if (keys_[slot] == key) return &pairs_[slot];
    keys_[slot] = key;
    Pair& pair = pairs_[slot];
    // Removal frees just the key, so the slot may still hold an old pair's user data and flags.
    pair = Pair();
    pair.handle0 = h0;
    pair.handle1 = h1;
    pair.userId0 = u0;
    pair.userId1 = u1;
    pair.flags = Pair::kFreshlyCreated;
    ++count_;
    return &pair;
}

Pair* PairManager::FindPair(uint32_t key) {
    // Also covers the table before its first Grow, when FindSlot would have no slot to read.
    if (count_ == 0) return nullptr;
    const size_t slot = FindSlot(key);
    return keys_[slot] == key ? &pairs_[slot] : nullptr;
}

bool PairManager::RemovePair(uint32_t key) {
    if (count_ == 0) return false;
    const size_t mask = keys_.size() - 1;
    size_t hole = FindSlot(key);
    if (keys_[hole] != key) return false;
    // Backward-shift deletion: pull later members of the probe run into the hole so that no
    // look-up ever stops early at it.
    for (size_t next = (hole + 1) & mask; keys_[next] != kFreeKey; next = (next + 1) & mask) {
        // In 64 slots with the hole at 62 and next at 1, a key whose home is 63 stays, as its
        // probe starts after the hole; one whose home is 62 moves back.
        const size_t home = HomeSlot(keys_[next]);
        // Moving next into the hole is allowed when its home is not in (hole, next].
        const bool homeBetween = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (homeBetween) continue;
        keys_[hole] = keys_[next];
        pairs_[hole] = pairs_[next];
        hole = next;
    }
    keys_[hole] = kFreeKey;
    --count_;
    return true;
}

const std::vector<Pair>& PairManager::FindAssociatePairs(const Bitset& handles) {
    associates_.clear();
    ForEach([&](const Pair& pair) {
        if (handles.Test(pair.handle0) || handles.Test(pair.handle1)) associates_.push_back(pair);
    });
    // Sorting makes the result independent of the table's size and of past insertions.
    std::sort(associates_.begin(), associates_.end(),
              [](const Pair& a, const Pair& b) { return GetPairKey(&a) < GetPairKey(&b); });
    return associates_;
}

void PairManager::Clear() {
    std::fill(keys_.begin(), keys_.end(), kFreeKey);
    count_ = 0;
}

bool PairManager::Verify() const {
    uint32_t seen = 0;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == kFreeKey) continue;
        ++seen;
        // For a key cut off from its home slot, FindSlot stops at an earlier free slot.
        if (FindSlot(keys_[i]) != i) return false;
        if (GetPairKey(&pairs_[i]) != keys_[i]) return false;
        if (pairs_[i].handle0 > pairs_[i].handle1) return false;
    }
    return seen == count_;
}

}  // namespace gx
