/*
 * Reads the basic pieces of a chunked model file from a ByteBuffer: headers, numbers, strings,
 * vectors and quaternions. Everything advances the buffer's one read position, so calls must
 * follow the order of the fields in the file. Derived readers set version_ and decide by chunk id
 * what to read next.
 */
#include "mesh/serializer.h"

#include <algorithm>

namespace gx {

Serializer::Serializer() : version_("[Serializer_v1.00]") {}

// The header has no length field, so readChunk cannot be used for it. The version string is
// consumed even when it differs, which lets a caller ignore the result and read on.
bool Serializer::readFileHeader(ByteBuffer* buf) {
    uint16_t id = 0;
    if (!readShorts(buf, &id, 1) || id != HEADER_CHUNK_ID) return false;
    return readString(buf) == version_;
}

uint16_t Serializer::readChunk(ByteBuffer* buf) {
    uint16_t id = 0;
    uint32_t length = 0;
    if (!readShorts(buf, &id, 1) || !readInts(buf, &length, 1)) {
        skip(buf, static_cast<long long>(remaining(buf)));   // a partial header ends the data
        currentChunkLen_ = 0;
        return 0;
    }
    // The length is only recorded; nothing here limits later reads to it.
    currentChunkLen_ = length;
    return id;
}

bool Serializer::readShorts(ByteBuffer* buf, uint16_t* dst, size_t count) {
    return buf->read(dst, count * sizeof(uint16_t));
}

bool Serializer::readInts(ByteBuffer* buf, uint32_t* dst, size_t count) {
    return buf->read(dst, count * sizeof(uint32_t));
}

bool Serializer::readFloats(ByteBuffer* buf, float* dst, size_t count) {
    return buf->read(dst, count * sizeof(float));
}

// Converted byte by byte because the size of bool is up to the compiler and any nonzero byte
// counts as true.
bool Serializer::readBools(ByteBuffer* buf, bool* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        if (!buf->read(&byte, 1)) return false;
        dst[i] = byte != 0;
    }
    return true;
}

// For "idle\n" it returns 4 characters and consumes 5 bytes.
std::string Serializer::readString(ByteBuffer* buf) {
    const unsigned char* begin = buf->rd_ptr();
    const size_t left = remaining(buf);
    const void* newline = left ? std::memchr(begin, '\n', left) : nullptr;
    const size_t length = newline ? static_cast<const unsigned char*>(newline) - begin : left;
    std::string text(reinterpret_cast<const char*>(begin), length);
    skip(buf, static_cast<long long>(newline ? length + 1 : length));
    return text;
}

void Serializer::readString(char* out, size_t capacity, ByteBuffer* buf) {
    // Returns before reading, so with no capacity the line stays unread.
    if (capacity == 0) return;
    const std::string text = readString(buf);
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void Serializer::readObject(ByteBuffer* buf, Vec3& out) {
    float v[3] = {0, 0, 0};
    // Too little data leaves the zeros and drops the rest, so eof() turns true.
    if (!readFloats(buf, v, 3)) skip(buf, static_cast<long long>(remaining(buf)));
    out = Vec3(v[0], v[1], v[2]);
}

void Serializer::readObject(ByteBuffer* buf, Quaternion& out) {
    // The default is the identity rotation.
    float v[4] = {0, 0, 0, 1};
    if (!readFloats(buf, v, 4)) skip(buf, static_cast<long long>(remaining(buf)));
    out = Quaternion(v[3], v[0], v[1], v[2]);   // glm's constructor takes w first
}

// A negative n steps back, as when a peeked chunk header is returned; from position 4, -6 ends at
// 0.
void Serializer::skip(ByteBuffer* buf, long long n) {
    const long long target = static_cast<long long>(buf->rpos()) + n;
    buf->rpos(static_cast<size_t>(std::clamp<long long>(target, 0, static_cast<long long>(buf->wpos()))));
}

}  // namespace gx
