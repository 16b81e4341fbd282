/*
 * Hands out small objects from large pages and recycles them through free lists.
 * SharedSizePoolAllocator serves a request from its free list and turns to HeapAllocatorBase only
 * when that list is empty; the heap carves from its first page, the next one, or a new page. Freed
 * objects return to the list, while pages are released only when the heap is destroyed, so a heap
 * must outlive the pools on it. smemory_pool is independent of both and chains separate malloc
 * blocks.
 */
#include "foundation/pool_allocator.h"

#include <cstring>

namespace gx {

namespace {

// align must be a power of two, so that align - 1 masks the low bits: 25 with align 8 gives 32 &
// ~7 = 32.
uintptr_t alignUp(uintptr_t value, size_t align) { return (value + align - 1) & ~static_cast<uintptr_t>(align - 1); }

}  // namespace

const PageSource& mallocPageSource() {
    static const PageSource source{&std::malloc, &std::free};
    return source;
}

size_t NextPOT(size_t n) {
    size_t pot = 1;
    while (pot < n) pot <<= 1;
    return pot;
}

// ---- HeapAllocatorBase ----

HeapAllocatorBase::HeapAllocatorBase(size_t pageSize, const PageSource& source)
    : pageSize_(pageSize ? NextPOT(pageSize) : kDefaultPageSize), source_(source) {}

HeapAllocatorBase::~HeapAllocatorBase() {
    while (pages_) {
        // The link lives inside the page, so it is read before the page is released.
        Page* next = pages_->next;
        source_.release(pages_);
        pages_ = next;
    }
}

void* HeapAllocatorBase::carve(Page* page, size_t size, size_t align) {
    uintptr_t at = alignUp(reinterpret_cast<uintptr_t>(page->current), align);
    // Alignment can push `at` past the end; testing that first keeps the subtraction from
    // wrapping. On failure the page is unchanged.
    if (at > reinterpret_cast<uintptr_t>(page->end) || size > reinterpret_cast<uintptr_t>(page->end) - at) {
        return nullptr;
    }
    page->current = reinterpret_cast<uint8_t*>(at + size);
    return reinterpret_cast<void*>(at);
}

// Moves the first page down past every following page with more free space, so the first page
// is again the one with the most room.
void HeapAllocatorBase::sinkFirstPage() {
    Page* moving = pages_;
    pages_ = moving->next;
    // link points at the pointer to be changed, so no position needs special treatment. Free space
    // of 10, 50, 30 becomes 50, 30, 10.
    Page** link = &pages_;
    while (*link && freeSpace(*link) > freeSpace(moving)) link = &(*link)->next;
    moving->next = *link;
    *link = moving;
}

void* HeapAllocatorBase::Allocate(size_t size, size_t align) {
    // With an align of 0 the mask in alignUp would turn every address into 0.
    if (align == 0) align = 1;
    assert((align & (align - 1)) == 0 && "alignment must be a power of two");
    void* p = pages_ ? carve(pages_, size, align) : nullptr;
    // The pages behind the first stay in descending order of room, so only the second is worth
    // trying before a new page is requested.
    if (!p && pages_ && pages_->next && freeSpace(pages_->next) > freeSpace(pages_)) {
        sinkFirstPage();
        p = carve(pages_, size, align);
    }
    if (!p) {
        // Room for the header, its padding and the object, rounded up to whole pages. With
        // 4096-byte pages, 5000 bytes at align 16 need 32 + 5000 = 5032 and get 8192.
        const size_t bytes = alignUp(alignUp(kPageHeaderSize, align) + size, pageSize_);
        auto* page = static_cast<Page*>(source_.allocate(bytes));
        if (!page) return nullptr;   // the caller sees the failure; nothing was counted
        page->end = reinterpret_cast<uint8_t*>(page) + bytes;
        page->current = reinterpret_cast<uint8_t*>(page) + kPageHeaderSize;
        page->next = pages_;
        pages_ = page;
        total_ += bytes;
        p = carve(page, size, align);
    }
    // Counts the requested bytes only; alignment padding shows up in neither counter separately.
    used_ += size;
    return p;
}

void HeapAllocatorBase::Deallocate(void* pointer, size_t size) {
    assert(CheckPtr(pointer) && "pointer does not belong to this heap");
    assert(size <= used_ && "more bytes given back than are in use");
    (void)pointer;
    used_ -= size;
}

bool HeapAllocatorBase::CheckPtr(const void* pointer) const {
    if (!pointer) return true;
    auto* p = static_cast<const uint8_t*>(pointer);
    for (const Page* page = pages_; page; page = page->next) {
        auto* first = reinterpret_cast<const uint8_t*>(page) + kPageHeaderSize;
        // Header bytes and space not yet carved are rejected.
        if (p >= first && p < page->current) return true;
    }
    return false;
}

size_t HeapAllocatorBase::GetPageCount() const {
    size_t count = 0;
    for (const Page* page = pages_; page; page = page->next) ++count;
    return count;
}

// ---- SharedSizePoolAllocator ----

SharedSizePoolAllocator::SharedSizePoolAllocator(size_t objectSize, HeapAllocatorBase* heap, size_t* usedCounter,
                                                 size_t align)
    : size_(objectSize < sizeof(FreeObject) ? sizeof(FreeObject) : objectSize),
      align_(align ? align : (objectSize < 8 ? (objectSize ? objectSize : 1) : 8)),
      heap_(heap),
      used_(usedCounter) {}

// Calls into the heap, which must still be alive. SizePoolAllocator ensures this by declaring
// heap_ before pool_, since members are destroyed in reverse order.
SharedSizePoolAllocator::~SharedSizePoolAllocator() {
    while (free_) {
        FreeObject* next = free_->next;
        heap_->Deallocate(free_, size_);
        free_ = next;
    }
}

void* SharedSizePoolAllocator::Allocate() {
    void* p;
    if (free_) {
        p = free_;
        // The link must be taken now, because the caller will overwrite the object's first word.
        free_ = free_->next;
    } else {
        // The heap counts an object once, when it is carved, and keeps counting it while it is on
        // the free list. The pool's own counter covers only objects handed out.
        p = heap_->Allocate(size_, align_);
        if (!p) return nullptr;
    }
    *used_ += size_;
    return p;
}

void SharedSizePoolAllocator::Deallocate(void* object) {
    if (!object) return;
    assert(heap_->CheckPtr(object) && "object does not belong to this pool");
    auto* node = static_cast<FreeObject*>(object);
    // Overwrites the object's first word, so its contents must no longer be needed, and it must
    // not be on the list already.
    node->next = free_;
    free_ = node;
    *used_ -= size_;
}

size_t SharedSizePoolAllocator::GetFreeCount() const {
    size_t count = 0;
    for (const FreeObject* node = free_; node; node = node->next) ++count;
    return count;
}

// ---- SizePoolAllocator ----

SizePoolAllocator::SizePoolAllocator(size_t objectSize, size_t objectsPerPage, size_t align, const PageSource& source)
    : heap_(objectsPerPage * objectSize, source), pool_(objectSize, &heap_, &used_, align) {}

// ---- smemory_pool ----

void** smemory_pool::link(void* block) {
    // Rounding moves the address by at most 7 bytes, which alloc includes in its overhead.
    return reinterpret_cast<void**>(alignUp(reinterpret_cast<uintptr_t>(block), 8));
}

void* smemory_pool::alloc(size_t size) {
    // With 8-byte pointers this is 15. A block at address 1004 has its link at 1008 and the
    // caller's bytes at 1016.
    const size_t overhead = sizeof(void*) + 7;
    if (size > SIZE_MAX - overhead) return nullptr;
    void* block = std::malloc(size + overhead);
    if (!block) return nullptr;
    void** word = link(block);
    *word = head_;
    // The chain keeps the address malloc returned, not the rounded one, because free needs exactly
    // that.
    head_ = block;
    return word + 1;
}

void* smemory_pool::calloc(size_t count, size_t size) {
    // Rejects a product that would wrap to a small block; testing size first avoids dividing by
    // zero.
    if (size && count > SIZE_MAX / size) return nullptr;
    void* p = alloc(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

void smemory_pool::clear() {
    while (head_) {
        // Read before the free, since the link is stored in the block itself. The loop leaves
        // head_ null, so the arena can be used again.
        void* next = *link(head_);
        std::free(head_);
        head_ = next;
    }
}

size_t smemory_pool::blockCount() const {
    size_t count = 0;
    for (void* block = head_; block; block = *link(block)) ++count;
    return count;
}

}  // namespace gx
