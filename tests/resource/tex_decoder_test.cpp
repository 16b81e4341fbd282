// The texture decoder with its real worker thread: what one image becomes in each decode mode,
// the per-frame delivery budget, aborts, stopping with work queued, and a burst larger than the
// request ring.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/base/ref.h"
#include "engine/render/image.h"
#include "resource/tex_decoder.h"
#include "resource_test_support.h"

#include "../support/png_bytes.h"

using namespace gx;
using testimg::Bytes;

namespace {

struct Delivery {
    unsigned int listenerTag;
    bool ok;
    std::vector<TextureDecoderResult> results;   // images retained by the recorder
};

// Records every delivery, keeping the images so the test can look at them afterwards.
class Recorder : public DecodeProtocol {
public:
    explicit Recorder(unsigned int tag = 0) : tag_(tag) {}
    ~Recorder() override {
        for (Delivery& d : deliveries)
            for (TextureDecoderResult& r : d.results)
                if (r.image) r.image->release();
    }
    void setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) override {
        for (TextureDecoderResult& r : results)
            if (r.image) r.image->retain();
        deliveries.push_back({tag_, ok, results});
        if (journal) journal->push_back(tag_);
    }
    std::vector<Delivery> deliveries;
    std::vector<unsigned int>* journal = nullptr;

private:
    unsigned int tag_;
};

class TexDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { decoder = TexDecoder::sharedTexDecoder(); }
    void TearDown() override { TexDecoder::destroyInstance(); }

    bool waitFinished(int count) {
        return restest::pumpUntil([] {}, [&] { return decoder->GetFinishedRequestCount() >= count; });
    }
    bool pumpUntilIdle() {
        return restest::pumpUntil([&] { decoder->update(0); }, [&] { return decoder->GetLiveRequestCount() == 0; });
    }

    TexDecoder* decoder = nullptr;
};

const Bytes& red4x2() {
    static const Bytes bytes = testimg::solidPng(4, 2, 0xff000080);
    return bytes;
}

// Colour only, alpha only, colour + alpha (merged), in the three modes: the size, the format
// after the mode's 16-bit rule, and the merged alpha.
TEST_F(TexDecoderTest, DecodesEachSourceKindInEachMode) {
    const Bytes colour = testimg::solidPng(4, 2, 0x102030ff);
    const Bytes alpha = testimg::solidPng(4, 2, 0x404040ff);   // grey 0x40 becomes the alpha
    struct Case {
        const char* what;
        bool withColour, withAlpha;
        unsigned char mode;
        Texture2D::PixelFormat format;
        bool texture16;   // the second flag: upload as 16 bits
    };
    const Case cases[] = {
        {"colour, mode 0", true, false, 0, Texture2D::PixelFormat::RGBA4444, false},
        {"colour+alpha, mode 0", true, true, 0, Texture2D::PixelFormat::RGBA8888, false},
        {"colour+alpha, mode 1", true, true, 1, Texture2D::PixelFormat::RGBA8888, true},
        {"colour, mode 1", true, false, 1, Texture2D::PixelFormat::RGBA8888, true},
        {"colour+alpha, mode 2", true, true, 2, Texture2D::PixelFormat::RGBA4444, false},
        {"alpha only, mode 7", false, true, 7, Texture2D::PixelFormat::RGBA4444, false},
    };
    decoder->Start();
    Recorder recorder;
    for (const Case& c : cases) {
        decoder->DecodeOneTextureAsync(c.what, c.withColour ? colour.data() : nullptr,
                                       c.withColour ? unsigned(colour.size()) : 0u,
                                       c.withAlpha ? alpha.data() : nullptr, c.withAlpha ? unsigned(alpha.size()) : 0u,
                                       &recorder, c.mode);
    }
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_EQ(recorder.deliveries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Delivery& d = recorder.deliveries[i];
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.results.size(), 1u);
        const TextureDecoderResult& r = d.results[0];
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.width, 4);
        EXPECT_EQ(r.height, 2);
        EXPECT_EQ(r.image->getPixelFormat(), cases[i].format);
        EXPECT_EQ(r.image->isPrefer16BitTexture(), cases[i].texture16);
        bool merged = cases[i].withColour && cases[i].withAlpha;
        EXPECT_EQ(r.image->getAlphaImage() != nullptr, merged);
        if (merged && r.image->getPixelFormat() == Texture2D::PixelFormat::RGBA8888) {
            EXPECT_EQ(r.image->getData()[0], 0x10);
            EXPECT_EQ(r.image->getData()[3], 0x40);
        }
    }
}

