// The little binary streams map files are read and written with. Values are in the machine's byte
// order (little-endian on every target we ship); a short read leaves the rest of a value as it
// was and raises no error, so readers check GetSpace() before trusting what they read.
#pragma once

#include <cstdint>
#include <string>

namespace gx {

class XReadStream {
public:
    virtual ~XReadStream() = default;
    // Copies up to `count` bytes; returns the number copied.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // A uint32 length L, then L bytes taken as they are (no terminator, no conversion). The string
    // holds what could be read; returns that count + 4 (4 for an empty string).
    virtual uint32_t Read(std::string& out);

    XReadStream& operator>>(int32_t& v) { Read(&v, 4); return *this; }
    XReadStream& operator>>(uint32_t& v) { Read(&v, 4); return *this; }
    XReadStream& operator>>(float& v) { Read(&v, 4); return *this; }
    XReadStream& operator>>(std::string& v) { Read(v); return *this; }
};

// Reads a buffer the caller owns; frees nothing.
class XMemFileReadOnly : public XReadStream {
public:
    XMemFileReadOnly() = default;
    XMemFileReadOnly(char* data, uint32_t size) { SetBufferInfo(data, size); }

    using XReadStream::Read;
    uint32_t Read(void* buffer, uint32_t count) override;
    virtual uint32_t skip(uint32_t n);          // advances by min(n, space); returns that
    virtual bool SeektoBegin();
    virtual bool Seek(uint32_t pos);            // false, cursor unchanged, when pos > size
    virtual bool SeektoEnd();
    virtual uint32_t GetFileSize() const { return size_; }
    virtual uint32_t GetCurrentPos() const { return static_cast<uint32_t>(cursor_ - start_); }

    uint32_t GetSpace() const { return start_ ? static_cast<uint32_t>(start_ + size_ - cursor_) : 0; }
    char* GetData() const { return start_; }
    char* GetCursor() const { return cursor_; }
    void SetBufferInfo(char* data, uint32_t size);   // re-targets and rewinds

protected:
    char* start_ = nullptr;
    char* cursor_ = nullptr;
    uint32_t size_ = 0;
};

class XWriteStream {
public:
    virtual ~XWriteStream() = default;
    virtual uint32_t Write(const void* data, uint32_t count) = 0;
    // The length as uint32, then the bytes; returns length + 4.
    virtual uint32_t Write(const std::string& text);

    XWriteStream& operator<<(int32_t v) { Write(&v, 4); return *this; }
    XWriteStream& operator<<(uint32_t v) { Write(&v, 4); return *this; }
    XWriteStream& operator<<(float v) { Write(&v, 4); return *this; }
    XWriteStream& operator<<(const std::string& v) { Write(v); return *this; }
};

// An owned, growable buffer (malloc/realloc/free) that can be written and read back.
class XMemFile : public XMemFileReadOnly, public XWriteStream {
public:
    XMemFile() = default;
    ~XMemFile() override;
    XMemFile(const XMemFile&) = delete;
    XMemFile& operator=(const XMemFile&) = delete;

    using XWriteStream::Write;
    // Grows to position + count when the room left is short; copies at the cursor, advances, and
    // raises the size to the cursor when it passed it. 0 when growing failed.
    uint32_t Write(const void* data, uint32_t count) override;
    // At once when a buffer exists and size < capacity; otherwise reallocates (the cursor keeps
    // its offset). False when the allocation fails (a failed realloc leaves no buffer).
    bool AllocMemory(uint32_t size);
    bool SetCapacity(uint32_t size) { return AllocMemory(size); }
    void Reset();   // cursor to start, size 0, capacity kept
    uint32_t GetCapacity() const { return capacity_; }

private:
    uint32_t capacity_ = 0;
};

}  // namespace gx
