/*
 * Decodes PNG, JPEG and PKM data into one tightly packed byte buffer, and reworks or saves the
 * pixels afterwards. The leading bytes choose the decoder, which fills the buffer, size and pixel
 * format; on failure the common entry point empties them again, so the decoders need not undo a
 * half-filled buffer. The extended-alpha mark is read at the end of decoding and has to be set
 * before it. A merge takes only RGB888 or RGBA8888 as its target, so it must come before the
 * conversion to 16 bits.
 */
#include "engine/render/image.h"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace gx {
namespace {

using PixelFormat = Texture2D::PixelFormat;

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kPkmHeaderSize = 16;

uint16_t readBigEndian16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Takes long because the PNG and JPEG headers give unsigned 32-bit sizes. A huge value either
// stays above the limit or, where long has 32 bits, turns negative; both are refused.
bool sizeAcceptable(long width, long height) {
    return width > 0 && height > 0 && width <= Image::kMaxSide && height <= Image::kMaxSide;
}

// libjpeg reports fatal errors through a callback that must not return: we jump back to the
// decoding function, which then owns the clean-up. Nothing with a destructor lives between the
// setjmp and the longjmp.
struct JpegError {
    // Must stay the first member: the callbacks get a pointer to the manager and cast it to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Set by jpegWarning() and read by decodeJpg() once the rows are done, as a warning does not
    // stop libjpeg.
    bool truncated;
};

void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    // The text is built before the jump, since decodeJpg() logs it and then destroys the
    // decompressor.
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings about sloppy files are not failures, but running out of data is: libjpeg would fill
// the rest of the picture with grey and call it a success.
void jpegWarning(j_common_ptr info, int level) {
    // Negative levels are warnings, the others trace messages. Replacing the stock callback also
    // means that libjpeg prints neither.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(info->err)->truncated = true;
}

}  // namespace

Image* Image::create() {
    auto* image = new Image();
    image->autorelease();
    return image;
}

Image::~Image() {
    if (alphaImage_) alphaImage_->release();
}

void Image::setAlphaImage(Image* alpha) { assignRetained(alphaImage_, alpha); }

bool Image::isPng(const unsigned char* data, size_t length) {
    return data && length >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

bool Image::isJpg(const unsigned char* data, size_t length) {
    return data && length > 2 && data[0] == 0xff && data[1] == 0xd8;
}

bool Image::isEtc(const unsigned char* data, size_t length) {
    // Asking for the full header here lets decodePkm() read its fields and subtract the header
    // size without checking the length again.
    return data && length >= kPkmHeaderSize && std::memcmp(data, "PKM ", 4) == 0;
}

Image::Format Image::detectFormat(const unsigned char* data, size_t length) {
    if (isPng(data, length)) return Format::PNG;
    if (isJpg(data, length)) return Format::JPG;
    if (isEtc(data, length)) return Format::ETC;
    return Format::UNKNOWN;
}

bool Image::initWithImageFile(const std::string& path) {
    Data bytes;
    if (!FileUtils::getInstance()->getDataFromFile(path, bytes) || bytes.empty()) {
        GXLOGE("Image: cannot read '%s'", path.c_str());
        return false;
    }
    if (!initWithImageData(bytes.data(), bytes.size())) {
        GXLOGE("Image: cannot decode '%s'", path.c_str());
        return false;
    }
    return true;
}

bool Image::initWithImageData(const unsigned char* data, size_t length) {
    // The old picture goes first, so a failed decode never leaves it behind. The data must
    // therefore not point into this image's own buffer.
    data_.clear();
    width_ = height_ = 0;
    pixelFormat_ = PixelFormat::AUTO;
    fileType_ = detectFormat(data, length);
    bool ok = false;
    switch (fileType_) {
        case Format::PNG: ok = decodePng(data, length); break;
        case Format::JPG: ok = decodeJpg(data, length); break;
        case Format::ETC: ok = decodePkm(data, length); break;
        default: GXLOGE("Image: unknown image format (%zu bytes)", length); break;
    }
    if (!ok) {
        // The decoders may fail after sizing the buffer. The file type is kept, so a caller can
        // still see what the data looked like.
        data_.clear();
        data_.shrink_to_fit();
        width_ = height_ = 0;
        pixelFormat_ = PixelFormat::AUTO;
        return false;
    }
    // Only RGB888 needs this: a PNG with alpha is RGBA8888 already, and ETC1 stays compressed.
    if (extendedAlpha_ && pixelFormat_ == PixelFormat::RGB888) expandToRGBA();
    return true;
}

bool Image::initWithRawData(const unsigned char* data, size_t length, int width, int height, PixelFormat format,
                            bool premultiplied) {
    const auto& info = Texture2D::formatInfo(format);
    // The side limits are tested before the byte count, so the product is only formed for sizes in
    // range. A 2x2 image at 32 bits per pixel needs 2 * 2 * 32 / 8 = 16 bytes. A refusal leaves
    // the image as it was.
    if (!data || format == PixelFormat::ETC1 || format == PixelFormat::AUTO || !sizeAcceptable(width, height) ||
        length < static_cast<size_t>(width) * height * info.bitsPerPixel / 8) {
        return false;
    }
    // Copies just the bytes the size calls for; any surplus in the input is ignored.
    data_.assign(data, data + static_cast<size_t>(width) * height * info.bitsPerPixel / 8);
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    premultiplied_ = premultiplied;
    fileType_ = Format::RAW_DATA;
    return true;
}

bool Image::hasAlpha() const {
    return pixelFormat_ == PixelFormat::RGBA8888 || pixelFormat_ == PixelFormat::RGBA4444 ||
           pixelFormat_ == PixelFormat::A8;
}

// libpng's simplified API keeps its longjmp error handling inside the library and checks the
// whole stream; we only choose the output layout (RGB unless the file has alpha or tRNS).
bool Image::decodePng(const unsigned char* data, size_t length) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, length)) {
        GXLOGE("Image: bad PNG: %s", png.message);
        return false;
    }
    if (!sizeAcceptable(png.width, png.height)) {
        GXLOGE("Image: PNG of %ux%u is too large", png.width, png.height);
        png_image_free(&png);
        return false;
    }
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Overwriting the whole format, not just its alpha flag, makes libpng turn grey, palette and
    // 16-bit files into plain 8-bit RGB or RGBA. The buffer size below is computed from it, so it
    // must be set first.
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    data_.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows without padding, the layout the rest of the class counts on.
    if (!png_image_finish_read(&png, nullptr, data_.data(), 0, nullptr)) {
        GXLOGE("Image: bad PNG: %s", png.message);
        png_image_free(&png);
        return false;
    }
    width_ = static_cast<int>(png.width);
    height_ = static_cast<int>(png.height);
    pixelFormat_ = alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    return true;
}

