/*
 * Pins down a string that keeps short text in a buffer inside the object and moves longer text to
 * a heap block of its own. Much of the checking is about capacity, because that shows which growth
 * rule ran and whether a block was kept, replaced or given up. Sources that lie inside the string
 * itself, null pointers and moved-from objects are covered as well. Verify is called after many of
 * these operations to confirm that the internal state still agrees.
 */
#include "foundation/cry_stack_string.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace gx;

namespace {

using Str64 = CryStackString64;
using Str4 = CryStackStringT<char, 4>;  // tiny inline buffer: reaches the heap paths quickly
constexpr size_t npos = Str64::npos;

std::string repeat(char c, size_t n) { return std::string(n, c); }

// Capacity excludes the terminator, so the 64-character buffer holds 63. Text that does not fit
// gets a heap block of exactly its length, with no spare room: 64 characters give capacity 64.
TEST(CryStackString, ConstructionPicksInlineOrHeap) {
    struct Case {
        const char* name;
        std::string text;
        bool fromNull;
        size_t capacity;
        bool onHeap;
    };
    const Case cases[] = {
        {"null", "", true, 63, false},
        {"empty", "", false, 63, false},
        {"short", "abc", false, 63, false},
        {"63 chars fit inline", repeat('n', 63), false, 63, false},
        {"64 chars move to the heap", repeat('n', 64), false, 64, true},
        {"300 chars", repeat('n', 300), false, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The null case expects the same result as empty text, so the checks below serve both.
        Str64 s(c.fromNull ? nullptr : c.text.c_str());
        EXPECT_TRUE(s.Verify());
        EXPECT_EQ(s.length(), c.text.size());
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.onHeap(), c.onHeap);
        EXPECT_STREQ(s.c_str(), c.text.c_str());
        EXPECT_EQ(s.end() - s.begin(), static_cast<ptrdiff_t>(c.text.size()));
    }
}

TEST(CryStackString, AppendGrowth) {
    // Appending past the capacity grows to max(2 * length, length + n), at least 8.
    Str64 s(repeat('a', 64).c_str());
    // The block is full at 64, so one more character gives max(2 * 64, 64 + 1) = 128.
    s += "b";
    EXPECT_EQ(s.capacity(), 128u);
    EXPECT_EQ(std::string(s.c_str()), repeat('a', 64) + "b");
    EXPECT_TRUE(s.Verify());

    Str64 fromInline(repeat('a', 60).c_str());
    // 60 + 10 = 70 no longer fits in 63, and doubling wins: max(120, 70) = 120.
    fromInline.append(repeat('b', 10).c_str());
    EXPECT_EQ(fromInline.capacity(), 120u);
    // Here the needed length wins: max(2 * 70, 70 + 200) = 270.
    fromInline.append(repeat('c', 200).c_str());
    EXPECT_EQ(fromInline.capacity(), 270u);
    EXPECT_EQ(std::string(fromInline.c_str()), repeat('a', 60) + repeat('b', 10) + repeat('c', 200));
    EXPECT_TRUE(fromInline.Verify());

    Str4 tiny("abc");
    // The inline buffer holds 3 characters. max(2 * 3, 3 + 1) = 6 is below the minimum, so the
    // capacity becomes 8.
    tiny.append("d");
    EXPECT_EQ(tiny.capacity(), 8u);
    EXPECT_STREQ(tiny.c_str(), "abcd");
    EXPECT_TRUE(tiny.Verify());

    // Within the capacity the block is kept.
    const char* block = s.c_str();
    s.append("xyz");
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(s.capacity(), 128u);
}

TEST(CryStackString, AppendOwnCharacters) {
    // The source lies inside the string, also when the append reallocates.
    Str64 s(repeat('x', 40).c_str());
    // Each append in this test outgrows the capacity: 80 exceeds 63, 90 exceeds 80, and 180
    // exceeds the 160 that doubling gave. The old characters must therefore stay readable until
    // the source has been copied out of them.
    s += s.c_str();
    EXPECT_EQ(std::string(s.c_str()), repeat('x', 80));
    s.append(s.c_str() + 70);
    EXPECT_EQ(s.length(), 90u);
    s += s;
    EXPECT_EQ(std::string(s.c_str()), repeat('x', 180));
    EXPECT_TRUE(s.Verify());
}

TEST(CryStackString, AppendNullAndFillAppend) {
    Str64 s("ab");
    s.append(nullptr);
    s += static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.c_str(), "ab");

