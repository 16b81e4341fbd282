/*
 * Wraps OpenSSL's EVP digest calls in an Init, Update, Final sequence, with one-call forms for a
 * memory block and a stream built on top. The EVP context is created by the first Init and freed
 * by Final or the destructor, so after Final an Update fails until Init runs again.
 */
#include "foundation/md5.h"

#include <openssl/evp.h>

#include <cstring>

namespace gx {
namespace {

EVP_MD_CTX* stateOf(void* state) { return static_cast<EVP_MD_CTX*>(state); }

}  // namespace

MD5Context::~MD5Context() { EVP_MD_CTX_free(stateOf(state_)); }

bool MD5Init(MD5Context* context) {
    if (!context) return false;
    if (!context->state_) context->state_ = EVP_MD_CTX_new();
    return context->state_ && EVP_DigestInit_ex(stateOf(context->state_), EVP_md5(), nullptr) == 1;
}

bool MD5Update(MD5Context* context, const void* data, size_t length) {
    if (!context || !context->state_) return false;
    return length == 0 || EVP_DigestUpdate(stateOf(context->state_), data, length) == 1;
}

bool MD5Final(unsigned char* digest, MD5Context* context) {
    // Zeroed before any check, so every failure path leaves a zero digest.
    std::memset(digest, 0, kMD5DigestBytes);
    if (!context || !context->state_) return false;
    // Sized for the largest EVP digest; the length is checked before 16 bytes are copied out.
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = EVP_DigestFinal_ex(stateOf(context->state_), full, &length) == 1 && length == kMD5DigestBytes;
    if (ok) std::memcpy(digest, full, kMD5DigestBytes);
    EVP_MD_CTX_free(stateOf(context->state_));
    context->state_ = nullptr;
    return ok;
}

bool MD5_buffer(unsigned char* digest, const void* data, size_t length) {
    MD5Context context;
    if (!MD5Init(&context) || !MD5Update(&context, data, length)) {
        std::memset(digest, 0, kMD5DigestBytes);
        return false;
    }
    return MD5Final(digest, &context);
}

bool MD5_stream(unsigned char* digest, std::istream& stream) {
    MD5Context context;
    bool ok = MD5Init(&context);
    char chunk[16384];
    while (ok && stream) {
        stream.read(chunk, sizeof(chunk));
        // The last, short read sets the fail state but gcount still reports its bytes, so they are
        // hashed before the loop ends.
        ok = MD5Update(&context, chunk, static_cast<size_t>(stream.gcount()));
    }
    ok = ok && !stream.bad();
    if (!ok) {
        std::memset(digest, 0, kMD5DigestBytes);
        return false;
    }
    return MD5Final(digest, &context);
}

// Byte 0xA7 becomes 'A' then '7'. No terminator is written; text[32] must already be zero.
void MD52String(char* text, const unsigned char* digest) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < kMD5DigestBytes; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
}

}  // namespace gx
