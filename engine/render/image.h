// Decoded images: PNG (libpng), JPEG (libjpeg-turbo) and ETC1 in PKM form (kept compressed, to
// be uploaded as it is), plus the game's extensions: the 16-bit preference with its second flag,
// conversion to 16-bit formats, the extended-alpha mark and a separate alpha image that can be
// merged into the colour image.
//
// An image is a CPU-side object with no GL in it, so the texture decoder can fill one on its
// worker thread. It is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/render/texture2d.h"

namespace gx {

class Image : public Ref {
public:
    // The file type. ETC is 7: ETC1 has no alpha of its own, so an ETC image without a separate
    // alpha image may carry its alpha in the same texture (the combine-alpha layout).
    enum class Format {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        S3TC = 5,
        ATITC = 6,
        ETC = 7,
        TGA = 8,
        RAW_DATA = 9,
        UNKNOWN = 10,
    };
    // Images larger than this on either side are refused before anything is allocated: no phone
    // GPU takes wider textures, and a hostile header cannot ask for more than 64 MiB.
    static constexpr int kMaxSide = 4096;

    Image() = default;
    static Image* create();   // autoreleased

    bool initWithImageFile(const std::string& path);   // through the file utility's search paths
    bool initWithImageData(const unsigned char* data, size_t length);
    // Takes a copy of raw pixels of the given format (not ETC1).
    bool initWithRawData(const unsigned char* data, size_t length, int width, int height,
                         Texture2D::PixelFormat format, bool premultiplied = false);

    // What the data looks like, without decoding it.
    static Format detectFormat(const unsigned char* data, size_t length);
    static bool isPng(const unsigned char* data, size_t length);
    static bool isJpg(const unsigned char* data, size_t length);
    static bool isEtc(const unsigned char* data, size_t length);   // a PKM file (taken undecoded)

    const unsigned char* getData() const { return data_.data(); }
    unsigned char* getData() { return data_.data(); }
    size_t getDataLen() const { return data_.size(); }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    Format getFileType() const { return fileType_; }
    Texture2D::PixelFormat getPixelFormat() const { return pixelFormat_; }
    bool isCompressed() const { return pixelFormat_ == Texture2D::PixelFormat::ETC1; }
    bool hasAlpha() const;
    bool hasPremultipliedAlpha() const { return premultiplied_; }
    void setPremultipliedAlpha(bool premultiplied) { premultiplied_ = premultiplied; }

    // 16-bit preference: whoever decodes the image converts it to 16 bits afterwards.
    void setPrefer16Bit(bool prefer) { prefer16Bit_ = prefer; }
    bool isPrefer16Bit() const { return prefer16Bit_; }
    // The second flag: the image stays 32-bit in memory, and a texture made from it is uploaded
    // in the matching 16-bit format (the conversion happens when the texture is made).
    void setPrefer16BitTexture(bool prefer) { prefer16BitTexture_ = prefer; }
    bool isPrefer16BitTexture() const { return prefer16BitTexture_; }
    // RGBA8888 -> RGBA4444, RGB888 -> RGB565; false (and unchanged) for any other format.
    bool convertTo16Bit();
    static bool convertTo16Bit(Texture2D::PixelFormat format, const std::vector<unsigned char>& in,
                               std::vector<unsigned char>& out, Texture2D::PixelFormat& outFormat);

    // Extended alpha: the image expects a separate alpha image. Decoding an opaque colour image
    // into it gives RGBA8888 (alpha 255), so that the alpha can be merged in place.
    void setHasExtendedAlpha(bool extended) { extendedAlpha_ = extended; }
    bool hasExtendedAlpha() const { return extendedAlpha_; }
    // Copies `alpha`'s grey values (its red channel, or its A8 values) into this image's alpha
    // channel, making it RGBA8888. Both images must be decoded, uncompressed and of one size.
    bool mergeAlpha(const Image& alpha);
    // The separate alpha image (retained); kept even after a merge so that its type is known.
    void setAlphaImage(Image* alpha);
    Image* getAlphaImage() const { return alphaImage_; }

    // Writes an uncompressed image as PNG (RGBA or RGB).
    bool saveToFile(const std::string& path) const;

protected:
    ~Image() override;

private:
    bool decodePng(const unsigned char* data, size_t length);
    bool decodeJpg(const unsigned char* data, size_t length);
    bool decodePkm(const unsigned char* data, size_t length);
    void expandToRGBA();

    std::vector<unsigned char> data_;
    int width_ = 0;
    int height_ = 0;
    Format fileType_ = Format::UNKNOWN;
    Texture2D::PixelFormat pixelFormat_ = Texture2D::PixelFormat::AUTO;
    bool premultiplied_ = false;
    bool prefer16Bit_ = false;
    bool prefer16BitTexture_ = false;
    bool extendedAlpha_ = false;
    Image* alphaImage_ = nullptr;
};

}  // namespace gx
