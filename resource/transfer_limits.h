// The limits every HTTP transfer of the process runs under, so that a broken or hostile server
// can neither fill the phone's memory or disk nor hold a transfer open for ever:
//
//   maxMemoryBodyBytes        a body kept in memory (the version description, the scripts' HTTP
//                             requests, a form post's answer) fails past this size
//   maxUnknownSizeBytes       a download to a file whose size nobody declared stops past this
//                             size (a download with a declared size stops past that size)
//   connectTimeoutMs          the longest wait for a connection
//   lowSpeedBytesPerSecond    a transfer slower than this ...
//   lowSpeedSeconds           ... for this long is ended as stalled; a slow download that keeps
//                             moving faster than that is never cut (there is no overall limit)
//
// A transfer that hits a limit fails as any failed transfer does, with one log line naming the
// limit. Settings of the process, read by each transfer when it starts; any thread.
#pragma once

#include <cstdint>

namespace gx {

struct TransferLimits {
    uint64_t maxMemoryBodyBytes = 4ull << 20;
    uint64_t maxUnknownSizeBytes = 512ull << 20;
    int connectTimeoutMs = 15000;
    int lowSpeedBytesPerSecond = 16;
    int lowSpeedSeconds = 30;
};

TransferLimits getTransferLimits();
void setTransferLimits(const TransferLimits& limits);

// Overflow-proof arithmetic for sizes that come from outside input.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline int clampToInt(uint64_t value) { return value > INT32_MAX ? INT32_MAX : static_cast<int>(value); }
inline float clampFraction(double value) {
    return value > 1.0 ? 1.0f : (value > 0.0 ? static_cast<float>(value) : 0.0f);   // NaN gives 0
}

}  // namespace gx
