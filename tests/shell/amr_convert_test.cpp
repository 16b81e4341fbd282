/*
 * Round-trip checks of gx::ChangePcmToAmrAndSave: samples are synthesised, written as raw 16-bit
 * PCM, converted from file to file, and the AMR output is read back whole. parseAmr cuts that
 * output into frames by the type in each header byte, so the tests can count and measure frames
 * without decoding speech. The tone test goes further: it runs the frames through the
 * opencore-amrnb decoder and compares the waveforms. Tests share no state beyond the temporary
 * directory, where each uses file names of its own.
 */
#include "shell/amr_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "opencore-amrnb/interf_dec.h"

namespace {

constexpr int kSampleRate = 8000;
// At 8000 samples a second, 160 samples last 20 ms, so one second of input makes 50 frames.
constexpr size_t kFrameSamples = 160;
constexpr unsigned char kMode7Header = 0x3C;   // frame type 7, quality bit set
// 244 bits need 30.5 bytes, rounded up to 31; the header byte makes it 32. Entry 7 of
// kPayloadBytes has to agree.
constexpr size_t kMode7FrameBytes = 32;        // header byte + 244 bits of speech

// Payload bytes after the header byte, by frame type, in the single-channel storage format.
constexpr size_t kPayloadBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 5, 5, 5, 0, 0, 0, 0};

std::string tempPath(const std::string& name) {
    return testing::TempDir() + "amr_convert_test_" + name;
}

// The cast to short needs an amplitude of at most 32767; the callers stay at 8000 or below. Zero
// samples give an empty vector.
std::vector<short> tone(size_t samples, double hz, double amplitude) {
    std::vector<short> out(samples);
    for (size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<short>(amplitude * std::sin(2.0 * M_PI * hz * i / kSampleRate));
    }
    return out;
}

