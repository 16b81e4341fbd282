/*
 * Keeps one block of bytes with a read and a write position, and tracks whether that block must be
 * freed here or belongs to someone else. Content arrives through init or append; growth goes
 * through reserve, which always ends with owned storage. Writing into borrowed bytes first goes
 * through align, which swaps in a private copy. The read error sink is process-wide and atomic, so
 * it can be replaced while other threads log.
 */
#include "foundation/byte_buffer.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace gx {

namespace {

void writeToStderr(const char* line) { std::fprintf(stderr, "%s\n", line); }

std::atomic<ByteBuffer::LogSink> g_logSink{&writeToStderr};

// Gives 9 -> 16, 16 -> 16 and 0 -> 1. The bound on p stops the shift before it overflows to 0; an
// n above the largest power of two comes back unchanged.
size_t nextPowerOfTwo(size_t n) {
    size_t p = 1;
    while (p < n && p <= (static_cast<size_t>(-1) >> 1)) p <<= 1;
    return p < n ? n : p;
}

}  // namespace

ByteBuffer::ByteBuffer(const ByteBuffer& other) { copyFrom(other); }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        destroy();
        copyFrom(other);
    }
    return *this;
}

// Overwrites data_ without freeing it, so the caller must hold no owned block: the constructor
// starts empty and assignment calls destroy first.
void ByteBuffer::copyFrom(const ByteBuffer& other) {
    rpos_ = other.rpos_;
    wpos_ = other.wpos_;
    capacity_ = other.capacity_;
    borrowed_ = other.borrowed_;
    if (borrowed_ || !other.data_) {
        data_ = other.data_;
        return;
    }
    data_ = static_cast<unsigned char*>(std::malloc(capacity_));
    if (!data_) {   // out of memory: an empty copy rather than one that points nowhere
        rpos_ = wpos_ = capacity_ = 0;
        borrowed_ = false;
        return;
    }
    std::memcpy(data_, other.data_, capacity_);
}

void ByteBuffer::init(unsigned char* bytes, size_t length, bool borrowed) {
    // Passing the current block again must not free it before it is adopted. destroy also clears
    // the growth policy, which has to survive a new content.
    if (bytes != data_) {
        bool pow2Growth = pow2Growth_;
        destroy();
        pow2Growth_ = pow2Growth;
    }
    rpos_ = 0;
    if (length == 0) {
        if (bytes && !borrowed) std::free(bytes);
        data_ = nullptr;
        wpos_ = capacity_ = 0;
        borrowed_ = false;
        return;
    }
    data_ = bytes;
    wpos_ = capacity_ = length;
    borrowed_ = borrowed;
}

bool ByteBuffer::read(void* dst, size_t n) {
    // The first test keeps the subtraction from wrapping: typed reads and rpos(pos) can leave
    // rpos_ beyond wpos_.
    if (rpos_ > wpos_ || n > wpos_ - rpos_) return false;
    if (n) std::memcpy(dst, data_ + rpos_, n);
    rpos_ += n;
    return true;
}

bool ByteBuffer::append(const void* src, size_t n) {
    if (n == 0) return true;
    assert(size() < kMaxGrowSize && "size()<100*1024*1024");
    if (wpos_ + n > capacity_) {
        if (wpos_ >= kMaxGrowSize || n > static_cast<size_t>(-1) - wpos_) return false;
        if (!reserve(wpos_ + n)) return false;
    } else if (borrowed_) {
        // Room in borrowed storage is still someone else's memory: take a copy before writing.
        if (!align()) return false;
    }
    std::memcpy(data_ + wpos_, src, n);
    wpos_ += n;
    return true;
}

bool ByteBuffer::reserve(size_t n) {
    if (n <= capacity_) return true;
    // With wpos 5, capacity 8 and 4 more bytes, append asks for 9 and gets 16 under pow2 growth,
    // else exactly 9.
    if (pow2Growth_) n = nextPowerOfTwo(n);
    auto* grown = static_cast<unsigned char*>(std::malloc(n));
    if (!grown) return false;
    if (data_) std::memcpy(grown, data_, capacity_);
    if (!borrowed_) std::free(data_);
    data_ = grown;
    capacity_ = n;
    borrowed_ = false;
    return true;
}

bool ByteBuffer::align() {
    if (!data_) {
        borrowed_ = false;
        return true;
    }
    auto* copy = static_cast<unsigned char*>(std::malloc(capacity_));
    if (!copy) return false;
    std::memcpy(copy, data_, capacity_);
    if (!borrowed_) std::free(data_);
    data_ = copy;
    borrowed_ = false;
    return true;
}

void ByteBuffer::clear() {
    if (borrowed_) {
        data_ = nullptr;
        capacity_ = 0;
        borrowed_ = false;
    } else if (data_) {
        std::memset(data_, 0, capacity_);
    }
    rpos_ = wpos_ = 0;
}

void ByteBuffer::destroy() {
    if (!borrowed_) std::free(data_);
    data_ = nullptr;
    rpos_ = wpos_ = capacity_ = 0;
    pow2Growth_ = false;
    borrowed_ = false;
}

// Null restores the default, so logReadError can call the loaded pointer unchecked.
void ByteBuffer::setLogSink(LogSink sink) { g_logSink.store(sink ? sink : &writeToStderr); }

void ByteBuffer::logReadError(size_t typeSize, size_t pos) const {
    char line[128];
    std::snprintf(line, sizeof line, "Read Type Error:BufferSize=%d TypeSize=%d,pos=%d", static_cast<int>(wpos_),
                  static_cast<int>(typeSize), static_cast<int>(pos));
    g_logSink.load()(line);
}

}  // namespace gx
