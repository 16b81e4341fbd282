// The base of the chunked model file readers (meshes and skeletons).
//
// A chunk is an id (u16), a length (u32, the whole chunk including this 6-byte header) and its
// content; sub-chunks follow their parent's fixed fields. Strings end at a newline, which is
// consumed; the end of the data also ends a string. Numbers are little-endian, booleans one byte.
// Every read is bounded by the ByteBuffer: past the end a value reads as 0 and eof() turns true,
// so readers fail on their own checks and never read outside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/types.h"
#include "foundation/byte_buffer.h"

namespace gx {

class Serializer {
public:
    static constexpr uint16_t HEADER_CHUNK_ID = 0x1000;
    static constexpr uint32_t STREAM_OVERHEAD_SIZE = 6;   // id + length

    Serializer();
    virtual ~Serializer() = default;

    // Reads the header id and the version string; true when the version is this reader's own.
    virtual bool readFileHeader(ByteBuffer* buf);
    // Reads a chunk header: returns the id and records the length (0 at the end of the data).
    virtual uint16_t readChunk(ByteBuffer* buf);

    uint32_t currentChunkLength() const { return currentChunkLen_; }
    const std::string& version() const { return version_; }

protected:
    // `count` items into dst; false (dst untouched) when fewer bytes remain.
    bool readShorts(ByteBuffer* buf, uint16_t* dst, size_t count);
    bool readInts(ByteBuffer* buf, uint32_t* dst, size_t count);
    bool readFloats(ByteBuffer* buf, float* dst, size_t count);
    bool readBools(ByteBuffer* buf, bool* dst, size_t count);
    std::string readString(ByteBuffer* buf);
    // Writes a zero-terminated string of at most capacity - 1 characters; the rest of the line is
    // consumed and dropped.
    void readString(char* out, size_t capacity, ByteBuffer* buf);
    void readObject(ByteBuffer* buf, Vec3& out);
    void readObject(ByteBuffer* buf, Quaternion& out);   // stored x, y, z, w
    bool eof(const ByteBuffer* buf) const { return buf->rpos() >= buf->wpos(); }
    void skip(ByteBuffer* buf, long long n);   // clamped to 0 ... wpos
    size_t remaining(const ByteBuffer* buf) const { return eof(buf) ? 0 : buf->wpos() - buf->rpos(); }

    std::string version_;
    uint32_t currentChunkLen_ = 0;
};

}  // namespace gx
