// Images: each format decodes to the expected size and pixels, broken data fails cleanly, and
// the game's extensions (16-bit conversion and preference, extended alpha, alpha merging) do what
// they say. Textures: formats, sizes and the memory figure. No GL needed here.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "engine/render/image.h"
#include "engine/render/texture2d.h"
#include "render_test_util.h"
#include "../support/temp_dir.h"

namespace gx {
namespace {

using PixelFormat = Texture2D::PixelFormat;

// Compresses tightly packed 8-bit pixels in memory and returns the JPEG bytes, so the tests need
// no picture files. Three components mean RGB and any other count is declared as grey, so callers
// pass 3 or 1. The input must hold width * height * components bytes.
std::vector<unsigned char> encodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error handler has to be in place before jpeg_create_compress, which already reports
    // through it. The standard handler ends the process on a fatal error, so there is no failure
    // path here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer with size 0 makes jpeg_mem_dest allocate the output itself and grow it as
    // needed; the caller then has to free it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first. They also choose a quality, so
    // the 100 comes after them; it keeps the loss small enough for the tight pixel tolerances in
    // the tests.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows follow each other without padding, so row n starts at n * width * components. The
        // library advances next_scanline, which ends the loop. The cast is needed because the row
        // type is not const, though the compressor only reads it.
        JSAMPROW row = const_cast<uint8_t*>(&pixels[info.next_scanline * static_cast<size_t>(width) * components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and stores the final buffer address and length in out and
    // size, so the copy must come after it. Destroying the compressor does not free that buffer.
    jpeg_finish_compress(&info);
    std::vector<unsigned char> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// Owns an image for a test's scope.
struct Decoded {
    // Holds the reference made by new. Releasing it in the destructor also covers a failed ASSERT,
    // which returns from the test early.
    Image* image = new Image();
    ~Decoded() { image->release(); }
    Image* operator->() const { return image; }
};

// A 3x2 picture whose alphas show whether colour was multiplied by alpha: green at alpha 128 would
// turn into 128, and blue at alpha 0 would turn black.
const std::vector<uint8_t> kRgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,   // top row
                                    10, 20, 30, 40, 255, 255, 255, 255, 1, 2, 3, 4};

TEST(RenderImage, PngDecodesToItsPixels) {
    Decoded rgba;
    const auto png = test::encodePng(3, 2, 4, kRgba);
    ASSERT_TRUE(rgba->initWithImageData(png.data(), png.size()));
    EXPECT_EQ(rgba->getFileType(), Image::Format::PNG);
    EXPECT_EQ(rgba->getPixelFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(rgba->getWidth(), 3);
    EXPECT_EQ(rgba->getHeight(), 2);
    EXPECT_TRUE(rgba->hasAlpha());
    EXPECT_FALSE(rgba->hasPremultipliedAlpha()) << "PNG colour stays straight";
    // The exact comparison covers the row order, the channel order and the data length as well as
    // the colours.
    EXPECT_EQ(std::vector<uint8_t>(rgba->getData(), rgba->getData() + rgba->getDataLen()), kRgba);

    Decoded rgb;
    const std::vector<uint8_t> colours = {1, 2, 3, 200, 100, 50};
    const auto opaque = test::encodePng(2, 1, 3, colours);
    ASSERT_TRUE(rgb->initWithImageData(opaque.data(), opaque.size()));
    EXPECT_EQ(rgb->getPixelFormat(), PixelFormat::RGB888);
    EXPECT_EQ(std::vector<uint8_t>(rgb->getData(), rgb->getData() + rgb->getDataLen()), colours);

    Decoded grey;
    // A single grey channel is widened to three equal ones, so 7 becomes 7, 7, 7 and the two
    // pixels take 6 bytes.
    const auto greyPng = test::encodePng(2, 1, 1, {7, 250});
    ASSERT_TRUE(grey->initWithImageData(greyPng.data(), greyPng.size()));
    EXPECT_EQ(grey->getPixelFormat(), PixelFormat::RGB888);
    EXPECT_EQ(std::vector<uint8_t>(grey->getData(), grey->getData() + 6), (std::vector<uint8_t>{7, 7, 7, 250, 250, 250}));
}

TEST(RenderImage, JpegDecodesToItsPixels) {
    std::vector<uint8_t> pixels(16 * 8 * 3);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The left half is orange and the right half blue, with the same green, so swapped red
            // and blue channels or mirrored columns would show.
            uint8_t* p = &pixels[(y * 16 + x) * 3];
            p[0] = x < 8 ? 240 : 20;
            p[1] = 120;
            p[2] = x < 8 ? 10 : 230;
        }
    }
    const auto jpeg = encodeJpeg(16, 8, 3, pixels);
    Decoded image;
    ASSERT_TRUE(image->initWithImageData(jpeg.data(), jpeg.size()));
    EXPECT_EQ(image->getFileType(), Image::Format::JPG);
    EXPECT_EQ(image->getPixelFormat(), PixelFormat::RGB888);
    ASSERT_EQ(image->getWidth(), 16);
    ASSERT_EQ(image->getHeight(), 8);
    // JPEG is lossy and its colour can bleed across the edge at x = 8, so the samples are taken
    // well away from it, in columns 2 and 13 of row 4, and compared with a tolerance.
    const unsigned char* left = image->getData() + (4 * 16 + 2) * 3;
    const unsigned char* right = image->getData() + (4 * 16 + 13) * 3;
    EXPECT_NEAR(left[0], 240, 6);
    EXPECT_NEAR(left[2], 10, 6);
    EXPECT_NEAR(right[0], 20, 6);
    EXPECT_NEAR(right[2], 230, 6);

    Decoded grey;
    const auto greyJpeg = encodeJpeg(8, 8, 1, std::vector<uint8_t>(64, 90));
    ASSERT_TRUE(grey->initWithImageData(greyJpeg.data(), greyJpeg.size()));
    EXPECT_EQ(grey->getPixelFormat(), PixelFormat::RGB888) << "grey JPEGs come out as RGB";
    EXPECT_NEAR(grey->getData()[0], 90, 2);
    EXPECT_NEAR(grey->getData()[2], 90, 2);
}

TEST(RenderImage, PkmIsKeptCompressed) {
    // Two by three blocks of 4x4 pixels give 8x12 pixels. Each block takes 8 bytes, so the data is
    // 6 * 8 = 48 bytes after a 16-byte header.
    const auto pkm = test::makePkm(2, 3, [](int, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 9; });
    EXPECT_TRUE(Image::isEtc(pkm.data(), pkm.size()));
    EXPECT_FALSE(Image::isEtc(pkm.data(), 15)) << "shorter than a header";
    Decoded image;
    ASSERT_TRUE(image->initWithImageData(pkm.data(), pkm.size()));
    EXPECT_EQ(image->getFileType(), Image::Format::ETC);
    // Pins the numeric value, so inserting or reordering formats before this one fails here.
    EXPECT_EQ(static_cast<int>(Image::Format::ETC), 7);
    EXPECT_EQ(image->getPixelFormat(), PixelFormat::ETC1);
    EXPECT_TRUE(image->isCompressed());
    EXPECT_EQ(image->getWidth(), 8);
    EXPECT_EQ(image->getHeight(), 12);
    EXPECT_EQ(image->getDataLen(), 6u * 8);
    // The image's data starts after the header, and the first block is passed on unchanged.
    EXPECT_EQ(std::vector<unsigned char>(image->getData(), image->getData() + 8),
              std::vector<unsigned char>(pkm.begin() + 16, pkm.begin() + 24));

    // A 6x6 picture in 8x8 of blocks: the real size is the image's, the blocks cover it.
    auto odd = pkm;
    odd.resize(16 + 4 * 8);
    // The sizes are big-endian 16-bit pairs: bytes 8 to 11 hold the block-covered size, 8x8, and
    // bytes 12 to 15 the real size, 6x6. The image object is used a second time, so the new result
    // must replace the old one.
    odd[8] = 0, odd[9] = 8, odd[10] = 0, odd[11] = 8, odd[12] = 0, odd[13] = 6, odd[14] = 0, odd[15] = 6;
    ASSERT_TRUE(image->initWithImageData(odd.data(), odd.size()));
    EXPECT_EQ(image->getWidth(), 6);
    // Each side rounds up to whole blocks: 6x6 needs 2x2 blocks of 8 bytes, which is 32.
    EXPECT_EQ(Texture2D::dataSize(PixelFormat::ETC1, 6, 6), 32u);
}

// Every broken input is refused with a log line and leaves an empty image.
TEST(RenderImage, CorruptOrTruncatedImagesFailCleanly) {
    const auto png = test::encodePng(3, 2, 4, kRgba);
    std::vector<uint8_t> stripes(32 * 32 * 3, 77);
    const auto jpeg = encodeJpeg(32, 32, 3, stripes);
    const auto pkm = test::makePkm(2, 2, [](int, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 1; });
    // Takes the bytes by value, so each case damages its own copy and calls can be nested to
    // change two bytes.
    auto corrupt = [](std::vector<unsigned char> bytes, size_t at, unsigned char value) {
        bytes[at] = value;
        return bytes;
    };
    auto cut = [](const std::vector<unsigned char>& bytes, size_t length) {
        return std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    };
    // IHDR width (bytes 16..19) set to 100000: refused before any pixel memory is taken.
    auto huge = png;
    huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xa0;
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // The offsets follow the formats. PNG byte 29 starts the header checksum, after 8 signature, 8
    // length and type, and 13 data bytes. Writing ff c0 at JPEG bytes 2 and 3 makes the first
    // segment pass for a frame header. PKM byte 13 is the low byte of the real width: 12 pixels do
    // not fit in two blocks, which cover 8.
    const Case cases[] = {
        {"empty", {}},
        {"unknown signature", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"png signature only", cut(png, 8)},
        {"png cut in half", cut(png, png.size() / 2)},
        {"png bad header crc", corrupt(png, 29, png[29] ^ 0xff)},
        {"png too large", huge},
        {"jpeg marker only", {0xff, 0xd8, 0xff}},
        {"jpeg cut in half", cut(jpeg, jpeg.size() / 2)},
        {"jpeg bad frame header", corrupt(corrupt(jpeg, 2, 0xff), 3, 0xc0)},
        {"pkm data cut", cut(pkm, pkm.size() - 1)},
        {"pkm unknown type", corrupt(pkm, 7, 3)},
        {"pkm blocks do not cover the size", corrupt(pkm, 13, 12)},
        {"pkm zero width", corrupt(corrupt(pkm, 12, 0), 13, 0)},
    };
    for (const Case& c : cases) {
        // A new capture and a new image for each case keep one case's message or pixels from
        // satisfying the checks of the next.
        LogCapture log;
        Decoded image;
        EXPECT_FALSE(image->initWithImageData(c.bytes.data(), c.bytes.size())) << c.name;
        // Some inputs break only after a readable header, such as the PNG cut in half, so the size
        // must not survive from there.
        EXPECT_EQ(image->getWidth(), 0) << c.name;
        EXPECT_EQ(image->getDataLen(), 0u) << c.name;
        EXPECT_TRUE(log.contains("Image: ")) << c.name;
    }
}

TEST(RenderImage, ReadsFilesThroughTheFileUtility) {
    ScopedTempDir work("gamecore_render_image_");
    const std::string path = work.file("file.png");
    const auto png = test::encodePng(3, 2, 4, kRgba);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the image reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    Decoded image;
    EXPECT_TRUE(image->initWithImageFile(path));
    EXPECT_EQ(image->getWidth(), 3);
    LogCapture log;
    EXPECT_FALSE(image->initWithImageFile(path + ".missing"));
    EXPECT_TRUE(log.contains("cannot read"));
}

TEST(RenderImage, ConvertsTo16Bits) {
    Decoded rgba;
    const std::vector<uint8_t> one = {255, 128, 0, 255};
    ASSERT_TRUE(rgba->initWithRawData(one.data(), one.size(), 1, 1, PixelFormat::RGBA8888));
    ASSERT_TRUE(rgba->convertTo16Bit());
    EXPECT_EQ(rgba->getPixelFormat(), PixelFormat::RGBA4444);
    uint16_t value = 0;
    std::memcpy(&value, rgba->getData(), 2);
    // Each channel keeps its top 4 bits, red highest: 255, 128, 0, 255 become f, 8, 0, f. The
    // value is read as a native 16-bit number, not byte by byte.
    EXPECT_EQ(value, 0xf80f);

    Decoded rgb;
    const std::vector<uint8_t> three = {255, 128, 0};
    ASSERT_TRUE(rgb->initWithRawData(three.data(), three.size(), 1, 1, PixelFormat::RGB888));
    ASSERT_TRUE(rgb->convertTo16Bit());
    EXPECT_EQ(rgb->getPixelFormat(), PixelFormat::RGB565);
    std::memcpy(&value, rgb->getData(), 2);
    // Red keeps 5 bits, green 6 and blue 5: 255 >> 3 is 31 and 128 >> 2 is 32, which gives 0xfc00.
    EXPECT_EQ(value, (31 << 11) | (32 << 5));
    EXPECT_FALSE(rgb->convertTo16Bit()) << "already 16-bit";

    Decoded etc;
    const auto pkm = test::makePkm(1, 1, [](int, int, uint8_t c[3]) { c[0] = c[1] = c[2] = 0; });
    ASSERT_TRUE(etc->initWithImageData(pkm.data(), pkm.size()));
    // Compressed blocks have no separate pixels to convert, so the call returns false and the
    // format stays as it was.
    EXPECT_FALSE(etc->convertTo16Bit());
    EXPECT_EQ(etc->getPixelFormat(), PixelFormat::ETC1);
}

// The colour image of a sheet with a separate alpha image: decoded with the extended-alpha mark
// it is RGBA even from an opaque source, and the grey alpha image fills its alpha channel.
TEST(RenderImage, ExtendedAlphaAndMergingAnAlphaImage) {
    std::vector<uint8_t> colours(4 * 2 * 3, 100);
    const auto jpeg = encodeJpeg(4, 2, 3, colours);
    Decoded colour;
    // The mark is set before decoding, since it decides the decoded format: the same JPEG without
    // it gives RGB888 further down.
    colour->setHasExtendedAlpha(true);
    ASSERT_TRUE(colour->initWithImageData(jpeg.data(), jpeg.size()));
    EXPECT_EQ(colour->getPixelFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(colour->getData()[3], 255);

    // One value for each of the 4x2 pixels, with both extremes and no repeats, so a shifted or
    // swapped pixel is noticed.
    const std::vector<uint8_t> greys = {0, 50, 100, 150, 200, 250, 255, 5};
    const auto alphaPng = test::encodePng(4, 2, 1, greys);
    Decoded alpha;
    ASSERT_TRUE(alpha->initWithImageData(alphaPng.data(), alphaPng.size()));
    ASSERT_TRUE(colour->mergeAlpha(*alpha.image));
    // Alpha is the fourth byte of each pixel, so pixel 7 is checked at byte 31 and must be 5.
    for (size_t i = 0; i < greys.size(); ++i) EXPECT_EQ(colour->getData()[i * 4 + 3], greys[i]) << i;
    // Byte 4 is the red of the second pixel, whose alpha is now 50. Multiplying by alpha would
    // have left about 20 instead of 100.
    EXPECT_NEAR(colour->getData()[4], 100, 3) << "colour untouched";
    colour->setAlphaImage(alpha.image);
    EXPECT_EQ(colour->getAlphaImage(), alpha.image);

    Decoded plain;   // without the mark an opaque source stays RGB; a merge still makes RGBA
    ASSERT_TRUE(plain->initWithImageData(jpeg.data(), jpeg.size()));
    EXPECT_EQ(plain->getPixelFormat(), PixelFormat::RGB888);
    ASSERT_TRUE(plain->mergeAlpha(*alpha.image));
    EXPECT_EQ(plain->getPixelFormat(), PixelFormat::RGBA8888);

    Decoded small;
    const auto tiny = test::encodePng(1, 1, 1, {9});
    ASSERT_TRUE(small->initWithImageData(tiny.data(), tiny.size()));
    LogCapture log;
    EXPECT_FALSE(colour->mergeAlpha(*small.image)) << "sizes differ";
    EXPECT_TRUE(log.contains("cannot merge"));
}

TEST(RenderTexture2D, SizesFormatsAndTheMemoryFigure) {
    // The figure is shared by all textures in the process, so the test compares against its
    // starting value instead of zero.
    const size_t before = Texture2D::getUsedTextureMemory();
    struct Case {
        PixelFormat format;
        size_t bytes;   // of 8x4
    };
    // 8x4 is 32 pixels, at 4, 3, 2, 2 and 1 bytes each. ETC1 stores two 4x4 blocks of 8 bytes,
    // hence 16.
    const Case cases[] = {{PixelFormat::RGBA8888, 128}, {PixelFormat::RGB888, 96}, {PixelFormat::RGB565, 64},
                          {PixelFormat::RGBA4444, 64},  {PixelFormat::A8, 32},     {PixelFormat::ETC1, 16}};
    std::vector<Texture2D*> textures;
    size_t total = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.bytes, 1);
        auto* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(data.data(), data.size(), c.format, 8, 4)) << texture->getStringForFormat();
        EXPECT_EQ(texture->getMemoryBytes(), c.bytes);
        EXPECT_EQ(texture->getContentSize(), Size(8, 4));
        total += c.bytes;
        textures.push_back(texture);
    }
    EXPECT_EQ(Texture2D::getUsedTextureMemory(), before + total);
    // The textures are all kept alive until the sum has been checked; releasing them must then
    // bring the figure back exactly.
    for (Texture2D* texture : textures) texture->release();
    EXPECT_EQ(Texture2D::getUsedTextureMemory(), before);

