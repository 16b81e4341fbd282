// Pool allocators for hot lists of small nodes, and a block arena.
//
// Design note: emitting and killing thousands of particles a second must not reach the general
// heap, so list nodes come from fixed-size pools. A HeapAllocator carves objects out of large
// pages and never gives a page back while it lives; a SharedSizePoolAllocator keeps freed objects
// of one size on a free list (the first word of a free object points to the next), so after
// warm-up allocating and freeing is a pop or a push. The family is single-threaded: its lock
// policy PSyncNone does nothing.
//
// When the C allocator cannot give a page, Allocate returns nullptr (the pool's counters are left
// as they were) and STLPoolAllocator::allocate throws std::bad_alloc, as a standard allocator
// must: a container then fails the insertion instead of writing through a null node.
//
// smemory_pool is a simpler arena: blocks from the C allocator chained together and freed all at
// once by clear().
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace gx {

// Lock policy of a single-threaded pool.
struct PSyncNone {
    void Lock() {}
    void Unlock() {}
};

// Where pages come from: the C allocator unless a caller (a test) supplies another source.
struct PageSource {
    void* (*allocate)(size_t bytes);
    void (*release)(void* block);
};
const PageSource& mallocPageSource();

// The smallest power of two >= n (1 for 0).
size_t NextPOT(size_t n);

class HeapAllocatorBase {
public:
    static constexpr size_t kPageHeaderSize = 24;
    static constexpr size_t kDefaultPageSize = 4096;

    explicit HeapAllocatorBase(size_t pageSize, const PageSource& source = mallocPageSource());
    ~HeapAllocatorBase();
    HeapAllocatorBase(const HeapAllocatorBase&) = delete;
    HeapAllocatorBase& operator=(const HeapAllocatorBase&) = delete;

    // size bytes aligned to align (a power of two); nullptr when no page could be obtained.
    void* Allocate(size_t size, size_t align);
    // Only accounting: the bytes are not reused by the heap itself.
    void Deallocate(void* pointer, size_t size);
    // Whether the pointer lies in the used part of one of the pages; null counts as valid.
    bool CheckPtr(const void* pointer) const;

    size_t GetTotalMemory() const { return total_; }
    size_t GetUsedMemory() const { return used_; }
    size_t GetPageSize() const { return pageSize_; }
    size_t GetPageCount() const;

private:
    struct Page {
        Page* next;
        uint8_t* end;
        uint8_t* current;
    };
    static_assert(sizeof(Page) == kPageHeaderSize, "the page header is three words");

    static void* carve(Page* page, size_t size, size_t align);
    static size_t freeSpace(const Page* page) { return static_cast<size_t>(page->end - page->current); }
    void sinkFirstPage();

    size_t pageSize_;
    PageSource source_;
    Page* pages_ = nullptr;   // the first page has the most free space
    size_t total_ = 0;
    size_t used_ = 0;
};

// The page heap with its lock policy.
template <class Sync = PSyncNone>
class HeapAllocator : public HeapAllocatorBase {
public:
    explicit HeapAllocator(size_t pageSize = 0, const PageSource& source = mallocPageSource())
        : HeapAllocatorBase(pageSize, source) {}
    void* Allocate(size_t size, size_t align) {
        sync_.Lock();
        void* p = HeapAllocatorBase::Allocate(size, align);
        sync_.Unlock();
        return p;
    }
    void Deallocate(void* pointer, size_t size) {
        sync_.Lock();
        HeapAllocatorBase::Deallocate(pointer, size);
        sync_.Unlock();
    }

private:
    Sync sync_;
};

// A free list of one object size on top of a heap it does not own.
class SharedSizePoolAllocator {
public:
    SharedSizePoolAllocator(size_t objectSize, HeapAllocatorBase* heap, size_t* usedCounter, size_t align = 0);
    ~SharedSizePoolAllocator();   // free-listed objects go back to the heap's accounting
    SharedSizePoolAllocator(const SharedSizePoolAllocator&) = delete;
    SharedSizePoolAllocator& operator=(const SharedSizePoolAllocator&) = delete;

    void* Allocate();   // nullptr when the heap cannot grow
    void Deallocate(void* object);   // null is ignored

    size_t GetObjectSize() const { return size_; }
    size_t GetAlignment() const { return align_; }
    size_t GetFreeCount() const;

private:
    struct FreeObject {
        FreeObject* next;
    };
    size_t size_;
    size_t align_;
    HeapAllocatorBase* heap_;
    size_t* used_;
    FreeObject* free_ = nullptr;
};

// A free list together with its own heap of objectsPerPage x objectSize byte pages.
class SizePoolAllocator {
public:
    SizePoolAllocator(size_t objectSize, size_t objectsPerPage, size_t align = 0,
                      const PageSource& source = mallocPageSource());
    void* Allocate() { return pool_.Allocate(); }
    void Deallocate(void* object) { pool_.Deallocate(object); }
    bool CheckPtr(const void* pointer) const { return heap_.CheckPtr(pointer); }
    size_t GetUsedMemory() const { return used_; }
    size_t GetTotalMemory() const { return heap_.GetTotalMemory(); }
    const HeapAllocatorBase& GetHeap() const { return heap_; }
    const SharedSizePoolAllocator& GetPool() const { return pool_; }

private:
    HeapAllocatorBase heap_;
    size_t used_ = 0;
    SharedSizePoolAllocator pool_;
};

template <size_t ObjectSize, class Sync = PSyncNone, size_t Align = 0, size_t ObjectsPerPage = 0>
class PoolAllocator : public SizePoolAllocator {
public:
    explicit PoolAllocator(const PageSource& source = mallocPageSource())
        : SizePoolAllocator(ObjectSize, ObjectsPerPage, Align, source) {}
    void* Allocate() {
        sync_.Lock();
        void* p = SizePoolAllocator::Allocate();
        sync_.Unlock();
        return p;
    }
    void Deallocate(void* object) {
        sync_.Lock();
        SizePoolAllocator::Deallocate(object);
        sync_.Unlock();
    }

private:
    Sync sync_;
};

// The static pool shared by every STLPoolAllocator of one object size and policy, made on first
// use and never destroyed (nodes may outlive any one container, and static destruction order is
// unknown).
template <size_t ObjectSize, class Sync, size_t Align, size_t ObjectsPerPage>
PoolAllocator<ObjectSize, Sync, Align, ObjectsPerPage>& sharedPool() {
    static auto* shared = new PoolAllocator<ObjectSize, Sync, Align, ObjectsPerPage>();
    return *shared;
}

// A standard-library allocator for node-based containers: single elements (list nodes) come from
// the shared pool of sizeof(T), arrays from the C allocator. All instances compare equal.
template <class T, class Sync = PSyncNone, size_t Align = 0, size_t ObjectsPerPage = 0>
class STLPoolAllocator {
public:
    using value_type = T;
    using Pool = PoolAllocator<sizeof(T), Sync, Align, ObjectsPerPage>;
    template <class U>
    struct rebind {
        using other = STLPoolAllocator<U, Sync, Align, ObjectsPerPage>;
    };

    STLPoolAllocator() noexcept = default;
    template <class U>
    STLPoolAllocator(const STLPoolAllocator<U, Sync, Align, ObjectsPerPage>&) noexcept {}

    static Pool& pool() { return sharedPool<sizeof(T), Sync, Align, ObjectsPerPage>(); }

    T* allocate(size_t n) {
        void* p = n == 1 ? pool().Allocate() : std::malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n == 1) {
            pool().Deallocate(p);
        } else {
            std::free(p);
        }
    }
    template <class U>
    bool operator==(const STLPoolAllocator<U, Sync, Align, ObjectsPerPage>&) const { return true; }
    template <class U>
    bool operator!=(const STLPoolAllocator<U, Sync, Align, ObjectsPerPage>&) const { return false; }
};

// A block arena: each alloc() takes one block from the C allocator and chains it; clear() (and
// the destructor) free the whole chain. A block's first word, after rounding its address up to
// 8, points to the next block; the caller's bytes follow that word.
class smemory_pool {
public:
    smemory_pool() = default;
    ~smemory_pool() { clear(); }
    smemory_pool(const smemory_pool&) = delete;
    smemory_pool& operator=(const smemory_pool&) = delete;

    // size bytes aligned to 8; nullptr when the C allocator fails (the chain is unchanged).
    void* alloc(size_t size);
    void* calloc(size_t count, size_t size);   // zeroed; nullptr also on overflow
    void clear();
    size_t blockCount() const;

private:
    static void** link(void* block);   // the first aligned word of a block
    void* head_ = nullptr;
};

}  // namespace gx
