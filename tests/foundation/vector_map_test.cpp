/*
 * Checks a sorted map that, unlike std::map, accepts repeated keys on insert and puts the newest
 * equal element in front. Searches are checked as distances from begin(), against hand-written
 * indices or the standard library. Verify() confirms the sort order after changes. Integer and
 * name keys are both covered, as they take different search paths.
 */
#include "foundation/vector_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/cry_stack_string.h"

using namespace gx;

namespace {

using IntMap = VectorMap<int, std::string>;

// Inserts one by one, so the order of items decides the order of equal keys: the last one given
// ends up first.
IntMap makeMap(const std::vector<std::pair<int, std::string>>& items) {
    IntMap map;
    for (const auto& item : items) map.insert(item);
    return map;
}

// Lists the values in iteration order, which is how the tests tell elements with equal keys apart.
std::vector<std::string> values(const IntMap& map) {
    std::vector<std::string> out;
    for (const auto& item : map) out.push_back(item.second);
    return out;
}

TEST(VectorMap, DuplicateKeys) {
    IntMap map = makeMap({{1, "c"}, {1, "b"}, {1, "a"}});  // each goes in front: a, b, c
    ASSERT_TRUE(map.Verify());
    EXPECT_EQ(values(map), (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_EQ(map.find(1), map.begin());
    EXPECT_EQ(map.upper_bound(1), map.begin() + 1);  // steps over one equal element only
    EXPECT_EQ(map.lower_bound(1), map.begin());
    // Indexing an existing key reaches the first equal element and inserts nothing.
    EXPECT_EQ(map[1], "a");

    map.insert({1, "x"});
    EXPECT_EQ(values(map), (std::vector<std::string>{"x", "a", "b", "c"}));

    EXPECT_TRUE(map.erase(1));  // the first equal element only
    EXPECT_EQ(values(map), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(map.Verify());
}

TEST(VectorMap, SearchesAroundKeys) {
    const IntMap map = makeMap({{30, "c"}, {10, "a"}, {20, "b"}});
    struct Case {
        int key;
        int lower;  // index of lower_bound
        int upper;  // index of upper_bound
        int found;  // index of find, -1 for end
    };
    const Case cases[] = {
        {5, 0, 0, -1},  {10, 0, 1, 0}, {15, 1, 1, -1},
        {20, 1, 2, 1},  {30, 2, 3, 2}, {35, 3, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(map.lower_bound(c.key) - map.begin(), c.lower);
        EXPECT_EQ(map.upper_bound(c.key) - map.begin(), c.upper);
        // An absent key yields end(), which is index 3 in this map of three.
        EXPECT_EQ(map.find(c.key) - map.begin(), c.found < 0 ? 3 : c.found);
    }

    const IntMap empty;
    EXPECT_EQ(empty.find(1), empty.end());
    EXPECT_EQ(empty.lower_bound(1), empty.end());
    EXPECT_EQ(empty.upper_bound(1), empty.end());
}

// Keys 1, 1, 1, 3, 3, 3, 5, ... for every size up to 40, probed with every key from below the
// first to above the last. Integer keys take the branch-free search, name keys (zero-padded so
// that strcmp order is numeric order) the textbook one.
CryStackString64 paddedName(int i) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04d", i);
    return CryStackString64(text);
}

template <typename Key, typename MakeKey>
void checkLowerBoundAgainstStandard(MakeKey makeKey) {
    for (int n = 0; n <= 40; ++n) {
        VectorMap<Key, int> map;
        std::vector<Key> sorted;
        for (int i = 0; i < n; ++i) {
            // i / 3 gives each odd key three times: 0 to 2 become 1, 3 to 5 become 3, and 39
            // becomes 27. Even probes therefore always miss, while odd ones hit the first of a run
            // or pass the end.
            map.insert({makeKey(1 + (i / 3) * 2), i});
            sorted.push_back(makeKey(1 + (i / 3) * 2));
        }
        ASSERT_TRUE(map.Verify());
        // The standard search needs the order of Key's own operator<, and the map must use the
        // same order for the indices to match.
        std::sort(sorted.begin(), sorted.end());
        // Runs from 0, below the first key, to n + 2, above the last, so both ends are covered
        // even when the map is empty.
        for (int k = 0; k <= n + 2; ++k) {
            const Key key = makeKey(k);
            const auto expected = std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin();
            ASSERT_EQ(map.lower_bound(key) - map.begin(), expected) << "size " << n << " key " << k;
        }
    }
}

TEST(VectorMap, LowerBoundAgreesWithTheStandardSearch) {
    checkLowerBoundAgainstStandard<int>([](int i) { return i; });
    checkLowerBoundAgainstStandard<CryStackString64>(paddedName);
}

TEST(VectorMap, IndexInsertsDefaultOnlyWhenAbsent) {
    VectorMap<int, int> map;
    map[5] = 50;
    map[1] = 10;
    // The bare index is enough to insert the key, with a zero value.
    map[9];
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map[9], 0);
    // Changes the stored element in place; the size stays at 3.
    map[5] += 1;
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find(5)->second, 51);
    EXPECT_EQ(map.begin()->first, 1);
    EXPECT_TRUE(map.Verify());
}

TEST(VectorMap, Erase) {
    IntMap map = makeMap({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}});
    auto next = map.erase(map.find(2));
    EXPECT_EQ(next->first, 3);
    // The range is half open: 3 and 4 go, 5 stays and is returned as the next element.
    next = map.erase(map.find(3), map.find(5));
    EXPECT_EQ(next->first, 5);
    EXPECT_EQ(values(map), (std::vector<std::string>{"a", "e"}));
    // Erasing by key reports whether something was removed, so an absent key is no error.
    EXPECT_FALSE(map.erase(7));
    EXPECT_TRUE(map.erase(5));
    EXPECT_EQ(values(map), (std::vector<std::string>{"a"}));

    IntMap other = makeMap({{8, "h"}, {9, "i"}});
    map.swap(other);
    EXPECT_EQ(values(map), (std::vector<std::string>{"h", "i"}));
    EXPECT_EQ(values(other), (std::vector<std::string>{"a"}));
    map.clear();
    EXPECT_TRUE(map.empty());
}

TEST(VectorMap, NameKeysUseCaseSensitiveStrcmpOrder) {
    VectorMap<CryStackString64, int> map;
    map["name"] = 1;
    map["Name"] = 2;
    map["btn_ok"] = 3;
    map["B"] = 4;
    std::vector<std::string> keys;
    for (const auto& item : map) keys.push_back(item.first.c_str());
    // Capitals come before small letters in ASCII, which puts "Name" ahead of "btn_ok".
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "Name", "btn_ok", "name"}));
    EXPECT_EQ(map.find("name")->second, 1);
    EXPECT_EQ(map.find("Name")->second, 2);
    EXPECT_EQ(map.find("NAME"), map.end());
    EXPECT_TRUE(map.Verify());
}

