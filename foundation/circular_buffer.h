// A fixed ring of T values, used for hand-overs of pointers and small progress records between
// a worker and the main thread (the owner supplies the locking).
//
// Design note: the read and write indices run over [0, 2 * size) and the slot is the index
// masked by size - 1. The extra "mirror" bit tells a full ring (end == start ^ size) from an
// empty one (end == start) without a counter or a wasted slot, and every step is a mask, never a
// division. A write to a full ring overwrites the oldest element: producers that must not lose
// data test IsFull() first.
#pragma once

#include <cassert>
#include <memory>

namespace gx {

template <typename T>
class CircularBuffer {
public:
    CircularBuffer() = default;
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // size slots, value-initialised (zero for pointers and plain records); the ring is empty.
    // size must be a power of two.
    void Init(int size) {
        assert(size > 0 && size <= (1 << 29) && (size & (size - 1)) == 0);
        size_ = size;
        start_ = 0;
        end_ = 0;
        elements_.reset(new T[size]());
    }

    bool IsEmpty() const { return end_ == start_; }
    bool IsFull() const { return end_ == (start_ ^ size_); }

    // Stores *value; on a full ring the oldest element is dropped to make room.
    void Write(const T* value) {
        assert(elements_ && "CircularBuffer::Write before Init");
        elements_[slot(end_)] = *value;
        if (IsFull()) start_ = Incr(start_);
        end_ = Incr(end_);
    }

    // Moves the oldest element to *out; leaves *out untouched when the ring is empty.
    void Read(T* out) {
        if (IsEmpty()) return;
        *out = elements_[slot(start_)];
        start_ = Incr(start_);
    }

    // The next index after index, over [0, 2 * size).
    int Incr(int index) const { return (index + 1) & (2 * size_ - 1); }

    int GetSize() const { return size_; }
    // Elements held, 0 ... size.
    int GetCount() const { return (end_ - start_) & (2 * size_ - 1); }

    // Invariant check for tests: indices in range and never more than size elements.
    bool Verify() const {
        if (size_ == 0) return !elements_ && start_ == 0 && end_ == 0;
        if ((size_ & (size_ - 1)) != 0 || !elements_) return false;
        if (start_ < 0 || start_ >= 2 * size_ || end_ < 0 || end_ >= 2 * size_) return false;
        return GetCount() <= size_;
    }

private:
    int slot(int index) const { return index & (size_ - 1); }

    int size_ = 0;
    int start_ = 0;
    int end_ = 0;
    std::unique_ptr<T[]> elements_;
};

}  // namespace gx
