#include "net/body_inflate.h"

#include <zlib.h>

namespace gx {

int64_t inflateBody(const char* body, uint32_t length, char* out, uint32_t capacity) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return -1;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body));
    stream.avail_in = length;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = capacity;
    // Everything is in hand, so one pass either reaches the end of the stream or fails: out of
    // room and truncated input both come back as Z_BUF_ERROR, bad data as Z_DATA_ERROR.
    int status = inflate(&stream, Z_FINISH);
    int64_t produced = static_cast<int64_t>(capacity - stream.avail_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? produced : -1;
}

}  // namespace gx