TEST(VectorMap, RandomOperationsKeepOrderAndContents) {
    // Many inserts and erases with repeated keys: the map stays sorted and holds exactly the
    // keys a reference multiset holds.
    std::mt19937 rng(7);
    // The seed is fixed, so a failing sequence repeats. 64 keys over 4000 steps, with about two
    // inserts for each erase attempt, build up long runs of equal keys.
    VectorMap<int, int> map;
    std::multimap<int, int> reference;
    for (int step = 0; step < 4000; ++step) {
        const int key = static_cast<int>(rng() % 64);
        if (rng() % 3 == 0) {
            const bool erased = map.erase(key);
            auto it = reference.find(key);
            // Both containers must agree on whether the key was there, and each then loses a
            // single element, not the whole run.
            EXPECT_EQ(erased, it != reference.end());
            if (it != reference.end()) reference.erase(it);
        } else {
            map.insert({key, step});
            reference.insert({key, step});
        }
    }
    ASSERT_TRUE(map.Verify());
    ASSERT_EQ(map.size(), reference.size());
    auto ref = reference.begin();
    // Only keys are compared. The map puts a new equal element in front, std::multimap puts it
    // behind, so the values may legitimately differ in order.
    for (const auto& item : map) EXPECT_EQ(item.first, (ref++)->first);
}

}  // namespace