void writePcm(const std::string& path, const std::vector<short>& samples, bool oddByte = false) {
    std::vector<unsigned char> bytes;
    for (short s : samples) {
        // Going through unsigned makes the bytes of negative samples well defined: -2 becomes
        // 0xFFFE and is written low byte first, as FE FF.
        const uint16_t u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    if (oddByte) bytes.push_back(0x7F);
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the converter opens it. Opening also truncates, which lets a path be reused, and an
    // empty vector still leaves an empty file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as empty, which parseAmr then reports as a missing magic.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

struct AmrFile {
    bool magicOk = false;
    // Stays true when the magic is wrong, because parsing stops before the first frame; read it
    // together with magicOk.
    bool framingOk = true;                          // frames tile the file exactly
    std::vector<std::vector<unsigned char>> frames; // each with its header byte
};

AmrFile parseAmr(const std::vector<unsigned char>& bytes) {
    AmrFile file;
    const std::string magic = "#!AMR\n";
    // The size is tested first so that the iterator range can't run past the end of a short file.
    file.magicOk = bytes.size() >= magic.size() &&
                   std::string(bytes.begin(), bytes.begin() + magic.size()) == magic;
    if (!file.magicOk) return file;
    size_t at = magic.size();
    while (at < bytes.size()) {
        // The type sits in bits 3 to 6 of the header: 0x3C >> 3 is 7, so the size is 1 + 31 = 32.
        // Types without payload still count one byte, so the loop moves forward each time.
        const size_t size = 1 + kPayloadBytes[(bytes[at] >> 3) & 0x0F];
        // A frame cut off by the end of the file is left out of frames and only clears framingOk.
        if (at + size > bytes.size()) {
            file.framingOk = false;
            break;
        }
        file.frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
    }
    return file;
}

std::vector<short> decode(const AmrFile& file) {
    // One decoder serves the whole file, since AMR decoding carries state from frame to frame.
    // Each frame adds 160 samples whatever its stored size; the final 0 marks the frame as good.
    void* decoder = Decoder_Interface_init();
    std::vector<short> out;
    short frame[kFrameSamples];
    for (const auto& bytes : file.frames) {
        Decoder_Interface_Decode(decoder, bytes.data(), frame, 0);
        out.insert(out.end(), frame, frame + kFrameSamples);
    }
    Decoder_Interface_exit(decoder);
    return out;
}

// Best normalised cross-correlation of `decoded` shifted by 0..maxLag samples against `input`,
// over a window that skips the codec's start-up.
double bestCorrelation(const std::vector<short>& input, const std::vector<short>& decoded,
                       size_t maxLag) {
    // The caller must supply at least 4800 input samples and 4800 + maxLag decoded ones, as
    // nothing here checks the indexes. With a lag of 400 that is 5200 of the tone's 8000.
    const size_t start = 800, length = 4000;
    double best = -1.0;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = start; i < start + length; ++i) {
            const double x = input[i], y = decoded[i + lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Dividing by both energies makes the score independent of loudness. A silent window is
        // skipped to avoid dividing by zero and leaves -1, which fails the caller's threshold.
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

TEST(AmrConvert, ToneBecomesMode7FramesThatDecodeBackToTheTone) {
    const std::string pcmPath = tempPath("tone.pcm"), amrPath = tempPath("tone.amr");
    const std::vector<short> input = tone(kSampleRate, 440.0, 8000.0);   // 1 s
    writePcm(pcmPath, input);

    ASSERT_TRUE(gx::ChangePcmToAmrAndSave(pcmPath.c_str(), amrPath.c_str()));
    const std::vector<unsigned char> bytes = readBytes(amrPath);
    const AmrFile file = parseAmr(bytes);
    ASSERT_TRUE(file.magicOk);
    ASSERT_TRUE(file.framingOk);
    ASSERT_EQ(file.frames.size(), 50u);
    // 6 bytes of magic and 50 frames of 32 bytes make 1606.
    EXPECT_EQ(bytes.size(), 6 + 50 * kMode7FrameBytes);
    for (const auto& frame : file.frames) {
        EXPECT_EQ(frame[0], kMode7Header);
        EXPECT_EQ(frame.size(), kMode7FrameBytes);
    }

    const std::vector<short> decoded = decode(file);
    // Must stop the test on a mismatch, because bestCorrelation indexes both vectors on the
    // strength of these lengths.
    ASSERT_EQ(decoded.size(), input.size());
    // The codec is lossy and delays its output, so the test asks for a similar shape at some shift
    // of up to 400 samples, not for equal samples.
    EXPECT_GT(bestCorrelation(input, decoded, 400), 0.8);
    std::remove(pcmPath.c_str());
    std::remove(amrPath.c_str());
}

TEST(AmrConvert, FrameCountFollowsTheSampleCount) {
    struct Case {
        const char* name;
        size_t samples;
        bool oddByte;
        size_t frames;
    };
    // The expected count is the samples divided by 160, rounded up: 3 * 160 + 37 = 517 samples
    // fill three frames and start a fourth.
    const Case cases[] = {
        {"empty input gives the header alone", 0, false, 0},
        {"one short frame is padded", 1, false, 1},
        {"exact frames", 3 * kFrameSamples, false, 3},
        {"partial last frame is padded, not dropped", 3 * kFrameSamples + 37, false, 4},
        {"a lone trailing byte is not a sample", 3 * kFrameSamples, true, 3},
    };
    const std::string pcmPath = tempPath("count.pcm"), amrPath = tempPath("count.amr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse the same two paths, so old output must be replaced: the last case
        // expects 3 frames where the one before it left 4.
        writePcm(pcmPath, tone(c.samples, 300.0, 6000.0), c.oddByte);
        ASSERT_TRUE(gx::ChangePcmToAmrAndSave(pcmPath.c_str(), amrPath.c_str()));
        const AmrFile file = parseAmr(readBytes(amrPath));
        EXPECT_TRUE(file.magicOk);
        EXPECT_TRUE(file.framingOk);
        EXPECT_EQ(file.frames.size(), c.frames);
    }
    std::remove(pcmPath.c_str());
    std::remove(amrPath.c_str());
}

TEST(AmrConvert, SilenceIsSentAsShortFramesWithDtx) {
    // With discontinuous transmission on, a long silence turns into comfort-noise and no-data
    // frames once the encoder's hang-over has passed; with it off every frame would be mode 7.
    const std::string pcmPath = tempPath("silence.pcm"), amrPath = tempPath("silence.amr");
    // 16000 samples are two seconds, hence the 100 frames expected below.
    writePcm(pcmPath, std::vector<short>(2 * kSampleRate, 0));
    ASSERT_TRUE(gx::ChangePcmToAmrAndSave(pcmPath.c_str(), amrPath.c_str()));
    const AmrFile file = parseAmr(readBytes(amrPath));
    ASSERT_TRUE(file.framingOk);
    ASSERT_EQ(file.frames.size(), 100u);
    size_t shortFrames = 0;
    for (const auto& frame : file.frames) {
        // By the table a type 8 frame takes 6 bytes and a type 15 frame 1, both under the 32 of
        // mode 7.
        if (frame.size() < kMode7FrameBytes) ++shortFrames;
    }
    // At most 19 of the 100 frames may be full size, which is the room left for the start and the
    // hang-over.
    EXPECT_GT(shortFrames, 80u);
    std::remove(pcmPath.c_str());
    std::remove(amrPath.c_str());
}

TEST(AmrConvert, UnopenableFilesGiveFalse) {
    const std::string missing = tempPath("no_such_input.pcm");
    const std::string amrPath = tempPath("never_written.amr");
    // Leftovers of an earlier run would make the input exist or the output check below fail.
    std::remove(missing.c_str());
    std::remove(amrPath.c_str());
    EXPECT_FALSE(gx::ChangePcmToAmrAndSave(missing.c_str(), amrPath.c_str()));
    // A failed open of the input must not leave an output file behind.
    EXPECT_FALSE(fileExists(amrPath));

    const std::string pcmPath = tempPath("unwritable.pcm");
    writePcm(pcmPath, tone(kFrameSamples, 440.0, 8000.0));
    // tempPath only joins strings and creates no directory, so this output has no parent to be
    // created in.
    const std::string badOutput = tempPath("no_such_dir/out.amr");
    EXPECT_FALSE(gx::ChangePcmToAmrAndSave(pcmPath.c_str(), badOutput.c_str()));
    EXPECT_FALSE(gx::ChangePcmToAmrAndSave(nullptr, amrPath.c_str()));
    // The input is readable here, so the null output path alone has to cause the false.
    EXPECT_FALSE(gx::ChangePcmToAmrAndSave(pcmPath.c_str(), nullptr));
    EXPECT_FALSE(fileExists(amrPath));
    std::remove(pcmPath.c_str());
}

}  // namespace
