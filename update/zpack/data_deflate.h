// One-shot zlib inflate into a buffer the caller supplies (map slices and other packed blocks).
#pragma once

namespace gx {

class DataDeflate {
public:
    // Inflates the zlib stream of `sourceLength` bytes into `destination`; the bytes produced, or
    // -1 on any zlib error (damaged or cut stream, or a destination too small for the whole stream).
    static int Inflate(char* source, unsigned int sourceLength, char* destination, unsigned int capacity);
};

}  // namespace gx
