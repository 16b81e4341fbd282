// Inflating compressed bodies into the fixed 128 KiB buffer.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "net/body_inflate.h"

namespace {

std::string deflated(const std::string& text, int level = Z_DEFAULT_COMPRESSION) {
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), level);
    out.resize(length);
    return out;
}

int64_t inflateInto(const std::string& body, std::vector<char>& out) {
    out.assign(gx::kNetInflateBufferSize, '\0');
    return gx::inflateBody(body.data(), static_cast<uint32_t>(body.size()), out.data(),
                           static_cast<uint32_t>(out.size()));
}

TEST(BodyInflateTest, InflatesUpToExactlyTheBufferSize) {
    std::vector<char> out;
    const std::string text = "a body that the server compressed";
    ASSERT_EQ(inflateInto(deflated(text), out), static_cast<int64_t>(text.size()));
    EXPECT_EQ(std::string(out.data(), text.size()), text);
    std::string full(gx::kNetInflateBufferSize, 'z');
    full[77] = 'y';
    ASSERT_EQ(inflateInto(deflated(full), out), static_cast<int64_t>(full.size()));
    EXPECT_EQ(std::string(out.data(), out.size()), full);
    EXPECT_EQ(inflateInto(deflated(""), out), 0);
}

TEST(BodyInflateTest, RefusesWhatIsNotACompleteStreamOrTooLarge) {
    std::vector<char> out;
    const std::string good = deflated(std::string(5000, 'k'));
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"one byte too many", deflated(std::string(gx::kNetInflateBufferSize + 1, 'z'))},
        {"much too large", deflated(std::string(1 << 20, '\0'), 9)},
        {"truncated", good.substr(0, good.size() - 6)},
        {"corrupt", flipped},
        {"raw deflate, no zlib header", good.substr(2)},
        {"empty", ""},
        {"not compressed at all", "plain text body"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inflateInto(c.body, out), -1) << c.name;
    }
}

}  // namespace
