// Where a package's bytes are: a file read and written with positioned I/O (one call per read,
// no shared file position), or a private copy in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "update/zpack/zpack_package.h"

namespace zp {
namespace {

// Null means no probe is installed. Relaxed ordering is enough because only the pointer itself is
// exchanged and no other data is published through it.
std::atomic<WriteProbe> g_writeProbe{nullptr};

class FileImage : public PackImage {
public:
    FileImage(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileImage() override { ::close(fd_); }

    uint64_t size() const override { return size_; }

    bool readAt(uint64_t offset, void* out, size_t length) override {
        // Comparing with size_ - offset avoids the overflow that offset + length could have, and
        // the first test keeps the subtraction from wrapping. With size_ 100, offset 90 and length
        // 20 the read is refused, since 20 > 10.
        if (offset > size_ || length > size_ - offset) return false;
        auto* bytes = static_cast<uint8_t*>(out);
        while (length > 0) {
            // pread may deliver fewer bytes than asked, so pointer, offset and length advance
            // together. A result of 0 means the file ended before size_ said it would, which
            // counts as a failure.
            ssize_t n = pread(fd_, bytes, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    // Null sends the caller to readAt with a buffer of its own, as Package::readFile does.
    const uint8_t* view(uint64_t, size_t) override { return nullptr; }

    // With a probe installed (tests), each write is split in two so that a crash can also be
    // simulated in the middle of one.
    bool writeAt(uint64_t offset, const void* bytes, size_t length) override {
        callWriteProbe();
        const auto* data = static_cast<const uint8_t*>(bytes);
        // Under a probe a length of 9 is written as 4 and then 5; a length of 1 becomes 0 and then
        // 1, and writeAll accepts the empty half.
        size_t first = g_writeProbe.load(std::memory_order_relaxed) ? length / 2 : length;
        bool ok = writeAll(offset, data, first);
        if (ok && first < length) {
            callWriteProbe();
            ok = writeAll(offset + first, data + first, length - first);
        }
        if (ok && offset + length > size_) size_ = offset + length;
        callWriteProbe();
        return ok;
    }

    bool sync() override { return fsync(fd_) == 0; }

private:
    // On failure the bytes already written stay in the file; only the result tells the caller.
    bool writeAll(uint64_t offset, const uint8_t* data, size_t length) {
        while (length > 0) {
            ssize_t n = pwrite(fd_, data, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<size_t>(n);
        }
        return true;
    }

    int fd_;
    uint64_t size_;
};

class MemoryImage : public PackImage {
public:
    MemoryImage(const unsigned char* data, size_t size) : bytes_(data, data + size) {}

    uint64_t size() const override { return bytes_.size(); }

    bool readAt(uint64_t offset, void* out, size_t length) override {
        const uint8_t* at = view(offset, length);
        if (!at) return false;
        if (length > 0) std::memcpy(out, at, length);
        return true;
    }

    // The pointer stays valid as long as the image lives, because bytes_ is never changed after
    // construction.
    const uint8_t* view(uint64_t offset, size_t length) override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) return nullptr;
        return bytes_.data() + offset;
    }

    bool writeAt(uint64_t, const void*, size_t) override { return false; }
    bool sync() override { return true; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

void setWriteProbe(WriteProbe probe) { g_writeProbe.store(probe, std::memory_order_relaxed); }

void callWriteProbe() {
    // The pointer is loaded once into a local, so a probe removed by another thread between test
    // and call cannot lead to a call through null.
    if (WriteProbe probe = g_writeProbe.load(std::memory_order_relaxed)) probe();
}

PackImage* openFileImage(const std::string& path, bool readOnly) {
    int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // A directory can be opened read-only too, so the file type is checked before st_size is used
    // as the bound for reads.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return new FileImage(fd, static_cast<uint64_t>(st.st_size));
}

PackImage* newMemoryImage(const unsigned char* data, size_t size) { return new MemoryImage(data, size); }

}  // namespace zp
