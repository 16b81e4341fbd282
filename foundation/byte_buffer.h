// A byte container with separate read and write positions: it holds a resource object's raw
// bytes between loading and presenting, and the sheet, texture and model readers pull typed
// values out of it.
//
// A buffer either owns its storage (from the C allocator, so a loader's malloc'd block can be
// adopted without a copy) or borrows storage that belongs to someone else and is never written
// or freed here. Values are read in the machine's byte order (little-endian on every target).
// Not thread-safe: a buffer is filled on one thread and then handed over whole.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace gx {

class ByteBuffer {
public:
    // A buffer that already holds this many bytes may not grow (a programming error).
    static constexpr size_t kMaxGrowSize = 100 * 1024 * 1024;

    ByteBuffer() = default;
    // Owned storage is duplicated; borrowed storage is shared and stays borrowed. The growth
    // policy is not copied.
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ~ByteBuffer() { destroy(); }

    // Takes `bytes` as the content: rpos 0, wpos = capacity = length. Owned bytes must come from
    // malloc and are freed here; with length 0 the storage is null (owned bytes are freed at once).
    // Any previous owned storage is freed first.
    void init(unsigned char* bytes, size_t length, bool borrowed);
    void init(const unsigned char* bytes, size_t length) {   // always borrowed
        init(const_cast<unsigned char*>(bytes), length, true);
    }

    size_t size() const { return wpos_; }
    bool empty() const { return wpos_ == 0; }
    size_t rpos() const { return rpos_; }
    void rpos(size_t pos) { rpos_ = pos; }
    size_t wpos() const { return wpos_; }
    size_t capacity() const { return capacity_; }
    bool isBorrowed() const { return borrowed_; }
    const unsigned char* contents() const { return data_; }
    const unsigned char* rd_ptr() const { return data_ + rpos_; }
    void setPow2Growth(bool on) { pow2Growth_ = on; }

    // Copies n bytes at rpos to dst and advances; when fewer than n bytes remain nothing is copied,
    // nothing moves and the result is false.
    bool read(void* dst, size_t n);

    // The value at rpos, then rpos += sizeof(T). Past the end: logs "Read Type Error", yields 0
    // and still advances, so a reader of a truncated file fails on its checks, not on memory.
    template <typename T>
    T read() {
        T value = read<T>(rpos_);
        rpos_ += sizeof(T);
        return value;
    }
    // The value at pos, without moving.
    template <typename T>
    T read(size_t pos) const {
        static_assert(std::is_trivially_copyable<T>::value, "typed reads are for plain values");
        T value{};
        if (pos > wpos_ || sizeof(T) > wpos_ - pos) {
            logReadError(sizeof(T), pos);
            return value;
        }
        std::memcpy(&value, data_ + pos, sizeof(T));
        return value;
    }

    // Appends n bytes at wpos, growing as needed. False when the buffer may not grow or the
    // allocation fails (the content is then unchanged).
    bool append(const void* src, size_t n);
    template <typename T>
    bool append(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "typed appends are for plain values");
        return append(&value, sizeof(T));
    }
    // Makes room for n bytes (the next power of two with pow2 growth); the result is owned storage.
    bool reserve(size_t n);

    // Copies the data into newly owned storage of `capacity` bytes, so the buffer no longer
    // depends on borrowed bytes.
    bool align();

    // rpos = wpos = 0. Owned storage is zeroed and kept; borrowed storage is let go rather than
    // written, because it belongs to someone else.
    void clear();

    // Frees owned storage; every field back to zero.
    void destroy();

    // Where the read error line goes; the default writes to standard error. The engine installs its
    // log here at start-up. May be called from any thread.
    using LogSink = void (*)(const char* line);
    static void setLogSink(LogSink sink);

private:
    void logReadError(size_t typeSize, size_t pos) const;
    void copyFrom(const ByteBuffer& other);

    size_t rpos_ = 0;
    size_t wpos_ = 0;
    size_t capacity_ = 0;
    unsigned char* data_ = nullptr;
    bool pow2Growth_ = false;
    bool borrowed_ = false;
};

}  // namespace gx
