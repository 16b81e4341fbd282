/*
 * Unpacks a complete zlib stream with a single inflate call, so a stream that needs more room than
 * the buffer offers fails as a whole.
 */
#include "update/zpack/data_deflate.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace gx {

int DataDeflate::Inflate(char* source, unsigned int sourceLength, char* destination, unsigned int capacity) {
    if ((!source && sourceLength > 0) || (!destination && capacity > 0) || capacity > INT_MAX) return -1;
    char spare = 0;
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit(&stream) != Z_OK) return -1;
    stream.next_in = reinterpret_cast<Bytef*>(source);
    stream.avail_in = sourceLength;
    // zlib refuses a null output pointer, so zero capacity borrows `spare`; avail_out stays 0 and
    // nothing is written there.
    stream.next_out = reinterpret_cast<Bytef*>(capacity > 0 ? destination : &spare);
    stream.avail_out = capacity;
    int status = inflate(&stream, Z_FINISH);
    int produced = static_cast<int>(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? produced : -1;
}

}  // namespace gx
