// The halving search shared by the sorted-vector containers.
//
// Design note: two forms of the same search, both returning the first element not less than
// the key. The textbook form probes the middle of the remaining count and either skips past the
// probe or keeps the lower half; its branch mispredicts on about every other step for random
// keys, but the processor speculates past a slow comparison (strcmp on name keys), which pays
// on small tables. The branch-free form keeps a base and halves the count until one candidate
// is left, selecting the new base without a branch: its step count depends only on the size,
// and for cheap comparisons (integers, enums, pointers) it measured 1.3 to 3.4 times faster at
// 8 to 4096 entries. Containers pick the branch-free form for scalar keys (bench/README.md).
#pragma once

#include <cstddef>
#include <type_traits>

namespace gx {

template <typename K>
constexpr bool kBranchFreeSearch = std::is_scalar<K>::value;

// First position in [first, last) whose element is not less than key, where lessThanKey(element)
// says whether an element orders before key. The range must be sorted by the same order.
template <bool kBranchFree, typename It, typename LessThanKey>
It sortedLowerBound(It first, It last, LessThanKey lessThanKey) {
    size_t count = static_cast<size_t>(last - first);
    if constexpr (kBranchFree) {
        if (count == 0) return first;
        size_t base = 0;
        while (count > 1) {
            const size_t half = count / 2;
            base = lessThanKey(first[base + half]) ? base + half : base;
            count -= half;
        }
        return first + (base + (lessThanKey(first[base]) ? 1 : 0));
    } else {
        while (count > 0) {
            const size_t step = count / 2;
            It probe = first + step;
            if (lessThanKey(*probe)) {
                first = probe + 1;
                count -= step + 1;
            } else {
                count = step;
            }
        }
        return first;
    }
}

}  // namespace gx
