// A map stored as one sorted vector of (key, value) pairs: look-ups are halving searches over
// contiguous memory and iteration is a linear scan, which beats node-based trees for the small
// tables the game keys by id or name.
//
// Unlike std::map this is a multimap with its own rules, and callers rely on them:
//  - insert() always inserts, in front of any elements with an equal key;
//  - find() returns the first of the equal elements;
//  - upper_bound() steps over one equal element only;
//  - erase(key) removes the first equal element only.
// Keys are compared with < alone; two keys are equal when neither is less. Inserting or erasing
// moves the following elements, so iterators are invalidated as for std::vector. Not thread-safe.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/sorted_search.h"

namespace gx {

template <typename K, typename V>
class VectorMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using container_type = std::vector<value_type>;
    using iterator = typename container_type::iterator;
    using const_iterator = typename container_type::const_iterator;
    using size_type = size_t;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    void reserve(size_t n) { items_.reserve(n); }
    void swap(VectorMap& other) { items_.swap(other.items_); }

    iterator lower_bound(const K& key) { return lowerBound(items_.begin(), items_.end(), key); }
    const_iterator lower_bound(const K& key) const {
        return lowerBound(items_.begin(), items_.end(), key);
    }

    // With equal keys this steps over one element only (see the note at the top).
    iterator upper_bound(const K& key) { return upperBound(*this, key); }
    const_iterator upper_bound(const K& key) const { return upperBound(*this, key); }

    // The first element equal to key, or end().
    iterator find(const K& key) { return findIn(*this, key); }
    const_iterator find(const K& key) const { return findIn(*this, key); }

    // Always inserts, in front of the elements with an equal key.
    iterator insert(const value_type& item) {
        return items_.insert(lower_bound(item.first), item);
    }
    iterator insert(value_type&& item) {
        iterator at = lower_bound(item.first);
        return items_.insert(at, std::move(item));
    }

    // The value of the first element equal to key; a default value is inserted when absent.
    V& operator[](const K& key) {
        iterator at = lower_bound(key);
        if (at == items_.end() || key < at->first) at = items_.insert(at, value_type(key, V()));
        return at->second;
    }

    iterator erase(const_iterator at) { return items_.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return items_.erase(first, last); }
    // Removes the first element equal to key; false when there is none.
    bool erase(const K& key) {
        iterator at = find(key);
        if (at == items_.end()) return false;
        items_.erase(at);
        return true;
    }

    // Invariant check for tests: the keys never decrease.
    bool Verify() const {
        for (size_t i = 1; i < items_.size(); ++i) {
            if (items_[i].first < items_[i - 1].first) return false;
        }
        return true;
    }

private:
    template <typename It>
    static It lowerBound(It first, It last, const K& key) {
        return sortedLowerBound<kBranchFreeSearch<K>>(first, last,
                                                      [&key](const value_type& e) { return e.first < key; });
    }
    template <typename Self>
    static auto upperBound(Self& self, const K& key) {
        auto at = self.lower_bound(key);
        if (at == self.end() || key < at->first) return at;
        return at + 1;
    }
    template <typename Self>
    static auto findIn(Self& self, const K& key) {
        auto at = self.lower_bound(key);
        if (at != self.end() && key < at->first) return self.end();
        return at;
    }

    container_type items_;
};

}  // namespace gx
