/*
 * Checks a sorted set that keeps each key once. Inserting returns a position and a flag, as
 * std::set does, and positions are checked by value or by distance from begin(). Verify() confirms
 * the order after changes.
 */
#include "foundation/vector_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/cry_stack_string.h"

using namespace gx;

namespace {

std::vector<int> keys(const VectorSet<int>& set) { return std::vector<int>(set.begin(), set.end()); }

TEST(VectorSet, InsertKeepsKeysUniqueAndSorted) {
    VectorSet<int> set;
    for (int key : {5, 1, 9, 5, 1, 3}) set.insert(key);
    EXPECT_EQ(keys(set), (std::vector<int>{1, 3, 5, 9}));
    EXPECT_TRUE(set.Verify());

    // For a key already present, the position points at the existing element and the flag is
    // false.
    const auto again = set.insert(5);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, 5);
    EXPECT_EQ(keys(set), (std::vector<int>{1, 3, 5, 9}));

    const auto fresh = set.insert(4);
    EXPECT_TRUE(fresh.second);
    // 4 lands between 3 and 5 in {1, 3, 4, 5, 9}, at index 2.
    EXPECT_EQ(fresh.first - set.begin(), 2);
    EXPECT_EQ(std::vector<int>(set.rbegin(), set.rend()), (std::vector<int>{9, 5, 4, 3, 1}));
    EXPECT_TRUE(set.Verify());
}

TEST(VectorSet, FindAndErase) {
    VectorSet<int> set;
    for (int key : {10, 20, 30}) set.insert(key);
    struct Case {
        int key;
        bool present;
    };
    // Probes below, between and above the keys as well as the first and last key.
    const Case cases[] = {{5, false}, {10, true}, {15, false}, {30, true}, {35, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto at = set.find(c.key);
        EXPECT_EQ(at != set.end(), c.present);
        if (c.present) {
            EXPECT_EQ(*at, c.key);
        }
    }
    // The key is absent, so the search gives the next larger one.
    EXPECT_EQ(*set.lower_bound(15), 20);
    EXPECT_FALSE(set.erase(15));
    EXPECT_TRUE(set.erase(10));
    EXPECT_FALSE(set.erase(10));
    EXPECT_EQ(keys(set), (std::vector<int>{20, 30}));
    set.clear();
    EXPECT_EQ(set.begin(), set.end());
    EXPECT_TRUE(set.Verify());
}

TEST(VectorSet, NameKeys) {
    VectorSet<CryStackString64> set;
    set.insert("name");
    set.insert("Name");
    set.insert("name");
    // Only the exact repeat is dropped; names that differ in case are separate keys.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_STREQ(set.begin()->c_str(), "Name");
    EXPECT_NE(set.find("name"), set.end());
    EXPECT_EQ(set.find("NAME"), set.end());
    EXPECT_TRUE(set.Verify());
}

}  // namespace
