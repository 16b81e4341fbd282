/*
 * Moves bytes between values and flat buffers through one cursor that reading, writing and seeking
 * share. Reads and skips stop at the size, while a write that needs more room than the capacity
 * leaves grows the owned buffer first. Strings go through the virtual raw Read and Write, so a
 * derived stream gets them by supplying those. To read back what was just written, move the cursor
 * back first.
 */
#include "terrain/x_stream.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace gx {

uint32_t XReadStream::Read(std::string& out) {
    uint32_t length = 0;
    // A length that is itself cut short counts as zero, since its bytes would be only partly
    // filled.
    if (Read(&length, 4) != 4) length = 0;
    if (length == 0) {
        out.clear();
        return 4;
    }
    // Never trust the length for the allocation: read in chunks until the stream runs dry.
    out.clear();
    char chunk[4096];
    uint32_t got = 0;
    while (got < length) {
        uint32_t want = length - got < sizeof(chunk) ? length - got : static_cast<uint32_t>(sizeof(chunk));
        uint32_t n = Read(chunk, want);
        out.append(chunk, n);
        got += n;
        // A short chunk means the stream is dry; without this stop, a Read that keeps giving 0
        // would loop forever.
        if (n < want) break;
    }
    return got + 4;
}

uint32_t XMemFileReadOnly::Read(void* buffer, uint32_t count) {
    if (!start_) return 0;
    uint32_t n = count < GetSpace() ? count : GetSpace();
    if (n) std::memcpy(buffer, cursor_, n);
    cursor_ += n;
    return n;
}

uint32_t XMemFileReadOnly::skip(uint32_t n) {
    uint32_t step = n < GetSpace() ? n : GetSpace();
    cursor_ += step;
    return step;
}

bool XMemFileReadOnly::SeektoBegin() {
    cursor_ = start_;
    return true;
}

bool XMemFileReadOnly::Seek(uint32_t pos) {
    if (pos > size_) return false;
    cursor_ = start_ + pos;
    return true;
}

bool XMemFileReadOnly::SeektoEnd() {
    cursor_ = start_ + size_;
    return true;
}

void XMemFileReadOnly::SetBufferInfo(char* data, uint32_t size) {
    start_ = data;
    cursor_ = data;
    size_ = data ? size : 0;
}

uint32_t XWriteStream::Write(const std::string& text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    Write(&length, 4);
    if (length) Write(text.data(), length);
    return length + 4;
}

XMemFile::~XMemFile() { std::free(start_); }

uint32_t XMemFile::Write(const void* data, uint32_t count) {
    uint32_t pos = GetCurrentPos();
    // Comparing with the room left avoids overflow in the sum. With capacity 16 and position 10, a
    // count of 8 exceeds the 6 left, so the buffer grows to exactly 18.
    if (capacity_ - pos < count) {
        if (count > UINT32_MAX - pos || !AllocMemory(pos + count)) return 0;
    }
    if (count) std::memcpy(cursor_, data, count);
    cursor_ += count;
    if (GetCurrentPos() > size_) size_ = GetCurrentPos();
    return count;
}

bool XMemFile::AllocMemory(uint32_t size) {
    if (start_ && size < capacity_) return true;
    // Taken before realloc, which may move the block and leave the old cursor dangling.
    uint32_t offset = GetCurrentPos();
    void* grown = start_ ? std::realloc(start_, size ? size : 1) : std::malloc(size ? size : 1);
    if (!grown) {
        if (start_) {
            std::free(start_);   // realloc kept it; nobody can reach it once start_ is cleared
            start_ = cursor_ = nullptr;
            size_ = capacity_ = 0;
        }
        return false;
    }
    start_ = static_cast<char*>(grown);
    cursor_ = start_ + offset;
    capacity_ = size;
    return true;
}

void XMemFile::Reset() {
    cursor_ = start_;
    size_ = 0;
}

}  // namespace gx
