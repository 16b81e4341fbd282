/*
 * Builds and undoes the two file layers in memory. getRealFileData takes off the scramble layer if
 * its marker is there, then passes what is left to inflateLayer when the compression marker leads
 * it; protectFileData puts the layers on in the reverse order. Both directions run the same
 * scramble routine over one shared atomic key. The caller's output buffer is replaced only on
 * success.
 */
#include "update/protected_file.h"

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/base/log.h"

#ifndef GAMECORE_SCRAMBLE_KEY
#error "GAMECORE_SCRAMBLE_KEY is set by update/CMakeLists.txt"
#endif

namespace gx {
namespace {

constexpr size_t kScrambleMarkerBytes = sizeof(kScrambleMarker) - 1;
constexpr size_t kCompressMarkerBytes = sizeof(kCompressMarker) - 1;
// UINT32_MAX, 4294967295, has ten digits, so a longer number cannot be a valid size.
constexpr size_t kMaxSizeDigits = 10;
// Deflate produces at most 1032 bytes per input byte; a declared size beyond that is damage.
constexpr uint64_t kMaxInflateRatio = 1032;

static_assert(sizeof(GAMECORE_SCRAMBLE_KEY) - 1 == kScrambleKeyBytes, "the scramble key has 5 characters");

bool validKey(const char* key, size_t length) {
    if (length != kScrambleKeyBytes) return false;
    for (size_t i = 0; i < length; ++i) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second.
        if (key[i] < 0x20 || key[i] > 0x7E) return false;
    }
    return true;
}

uint64_t packKey(const char* key) {
    uint64_t packed = 0;
    for (size_t i = 0; i < kScrambleKeyBytes; ++i) packed |= uint64_t(uint8_t(key[i])) << (8 * i);
    return packed;
}

// All five key bytes sit in one 64-bit value, the first in the lowest byte, so a key change is a
// single store and no reader sees half of two keys. Relaxed order is enough because no other data
// is published with the key.
std::atomic<uint64_t> g_key{packKey(GAMECORE_SCRAMBLE_KEY)};

void keyBytes(uint8_t (&key)[kScrambleKeyBytes]) {
    uint64_t packed = g_key.load(std::memory_order_relaxed);
    for (size_t i = 0; i < kScrambleKeyBytes; ++i) key[i] = uint8_t(packed >> (8 * i));
}

// Its own inverse.
void scramble(uint8_t* bytes, size_t length) {
    // One snapshot serves the whole buffer, so a key set meanwhile cannot split it between two
    // keys.
    uint8_t key[kScrambleKeyBytes];
    keyBytes(key);
    size_t k = 0;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] ^= key[k];
        k = (k + i % kScrambleKeyBytes) % kScrambleKeyBytes;
    }
}

bool startsWith(const uint8_t* bytes, size_t length, const char* marker, size_t markerBytes) {
    return length >= markerBytes && std::memcmp(bytes, marker, markerBytes) == 0;
}

// "<marker field>&<digits>&": the declared size and where the stream starts.
bool parseCompressHeader(const uint8_t* bytes, size_t length, uint64_t& declared, size_t& streamAt) {
    // For "mv2018#vkpr&300&" the first '&' is at 11, the digits start at 12, the loop stops at 15,
    // and the stream starts at 16 with 300 declared.
    const void* first = std::memchr(bytes, '&', length);
    if (!first) return false;
    size_t digitsAt = static_cast<const uint8_t*>(first) - bytes + 1;
    declared = 0;
    size_t at = digitsAt;
    for (; at < length && bytes[at] != '&'; ++at) {
        if (bytes[at] < '0' || bytes[at] > '9' || at - digitsAt >= kMaxSizeDigits) return false;
        declared = declared * 10 + (bytes[at] - '0');
    }
    if (at >= length || at == digitsAt || declared > UINT32_MAX) return false;
    streamAt = at + 1;
    return true;
}

