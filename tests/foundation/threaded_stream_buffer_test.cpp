// The stream buffer between two real threads: blocking at full and empty, wrapping, the
// streaming record layouts, the growable mode's growth, and a long stress run (also under
// ThreadSanitizer).
#include "foundation/threaded_stream_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

using namespace gx;

namespace {

using namespace std::chrono_literals;

// Sleeps long enough for a thread that is not blocked to have reached `flag`.
bool staysFalse(const std::atomic<bool>& flag) {
    // A thread that is truly blocked cannot set the flag however slow the machine is, so a correct
    // buffer does not fail here by timing.
    std::this_thread::sleep_for(100ms);
    return !flag.load();
}

TEST(ThreadedStreamBuffer, HasDataToReadOnlyAfterTheFirstSubmit) {
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 1024);
    EXPECT_FALSE(buffer.HasDataToRead());
    buffer.WriteValueType<uint32_t>(7);
    // Written data stays private to the writer until a submit publishes it.
    EXPECT_FALSE(buffer.HasDataToRead()) << "written but not submitted";
    buffer.WriteSubmitData();
    EXPECT_TRUE(buffer.HasDataToRead());
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(), 7u);
    // Reading moves the reader's position; releasing is what gives the space back to the writer.
    buffer.ReadReleaseData();
    EXPECT_FALSE(buffer.HasDataToRead());
}

TEST(ThreadedStreamBuffer, WriterWaitsOnAFullBufferUntilTheReaderReleases) {
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 256);
    // Two 128-byte records fill the buffer; the third needs the first one's space back.
    for (int i = 0; i < 2; ++i) {
        // Each record is filled with its own number, so the reader can tell which one it got and
        // whether it was overwritten.
        std::memset(buffer.GetWriteDataPointer(128, 4), i + 1, 128);
        buffer.WriteSubmitData();
    }
    std::atomic<bool> written{false};
    std::thread writer([&] {
        // The call blocks here, before any byte is touched: 128 + 128 bytes are in use and none
        // has been released.
        std::memset(buffer.GetWriteDataPointer(128, 4), 3, 128);
        buffer.WriteSubmitData();
        written = true;
    });
    EXPECT_TRUE(staysFalse(written)) << "the writer went on over unread data";
    const auto* first = static_cast<const uint8_t*>(buffer.GetReadDataPointer(128, 4));
    // Still 1 after the pause, so the waiting writer did not put its 3s over the unread first
    // record.
    EXPECT_EQ(first[0], 1);
    // This frees the first 128 bytes and lets the writer go on. The pointer in first must not be
    // used from here on.
    buffer.ReadReleaseData();
    writer.join();
    EXPECT_TRUE(written);
    // The writer was held for most of the 100 ms pause; half of that leaves room for a late thread
    // start.
    EXPECT_GT(buffer.GetWriterWaitSeconds(), 0.05);
    EXPECT_EQ(static_cast<const uint8_t*>(buffer.GetReadDataPointer(128, 4))[0], 2);
    // The third record reused the start of the buffer. Its last byte shows that the whole record
    // arrived.
    EXPECT_EQ(static_cast<const uint8_t*>(buffer.GetReadDataPointer(128, 4))[127], 3);
    buffer.ReadReleaseData();
}

TEST(ThreadedStreamBuffer, ReaderWaitsOnAnEmptyBufferUntilTheWriterSubmits) {
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 256);
    std::atomic<bool> read{false};
    // A plain variable is enough, because it is read only after join(), which orders the reader's
    // write before it.
    uint32_t value = 0;
    std::thread reader([&] {
        value = buffer.ReadValueType<uint32_t>();
        buffer.ReadReleaseData();
        read = true;
    });
    // The reader may already be waiting at this point. An unsubmitted value must not wake it with
    // data.
    buffer.WriteValueType<uint32_t>(42);
    EXPECT_TRUE(staysFalse(read)) << "the reader took data that was not submitted";
    buffer.WriteSubmitData();
    reader.join();
    EXPECT_EQ(value, 42u);
    EXPECT_GT(buffer.GetReaderWaitSeconds(), 0.05);
}

TEST(ThreadedStreamBuffer, RecordThatDoesNotFitStartsAtTheBufferStartOnBothSides) {
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 256);
    char* start = buffer.GetBuffer();
    EXPECT_EQ(buffer.GetWriteDataPointer(100, 4), start);
    EXPECT_EQ(buffer.GetWriteDataPointer(100, 4), start + 100);
    // One submit publishes both records written since the last one, and one release below likewise
    // covers both reads.
    buffer.WriteSubmitData();
    EXPECT_EQ(buffer.GetReadDataPointer(100, 4), start);
    EXPECT_EQ(buffer.GetReadDataPointer(100, 4), start + 100);
    buffer.ReadReleaseData();
    // 200 + 100 > 256: the third record wraps, and so does its read.
    void* third = buffer.GetWriteDataPointer(100, 4);
    // The 56 bytes at the end are skipped, not split across the wrap. No marker is passed to the
    // reader in this test: it reaches the same place by asking for the same size and alignment, so
    // reads must mirror writes call by call.
    EXPECT_EQ(third, start);
    std::memset(third, 0x5a, 100);
    buffer.WriteSubmitData();
    const void* read = buffer.GetReadDataPointer(100, 4);
    EXPECT_EQ(read, start);
    EXPECT_EQ(static_cast<const uint8_t*>(read)[99], 0x5a);
    buffer.ReadReleaseData();
}