bool Image::decodeJpg(const unsigned char* data, size_t length) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegWarning;
    error.truncated = false;
    error.message[0] = '\0';
    jpeg_create_decompress(&info);
    // Fatal libjpeg errors from the calls below land here, with the decompressor still to be
    // destroyed. The jump target is valid only while this function is running.
    if (setjmp(error.jump)) {
        GXLOGE("Image: bad JPEG: %s", error.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    jpeg_read_header(&info, TRUE);
    if (!sizeAcceptable(info.image_width, info.image_height)) {
        std::snprintf(error.message, sizeof error.message, "%ux%u is too large", info.image_width, info.image_height);
        GXLOGE("Image: bad JPEG: %s", error.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Has to be set between reading the header, which picks a default, and starting the
    // decompression. It makes grey files come out with three bytes per pixel too, as the row size
    // below assumes.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
    data_.resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        // output_scanline moves on with each row read, so it drives both the loop and the target
        // address. At a width of 100 a row takes 300 bytes, and row 2 starts at byte 600.
        JSAMPROW row = data_.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Checked after the loop because libjpeg completes the rows even when the data has run out.
    if (error.truncated) {
        GXLOGE("Image: bad JPEG: the data ends early");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_finish_decompress(&info);
    width_ = static_cast<int>(info.output_width);
    height_ = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    pixelFormat_ = PixelFormat::RGB888;
    return true;
}

// PKM: "PKM " "10", data type (0 = ETC1 RGB without mipmaps), the padded width and height (whole
// blocks of 4) and the real width and height, all big-endian; then 8 bytes per 4x4 block.
bool Image::decodePkm(const unsigned char* data, size_t length) {
    const uint16_t type = readBigEndian16(data + 6);
    const uint16_t paddedWidth = readBigEndian16(data + 8);
    const uint16_t paddedHeight = readBigEndian16(data + 10);
    const uint16_t width = readBigEndian16(data + 12);
    const uint16_t height = readBigEndian16(data + 14);
    const size_t blocks = static_cast<size_t>(paddedWidth / 4) * (paddedHeight / 4);
    // The padded size must be the real one rounded up to whole blocks: a width of 5 gives (5 + 3)
    // / 4 * 4 = 8. A 5x5 image thus has 2 * 2 = 4 blocks, or 32 bytes.
    const bool consistent = paddedWidth == (width + 3) / 4 * 4 && paddedHeight == (height + 3) / 4 * 4;
    if (type != 0 || !sizeAcceptable(width, height) || !consistent) {
        GXLOGE("Image: bad PKM header (type %u, %ux%u in %ux%u)", type, width, height, paddedWidth, paddedHeight);
        return false;
    }
    if (length - kPkmHeaderSize < blocks * 8) {
        GXLOGE("Image: PKM data truncated (%zu of %zu bytes)", length - kPkmHeaderSize, blocks * 8);
        return false;
    }
    // Only the blocks are kept, without the header or trailing bytes. The size stored below is the
    // real one, so the buffer can cover more pixels than width times height.
    data_.assign(data + kPkmHeaderSize, data + kPkmHeaderSize + blocks * 8);
    width_ = width;
    height_ = height;
    pixelFormat_ = PixelFormat::ETC1;
    return true;
}

// Expects RGB888 data of the current size: it reads three bytes per pixel and adds an alpha of
// 255.
void Image::expandToRGBA() {
    std::vector<unsigned char> rgba(static_cast<size_t>(width_) * height_ * 4);
    for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i) {
        std::memcpy(&rgba[i * 4], &data_[i * 3], 3);
        rgba[i * 4 + 3] = 255;
    }
    data_.swap(rgba);
    pixelFormat_ = PixelFormat::RGBA8888;
}

bool Image::mergeAlpha(const Image& alpha) {
    if (alpha.width_ != width_ || alpha.height_ != height_ || isCompressed() || alpha.isCompressed() ||
        data_.empty() || alpha.data_.empty()) {
        GXLOGE("Image: cannot merge a %dx%d alpha image into a %dx%d image", alpha.width_, alpha.height_, width_,
               height_);
        return false;
    }
    if (pixelFormat_ == PixelFormat::RGB888) expandToRGBA();
    if (pixelFormat_ != PixelFormat::RGBA8888) return false;
    // Bytes per pixel of the alpha image. The 16-bit formats give 2 and are refused, since their
    // first byte is not a whole channel.
    const size_t stride = Texture2D::formatInfo(alpha.pixelFormat_).bitsPerPixel / 8;
    if (stride != 1 && stride != 3 && stride != 4) return false;
    // The first byte of a pixel is red, or the value itself for A8. With an RGB888 alpha image,
    // pixel 2 takes byte 6 and writes it to byte 11.
    for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i) data_[i * 4 + 3] = alpha.data_[i * stride];
    return true;
}

bool Image::convertTo16Bit(PixelFormat format, const std::vector<unsigned char>& in, std::vector<unsigned char>& out,
                           PixelFormat& outFormat) {
    // A stride of 0 marks a format that cannot be converted, and returning on it also avoids
    // dividing by zero below.
    const size_t stride = format == PixelFormat::RGBA8888 ? 4 : format == PixelFormat::RGB888 ? 3 : 0;
    if (stride == 0) return false;
    const size_t pixels = in.size() / stride;
    out.resize(pixels * 2);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = &in[i * stride];
        uint16_t value;
        if (stride == 4) {
            // Keeps the top four bits of each channel, red highest: 255, 128, 64, 255 becomes
            // 0xF84F.
            value = static_cast<uint16_t>((p[0] >> 4) << 12 | (p[1] >> 4) << 8 | (p[2] >> 4) << 4 | p[3] >> 4);
        } else {
            // Keeps 5, 6 and 5 bits: 255, 128, 64 becomes 31 << 11 | 32 << 5 | 8 = 0xFC08.
            value = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
        }
        // Stored in the machine's own byte order, as GL expects of packed 16-bit pixels; memcpy
        // avoids any alignment demand on the byte buffer.
        std::memcpy(&out[i * 2], &value, 2);
    }
    outFormat = stride == 4 ? PixelFormat::RGBA4444 : PixelFormat::RGB565;
    return true;
}

bool Image::convertTo16Bit() {
    std::vector<unsigned char> converted;
    PixelFormat format;
    // Converts into a second buffer, so a refused format leaves the image untouched.
    if (!convertTo16Bit(pixelFormat_, data_, converted, format)) return false;
    data_.swap(converted);
    pixelFormat_ = format;
    return true;
}

bool Image::saveToFile(const std::string& path) const {
    if (pixelFormat_ != PixelFormat::RGBA8888 && pixelFormat_ != PixelFormat::RGB888) {
        GXLOGE("Image: cannot save '%s': only RGBA8888 and RGB888 images are saved", path.c_str());
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width_);
    png.height = static_cast<png_uint_32>(height_);
    png.format = pixelFormat_ == PixelFormat::RGBA8888 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // The zeros ask for no conversion to 8 bits, as the samples already are, and for rows without
    // padding.
    const int ok = png_image_write_to_file(&png, path.c_str(), 0, data_.data(), 0, nullptr);
    if (!ok) GXLOGE("Image: cannot write '%s': %s", path.c_str(), png.message);
    png_image_free(&png);
    return ok != 0;
}

}  // namespace gx