    // The limit is static too, so it is put back for the tests that run later in the same process.
    const size_t limit = Texture2D::getTextureCacheLimit();
    Texture2D::setTextureCacheLimit(1 << 20);
    EXPECT_EQ(Texture2D::getTextureCacheLimit(), 1u << 20);
    Texture2D::setTextureCacheLimit(limit);
}

TEST(RenderTexture2D, RefusesDataThatDoesNotFit) {
    LogCapture log;
    auto* texture = new Texture2D();
    std::vector<uint8_t> data(15);
    EXPECT_FALSE(texture->initWithData(data.data(), data.size(), PixelFormat::RGBA8888, 2, 2)) << "16 bytes needed";
    EXPECT_FALSE(texture->initWithData(data.data(), data.size(), PixelFormat::RGBA8888, 0, 2));
    EXPECT_FALSE(texture->initWithData(data.data(), data.size(), PixelFormat::AUTO, 1, 1));
    // The same object accepts a valid call after three refusals. Null data with length 0 reserves
    // a 4x4 texture, which the updates below write into.
    EXPECT_TRUE(texture->initWithData(nullptr, 0, PixelFormat::RGBA8888, 4, 4)) << "storage without data";
    EXPECT_TRUE(texture->updateWithData(data.data(), 1, 1, 1, 2));
    // The rectangle starts inside at (3, 3) but reaches 5 on both axes, past the size of 4.
    EXPECT_FALSE(texture->updateWithData(data.data(), 3, 3, 2, 2)) << "outside the texture";
    EXPECT_FALSE(texture->updateWithData(nullptr, 0, 0, 1, 1));
    texture->release();
}

TEST(RenderTexture2D, SixteenBitTextureFlagUploadsTheMatchingFormat) {
    Decoded image;
    std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    ASSERT_TRUE(image->initWithRawData(pixels.data(), pixels.size(), 4, 4, PixelFormat::RGBA8888));
    // Unlike convertTo16Bit, this flag leaves the image alone and only affects the texture made
    // from it: 16 pixels at 2 bytes give 32 bytes instead of 64.
    image->setPrefer16BitTexture(true);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithImage(image.image));
    EXPECT_EQ(texture->getPixelFormat(), PixelFormat::RGBA4444);
    EXPECT_EQ(texture->getMemoryBytes(), 32u);
    EXPECT_EQ(image->getPixelFormat(), PixelFormat::RGBA8888) << "the image keeps its pixels";
    texture->release();
}

}  // namespace
}  // namespace gx