    // append(n, c) grows to exactly the new length.
    Str64 t(repeat('a', 60).c_str());
    // 60 + 3 = 63 just fits inline. The next 10 need 73, and this overload allocates that rather
    // than the doubled 126.
    t.append(3, '-');
    EXPECT_FALSE(t.onHeap());
    t.append(10, '+');
    EXPECT_EQ(t.capacity(), 73u);
    EXPECT_EQ(std::string(t.c_str()), repeat('a', 60) + "---" + repeat('+', 10));
    EXPECT_TRUE(t.Verify());
}

TEST(CryStackString, AssignBoundsAndReuse) {
    Str64 s;
    s.assign("abcdef", 3);
    EXPECT_STREQ(s.c_str(), "abc");
    s.assign("ab", 10);  // min(n, strlen)
    EXPECT_STREQ(s.c_str(), "ab");
    const char unterminated[3] = {'x', 'y', 'z'};
    s.assign(unterminated, 3);  // must not read past the 3 characters
    EXPECT_STREQ(s.c_str(), "xyz");
    const char* text = "one/two";
    // The two-pointer form takes a half-open range: offsets 4, 5 and 6, without the character at
    // 7.
    s.assign(text + 4, text + 7);
    EXPECT_STREQ(s.c_str(), "two");
    s.assign(nullptr, 5);
    EXPECT_TRUE(s.empty());

    // A heap string keeps its block for shorter texts and reallocates exactly for longer ones.
    Str64 h(repeat('h', 100).c_str());
    h = "short";
    EXPECT_EQ(h.capacity(), 100u);
    EXPECT_STREQ(h.c_str(), "short");
    h = repeat('k', 150).c_str();
    EXPECT_EQ(h.capacity(), 150u);
    // The last 10 characters fit the existing block, so source and destination share it. Clearing
    // or freeing the old text before copying would destroy the source.
    h = h.c_str() + 140;  // source inside the string
    EXPECT_EQ(std::string(h.c_str()), repeat('k', 10));
    EXPECT_TRUE(h.Verify());
    // Null also gives up the heap block, whereas assigning a short text keeps it.
    h = static_cast<const char*>(nullptr);
    EXPECT_TRUE(h.empty());
    EXPECT_FALSE(h.onHeap());
    EXPECT_TRUE(h.Verify());
}

TEST(CryStackString, CopiesNeverShareBlocks) {
    Str64 original(repeat('o', 80).c_str());
    Str64 copy(original);
    EXPECT_NE(copy.c_str(), original.c_str());
    // Writing through one string would show up in the other if they shared a block.
    copy[0] = 'X';
    EXPECT_EQ(original[0], 'o');

    Str64 assigned;
    assigned = original;
    EXPECT_NE(assigned.c_str(), original.c_str());
    EXPECT_EQ(assigned, original);
    const Str64& self = assigned;
    // Source and target are the same object here, so releasing the old block before copying would
    // lose the text.
    assigned = self;
    EXPECT_EQ(assigned, original);
    EXPECT_TRUE(assigned.Verify());

    Str64 moved(std::move(copy));
    EXPECT_EQ(moved.length(), 80u);
    EXPECT_TRUE(copy.empty());  // moved from: empty and usable
    EXPECT_TRUE(copy.Verify());
    copy = "again";
    EXPECT_STREQ(copy.c_str(), "again");
    Str64 movedInline(Str64("tiny"));
    EXPECT_STREQ(movedInline.c_str(), "tiny");
    EXPECT_TRUE(movedInline.Verify());
}

TEST(CryStackString, ResizeAndClear) {
    Str64 s("abc");
    s.resize(6, '.');
    EXPECT_STREQ(s.c_str(), "abc...");
    s.resize(2, '.');
    EXPECT_STREQ(s.c_str(), "ab");

    Str64 h(repeat('h', 70).c_str());
    h.resize(0);
    EXPECT_TRUE(h.empty());
    EXPECT_TRUE(h.Verify());
    h.append("z");
    // Unlike assigning a shorter text, clear returns to the inline buffer, so the capacity drops
    // back to 63.
    h.clear();
    EXPECT_FALSE(h.onHeap());
    EXPECT_EQ(h.capacity(), 63u);
    EXPECT_STREQ(h.c_str(), "");
    EXPECT_TRUE(h.Verify());

    Str64 joined = Str64("path/") + "file.png";
    EXPECT_STREQ(joined.c_str(), "path/file.png");
}

