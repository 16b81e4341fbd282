/*
 * Encodes a PCM recording held wholly in memory into an AMR file, frame by frame. The input is
 * read to its end before the output is opened, so a failed read leaves an existing output file
 * untouched. The encoding loop stops at the first failed step, and the encoder is released on that
 * path too. The output is closed explicitly at the end because the result depends on that close.
 */
#include "shell/amr_convert.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "opencore-amrnb/interf_enc.h"

namespace gx {
namespace {

constexpr char kAmrMagic[] = "#!AMR\n";
constexpr size_t kSamplesPerFrame = 160;   // 20 ms at 8 kHz
constexpr size_t kMaxFrameBytes = 64;      // a 12.2 kbit/s frame is 32 bytes with its header
constexpr Mode kMode = MR122;              // codec mode 7
constexpr int kDtxOn = 1;

// Closes on every return path, so a failed step never leaks a handle.
struct FileCloser {
    FILE* file;
    ~FileCloser() {
        if (file) std::fclose(file);
    }
};

bool readWholeFile(FILE* file, std::vector<unsigned char>* bytes) {
    unsigned char chunk[16384];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    return std::ferror(file) == 0;
}

// 16-bit little-endian samples into one frame; past the end of the data the frame is silence.
void fillFrame(const std::vector<unsigned char>& pcm, size_t firstSample, short* frame) {
    const size_t totalSamples = pcm.size() / 2;
    for (size_t i = 0; i < kSamplesPerFrame; ++i) {
        const size_t s = firstSample + i;
        if (s >= totalSamples) {
            frame[i] = 0;
            continue;
        }
        // The low byte comes first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives 0xFFFF, which
        // becomes the sample -1.
        const uint16_t bits = static_cast<uint16_t>(pcm[2 * s] | (pcm[2 * s + 1] << 8));
        frame[i] = static_cast<short>(bits);
    }
}

bool encodeTo(const std::vector<unsigned char>& pcm, FILE* out) {
    void* encoder = Encoder_Interface_init(kDtxOn);
    if (!encoder) return false;
    // The size less one leaves out the terminating zero, which is not part of the file format.
    bool ok = std::fwrite(kAmrMagic, 1, sizeof kAmrMagic - 1, out) == sizeof kAmrMagic - 1;
    const size_t totalSamples = pcm.size() / 2;
    short frame[kSamplesPerFrame];
    unsigned char packed[kMaxFrameBytes];
    // 161 samples give two frames, the second holding one sample and 159 zeros. Empty input skips
    // the loop and succeeds with the magic line alone.
    for (size_t first = 0; ok && first < totalSamples; first += kSamplesPerFrame) {
        fillFrame(pcm, first, frame);
        const int bytes = Encoder_Interface_Encode(encoder, kMode, frame, packed, 0);
        ok = bytes > 0 && std::fwrite(packed, 1, static_cast<size_t>(bytes), out) ==
                              static_cast<size_t>(bytes);
    }
    Encoder_Interface_exit(encoder);
    return ok;
}

}  // namespace

bool ChangePcmToAmrAndSave(const char* pcmPath, const char* amrPath) {
    if (!pcmPath || !amrPath) return false;
    FileCloser in{std::fopen(pcmPath, "rb")};
    if (!in.file) return false;
    std::vector<unsigned char> pcm;
    if (!readWholeFile(in.file, &pcm)) return false;

    FileCloser out{std::fopen(amrPath, "wb")};
    if (!out.file) return false;
    bool ok = encodeTo(pcm, out.file);
    FILE* written = out.file;
    // Cleared before the manual close, or FileCloser would close the same handle again on return.
    out.file = nullptr;
    // fclose writes out buffered data, so a full disk may show only here. It stands left of && so
    // that it runs even after a failed encoding.
    ok = (std::fclose(written) == 0) && ok;
    if (!ok) std::remove(amrPath);
    return ok;
}

}  // namespace gx