TEST(ThreadedStreamBuffer, GrowableGrowsByTheWriteOrByTheGrowStep) {
    struct Case {
        uint32_t write;
        uint32_t expectedSize;
    };
    // A 20 000-byte write at position 0 of an 8192-byte buffer grows it by 20 000; a write that
    // overflows by 100 bytes grows it by the 8192-byte step.
    for (const Case& c : {Case{20000, 8192 + 20000}, Case{100, 8192 + 8192}}) {
        ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeGrowable, 8192);
        // Fills the buffer to the last byte, so that the 100-byte write overflows by exactly 100.
        if (c.write == 100) buffer.GetWriteDataPointer(8192, 4);
        buffer.GetWriteDataPointer(c.write, 4);
        EXPECT_EQ(buffer.GetAllocatedSize(), c.expectedSize) << "write of " << c.write;
    }
}

TEST(ThreadedStreamBuffer, GrowableIsReadBackAndRewound) {
    // Sixteen bytes are far too few for what follows, so the buffer has to grow with data already
    // in it and keep that data.
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeGrowable, 16);
    std::vector<uint8_t> data(5000);
    // The counter is a byte and wraps, giving 0 to 255 over and over.
    std::iota(data.begin(), data.end(), 0);
    buffer.WriteValueType<uint16_t>(9);
    // 5000 bytes go out as four chunks of 1024 and one of 904.
    buffer.WriteStreamingData(data.data(), static_cast<uint32_t>(data.size()), 16, 1024);
    buffer.WriteSubmitData();
    // Only a lower bound, as the size also includes the first value, the stream's own words and
    // alignment padding.
    EXPECT_GE(buffer.GetCurrentSize(), 5000u);
    EXPECT_TRUE(buffer.HasDataToRead());
    EXPECT_EQ(buffer.ReadValueType<uint16_t>(), 9);
    std::vector<uint8_t> out(data.size());
    // Chunk size and alignment must equal those of the write, or the reader would look for chunk
    // ends in the wrong places.
    buffer.ReadStreamingData(out.data(), static_cast<uint32_t>(out.size()), 16, 1024);
    EXPECT_EQ(out, data);
    // No release was needed: in this mode reading alone uses the data up.
    EXPECT_FALSE(buffer.HasDataToRead());
    buffer.ResetGrowable();
    EXPECT_EQ(buffer.GetCurrentSize(), 0u);
    EXPECT_FALSE(buffer.HasDataToRead());
}

TEST(ThreadedStreamBuffer, ReadOnlyReadsCallerMemory) {
    const uint32_t words[] = {1, 2, 3};
    ThreadedStreamBuffer buffer;
    buffer.CreateReadOnly(words, sizeof words);
    EXPECT_EQ(buffer.GetCurrentSize(), sizeof words);
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(), 1u);
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(), 2u);
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(), 3u);
    EXPECT_FALSE(buffer.HasDataToRead());
    buffer.Destroy();   // must not free the caller's array
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
}

TEST(ThreadedStreamBuffer, SizedStreamLayoutIsTotalThenChunksWithMagic) {
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeGrowable, 64);
    const char text[10] = "abcdefghi";
    buffer.WriteStreamingData(text, 10, 4, 4);
    // Fetched after the write, because growth may move the storage.
    const auto* words = reinterpret_cast<const uint32_t*>(buffer.GetBuffer());
    // total | abcd | magic | efgh | magic | i\0.. | magic
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(std::memcmp(&words[1], "abcd", 4), 0);
    EXPECT_EQ(words[2], ThreadedStreamBuffer::kStreamMagic);
    EXPECT_EQ(std::memcmp(&words[3], "efgh", 4), 0);
    EXPECT_EQ(words[4], ThreadedStreamBuffer::kStreamMagic);
    // The last chunk has 2 bytes (10 = 4 + 4 + 2). Padding to 4 puts its magic at word 6, and
    // seven words make the 28 bytes below.
    EXPECT_EQ(words[6], ThreadedStreamBuffer::kStreamMagic);
    EXPECT_EQ(buffer.GetCurrentSize(), 28u);
}

