/*
 * Exercises a fixed-size ring that drops its oldest element when a write finds it full and ignores
 * a read when it is empty. Init sets the number of slots and has to come before any write, while a
 * read is harmless even without it. Elements go in and out through pointers, so a reader must look
 * at IsEmpty to know whether its output was filled. The long random case compares the ring with a
 * bounded deque after each step.
 */
#include "foundation/circular_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

using namespace gx;

namespace {

TEST(CircularBuffer, FullRingOverwritesTheOldest) {
    CircularBuffer<int> ring;
    ring.Init(4);
    EXPECT_TRUE(ring.IsEmpty());
    // The fifth write lands on a full ring of 4: value 1 is lost and the ring stays full, so 2 to
    // 5 remain.
    for (int v = 1; v <= 5; ++v) {
        ring.Write(&v);
        EXPECT_EQ(ring.IsFull(), v >= 4) << "after write " << v;
        EXPECT_TRUE(ring.Verify());
    }
    std::vector<int> read;
    while (!ring.IsEmpty()) {
        int v = 0;
        ring.Read(&v);
        read.push_back(v);
    }
    EXPECT_EQ(read, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_TRUE(ring.Verify());
}

TEST(CircularBuffer, ReadOnEmptyLeavesOutputUntouched) {
    CircularBuffer<int> ring;
    int out = 42;
    ring.Read(&out);  // not even initialised
    EXPECT_EQ(out, 42);
    ring.Init(2);
    ring.Read(&out);
    EXPECT_EQ(out, 42);
    const int v = 7;
    ring.Write(&v);
    ring.Read(&out);
    // The first read took the 7; this one finds nothing and must leave it in place.
    ring.Read(&out);
    EXPECT_EQ(out, 7);
}

TEST(CircularBuffer, IndicesWrapAtTwiceTheSize) {
    CircularBuffer<int> ring;
    ring.Init(4);
    // With 4 slots an index runs from 0 to 7, so 7 + 1 returns to 0. Counting over twice the size
    // is the usual way to tell a full ring from an empty one without wasting a slot.
    EXPECT_EQ(ring.Incr(0), 1);
    EXPECT_EQ(ring.Incr(3), 4);  // into the mirror half, same slots
    EXPECT_EQ(ring.Incr(7), 0);
}

// The record shape the resource service passes through its progress ring.
struct Progress {
    uint32_t id;
    uint32_t done;
    uint64_t total;
};

TEST(CircularBuffer, MatchesABoundedQueueOverManyWraps) {
    std::mt19937 rng(11);
    CircularBuffer<Progress> ring;
    ring.Init(8);
    std::deque<Progress> reference;
    for (uint32_t step = 0; step < 5000; ++step) {
        if (rng() % 2) {
            // The shift puts the step above the low 32 bits, so a total cut to 32 bits would be
            // noticed.
            const Progress p{step, step * 3, uint64_t(step) << 33};
            ring.Write(&p);
            // Dropping the front before the push keeps the reference at 8 or fewer, as the ring
            // does.
            if (reference.size() == 8) reference.pop_front();
            reference.push_back(p);
        } else {
            Progress out{0, 0, 0};
            ring.Read(&out);
            if (!reference.empty()) {
                EXPECT_EQ(out.id, reference.front().id);
                EXPECT_EQ(out.total, reference.front().total);
                reference.pop_front();
            }
        }
        ASSERT_TRUE(ring.Verify());
        ASSERT_EQ(ring.IsEmpty(), reference.empty());
        ASSERT_EQ(ring.IsFull(), reference.size() == 8);
        ASSERT_EQ(ring.GetCount(), static_cast<int>(reference.size()));
    }
}

TEST(CircularBuffer, InitAgainEmptiesTheRing) {
    CircularBuffer<void*> ring;
    ring.Init(2);
    void* p = &ring;
    ring.Write(&p);
    ring.Init(4);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.GetSize(), 4);
    EXPECT_TRUE(ring.Verify());
}

}  // namespace
