/*
 * Checks the memory layers from the bottom up: a heap that carves requests out of pages,
 * fixed-size pools that recycle objects through a free list, a list allocator over a shared static
 * pool, and an arena that chains blocks. Many tests hand the allocators a counting page source, so
 * page traffic can be asserted and failure injected. That source keeps its state in statics, which
 * the fixture resets before each test. The expected numbers rest on pages of power-of-two size
 * that start with a 24-byte header.
 */
#include "foundation/pool_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <set>
#include <vector>

namespace gx {
namespace {

// A page source that counts its pages and can be told to fail.
struct CountingSource {
    // The number of pages currently held, not a running total, since release() takes one off. It
    // is static because a PageSource is filled with two plain function addresses and carries no
    // object along.
    static inline int pages = 0;
    static inline bool fail = false;
    static void* allocate(size_t bytes) {
        // An injected failure returns before the count goes up, so a refused page leaves no trace
        // in it.
        if (fail) return nullptr;
        ++pages;
        return std::malloc(bytes);
    }
    static void release(void* block) {
        --pages;
        std::free(block);
    }
    static PageSource source() { return {&allocate, &release}; }
};

class PoolAllocatorTest : public ::testing::Test {
protected:
    // Statics outlive a test. Without this reset, a count or a failure switch left by one test
    // would reach the next.
    void SetUp() override {
        CountingSource::pages = 0;
        CountingSource::fail = false;
    }
};

TEST_F(PoolAllocatorTest, PageSizesRoundUpToPowersOfTwo) {
    struct Case {
        size_t requested;
        size_t expected;
    };
    // Zero asks for the default of 4096. Other sizes go up to the next power of two, and exact
    // powers, 1 included, stay as they are.
    for (const Case& c : {Case{0, 4096}, Case{1536, 2048}, Case{2048, 2048}, Case{5000, 8192}, Case{1, 1}}) {
        HeapAllocator<> heap(c.requested);
        EXPECT_EQ(heap.GetPageSize(), c.expected) << c.requested;
    }
}

// The list nodes of emitters: 24-byte objects, 64 per page -> 2048-byte pages of 84 objects.
TEST_F(PoolAllocatorTest, EmitterNodePoolFillsTwoKilobytePages) {
    // 64 objects of 24 bytes ask for 1536 bytes, which rounds up to a 2048-byte page. Behind the
    // 24-byte header, 2024 bytes hold 84 objects with 8 bytes left over.
    SizePoolAllocator pool(24, 64, 0, CountingSource::source());
    std::vector<void*> objects;
    for (int i = 0; i < 84; ++i) objects.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetTotalMemory(), 2048u);
    EXPECT_EQ(CountingSource::pages, 1);
    objects.push_back(pool.Allocate());   // the 85th needs a second page
    EXPECT_EQ(pool.GetTotalMemory(), 4096u);
    // Used memory counts live objects only (85 * 24 = 2040), while total memory counts whole
    // pages.
    EXPECT_EQ(pool.GetUsedMemory(), 85u * 24);
    std::set<uintptr_t> distinct;
    for (void* p : objects) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_TRUE(pool.CheckPtr(p));
        // A set drops repeats, so equal sizes below prove that no address was handed out twice.
        distinct.insert(reinterpret_cast<uintptr_t>(p));
    }
    EXPECT_EQ(distinct.size(), objects.size());
    for (void* p : objects) pool.Deallocate(p);
    EXPECT_EQ(pool.GetUsedMemory(), 0u);
}

TEST_F(PoolAllocatorTest, FreedObjectIsReusedFirst) {
    SizePoolAllocator pool(24, 0, 0, CountingSource::source());
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    pool.Deallocate(a);
    // The freed object is taken before fresh space is carved. Afterwards a and b are both live
    // again, so freeing each once below is valid.
    EXPECT_EQ(pool.Allocate(), a);
    pool.Deallocate(nullptr);   // ignored
    pool.Deallocate(b);
    pool.Deallocate(a);
    // Two, not three: the null pointer was not put on the free list.
    EXPECT_EQ(pool.GetPool().GetFreeCount(), 2u);
}

