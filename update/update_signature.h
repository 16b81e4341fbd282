// Signed updates: the update server's version description comes with a detached Ed25519
// signature over its exact bytes, in a file beside it (the description's URL with ".sig" added
// before any query). The game holds the update public key; the private key stays with whoever
// publishes (gamecore-tool keygen / gamecore-tool version --sign KEY).
//
// Why: a hot update downloads Lua code and runs it, and the MD5 of every patch comes from the
// description itself. Checking the description's signature before any of its MD5s is trusted
// makes the whole chain (description -> patch MD5 -> patch) hold only for the key's owner.
//
// Formats: the public key is 64 hex digits (the 32 raw key bytes); the private key is a PEM
// PKCS#8 file; the signature file holds the 64 raw signature bytes.
#pragma once

#include <string>

namespace gx {
namespace update {

constexpr size_t kSignatureBytes = 64;
constexpr size_t kPublicKeyHexDigits = 64;
constexpr const char* kSignatureSuffix = ".sig";

// The URL of the signature of the description at `url`: ".sig" before a query or a fragment.
std::string signatureUrl(const std::string& url);

// Whether `hex` is a well-formed public key.
bool isPublicKey(const std::string& hex);

enum class SignatureCheck { Valid, Missing, Invalid };

// Checks `signature` (raw bytes; empty = missing) over `message` with the public key `publicKeyHex`
// (which must be well-formed).
SignatureCheck checkSignature(const std::string& publicKeyHex, const std::string& message,
                              const std::string& signature);

// Publishing side. A new key pair: the private key as PEM, the public key as hex.
bool makeKeyPair(std::string& privatePem, std::string& publicHex);
// Signs `message` with the PEM private key; false (with `error`) when the key is not an Ed25519 key.
bool signMessage(const std::string& privatePem, const std::string& message, std::string& signature,
                 std::string& error);
// The hex public key of a PEM private key, or empty.
std::string publicKeyOf(const std::string& privatePem);

}  // namespace update
}  // namespace gx