// A broken image among good ones: delivered with its own result false and all-ok false; the
// other results are still decoded.
TEST_F(TexDecoderTest, AFailedImageMakesTheRequestNotAllOk) {
    const Bytes garbage(100, 0x5a);
    const Bytes truncated(red4x2().begin(), red4x2().begin() + 30);
    decoder->Start();
    Recorder recorder;
    decoder->BeginMultiDecode(4);
    decoder->AppendMultiDecode(0, "good", red4x2().data(), unsigned(red4x2().size()), nullptr, 0);
    decoder->AppendMultiDecode(1, "garbage", garbage.data(), unsigned(garbage.size()), nullptr, 0);
    decoder->AppendMultiDecode(2, "truncated", truncated.data(), unsigned(truncated.size()), nullptr, 0);
    // index 3 stays empty: no data at all
    decoder->EndMultiDecode(&recorder, 2);
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_EQ(recorder.deliveries.size(), 1u);
    const Delivery& d = recorder.deliveries[0];
    EXPECT_FALSE(d.ok);
    ASSERT_EQ(d.results.size(), 4u);
    EXPECT_TRUE(d.results[0].ok);
    EXPECT_FALSE(d.results[1].ok);
    EXPECT_FALSE(d.results[2].ok);
    EXPECT_FALSE(d.results[3].ok);
    EXPECT_EQ(d.results[1].width, 0);
}

// A request may decode 16 pages of 2048 x 2048: a seventeenth image is not decoded and the
// request is delivered not all-ok (a sheet naming one small huge PNG many times stays bounded).
TEST_F(TexDecoderTest, ARequestPastItsPixelLimitFailsTheRest) {
    const Bytes big = testimg::solidPng(2048, 2048, 0x224466ff);
    Recorder recorder;
    decoder->Start();
    decoder->BeginMultiDecode(17);
    for (int i = 0; i < 17; ++i) decoder->AppendMultiDecode(i, "big", big.data(), unsigned(big.size()), nullptr, 0);
    decoder->EndMultiDecode(&recorder, 1);
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_EQ(recorder.deliveries.size(), 1u);
    EXPECT_FALSE(recorder.deliveries[0].ok);
    EXPECT_TRUE(recorder.deliveries[0].results[15].ok);
    EXPECT_FALSE(recorder.deliveries[0].results[16].ok);
}

// Three 2048 x 2048 images (12.6 million pixels) go alone in their frame; then at most five
// requests per frame; a frame never starts a request once the budget is used.
TEST_F(TexDecoderTest, DeliveryKeepsToTheFrameBudget) {
    const Bytes big = testimg::solidPng(2048, 2048, 0x336699ff);
    const Bytes mid = testimg::solidPng(1500, 1500, 0x996633ff);   // 2.25 million pixels
    Recorder bigRecorder(1), smallRecorder(2), midRecorder(3);
    std::vector<unsigned int> journal;
    bigRecorder.journal = smallRecorder.journal = midRecorder.journal = &journal;

    decoder->BeginMultiDecode(3);
    for (int i = 0; i < 3; ++i) decoder->AppendMultiDecode(i, "big", big.data(), unsigned(big.size()), nullptr, 0);
    decoder->EndMultiDecode(&bigRecorder, 1);
    for (int i = 0; i < 7; ++i) {
        decoder->DecodeOneTextureAsync("small", red4x2().data(), unsigned(red4x2().size()), nullptr, 0,
                                       &smallRecorder, 1);
    }
    for (int i = 0; i < 3; ++i) {
        decoder->DecodeOneTextureAsync("mid", mid.data(), unsigned(mid.size()), nullptr, 0, &midRecorder, 1);
    }
    decoder->Start();
    ASSERT_TRUE(waitFinished(11));

    std::vector<std::vector<unsigned int>> frames;
    while (decoder->GetLiveRequestCount() > 0) {
        journal.clear();
        decoder->update(0);
        EXPECT_LE(decoder->GetRequestsDeliveredThisFrame(), TexDecoder::kRequestsPerFrame);
        frames.push_back(journal);
        ASSERT_LT(frames.size(), 20u);
    }
    const std::vector<std::vector<unsigned int>> expected = {
        {1},                 // 12.6 M pixels: alone
        {2, 2, 2, 2, 2},     // five requests at most
        {2, 2, 3, 3},        // 8 + 2 x 2.25 M: the budget is used up after the second mid
        {3},
    };
    EXPECT_EQ(frames, expected);
}

