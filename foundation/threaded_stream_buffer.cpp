/*
 * Carries records of mixed sizes from one writing thread to one reading thread through a fixed
 * block of memory, and serves the same calls on one thread over a growing block or over read-only
 * memory. A reservation normally just advances a private position below a cached limit. Past that
 * limit the overflow handlers wrap to the start or grow the block, take a new limit from what the
 * other side has published, and spin, then sleep, until it suffices. Submitting or releasing
 * publishes the position and wakes a waiting partner. One of the Create calls must come before
 * use.
 */
#include "foundation/threaded_stream_buffer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gx {

namespace {

// Reads errno, so it must run directly after the failing call, before anything else can overwrite
// it.
void reportSemaphoreFailure(const char* action) {
    std::printf("Failed to %s a semaphore (%s)\n", action, std::strerror(errno));
}

// Spinning a little before sleeping: a side that finds the buffer empty (or full) is usually
// given data (or space) within microseconds, and a sleep and a wake cost a system call each.
constexpr int kSpinsBeforeWaiting = 4000;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// The steady clock is not moved by changes to the system time, so the difference of two readings
// is never negative.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- Semaphore ----

void Semaphore::Create() {
    if (created_) return;
    // The count starts at 0, so the first wait blocks until a signal arrives; the middle 0 keeps
    // the semaphore private to this process.
    if (sem_init(&semaphore_, 0, 0) != 0) {
        reportSemaphoreFailure("open");
        return;
    }
    // Set only on success, so that Destroy never passes an uninitialised semaphore to sem_destroy.
    created_ = true;
}

void Semaphore::Destroy() {
    if (!created_) return;
    if (sem_destroy(&semaphore_) != 0) reportSemaphoreFailure("destroy");
    created_ = false;
}

void Semaphore::Signal() {
    if (sem_post(&semaphore_) != 0) reportSemaphoreFailure("post to");
}

void Semaphore::WaitForSignal() {
    while (sem_wait(&semaphore_) != 0) {
        if (errno == EINTR) continue;   // a signal handler ran: not a failure
        reportSemaphoreFailure("wait on");
        // Callers must check their condition again after the wait, since a failure also returns
        // without a signal.
        return;
    }
}

// ---- ThreadedStreamBuffer: life cycle ----

ThreadedStreamBuffer::ThreadedStreamBuffer() { reader_.Reset(); writer_.Reset(); }

ThreadedStreamBuffer::ThreadedStreamBuffer(Mode mode, uint32_t size) : ThreadedStreamBuffer() { Create(mode, size); }

ThreadedStreamBuffer::~ThreadedStreamBuffer() { Destroy(); }

void ThreadedStreamBuffer::Create(Mode mode, uint32_t size) {
    assert(mode != kModeReadOnly && "a read-only buffer is made with CreateReadOnly");
    assert(buffer_ == nullptr && "the buffer already exists");
    mode_ = mode;
    size_ = size;
    if (size > 0) buffer_ = static_cast<char*>(std::malloc(size));
    reader_.Reset();
    writer_.Reset();
    // On lap 0 the writer owns the whole block, while the reader's end stays 0, so the first read
    // goes through HandleReadOverflow to fetch a real limit.
    writer_.end = size;
    writerWaiting_ = 0;
    readerWaiting_ = 0;
    // Only the threaded mode ever sleeps; Publish returns before touching the semaphores in the
    // other modes, where they stay null.
    if (mode == kModeThreaded) {
        writerSemaphore_ = new Semaphore();
        readerSemaphore_ = new Semaphore();
    }
}

void ThreadedStreamBuffer::CreateReadOnly(const void* data, uint32_t size) {
    assert(buffer_ == nullptr && "the buffer already exists");
    mode_ = kModeReadOnly;
    // The const is cast away only to share the field with the owning modes; Destroy does not free
    // this memory, which must outlive its use here.
    buffer_ = static_cast<char*>(const_cast<void*>(data));
    size_ = size;
    reader_.Reset();
    writer_.Reset();
    reader_.end = size;
}

// Neither side may still be using the buffer. Afterwards it can be created again, but a grow step
// set earlier is back at the default.
void ThreadedStreamBuffer::Destroy() {
    if (mode_ != kModeReadOnly) std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    reader_.Reset();
    writer_.Reset();
    delete writerSemaphore_;
    delete readerSemaphore_;
    writerSemaphore_ = readerSemaphore_ = nullptr;
    mode_ = kModeReadOnly;
    growStep_ = kDefaultGrowStep;
    readerWaitSeconds_ = writerWaitSeconds_ = 0;
}

void ThreadedStreamBuffer::ResetGrowable() {
    assert(mode_ == kModeGrowable);
    reader_.Reset();
    writer_.Reset();
    // Reset has zeroed the limit. Without restoring it, the next write would count as an overflow
    // and enlarge a block that still has room.
    writer_.end = size_;
}

uint32_t ThreadedStreamBuffer::GetCurrentSize() const {
    assert(mode_ != kModeThreaded && "a threaded buffer has no current size");
    // The growable size includes alignment padding, unlike totalBytes, which adds up the requested
    // sizes only.
    return mode_ == kModeGrowable ? writer_.pos : size_;
}

bool ThreadedStreamBuffer::HasDataToRead() const {
    const uint32_t writerLap = LoadShared(writer_.submittedLap);
    const uint32_t writerPos = LoadShared(writer_.submittedPos);
    if (mode_ == kModeGrowable) return reader_.pos < writer_.pos;
    if (mode_ == kModeReadOnly) return reader_.pos < size_;
    // A different lap means the writer has already wrapped, so data is waiting even though its
    // position may be the smaller number.
    return writerLap != reader_.lap || reader_.pos < writerPos || reader_.pos < reader_.end;
}

// ---- writing ----

void* ThreadedStreamBuffer::GetWriteDataPointer(uint32_t size, uint32_t alignment) {
    assert(mode_ != kModeReadOnly && "writing to a read-only buffer");
    // With 1024 bytes, a 600-byte record at position 500 would wrap and need the reader to have
    // released 600 bytes of a lap that holds only 500, so both sides would wait forever.
    assert(mode_ != kModeThreaded || size * 2 <= size_);
    uint32_t pos = Align(writer_.pos, alignment);
    uint32_t end = pos + size;
    // Below the cached limit neither the lock nor the other side's fields are touched. The handler
    // may change both values, moving the record to position 0.
    if (end > writer_.end) HandleWriteOverflow(pos, end);
    writer_.pos = end;
    writer_.totalBytes += size;
    // In growable mode the next reservation may move the block, so the pointer must not be kept
    // across it.
    return buffer_ + pos;
}

void ThreadedStreamBuffer::WriteSubmitData() { Publish(writer_); }

void ThreadedStreamBuffer::WriteStreamingData(const void* data, uint32_t size, uint32_t alignment, uint32_t step) {
    WriteValueType<uint32_t>(size);
    // An empty stream has no chunk to publish its total with, so the total is submitted alone.
    if (size == 0) WriteSubmitData();
    const char* source = static_cast<const char*>(data);
    for (uint32_t done = 0; done < size;) {
        // 10000 bytes with a step of 4096 go out as 4096, 4096 and 1808.
        const uint32_t chunk = std::min(step, size - done);
        std::memcpy(GetWriteDataPointer(chunk, alignment), source + done, chunk);
        WriteValueType<uint32_t>(kStreamMagic);
        WriteSubmitData();
        done += chunk;
    }
}

void ThreadedStreamBuffer::WriteStreamingData(DataProvider provider, void* userData, uint32_t alignment,
                                              uint32_t step) {
    const uint32_t header = Align(sizeof(uint32_t), alignment);
    for (bool more = true; more;) {
        // The slot always has room for a full step, even if the provider fills less, because the
        // reader must reserve the same size before it knows the length. Padding the header keeps
        // the payload aligned: at alignment 16 it starts 16 bytes in.
        char* slot = static_cast<char*>(GetWriteDataPointer(header + step, alignment));
        uint32_t written = 0;
        more = provider(slot + header, step, written, userData);
        assert(written <= step);
        std::memcpy(slot, &written, sizeof written);
        WriteValueType<uint32_t>(kStreamMagic);
        WriteValueType<uint8_t>(more ? 1 : 0);
        WriteSubmitData();
    }
}

// ---- reading ----

const void* ThreadedStreamBuffer::GetReadDataPointer(uint32_t size, uint32_t alignment) {
    assert(mode_ != kModeThreaded || size * 2 <= size_);
    uint32_t pos = Align(reader_.pos, alignment);
    uint32_t end = pos + size;
    if (end > reader_.end) HandleReadOverflow(pos, end);
    reader_.pos = end;
    reader_.totalBytes += size;
    return buffer_ + pos;
}

void ThreadedStreamBuffer::ReadReleaseData() { Publish(reader_); }

void ThreadedStreamBuffer::ReadStreamingData(void* data, uint32_t size, uint32_t alignment, uint32_t step) {
    const uint32_t total = ReadValueType<uint32_t>();
    assert(total == size && "the stream was written with another size");
    (void)total;
    if (size == 0) ReadReleaseData();
    char* dest = static_cast<char*>(data);
    for (uint32_t done = 0; done < size;) {
        const uint32_t chunk = std::min(step, size - done);
        const void* source = GetReadDataPointer(chunk, alignment);
        // Skipping still makes every reservation and release, which keeps the reader's position in
        // step with the writer's.
        if (dest) std::memcpy(dest + done, source, chunk);
        const uint32_t magic = ReadValueType<uint32_t>();
        assert(magic == kStreamMagic && "the stream is out of step");
        (void)magic;
        ReadReleaseData();
        done += chunk;
    }
}

void ThreadedStreamBuffer::ReadStreamingData(uint32_t size, DataConsumer consumer, void* userData,
                                             uint32_t alignment, uint32_t step) {
    const uint32_t total = ReadValueType<uint32_t>();
    assert(total == size && "the stream was written with another size");
    (void)total;
    if (size == 0) ReadReleaseData();
    for (uint32_t done = 0; done < size;) {
        const uint32_t chunk = std::min(step, size - done);
        // The consumer must be done with the bytes when it returns, because the release below lets
        // the writer overwrite them.
        consumer(GetReadDataPointer(chunk, alignment), chunk, userData);
        const uint32_t magic = ReadValueType<uint32_t>();
        assert(magic == kStreamMagic && "the stream is out of step");
        (void)magic;
        ReadReleaseData();
        done += chunk;
    }
}

uint32_t ThreadedStreamBuffer::ReadStreamingData(DataConsumer consumer, void* userData, uint32_t alignment,
                                                 uint32_t step) {
    const uint32_t header = Align(sizeof(uint32_t), alignment);
    uint32_t total = 0;
    for (bool more = true; more;) {
        const char* slot = static_cast<const char*>(GetReadDataPointer(header + step, alignment));
        uint32_t length = 0;
        std::memcpy(&length, slot, sizeof length);
        assert(length <= step && "the stream is out of step");
        // The consumer is also called for a chunk of length 0, which a provider may produce when
        // it finds nothing more to send.
        consumer(slot + header, length, userData);
        total += length;
        const uint32_t magic = ReadValueType<uint32_t>();
        assert(magic == kStreamMagic && "the stream is out of step");
        (void)magic;
        more = ReadValueType<uint8_t>() != 0;
        ReadReleaseData();
    }
    return total;
}

// ---- publishing and waiting ----

// A side on its lap publishes without the lock; a lap change is published under the mutex so
// that the other side always sees a position together with the lap it belongs to.
void ThreadedStreamBuffer::Publish(BufferState& side) {
    // The record's bytes must be visible before the position that covers them.
    FullMemoryBarrier();
    if (side.lap == side.submittedLap) {
        StoreShared(side.submittedPos, side.pos);
    } else {
        // If the reader saw the new lap with the old position, say 1000 instead of 64, it would
        // take 936 stale bytes for data.
        AutoLock lock(mutex_);
        StoreShared(side.submittedPos, side.pos);
        StoreShared(side.submittedLap, side.lap);
    }
    // Pairs with the barrier between setting the flag and rereading the position in the overflow
    // handlers: either this side sees the flag, or the waiter sees the new position, so no wake-up
    // is lost.
    FullMemoryBarrier();
    if (mode_ != kModeThreaded) return;
    if (&side == &writer_) {
        WakeIfWaiting(readerWaiting_, readerSemaphore_);
    } else {
        WakeIfWaiting(writerWaiting_, writerSemaphore_);
    }
}

// Only the one who turns the flag from 1 to 0 signals, so every announced wait gets exactly
// one signal.
void ThreadedStreamBuffer::WakeIfWaiting(volatile int& waiting, Semaphore* semaphore) {
    // A plain load first: the flag is almost always 0, and a read-modify-write on every record
    // would take the cache line away from the other side.
    if (__atomic_load_n(&waiting, __ATOMIC_SEQ_CST) != 1) return;
    // The new value comes first, then the expected one: this turns 1 into 0.
    if (AtomicCompareExchange(&waiting, 0, 1)) semaphore->Signal();
}

void ThreadedStreamBuffer::WaitOn(Semaphore* semaphore, double& seconds, bool writer) {
    // Only the sleep is timed; the spin before it does not count towards the wait statistics.
    const double start = nowSeconds();
    semaphore->WaitForSignal();
    seconds += nowSeconds() - start;
    if (writer) std::printf("HandleWriteOverflow wait~~~\n");
}

// True as soon as `other` publishes something new; false when it stayed put for the whole spin.
bool ThreadedStreamBuffer::SpinWhileUnchanged(const BufferState& other, uint32_t lap, uint32_t pos) const {
    for (int i = 0; i < kSpinsBeforeWaiting; ++i) {
        // The lap is compared too, since a wrap can bring the position back to the same number.
        if (LoadShared(other.submittedLap) != lap || LoadShared(other.submittedPos) != pos) return true;
        cpuRelax();
    }
    return false;
}

uint32_t ThreadedStreamBuffer::WriterLimit() const {
    // Unsigned subtraction keeps the distance right even when the lap counter overflows. On the
    // same lap the writer may go to the block's end; one lap ahead, only up to what the reader has
    // released; further ahead, nothing is free until the reader's lap catches up.
    const uint32_t lapsAhead = writer_.lap - LoadShared(reader_.submittedLap);
    if (lapsAhead == 0) return size_;
    if (lapsAhead == 1) return LoadShared(reader_.submittedPos);
    return 0;
}

uint32_t ThreadedStreamBuffer::ReaderLimit() const {
    const uint32_t writerLap = LoadShared(writer_.submittedLap);
    // The writer has wrapped, so the rest of the old lap is open. Any unused tail is not read as
    // data, because the reader's matching reservation wraps there too. If the reader wrapped
    // first, its limit is 0 until the writer publishes the new lap.
    if (writerLap == reader_.lap + 1) return size_;
    if (writerLap == reader_.lap) return LoadShared(writer_.submittedPos);
    return 0;
}

void ThreadedStreamBuffer::GrowBuffer(uint32_t needed) {
    uint32_t newSize = size_;
    while (newSize < needed) newSize += std::max(needed - newSize, growStep_);
    // A null block from a zero-sized Create works as well, since realloc then allocates afresh.
    buffer_ = static_cast<char*>(std::realloc(buffer_, newSize));
    assert(buffer_ && "out of memory");
    size_ = newSize;
}

void ThreadedStreamBuffer::HandleWriteOverflow(uint32_t& pos, uint32_t& end) {
    if (mode_ == kModeGrowable) {
        // Grows by the reservation or by the grow step, whichever is larger; a reservation that
        // starts past the end (alignment padding) gets the rest on top.
        uint32_t grown = size_ + std::max(end - pos, growStep_);
        // With size 100, position 112, end 176 and a grow step of 32, the first sum gives 164, so
        // end decides and the block becomes 176 bytes.
        GrowBuffer(std::max(grown, end));
        writer_.end = size_;
        return;
    }
    assert(mode_ == kModeThreaded);
    mutex_.Lock();
    // A record must be contiguous: with 1024 bytes, 64 bytes at 1000 would end at 1064, so they go
    // to 0..64 on the next lap and the last 24 bytes stay unused.
    if (end > size_) {
        end -= pos;
        pos = 0;
        writer_.pos = 0;
        writer_.lap += 1;
    }
    for (;;) {
        // The mutex does not stop the reader from publishing within its lap, so the snapshot is
        // taken before the limit; any later release then shows up as a change.
        const uint32_t seenLap = LoadShared(reader_.submittedLap);
        const uint32_t seenPos = LoadShared(reader_.submittedPos);
        writer_.end = WriterLimit();
        if (end <= writer_.end) break;
        // The reader needs the mutex to publish a lap change, so holding it while spinning or
        // sleeping would block the very progress awaited.
        mutex_.Unlock();
        if (SpinWhileUnchanged(reader_, seenLap, seenPos)) {
            mutex_.Lock();
            continue;
        }
        __atomic_store_n(&writerWaiting_, 1, __ATOMIC_SEQ_CST);
        FullMemoryBarrier();
        // The reader may have released between the limit and the flag: then nobody would wake
        // us, so we wake ourselves.
        if (LoadShared(reader_.submittedLap) != seenLap || LoadShared(reader_.submittedPos) != seenPos) {
            WakeIfWaiting(writerWaiting_, writerSemaphore_);
        }
        // The reader may be asleep as well, so it is sent to look at its limit again before this
        // side sleeps.
        WakeIfWaiting(readerWaiting_, readerSemaphore_);
        WaitOn(writerSemaphore_, writerWaitSeconds_, true);
        mutex_.Lock();
    }
    mutex_.Unlock();
}

void ThreadedStreamBuffer::HandleReadOverflow(uint32_t& pos, uint32_t& end) {
    if (mode_ != kModeThreaded) {
        // One thread: everything written so far can be read, nothing beyond it.
        reader_.end = mode_ == kModeGrowable ? writer_.pos : size_;
        assert(end <= reader_.end && "reading past what was written");
        return;
    }
    mutex_.Lock();
    // Mirrors the writer's wrap and gives the same place only because size and alignment match the
    // writer's reservation.
    if (end > size_) {
        end -= pos;
        pos = 0;
        reader_.pos = 0;
        reader_.lap += 1;
    }
    for (;;) {
        const uint32_t seenLap = LoadShared(writer_.submittedLap);
        const uint32_t seenPos = LoadShared(writer_.submittedPos);
        reader_.end = ReaderLimit();
        if (end <= reader_.end) break;
        mutex_.Unlock();
        if (SpinWhileUnchanged(writer_, seenLap, seenPos)) {
            mutex_.Lock();
            continue;
        }
        __atomic_store_n(&readerWaiting_, 1, __ATOMIC_SEQ_CST);
        FullMemoryBarrier();
        // A submit that slipped in before the flag was set is caught here; the reader then signals
        // itself and the wait below returns at once.
        if (LoadShared(writer_.submittedLap) != seenLap || LoadShared(writer_.submittedPos) != seenPos) {
            WakeIfWaiting(readerWaiting_, readerSemaphore_);
        }
        WakeIfWaiting(writerWaiting_, writerSemaphore_);
        WaitOn(readerSemaphore_, readerWaitSeconds_, false);
        mutex_.Lock();
    }
    mutex_.Unlock();
}

}  // namespace gx
