// A set stored as one sorted vector of unique keys, ordered by <. Look-ups are halving
// searches; inserting or erasing moves the following keys. Elements are read-only through the
// iterators because changing one in place would break the order. Not thread-safe.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/sorted_search.h"

namespace gx {

template <typename K>
class VectorSet {
public:
    using key_type = K;
    using value_type = K;
    using container_type = std::vector<K>;
    using iterator = typename container_type::const_iterator;
    using const_iterator = typename container_type::const_iterator;
    using reverse_iterator = typename container_type::const_reverse_iterator;
    using const_reverse_iterator = typename container_type::const_reverse_iterator;
    using size_type = size_t;

    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }
    const_reverse_iterator rbegin() const { return keys_.rbegin(); }
    const_reverse_iterator rend() const { return keys_.rend(); }
    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    void clear() { keys_.clear(); }
    void reserve(size_t n) { keys_.reserve(n); }

    const_iterator lower_bound(const K& key) const {
        return sortedLowerBound<kBranchFreeSearch<K>>(keys_.begin(), keys_.end(),
                                                      [&key](const K& e) { return e < key; });
    }

    // The key equal to key, or end().
    const_iterator find(const K& key) const {
        const_iterator at = lower_bound(key);
        if (at != keys_.end() && key < *at) return keys_.end();
        return at;
    }

    // Inserts key unless an equal one is present. Returns the position of the key in the set and
    // whether it was inserted.
    std::pair<const_iterator, bool> insert(const K& key) {
        const_iterator at = lower_bound(key);
        if (at != keys_.end() && !(key < *at)) return {at, false};
        return {keys_.insert(at, key), true};
    }

    // Removes the key equal to key; false when there is none.
    bool erase(const K& key) {
        const_iterator at = find(key);
        if (at == keys_.end()) return false;
        keys_.erase(at);
        return true;
    }

    // Invariant check for tests: keys strictly increase (sorted, no duplicates).
    bool Verify() const {
        for (size_t i = 1; i < keys_.size(); ++i) {
            if (!(keys_[i - 1] < keys_[i])) return false;
        }
        return true;
    }

private:
    container_type keys_;
};

}  // namespace gx