TEST_F(PoolAllocatorTest, CheckPtrCoversOnlyTheCarvedPartOfPages) {
    HeapAllocator<> heap(0, CountingSource::source());
    // Null passes the check although it lies in no page, so callers must not read a true result as
    // "may be dereferenced".
    EXPECT_TRUE(heap.CheckPtr(nullptr));
    auto* p = static_cast<uint8_t*>(heap.Allocate(40, 8));
    EXPECT_TRUE(heap.CheckPtr(p));
    EXPECT_TRUE(heap.CheckPtr(p + 39));
    EXPECT_FALSE(heap.CheckPtr(p + 40));   // not handed out yet
    int outside = 0;
    EXPECT_FALSE(heap.CheckPtr(&outside));
    heap.Deallocate(p, 40);
    EXPECT_EQ(heap.GetUsedMemory(), 0u);
}

// A large request gets a page of its own; the fuller page moves down so the next small request
// is carved from the page with the most room.
TEST_F(PoolAllocatorTest, FirstPageKeepsTheMostFreeSpace) {
    HeapAllocator<> heap(256, CountingSource::source());
    // This leaves 256 - 224 = 32 bytes on page 1.
    void* small = heap.Allocate(200, 8);   // page 1: 24 + 200 of 256 used
    // 24 + 400 = 424 bytes exceed a 256-byte page, so this one is rounded up to 512. Its 88 free
    // bytes beat the 32 on page 1, which puts it first.
    void* big = heap.Allocate(400, 8);     // page 2: 512 bytes, 24 + 400 used
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.GetTotalMemory(), 256u + 512u);
    // 60 fits the 88 bytes left on the new first page.
    void* next = heap.Allocate(60, 8);
    EXPECT_EQ(heap.GetPageCount(), 2u);
    // Carving continues right behind big: offset 424 is already a multiple of 8, so no padding
    // comes in between.
    EXPECT_EQ(static_cast<uint8_t*>(next), static_cast<uint8_t*>(big) + 400);
    // 30 fits only page 1 now (28 left on page 2): the pages swap places and no page is added.
    void* last = heap.Allocate(30, 1);
    EXPECT_EQ(heap.GetPageCount(), 2u);
    // Page 1 still has 32 bytes from offset 224. Alignment 1 lets the 30 bytes start exactly
    // there.
    EXPECT_EQ(static_cast<uint8_t*>(last), static_cast<uint8_t*>(small) + 200);
}

TEST_F(PoolAllocatorTest, FailedPageIsReportedAndCountsNothing) {
    SizePoolAllocator pool(24, 0, 0, CountingSource::source());
    CountingSource::fail = true;
    EXPECT_EQ(pool.Allocate(), nullptr);
    // The used count may rise only once an object really exists; otherwise a failed call would
    // leave 24 bytes that nobody can free.
    EXPECT_EQ(pool.GetUsedMemory(), 0u);
    EXPECT_EQ(pool.GetTotalMemory(), 0u);
    CountingSource::fail = false;
    void* p = pool.Allocate();
    ASSERT_NE(p, nullptr);   // the pool recovers once memory is back
    EXPECT_EQ(pool.GetUsedMemory(), 24u);
    pool.Deallocate(p);
}

TEST_F(PoolAllocatorTest, WarmPoolTakesNoPages) {
    SizePoolAllocator pool(24, 0, 0, CountingSource::source());
    std::vector<void*> objects(500);
    for (void*& p : objects) p = pool.Allocate();
    for (void* p : objects) pool.Deallocate(p);
    // The first pass sets the peak of 500 live objects. Later rounds never exceed it, so the free
    // list can serve them all.
    const int warm = CountingSource::pages;
    for (int round = 0; round < 100; ++round) {
        for (void*& p : objects) p = pool.Allocate();
        for (void* p : objects) pool.Deallocate(p);
    }
    EXPECT_EQ(CountingSource::pages, warm);
}

