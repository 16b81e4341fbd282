// The block arena that holds one skeleton's data: every array and name of a SkeletonData is carved
// out of it and all of it goes at once when the data is disposed. The data types are trivially
// destructible for that reason.
//
// The interface is that of the foundation's smemory_pool (alloc, calloc, clear), so the data can
// move onto it by changing the one alias below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gx {
namespace skel2d {

class BlockArena {
public:
    BlockArena() = default;
    ~BlockArena() { clear(); }
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // size bytes aligned to 8; nullptr when the C allocator fails.
    void* alloc(size_t size) {
        const size_t header = sizeof(void*) <= 8 ? 8 : sizeof(void*);
        if (size > SIZE_MAX - header) return nullptr;
        void* block = std::malloc(header + size);
        if (!block) return nullptr;
        *static_cast<void**>(block) = head_;
        head_ = block;
        return static_cast<char*>(block) + header;
    }
    void* calloc(size_t count, size_t size) {
        if (size && count > SIZE_MAX / size) return nullptr;
        void* p = alloc(count * size);
        if (p) std::memset(p, 0, count * size);
        return p;
    }
    void clear() {
        while (head_) {
            void* next = *static_cast<void**>(head_);
            std::free(head_);
            head_ = next;
        }
    }

private:
    void* head_ = nullptr;
};

// The arena the skeleton data uses.
using DataArena = BlockArena;

// A counted array carved from the arena.
template <typename T>
struct Span {
    T* items = nullptr;
    int count = 0;

    T* begin() const { return items; }
    T* end() const { return items + count; }
    T& operator[](int i) const { return items[i]; }
    bool empty() const { return count == 0; }
};

// Zero-initialised, value-constructed elements; false when the arena is out of memory.
template <typename T>
bool allocSpan(DataArena& arena, Span<T>& span, int count) {
    span = Span<T>();
    if (count <= 0) return true;
    void* memory = arena.calloc(static_cast<size_t>(count), sizeof(T));
    if (!memory) return false;
    span.items = static_cast<T*>(memory);
    for (int i = 0; i < count; ++i) new (span.items + i) T();
    span.count = count;
    return true;
}

inline const char* copyName(DataArena& arena, const char* text, size_t length) {
    char* copy = static_cast<char*>(arena.alloc(length + 1));
    if (!copy) return "";
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

}  // namespace skel2d
}  // namespace gx
