// MD5 digests (RFC 1321) on OpenSSL's digest, and their text form.
//
//   unsigned char digest[16];
//   MD5_buffer(digest, data, length);          // or MD5_stream(digest, stream)
//   char text[33] = {};
//   MD52String(text, digest);                  // 32 upper-case hex digits
//
// The incremental form: MD5Context context; MD5Init(&context); MD5Update(&context, data, length)
// as often as needed; MD5Final(digest, &context).
#pragma once

#include <cstddef>
#include <istream>

namespace gx {

constexpr size_t kMD5DigestBytes = 16;

class MD5Context {
public:
    MD5Context() = default;
    ~MD5Context();
    MD5Context(const MD5Context&) = delete;
    MD5Context& operator=(const MD5Context&) = delete;

private:
    friend bool MD5Init(MD5Context*);
    friend bool MD5Update(MD5Context*, const void*, size_t);
    friend bool MD5Final(unsigned char*, MD5Context*);
    void* state_ = nullptr;   // the OpenSSL digest context
};

// Each returns false when the digest could not be computed (the digest is then all zero).
bool MD5Init(MD5Context* context);
bool MD5Update(MD5Context* context, const void* data, size_t length);
bool MD5Final(unsigned char* digest, MD5Context* context);   // digest: 16 bytes; ends the context

bool MD5_buffer(unsigned char* digest, const void* data, size_t length);
bool MD5_stream(unsigned char* digest, std::istream& stream);   // reads the stream to its end

// Writes the 32 hexadecimal digits of a 16-byte digest, upper case, high nibble first, into
// `text`, which the caller supplies zeroed and of 33 bytes.
void MD52String(char* text, const unsigned char* digest);

}  // namespace gx