TEST_F(PoolAllocatorTest, DestroyingThePoolReturnsFreeObjectsToTheHeapAccounting) {
    HeapAllocator<> heap(0, CountingSource::source());
    size_t used = 0;
    {
        // The pool borrows the heap and the counter by pointer, so both must outlive it. The inner
        // scope ends the pool first, and the checks after it see what its destructor left behind.
        SharedSizePoolAllocator pool(16, &heap, &used);
        void* a = pool.Allocate();
        void* b = pool.Allocate();
        EXPECT_EQ(heap.GetUsedMemory(), 32u);
        pool.Deallocate(a);
        pool.Deallocate(b);
    }
    EXPECT_EQ(heap.GetUsedMemory(), 0u);
    EXPECT_EQ(used, 0u);
}

TEST_F(PoolAllocatorTest, AlignmentFollowsTheObjectSize) {
    HeapAllocator<> heap;
    size_t used = 0;
    struct Case {
        size_t size, align, expected;
    };
    // An alignment of 0 means it is derived from the size: in these cases the largest power of two
    // that divides it, such as 8 for 24 = 3 * 8. The last case overrides that with an explicit 16.
    for (const Case& c : {Case{24, 0, 8}, Case{4, 0, 4}, Case{2, 0, 2}, Case{24, 16, 16}}) {
        SharedSizePoolAllocator pool(c.size, &heap, &used, c.align);
        EXPECT_EQ(pool.GetAlignment(), c.expected) << c.size;
        void* p = pool.Allocate();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.expected, 0u);
        pool.Deallocate(p);
    }
}

TEST_F(PoolAllocatorTest, ListNodesComeFromTheSharedStaticPool) {
    using Alloc = STLPoolAllocator<int*, PSyncNone, 0, 64>;
    std::list<int*, Alloc> a, b;
    for (int i = 0; i < 200; ++i) a.push_back(nullptr);
    // The template arguments must match those of Alloc exactly, since each combination names a
    // different static pool.
    auto& pool = sharedPool<24, PSyncNone, 0, 64>();   // a list node: two links and the value
    EXPECT_EQ(pool.GetUsedMemory(), 200u * 24);
    const size_t total = pool.GetTotalMemory();
    for (int round = 0; round < 50; ++round) {
        // Splicing relinks nodes without allocating and requires equal allocators, which the last
        // check of this test confirms. The nodes that clear() then frees serve the next 200
        // insertions.
        b.splice(b.end(), a);
        a.splice(a.end(), b);
        a.clear();
        for (int i = 0; i < 200; ++i) a.push_back(nullptr);
    }
    EXPECT_EQ(pool.GetTotalMemory(), total);   // warm: no new pages
    Alloc alloc;
    int** array = alloc.allocate(2);   // arrays bypass the pool
    EXPECT_FALSE(pool.CheckPtr(array));
    alloc.deallocate(array, 2);
    EXPECT_TRUE(a.get_allocator() == b.get_allocator());
}

TEST_F(PoolAllocatorTest, MemoryPoolChainsAndClearsBlocks) {
    smemory_pool arena;
    EXPECT_EQ(arena.blockCount(), 0u);
    auto* a = static_cast<uint8_t*>(arena.alloc(10));
    auto* b = static_cast<uint8_t*>(arena.calloc(4, 8));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    // 4 * 8 = 32 bytes, all of which calloc must have zeroed.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(b[i], 0);
    std::memset(a, 0xab, 10);
    // Each of the two requests got a block of its own.
    EXPECT_EQ(arena.blockCount(), 2u);
    // The product does not fit in size_t. Multiplying unchecked would wrap and lose the real size
    // of the request.
    EXPECT_EQ(arena.calloc(SIZE_MAX / 2, 4), nullptr);   // overflow is refused
    EXPECT_EQ(arena.alloc(SIZE_MAX), nullptr);
    // Refused requests must not leave a block in the chain.
    EXPECT_EQ(arena.blockCount(), 2u);
    arena.clear();
    EXPECT_EQ(arena.blockCount(), 0u);
    EXPECT_NE(arena.alloc(1), nullptr);   // usable after clear; the destructor frees it
}

}  // namespace
}  // namespace gx
