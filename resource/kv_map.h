// The hash map of the resource managers and of other tables keyed by integers or pointers
// (animation states, render groups). Its one rule beyond a plain hash map: insert() replaces the
// value of an existing key, and at() answers a default value for a missing key.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

template <typename K, typename V, typename Hash = std::hash<K>>
class KVMap {
public:
    using map_type = std::unordered_map<K, V, Hash>;
    using iterator = typename map_type::iterator;
    using const_iterator = typename map_type::const_iterator;

    void insert(const K& key, const V& value) { map_.insert_or_assign(key, value); }
    // The value of key, or a default (null) value when it is absent.
    V at(const K& key) const {
        auto found = map_.find(key);
        return found == map_.end() ? V() : found->second;
    }
    iterator find(const K& key) { return map_.find(key); }
    const_iterator find(const K& key) const { return map_.find(key); }
    iterator erase(const_iterator at) { return map_.erase(at); }
    void erase(const K& key) { map_.erase(key); }   // no effect when absent

    iterator begin() { return map_.begin(); }
    iterator end() { return map_.end(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    void clear() { map_.clear(); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    void swap(KVMap& other) { map_.swap(other.map_); }

private:
    map_type map_;
};
