// A single-producer, single-consumer byte stream in one contiguous buffer, plus the small
// synchronisation kit it is built on (Semaphore, AutoLock, atomic helpers).
//
// One thread writes variable-sized records, another reads them in the same order. Each side
// keeps a private position and publishes it (WriteSubmitData / ReadReleaseData) with full
// barriers; the two sides only meet under the mutex when one of them wraps to the buffer start
// or has to wait, and they block on their semaphore only when the buffer is full or empty.
// The renderer uses it to hand its commands and their data to the render thread.
//
// Why a byte ring and not a queue of records: records are of every size (a 16-byte state change,
// a megabyte of vertices), and a ring of bytes lets them go through without a single allocation
// and without a lock while both sides stay on their lap. The price is the rule that both sides
// reserve the same sizes at the same alignments in the same order: a record that does not fit
// before the buffer end starts again at the buffer start, and the reader finds it there only
// because its own reservation of the same size wraps at the same place.
//
// Modes:
//   Threaded  fixed size, two threads; a single reservation may be at most half the buffer.
//   ReadOnly  reads over memory the buffer does not own (CreateReadOnly).
//   Growable  one thread; the buffer grows when a write does not fit. It can also be read back,
//             up to what was written, which is how the renderer's single-thread mode runs the
//             very same command stream on the main thread.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace gx {

// ---- atomic helpers ----

