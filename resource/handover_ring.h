// The hand-over between one producer thread and one consumer thread: a fixed CircularBuffer plus
// the lock that the ring itself leaves to its owner.
//
// Design note: the ring's indices are plain integers, so a lock-free hand-over would need them
// published with release/acquire ordering inside the ring. A lock per ring gives the same
// guarantee (whatever the producer wrote into a request or task before the hand-over is visible
// to the consumer after it). The lock is a spin lock: it is held for a few instructions, and with
// a futex-based mutex a collision between the two sides costs a system call on each (with
// std::mutex the resource benchmark's burst ran at 0.74 of the plain loop instead of 0.84, and
// the main thread spent 2.3 instead of 1.25 us per file). An atomic count mirrors the ring's
// fill, so that polling an empty ring (the main thread does it every frame) takes no lock.
// Writes never overwrite: a full ring refuses the entry and the producer decides what to do (the
// service keeps a backlog or waits), because losing a request or a task would lose its
// listeners' only notification.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/circular_buffer.h"

namespace gx {

// Meets the Lockable requirements, so std::lock_guard works with it.
class RingSpinLock {
public:
    void lock() {
        for (int spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
            if (spins >= 64) std::this_thread::yield();   // the holder was preempted
        }
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};

template <typename T>
class HandoverRing {
public:
    explicit HandoverRing(int slots) { ring_.Init(slots); }
    HandoverRing(const HandoverRing&) = delete;
    HandoverRing& operator=(const HandoverRing&) = delete;

    // False, and nothing written, when the ring is full.
    bool TryWrite(const T& value) {
        if (IsFull()) return false;   // a producer retrying every frame leaves the lock alone
        std::lock_guard<RingSpinLock> lock(lock_);
        if (ring_.IsFull()) return false;
        ring_.Write(&value);
        count_.store(ring_.GetCount(), std::memory_order_seq_cst);
        return true;
    }

    // False, and `out` untouched, when the ring is empty.
    bool Read(T& out) {
        if (count_.load(std::memory_order_acquire) == 0) return false;
        std::lock_guard<RingSpinLock> lock(lock_);
        if (ring_.IsEmpty()) return false;
        ring_.Read(&out);
        count_.store(ring_.GetCount(), std::memory_order_seq_cst);
        return true;
    }

    // Snapshots. Only the consumer empties the ring and only the producer fills it, so a
    // non-empty answer holds for the consumer and a not-full answer for the producer.
    // Sequentially consistent, because both are sleep checks of worker_signal.h: a worker waits
    // for work while IsEmpty, and a worker with a finished item waits for room while IsFull
    // (TryWrite). There the load comes after the worker's store of its waiting flag and must
    // not be answered before that store is visible; an acquire load may be (ARMv8.3's LDAPR, or
    // any CPU under the C++ memory model), and then a full ring, drained meanwhile by a consumer
    // that found nobody waiting, would leave the worker asleep for good.
    bool IsEmpty() const { return count_.load(std::memory_order_seq_cst) == 0; }
    bool IsFull() const { return count_.load(std::memory_order_seq_cst) == ring_.GetSize(); }
    int Count() const { return count_.load(std::memory_order_acquire); }
    int Capacity() const { return ring_.GetSize(); }

private:
    RingSpinLock lock_;
    CircularBuffer<T> ring_;
    std::atomic<int> count_{0};
};

}  // namespace gx
