/*
 * Makes and checks Ed25519 signatures through OpenSSL, and works out the URL a detached signature
 * is fetched from. Two helpers turn the stored key forms into an EVP_PKEY: hex digits for
 * checking, PEM text for signing and for deriving the public half. Both return a null key on bad
 * input, so callers test one pointer. No state is kept between calls, and the OpenSSL objects sit
 * in unique_ptrs that free them on early returns.
 */
#include "update/update_signature.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace gx {
namespace update {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The -1 for a character that is no hex digit is what isPublicKey() tests for; both letter cases
// are accepted.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string toHex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

Key publicKeyFromHex(const std::string& hex) {
    if (!isPublicKey(hex)) return Key(nullptr, EVP_PKEY_free);
    unsigned char raw[kPublicKeyHexDigits / 2];
    // Two digits form one byte, high half first: "a3" gives 10 * 16 + 3 = 163. hexValue() cannot
    // return -1 here, because isPublicKey() has passed the whole string.
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, sizeof raw), EVP_PKEY_free);
}

Key privateKeyFromPem(const std::string& pem) {
    // The BIO reads the bytes of `pem` in place, without a copy, so `pem` has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    // The PEM reader accepts other key types too, such as RSA; dropping them here lets callers
    // treat a non-null key as Ed25519.
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) key.reset();
    return key;
}

}  // namespace

std::string signatureUrl(const std::string& url) {
    // With "v.json?t=1" the cut is at the "?", giving "v.json.sig?t=1"; without a query or
    // fragment the suffix goes at the end.
    const size_t end = url.find_first_of("?#");
    if (end == std::string::npos) return url + kSignatureSuffix;
    return url.substr(0, end) + kSignatureSuffix + url.substr(end);
}

bool isPublicKey(const std::string& hex) {
    if (hex.size() != kPublicKeyHexDigits) return false;
    for (char c : hex) {
        if (hexValue(c) < 0) return false;
    }
    return true;
}

SignatureCheck checkSignature(const std::string& publicKeyHex, const std::string& message,
                              const std::string& signature) {
    // Tested before the key, so an empty signature is reported as Missing even when the key is
    // malformed too.
    if (signature.empty()) return SignatureCheck::Missing;
    Key key = publicKeyFromHex(publicKeyHex);
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || signature.size() != kSignatureBytes) return SignatureCheck::Invalid;
    // Ed25519 signs the message itself (no separate digest).
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return SignatureCheck::Invalid;
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size());
    // EVP_DigestVerify returns 0 for a mismatch and may return a negative value for other errors,
    // so the result is compared with 1 and not used as a truth value.
    return verified == 1 ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

bool makeKeyPair(std::string& privatePem, std::string& publicHex) {
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) return false;
    Key key(made, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return false;
    char* text = nullptr;
    // `text` points into the BIO's own memory, so it is copied before `bio` is freed.
    const long length = BIO_get_mem_data(bio.get(), &text);
    privatePem.assign(text, static_cast<size_t>(length));
    // The public half is read back from the PEM just written, so success also means that
    // publicKeyOf() can parse that text.
    publicHex = publicKeyOf(privatePem);
    return !publicHex.empty();
}

std::string publicKeyOf(const std::string& privatePem) {
    Key key = privateKeyFromPem(privatePem);
    unsigned char raw[kPublicKeyHexDigits / 2];
    size_t size = sizeof raw;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1 || size != sizeof raw) return "";
    return toHex(raw, size);
}

bool signMessage(const std::string& privatePem, const std::string& message, std::string& signature,
                 std::string& error) {
    Key key = privateKeyFromPem(privatePem);
    if (!key) {
        error = "not an Ed25519 private key (PEM)";
        return false;
    }
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char raw[kSignatureBytes];
    // Goes in as the room in `raw` and comes back as the number of bytes written.
    size_t size = sizeof raw;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), raw, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        error = "signing failed";
        return false;
    }
    signature.assign(reinterpret_cast<const char*>(raw), size);
    return true;
}

}  // namespace update
}  // namespace gx