bool inflateLayer(const uint8_t* bytes, size_t length, Data& out) {
    uint64_t declared = 0;
    size_t streamAt = 0;
    // The bound is checked before the buffer is allocated, so a damaged header cannot demand a
    // huge one: 10 stream bytes allow at most 10 * 1032 + 258 = 10578.
    if (!parseCompressHeader(bytes, length, declared, streamAt) ||
        declared > (length - streamAt) * kMaxInflateRatio + 258) {
        GXLOGE("UnZipFunc err! : %d", Z_DATA_ERROR);
        return false;
    }
    Data inflated(static_cast<size_t>(declared));
    uint8_t spare = 0;
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    int status = inflateInit(&stream);
    if (status == Z_OK) {
        stream.next_in = const_cast<uint8_t*>(bytes + streamAt);
        stream.avail_in = static_cast<uInt>(length - streamAt);
        // An empty vector may give a null pointer, which inflate rejects even with no room asked
        // for; the spare byte lets an empty payload reach its stream end.
        stream.next_out = inflated.empty() ? &spare : inflated.data();
        stream.avail_out = static_cast<uInt>(inflated.size());
        status = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
    }
    // Output larger than declared does not fit and ends here too; a shorter result is accepted and
    // trimmed below.
    if (status != Z_STREAM_END) {
        GXLOGE("UnZipFunc err! : %d", status);
        return false;
    }
    inflated.resize(stream.total_out);
    out.swap(inflated);
    return true;
}

}  // namespace

bool setProtectedFileKey(const std::string& key) {
    if (!validKey(key.data(), key.size())) return false;
    g_key.store(packKey(key.data()), std::memory_order_relaxed);
    return true;
}

std::string getProtectedFileKey() {
    uint8_t key[kScrambleKeyBytes];
    keyBytes(key);
    return std::string(reinterpret_cast<const char*>(key), kScrambleKeyBytes);
}

bool getRealFileData(const unsigned char* bytes, long size, Data* out) {
    if (!bytes || size <= 0 || !out) return false;
    const uint8_t* data = bytes;
    size_t length = static_cast<size_t>(size);
    // Must outlive the inflate call, since data may point into it.
    Data descrambled;
    if (startsWith(data, length, kScrambleMarker, kScrambleMarkerBytes)) {
        descrambled.assign(data + kScrambleMarkerBytes, data + length);
        scramble(descrambled.data(), descrambled.size());
        data = descrambled.data();
        length = descrambled.size();
    }
    if (startsWith(data, length, kCompressMarker, kCompressMarkerBytes)) return inflateLayer(data, length, *out);
    // Neither marker was found, so the file is plain.
    if (data == bytes) return false;
    out->swap(descrambled);
    return true;
}

bool protectFileData(const unsigned char* bytes, size_t size, bool scrambleLayer, bool compressLayer, Data* out) {
    // Larger sizes would be refused by parseCompressHeader when read back.
    if (!out || (!bytes && size > 0) || size > UINT32_MAX) return false;
    Data payload(bytes, bytes + size);
    if (compressLayer) {
        std::string head = std::string(kCompressMarker) + "&" + std::to_string(size) + "&";
        uLongf packedLength = compressBound(size);
        Data packed(head.size() + packedLength);
        std::memcpy(packed.data(), head.data(), head.size());
        // packedLength goes in as the room available and comes back as the bytes written.
        if (compress(packed.data() + head.size(), &packedLength, bytes, size) != Z_OK) return false;
        packed.resize(head.size() + packedLength);
        payload.swap(packed);
    }
    if (scrambleLayer) {
        scramble(payload.data(), payload.size());
        // Added after scrambling, so the marker itself stays readable.
        payload.insert(payload.begin(), kScrambleMarker, kScrambleMarker + kScrambleMarkerBytes);
    }
    out->swap(payload);
    return true;
}

bool restoreProtectedFile(Data& data) {
    Data restored;
    if (!getRealFileData(data.data(), static_cast<long>(data.size()), &restored)) return false;
    data.swap(restored);
    return true;
}

}  // namespace gx