// Aborted before the worker took it: never decoded, never told. Aborted while decoding: decoded
// to the end, then dropped. Either way the record comes back to the pool.
TEST_F(TexDecoderTest, AbortedRequestsAreNeverDelivered) {
    const Bytes big = testimg::solidPng(2048, 2048, 0x123456ff);
    Recorder early(1), during(2), kept(3);

    unsigned int earlyId = decoder->DecodeOneTextureAsync("early", red4x2().data(), unsigned(red4x2().size()),
                                                          nullptr, 0, &early, 0);
    decoder->AbortDecode(earlyId);
    decoder->Start();
    ASSERT_TRUE(pumpUntilIdle());

    decoder->BeginMultiDecode(3);
    for (int i = 0; i < 3; ++i) decoder->AppendMultiDecode(i, "big", big.data(), unsigned(big.size()), nullptr, 0);
    unsigned int duringId = decoder->EndMultiDecode(&during, 1);
    decoder->DecodeOneTextureAsync("kept", red4x2().data(), unsigned(red4x2().size()), nullptr, 0, &kept, 0);
    // The worker has the big request once nothing but "kept" is left in the ring (or it is done).
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    decoder->AbortDecode(duringId);
    decoder->AbortDecode(999999);   // unknown: ignored
    ASSERT_TRUE(pumpUntilIdle());

    EXPECT_TRUE(early.deliveries.empty());
    EXPECT_TRUE(during.deliveries.empty());
    ASSERT_EQ(kept.deliveries.size(), 1u);
    EXPECT_TRUE(kept.deliveries[0].ok);
    EXPECT_EQ(decoder->GetPooledRequestCount(), 2u);   // the first record was reused
}

// Stop with requests in every place (backlog, request ring, worker, result ring): nothing is
// told, every record and image is freed (the sanitizer checks the leaks), the worker is joined.
TEST_F(TexDecoderTest, StopDropsQueuedRequestsSilently) {
    Recorder recorder;
    decoder->Start();
    for (int i = 0; i < TexDecoder::kRequestRingSlots + 200; ++i) {
        decoder->DecodeOneTextureAsync("x", red4x2().data(), unsigned(red4x2().size()), nullptr, 0, &recorder, 0);
    }
    decoder->update(0);   // some may be delivered here already: that is fine
    size_t toldBeforeStop = recorder.deliveries.size();
    decoder->Stop();
    EXPECT_FALSE(decoder->IsStarted());
    EXPECT_EQ(decoder->GetLiveRequestCount(), 0u);
    EXPECT_EQ(decoder->GetBacklogCount(), 0u);
    decoder->update(0);
    EXPECT_EQ(recorder.deliveries.size(), toldBeforeStop);
    decoder->Start();   // terminal: does not start again
    EXPECT_FALSE(decoder->IsStarted());
}

// More requests than the request ring holds, submitted before the worker runs: the rest wait in
// the backlog, and every one is delivered once, in submission order.
TEST_F(TexDecoderTest, ABurstLargerThanTheRingLosesNothing) {
    const int total = TexDecoder::kRequestRingSlots + TexDecoder::kResultRingSlots + 300;
    std::vector<unsigned int> journal;
    std::vector<Recorder> recorders;
    recorders.reserve(total);
    std::vector<unsigned int> ids;
    for (int i = 0; i < total; ++i) {
        recorders.emplace_back(static_cast<unsigned int>(i));
        recorders.back().journal = &journal;
        ids.push_back(decoder->DecodeOneTextureAsync("x", red4x2().data(), unsigned(red4x2().size()), nullptr, 0,
                                                     &recorders.back(), 0));
    }
    EXPECT_EQ(decoder->GetBacklogCount(), size_t(total - TexDecoder::kRequestRingSlots));
    for (size_t i = 1; i < ids.size(); ++i) ASSERT_EQ(ids[i], ids[i - 1] + 1);
    EXPECT_EQ(ids[0], 1u);
    decoder->Start();
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_EQ(journal.size(), size_t(total));
    for (int i = 0; i < total; ++i) ASSERT_EQ(journal[size_t(i)], unsigned(i));
}

}  // namespace
