// ETC1 for the sheet tool: a small encoder (individual mode, halves side by side, the best
// modifier table per half by squared error; quality enough for art that must upload as ETC1) and
// the matching decoder, so `sheet extract` can give ETC1 pages back as pixels. PKM files wrap the
// blocks: "PKM 10", type 0, padded and real width and height (big-endian), then 8 bytes a block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace etc1 {

constexpr int kModifiers[8][4] = {{2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},
                                  {13, 42, -13, -42},   {18, 60, -18, -60},   {24, 80, -24, -80},
                                  {33, 106, -33, -106}, {47, 183, -47, -183}};

inline int clamp255(int v) { return std::min(255, std::max(0, v)); }

// Pixel (x, y) of a block from RGBA rows; outside the image the edge pixel repeats.
inline const unsigned char* texel(const unsigned char* rgba, int width, int height, int x, int y) {
    return rgba + (size_t(std::min(y, height - 1)) * width + std::min(x, width - 1)) * 4;
}

// One half (two columns) of a block: its 4-bit base colour, table and the pixel indices.
inline void encodeHalf(const unsigned char* rgba, int width, int height, int bx, int by, int half, int base[3],
                       int& table, int indices[8]) {
    int sum[3] = {0, 0, 0};
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 4; ++y)
            for (int c = 0; c < 3; ++c) sum[c] += texel(rgba, width, height, bx + half * 2 + x, by + y)[c];
    for (int c = 0; c < 3; ++c) base[c] = std::min(15, (sum[c] / 8 + 8) / 17);
    long best = -1;
    for (int t = 0; t < 8; ++t) {
        long error = 0;
        int chosen[8];
        for (int p = 0; p < 8; ++p) {
            const unsigned char* px = texel(rgba, width, height, bx + half * 2 + p / 4, by + p % 4);
            long pixelBest = -1;
            for (int m = 0; m < 4; ++m) {
                long e = 0;
                for (int c = 0; c < 3; ++c) {
                    int d = clamp255(base[c] * 17 + kModifiers[t][m]) - px[c];
                    e += long(d) * d;
                }
                if (pixelBest < 0 || e < pixelBest) pixelBest = e, chosen[p] = m;
            }
            error += pixelBest;
        }
        if (best < 0 || error < best) {
            best = error, table = t;
            std::memcpy(indices, chosen, sizeof chosen);
        }
    }
}

inline void encodeBlock(const unsigned char* rgba, int width, int height, int bx, int by, unsigned char out[8]) {
    int base[2][3], table[2], indices[2][8];
    for (int half = 0; half < 2; ++half) encodeHalf(rgba, width, height, bx, by, half, base[half], table[half], indices[half]);
    out[0] = uint8_t(base[0][0] << 4 | base[1][0]);
    out[1] = uint8_t(base[0][1] << 4 | base[1][1]);
    out[2] = uint8_t(base[0][2] << 4 | base[1][2]);
    out[3] = uint8_t(table[0] << 5 | table[1] << 2);   // individual, no flip
    uint16_t msb = 0, lsb = 0;
    for (int half = 0; half < 2; ++half)
        for (int p = 0; p < 8; ++p) {
            int x = half * 2 + p / 4, y = p % 4, bit = x * 4 + y;
            int index = indices[half][p];   // 0 +a, 1 +b, 2 -a, 3 -b
            if (index & 2) msb = uint16_t(msb | 1 << bit);
            if (index & 1) lsb = uint16_t(lsb | 1 << bit);
        }
    out[4] = uint8_t(msb >> 8), out[5] = uint8_t(msb), out[6] = uint8_t(lsb >> 8), out[7] = uint8_t(lsb);
}

// A PKM file of the RGB of an RGBA image.
inline std::vector<unsigned char> encodePkm(const unsigned char* rgba, int width, int height) {
    int pw = (width + 3) / 4 * 4, ph = (height + 3) / 4 * 4;
    std::vector<unsigned char> file = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
    for (int v : {pw, ph, width, height}) file.push_back(uint8_t(v >> 8)), file.push_back(uint8_t(v));
    for (int by = 0; by < ph; by += 4)
        for (int bx = 0; bx < pw; bx += 4) {
            unsigned char block[8];
            encodeBlock(rgba, width, height, bx, by, block);
            file.insert(file.end(), block, block + 8);
        }
    return file;
}

// Decodes a PKM file (both modes) into RGBA (alpha 255). False when it is not one.
inline bool decodePkm(const std::vector<unsigned char>& file, int& width, int& height, std::vector<unsigned char>& rgba) {
    if (file.size() < 16 || std::memcmp(file.data(), "PKM ", 4) != 0) return false;
    auto be16 = [&](size_t at) { return int(file[at]) << 8 | file[at + 1]; };
    int pw = be16(8), ph = be16(10);
    width = be16(12), height = be16(14);
    if (width <= 0 || height <= 0 || pw < width || ph < height || file.size() < 16 + size_t(pw / 4) * (ph / 4) * 8) return false;
    rgba.assign(size_t(width) * height * 4, 255);
    const unsigned char* block = file.data() + 16;
    for (int by = 0; by < ph; by += 4)
        for (int bx = 0; bx < pw; bx += 4, block += 8) {
            bool diff = block[3] & 2, flip = block[3] & 1;
            int base[2][3];
            for (int c = 0; c < 3; ++c) {
                if (diff) {
                    int b5 = block[c] >> 3, d = (block[c] & 7) ^ 4;
                    int second = b5 + d - 4;
                    base[0][c] = b5 << 3 | b5 >> 2;
                    base[1][c] = (second & 31) << 3 | (second & 31) >> 2;
                } else {
                    base[0][c] = (block[c] >> 4) * 17;
                    base[1][c] = (block[c] & 15) * 17;
                }
            }
            int tables[2] = {block[3] >> 5, block[3] >> 2 & 7};
            uint16_t msb = uint16_t(block[4] << 8 | block[5]), lsb = uint16_t(block[6] << 8 | block[7]);
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    int half = flip ? (y >= 2) : (x >= 2), bit = x * 4 + y;
                    int index = (msb >> bit & 1) << 1 | (lsb >> bit & 1);
                    if (bx + x >= width || by + y >= height) continue;
                    unsigned char* out = &rgba[(size_t(by + y) * width + bx + x) * 4];
                    for (int c = 0; c < 3; ++c) out[c] = uint8_t(clamp255(base[half][c] + kModifiers[tables[half]][index]));
                }
        }
    return true;
}

}  // namespace etc1