// Adds `value` and returns the new value.
inline int AtomicAdd(volatile int* location, int value) {
    return __atomic_add_fetch(location, value, __ATOMIC_SEQ_CST);
}
inline int AtomicIncrement(volatile int* location) { return AtomicAdd(location, 1); }
// True if `*location` held `expected`, which is then replaced by `value`.
inline bool AtomicCompareExchange(volatile int* location, int value, int expected) {
    return __atomic_compare_exchange_n(location, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
// A full memory barrier: positions are published between two of them.
inline void FullMemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// ---- Semaphore ----

// A counting semaphore starting at 0. A failing system call is printed and otherwise ignored.
class Semaphore {
public:
    Semaphore() { Create(); }
    ~Semaphore() { Destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Create();
    void Destroy();
    void Signal();
    void WaitForSignal();

private:
    sem_t semaphore_;
    bool created_ = false;
};

// ---- AutoLock ----

class Mutex {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a mutex for its lifetime.
class AutoLock {
public:
    explicit AutoLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~AutoLock() { mutex_.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    Mutex& mutex_;
};

// ---- ThreadedStreamBuffer ----

class ThreadedStreamBuffer {
public:
    enum Mode { kModeThreaded = 0, kModeReadOnly = 1, kModeGrowable = 2 };
    static constexpr uint32_t kDefaultGrowStep = 8192;
    static constexpr uint32_t kStreamMagic = 1234;

    // One side's progress. `submittedPos` and `submittedLap` are what the other side may see;
    // they are read and written atomically, everything else belongs to its side alone.
    // The published pair sits on a cache line of its own, away from the fields its side writes on
    // every reservation: the other side reads it while spinning.
    struct BufferState {
        uint32_t pos;
        uint32_t end;
        uint32_t lap;
        alignas(64) uint32_t submittedPos;
        uint32_t submittedLap;
        alignas(64) uint32_t totalBytes;
        void Reset() { pos = end = lap = submittedPos = submittedLap = totalBytes = 0; }
    };

    // Fills at most `maxSize` bytes at `dest`, stores the count in `written` and returns whether
    // more chunks follow.
    using DataProvider = bool (*)(void* dest, uint32_t maxSize, uint32_t& written, void* userData);
    // Receives one chunk of a stream.
    using DataConsumer = void (*)(const void* data, uint32_t size, void* userData);

    ThreadedStreamBuffer();
    ThreadedStreamBuffer(Mode mode, uint32_t size);
    ~ThreadedStreamBuffer();
    ThreadedStreamBuffer(const ThreadedStreamBuffer&) = delete;
    ThreadedStreamBuffer& operator=(const ThreadedStreamBuffer&) = delete;

    void Create(Mode mode, uint32_t size);
    void CreateReadOnly(const void* data, uint32_t size);
    void Destroy();
    void ResetGrowable();   // growable only: rewinds both sides

    Mode GetMode() const { return mode_; }
    uint32_t GetCurrentSize() const;   // growable: bytes written; read-only: the size
    uint32_t GetAllocatedSize() const { return size_; }
    char* GetBuffer() const { return buffer_; }
    void SetGrowStep(uint32_t step) { growStep_ = step; }

    // ---- writing ----
    // Reserves `size` bytes at `alignment` (a power of two) and returns where to write them.
    void* GetWriteDataPointer(uint32_t size, uint32_t alignment);
    // Values go at their own alignment, at least 4 bytes; the reader must use the same.
    template <class T>
    static constexpr uint32_t ValueAlignment() {
        return alignof(T) > 4 ? static_cast<uint32_t>(alignof(T)) : 4u;
    }
    template <class T>
    void WriteValueType(const T& value, uint32_t alignment = ValueAlignment<T>()) {
        *static_cast<T*>(GetWriteDataPointer(sizeof(T), alignment)) = value;
    }
    // Sized stream: the total, then chunks of at most `step` bytes each followed by the magic;
    // every chunk is published on its own, so a stream may be larger than the whole buffer.
    void WriteStreamingData(const void* data, uint32_t size, uint32_t alignment = 4, uint32_t step = 4096);
    // Provider stream: per chunk its length, the chunk, the magic and a more-follows byte.
    void WriteStreamingData(DataProvider provider, void* userData, uint32_t alignment = 4, uint32_t step = 4096);
    void WriteSubmitData();   // publishes what was written

    // ---- reading ----
    const void* GetReadDataPointer(uint32_t size, uint32_t alignment);
    template <class T>
    T ReadValueType(uint32_t alignment = ValueAlignment<T>()) {
        return *static_cast<const T*>(GetReadDataPointer(sizeof(T), alignment));
    }
    // `data` may be null to skip the stream. Size, alignment and step must be the writer's.
    void ReadStreamingData(void* data, uint32_t size, uint32_t alignment = 4, uint32_t step = 4096);
    // Provider stream: returns the bytes handed to `consumer`; chunks are passed in place.
    uint32_t ReadStreamingData(DataConsumer consumer, void* userData, uint32_t alignment = 4, uint32_t step = 4096);
    // Sized stream read in place: each chunk goes to `consumer` without a copy.
    void ReadStreamingData(uint32_t size, DataConsumer consumer, void* userData, uint32_t alignment = 4,
                           uint32_t step = 4096);
    void ReadReleaseData();   // publishes what was consumed

    bool HasDataToRead() const;

    // Statistics.
    uint32_t GetWriterTotalBytes() const { return writer_.totalBytes; }
    uint32_t GetReaderTotalBytes() const { return reader_.totalBytes; }
    double GetWriterWaitSeconds() const { return writerWaitSeconds_; }
    double GetReaderWaitSeconds() const { return readerWaitSeconds_; }

private:
    static uint32_t Align(uint32_t pos, uint32_t alignment) { return (pos + alignment - 1) & ~(alignment - 1); }
    static uint32_t LoadShared(const uint32_t& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }
    static void StoreShared(uint32_t& field, uint32_t value) { __atomic_store_n(&field, value, __ATOMIC_RELEASE); }

    void HandleWriteOverflow(uint32_t& pos, uint32_t& end);
    void HandleReadOverflow(uint32_t& pos, uint32_t& end);
    void GrowBuffer(uint32_t needed);
    bool SpinWhileUnchanged(const BufferState& other, uint32_t lap, uint32_t pos) const;
    uint32_t WriterLimit() const;   // under the mutex
    uint32_t ReaderLimit() const;   // under the mutex
    void Publish(BufferState& side);
    void WakeIfWaiting(volatile int& waiting, Semaphore* semaphore);
    void WaitOn(Semaphore* semaphore, double& seconds, bool writer);

    Mode mode_ = kModeReadOnly;
    char* buffer_ = nullptr;
    uint32_t size_ = 0;
    uint32_t growStep_ = kDefaultGrowStep;
    // Each side's state and waiting flag on a cache line of its own: the sides write their own
    // positions on every record, and sharing a line would make every write a cache miss for the
    // other thread.
    BufferState reader_{};
    alignas(64) volatile int readerWaiting_ = 0;
    BufferState writer_{};
    alignas(64) volatile int writerWaiting_ = 0;
    alignas(64) Mutex mutex_;
    Semaphore* writerSemaphore_ = nullptr;   // wakes a waiting writer
    Semaphore* readerSemaphore_ = nullptr;   // wakes a waiting reader
    double readerWaitSeconds_ = 0;
    double writerWaitSeconds_ = 0;
};

}  // namespace gx
