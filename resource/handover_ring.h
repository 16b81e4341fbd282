// The hand-over between one producer thread and one consumer thread: a fixed CircularBuffer plus
// the lock that the ring itself leaves to its owner.
//
// Design note: the ring's indices are plain integers, so a lock-free hand-over would need them
// published with release/acquire ordering inside the ring. A small mutex per ring gives the same
// guarantee (whatever the producer wrote into a request or task before the hand-over is visible
// to the consumer after it) and is uncontended in practice: one side writes, the other reads, a
// few times per frame or per job. Writes never overwrite: a full ring refuses the entry and the
// producer decides what to do (the service keeps a backlog or waits), because losing a request or
// a task would lose its listeners' only notification.
#pragma once

#include <mutex>

#include "foundation/circular_buffer.h"

namespace gx {

template <typename T>
class HandoverRing {
public:
    explicit HandoverRing(int slots) { ring_.Init(slots); }
    HandoverRing(const HandoverRing&) = delete;
    HandoverRing& operator=(const HandoverRing&) = delete;

    // False, and nothing written, when the ring is full.
    bool TryWrite(const T& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ring_.IsFull()) return false;
        ring_.Write(&value);
        return true;
    }

    // False, and `out` untouched, when the ring is empty.
    bool Read(T& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ring_.IsEmpty()) return false;
        ring_.Read(&out);
        return true;
    }

    bool IsEmpty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ring_.IsEmpty();
    }
    bool IsFull() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ring_.IsFull();
    }
    int Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ring_.GetCount();
    }
    int Capacity() const { return ring_.GetSize(); }

private:
    mutable std::mutex mutex_;
    CircularBuffer<T> ring_;
};

}  // namespace gx