// Bytes compare as unsigned values: 0xC3 is 195 and sorts after 'z' at 122, although it would be
// negative as a signed char. Upper case sorts before lower case, and a prefix before the longer
// text.
TEST(CryStackString, ComparisonIsByteWiseStrcmp) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
        {"", "a", -1},     {"B", "a", -1},     {"name", "Name", 1}, {"\xC3\xA9", "z", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const Str64 a(c.a);
        const CryStackString256 b(c.b);
        const int cmp = a.compare(c.b);
        // Only the sign of a strcmp-style result is meaningful, so it is reduced to -1, 0 or 1
        // before comparing.
        EXPECT_EQ((cmp > 0) - (cmp < 0), c.sign);
        EXPECT_EQ(a == c.b, c.sign == 0);
        EXPECT_EQ(c.b == a, c.sign == 0);
        EXPECT_EQ(a == b, c.sign == 0);  // across sizes: characters, not pointers
        EXPECT_EQ(a != b, c.sign != 0);
        EXPECT_EQ(a < b, c.sign < 0);
        EXPECT_EQ(a < c.b, c.sign < 0);
        EXPECT_EQ(c.b < a, c.sign > 0);
    }
    // A null argument compares like an empty string.
    EXPECT_EQ(Str64("").compare(static_cast<const char*>(nullptr)), 0);
}

// A start at or past the end gives an empty string instead of an error, and a count that reaches
// too far is cut: position 4 with count 10 yields the 2 remaining characters.
TEST(CryStackString, Substr) {
    struct Case {
        size_t pos;
        size_t count;
        const char* expected;
    };
    const Case cases[] = {
        {6, npos, ""}, {7, 1, ""},         {2, npos, "cdef"}, {2, 2, "cd"},
        {4, 10, "ef"}, {0, npos, "abcdef"}, {5, 1, "f"},      {3, 0, ""},
    };
    const Str64 s("abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " count " << c.count);
        const Str64 sub = s.substr(c.pos, c.count);
        EXPECT_STREQ(sub.c_str(), c.expected);
        EXPECT_TRUE(sub.Verify());
    }
}

// The position is the last index that may match. With slashes at 1 and 3, position 3 finds 3 and
// position 2 finds 1. The length itself, 5, is still accepted, but 6 finds nothing, while npos
// searches the whole text.
TEST(CryStackString, Rfind) {
    struct Case {
        const char* text;
        char c;
        size_t pos;
        size_t expected;
    };
    const Case cases[] = {
        {"a/b/c", '/', npos, 3}, {"a/b/c", '/', 5, 3},    {"a/b/c", '/', 3, 3},
        {"a/b/c", '/', 2, 1},    {"a/b/c", '/', 1, 1},    {"a/b/c", '/', 0, npos},
        {"a/b/c", '/', 6, npos}, {"a/b/c", 'x', npos, npos}, {"", '/', npos, npos},
        {"/", '/', 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " pos " << c.pos);
        const Str64 s(c.text);
        EXPECT_EQ(s.rfind(c.c, c.pos), c.expected);
        EXPECT_STREQ(s.c_str(), c.text);  // the search leaves the string as it was
    }

    // A full inline buffer searched up to its length: nothing is written past the buffer.
    const Str64 full((repeat('a', 61) + "/b").c_str());
    EXPECT_EQ(full.rfind('/', full.length()), 61u);
    EXPECT_TRUE(full.Verify());
}

#ifndef NDEBUG
// The new length would be 1 + INT_MAX, one above the limit. The case is built only when NDEBUG is
// not defined, and the process must die with INT_MAX in its error output.
TEST(CryStackStringDeathTest, CapacityAboveIntMaxIsAProgrammingError) {
    Str64 s("x");
    EXPECT_DEATH(s.append(static_cast<size_t>(INT_MAX), 'x'), "INT_MAX");
}
#endif

}  // namespace
