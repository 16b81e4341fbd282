// The byte buffer: adopting and borrowing storage, typed reads past the end, growth, copies.
#include "foundation/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/log.h"

using namespace gx;

namespace {

// Passes the buffer's messages on to the engine log, where LogCapture can collect them for
// comparison.
void toEngineLog(const char* line) { gx::logWrite(gx::LogLevel::Error, gx::kDefaultLogTag, line); }

// Makes bytes for the tests that hand ownership to a buffer. No terminator is copied, so "owned"
// is exactly 5 bytes and the length has to be passed along.
unsigned char* mallocBytes(const std::string& text) {
    auto* bytes = static_cast<unsigned char*>(std::malloc(text.size()));
    std::memcpy(bytes, text.data(), text.size());
    return bytes;
}

class ByteBufferTest : public ::testing::Test {
protected:
    // The sink is static and shared by all buffers, so TearDown takes it out again before other
    // tests run.
    void SetUp() override { ByteBuffer::setLogSink(&toEngineLog); }
    void TearDown() override { ByteBuffer::setLogSink(nullptr); }
};

TEST_F(ByteBufferTest, InitWithNothingIsEmptyWithoutStorage) {
    ByteBuffer buffer;
    buffer.init(nullptr, 0, false);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.contents(), nullptr);
    buffer.init(mallocBytes("x"), 0, false);   // owned bytes of length 0 are freed at once
    EXPECT_EQ(buffer.contents(), nullptr);
    EXPECT_EQ(buffer.capacity(), 0u);
}

TEST_F(ByteBufferTest, TypedReadPastTheEndLogsYieldsZeroAndStillAdvances) {
    gx::LogCapture log;
    ByteBuffer buffer;
    const uint32_t words[2] = {0x04030201u, 0x08070605u};
    // Without the third argument the buffer borrows, so words has to outlive it. In memory the
    // bytes run from 01 to 08.
    buffer.init(reinterpret_cast<const unsigned char*>(words), sizeof words);
    EXPECT_EQ(buffer.read<uint16_t>(), 0x0201u);   // little-endian
    EXPECT_EQ(buffer.read<uint32_t>(2), 0x06050403u);   // at a position, without moving
    EXPECT_EQ(buffer.rpos(), 2u);
    // From 6, just 2 of the 8 bytes are left for a 4-byte read. It yields 0 and still moves on by
    // 4, to 10.
    buffer.rpos(6);
    EXPECT_EQ(buffer.read<uint32_t>(), 0u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Read Type Error:BufferSize=8 TypeSize=4,pos=6"}));
    EXPECT_EQ(buffer.rpos(), 10u);
    char dst = 'z';
    // The position is already past the end, where an unsigned 8 - 10 would wrap to a huge
    // remainder. The plain read must refuse, leave dst alone and, unlike the typed read, stay
    // where it is.
    EXPECT_FALSE(buffer.read(&dst, 1));
    EXPECT_EQ(dst, 'z');
    EXPECT_EQ(buffer.rpos(), 10u);
}

TEST_F(ByteBufferTest, PlainReadCopiesOnlyWhatIsThere) {
    ByteBuffer buffer;
    buffer.append("abcdef", 6);
    char out[4] = {};
    EXPECT_TRUE(buffer.read(out, 4));
    EXPECT_EQ(std::string(out, 4), "abcd");
    // Two bytes are left and three are asked for: the read is refused as a whole, so "ef" is still
    // next.
    EXPECT_FALSE(buffer.read(out, 3));
    EXPECT_EQ(buffer.rpos(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.rd_ptr()), 2), "ef");
    EXPECT_EQ(buffer.read<char>(), 'e');
}

TEST_F(ByteBufferTest, GrowthKeepsContentAndRoundsToPowersOfTwoWhenAsked) {
    ByteBuffer buffer;
    buffer.setPow2Growth(true);
    ASSERT_TRUE(buffer.reserve(100));
    EXPECT_EQ(buffer.capacity(), 128u);
    ByteBuffer exact;
    // Appending byte by byte makes the buffer grow again and again from empty. Values wrap at 256,
    // so i = 256 is stored as 0, and the read loop casts in the same way.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(exact.append(static_cast<uint8_t>(i)));
    EXPECT_EQ(exact.size(), 300u);
    EXPECT_GE(exact.capacity(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(exact.read<uint8_t>(), static_cast<uint8_t>(i)) << i;
    // A null source is accepted when the length is 0, and nothing changes.
    EXPECT_TRUE(exact.append(nullptr, 0));
    EXPECT_EQ(exact.size(), 300u);
}

TEST_F(ByteBufferTest, CopiesDuplicateOwnedStorageAndShareBorrowedStorage) {
    static const unsigned char kShared[] = {1, 2, 3, 4};
    ByteBuffer borrowed;
    borrowed.init(kShared, sizeof kShared);
    {
        ByteBuffer copy(borrowed);
        EXPECT_EQ(copy.contents(), kShared);
        EXPECT_TRUE(copy.isBorrowed());
    }   // destroying the copy frees nothing (the leak checker and ASan watch this)
    EXPECT_EQ(borrowed.read<uint8_t>(3), 4u);

    ByteBuffer owned;
    owned.init(mallocBytes("owned"), 5, false);
    ByteBuffer duplicate;
    // Assigning to an existing buffer tests the assignment operator, not the copy constructor used
    // above. The two need separate storage, or both destructors would free the same block.
    duplicate = owned;
    EXPECT_NE(duplicate.contents(), owned.contents());
    EXPECT_EQ(std::memcmp(duplicate.contents(), "owned", 5), 0);
    EXPECT_FALSE(duplicate.isBorrowed());
}

TEST_F(ByteBufferTest, AlignTakesAnOwnedCopyOfBorrowedBytes) {
    unsigned char caller[3] = {7, 8, 9};
    ByteBuffer buffer;
    buffer.init(caller, sizeof caller);
    ASSERT_TRUE(buffer.align());
    EXPECT_FALSE(buffer.isBorrowed());
    EXPECT_NE(buffer.contents(), caller);
    // Changing the caller's byte after align shows that the buffer holds a copy: it still reads 7.
    caller[0] = 0;
    EXPECT_EQ(buffer.read<uint8_t>(0), 7u);
    ASSERT_TRUE(buffer.append(static_cast<uint8_t>(10)));
    EXPECT_EQ(buffer.size(), 4u);
}

// Clearing zeroes owned storage but never writes into someone else's bytes.
TEST_F(ByteBufferTest, ClearZeroesOwnedStorageAndLetsBorrowedStorageGo) {
    ByteBuffer owned;
    owned.append("abc", 3);
    size_t capacity = owned.capacity();
    owned.clear();
    EXPECT_EQ(owned.size(), 0u);
    EXPECT_EQ(owned.capacity(), capacity);
    // Clearing keeps the allocation, so the first byte can still be read at size 0.
    EXPECT_EQ(owned.contents()[0], 0);

    const unsigned char caller[2] = {5, 6};
    ByteBuffer borrowed;
    borrowed.init(caller, sizeof caller);
    // For borrowed bytes the buffer just drops its pointer, and the caller's 5 stays.
    borrowed.clear();
    EXPECT_EQ(borrowed.size(), 0u);
    EXPECT_EQ(borrowed.contents(), nullptr);
    EXPECT_EQ(caller[0], 5);

    // Unlike clear, destroy also gives up the storage, so the capacity falls to 0.
    owned.destroy();
    EXPECT_EQ(owned.contents(), nullptr);
    EXPECT_EQ(owned.capacity(), 0u);
}

}  // namespace