// A provider stream of many chunks through a buffer much smaller than the stream.
TEST(ThreadedStreamBuffer, StreamsLargerThanTheBufferPassBetweenThreads) {
    constexpr uint32_t kBytes = 300000;
    std::vector<uint8_t> data(kBytes);
    // The i / 251 term keeps the bytes from repeating every 256, so a chunk delivered at the wrong
    // place shows up.
    for (uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 4096);

    struct Source {
        const std::vector<uint8_t>* data;
        uint32_t done = 0;
    } source{&data};
    std::vector<uint8_t> sized(kBytes), provided;
    std::thread writer([&] {
        // The buffer holds only about four of these chunks, so the writer depends on the reader
        // making progress. The test never submits or releases by hand; the streaming calls do that
        // themselves.
        buffer.WriteStreamingData(data.data(), kBytes, 16, 1000);
        buffer.WriteStreamingData(
            [](void* dest, uint32_t max, uint32_t& written, void* user) {
                auto* s = static_cast<Source*>(user);
                // Delivers at most max bytes. The return value says whether more will follow:
                // after 428 chunks of 700 the last one brings 400 bytes and returns false.
                written = std::min<uint32_t>(max, static_cast<uint32_t>(s->data->size()) - s->done);
                std::memcpy(dest, s->data->data() + s->done, written);
                s->done += written;
                return s->done < s->data->size();
            },
            &source, 8, 700);
    });
    buffer.ReadStreamingData(sized.data(), kBytes, 16, 1000);
    // The reader is not told the length of this stream; it learns it from the returned total.
    const uint32_t total = buffer.ReadStreamingData(
        [](const void* chunk, uint32_t size, void* user) {
            auto* out = static_cast<std::vector<uint8_t>*>(user);
            const auto* bytes = static_cast<const uint8_t*>(chunk);
            out->insert(out->end(), bytes, bytes + size);
        },
        &provided, 8, 700);
    writer.join();
    EXPECT_EQ(sized, data);
    EXPECT_EQ(total, kBytes);
    EXPECT_EQ(provided, data);
    EXPECT_FALSE(buffer.HasDataToRead());
}

// Millions of records of every size, each checked for its content, with the sides taking turns
// at being the slower one so that both wait, and both wrap, many times.
TEST(ThreadedStreamBuffer, StressVariableRecordsBetweenTwoThreads) {
    constexpr uint32_t kRecords = 2000000;
    ThreadedStreamBuffer buffer(ThreadedStreamBuffer::kModeThreaded, 1 << 16);
    // The product wraps at 32 bits and its top byte is reduced modulo 200, giving sizes from 5 to
    // 204. Record 1 gets 5 + 158 = 163. Five is the least that holds the 4-byte index and one fill
    // byte.
    auto sizeOf = [](uint32_t i) { return 5 + (i * 2654435761u >> 24) % 200; };
    auto alignmentOf = [](uint32_t i) { return 1u << (i % 5); };

    std::thread writer([&] {
        for (uint32_t i = 0; i < kRecords; ++i) {
            const uint32_t size = sizeOf(i);
            auto* p = static_cast<uint8_t*>(buffer.GetWriteDataPointer(size, alignmentOf(i)));
            std::memcpy(p, &i, 4);
            std::memset(p + 4, static_cast<int>(i & 0xff), size - 4);
            // Every third record stays pending and is published together with the next one, so
            // submits cover one or two records.
            if (i % 3 != 0) buffer.WriteSubmitData();
            // Bit 18 flips every 262144 records. While it is set the writer yields; while it is
            // clear the reader does.
            if ((i >> 18) & 1) std::this_thread::yield();   // the writer is the slower one for a while
        }
        // Needed if the record count ever ends on a pending one. With 2000000 the last index,
        // 1999999, leaves remainder 1 and was already submitted.
        buffer.WriteSubmitData();
    });
    uint32_t bad = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint32_t size = sizeOf(i);
        // Sizes are not stored in the stream. The reader computes them from the same functions and
        // would lose its place if the two sides differed.
        const auto* p = static_cast<const uint8_t*>(buffer.GetReadDataPointer(size, alignmentOf(i)));
        uint32_t index = 0;
        // Copied instead of dereferenced, because a record may have alignment 1.
        std::memcpy(&index, p, 4);
        if (index != i || p[size - 1] != (i & 0xff)) ++bad;
        // The record must be checked before this point, since the writer may reuse its space after
        // the release.
        if (i % 5 != 0) buffer.ReadReleaseData();
        if (((i >> 18) & 1) == 0 && i % 64 == 0) std::this_thread::yield();
    }
    buffer.ReadReleaseData();
    writer.join();
    EXPECT_EQ(bad, 0u);
    // Both sides went through the same sizes and alignments, so their totals must agree.
    EXPECT_EQ(buffer.GetWriterTotalBytes(), buffer.GetReaderTotalBytes());
    EXPECT_FALSE(buffer.HasDataToRead());
}

}  // namespace
