// A GL texture as the main thread sees it: size, format, filtering, the game's extensions (a
// separate alpha texture, the combine-alpha layout) and its share of the texture memory.
//
// The GL object itself lives with the renderer's executor (on the render thread when there is
// one): creating, updating and deleting a texture sends its data down the command stream, so
// the caller's pixels may be freed as soon as a call returns. A texture is known to the stream
// by its handle. Main thread only.
//
// Memory accounting: every texture adds its bytes to one process-wide figure while it exists;
// resource managers compare that figure with the cache limit to decide when to free art.
#pragma once

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/ref.h"
#include "engine/base/types.h"

namespace gx {

class Image;

class Texture2D : public Ref {
public:
    enum class PixelFormat : uint32_t {
        AUTO = 0,   // the image's own format
        RGBA8888,
        RGB888,
        RGB565,
        RGBA4444,
        A8,
        ETC1,       // compressed, uploaded as it is (GL_OES_compressed_ETC1_RGB8_texture)
    };
    struct FormatInfo {
        GLenum format;        // GL format (or the compressed internal format)
        GLenum type;          // GL type; 0 for compressed data
        int bitsPerPixel;
        bool compressed;
        const char* name;
    };
    static const FormatInfo& formatInfo(PixelFormat format);
    // Bytes of a width x height image of that format.
    static size_t dataSize(PixelFormat format, int width, int height);

    Texture2D() = default;
    static Texture2D* create();   // autoreleased, empty

    // `data` may be null (uninitialised storage, as for a render target). `length` must cover the
    // image. The content size is in points; a zero size means the pixel size.
    bool initWithData(const void* data, size_t length, PixelFormat format, int pixelsWide, int pixelsHigh,
                      const Size& contentSize = Size());
    // Uploads the image's pixels; AUTO keeps the image's format. Honours the image's 16-bit
    // texture flag and its premultiplied-alpha flag.
    bool initWithImage(Image* image, PixelFormat format = PixelFormat::AUTO);
    // Replaces a rectangle of an initialised, uncompressed texture.
    bool updateWithData(const void* data, int x, int y, int width, int height);

    void setAliasTexParameters();       // nearest
    void setAntiAliasTexParameters();   // linear (the default)
    void setTexParameters(GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT);
    bool isAntiAlias() const { return magFilter_ == GL_LINEAR; }

    uint32_t getHandle() const { return handle_; }
    bool isValid() const { return handle_ != 0; }
    int getPixelsWide() const { return pixelsWide_; }
    int getPixelsHigh() const { return pixelsHigh_; }
    const Size& getContentSize() const { return contentSize_; }
    PixelFormat getPixelFormat() const { return format_; }
    const char* getStringForFormat() const { return formatInfo(format_).name; }
    bool hasPremultipliedAlpha() const { return premultiplied_; }
    void setPremultipliedAlpha(bool premultiplied) { premultiplied_ = premultiplied; }

    // A separate texture (retained) whose red channel is this texture's alpha. The shaders then
    // put out premultiplied colour, so sprites blend it as premultiplied.
    void setAlphaTexture(Texture2D* alpha);
    Texture2D* getAlphaTexture() const { return alphaTexture_; }
    // Combine alpha: the texture's lower half holds the alpha of the upper half (as grey); frames
    // address the upper half and the shader samples the alpha half a texture below.
    void setCombineAlpha(bool combine) { combineAlpha_ = combine; }
    bool isCombineAlpha() const { return combineAlpha_; }
    // Whether drawing this texture gives premultiplied colour.
    bool drawsPremultiplied() const { return premultiplied_ || alphaTexture_ || combineAlpha_; }
    // The built-in program that draws this texture (see GLProgramCache).
    const char* getDefaultProgramName() const;

    size_t getMemoryBytes() const { return memoryBytes_; }
    static size_t getUsedTextureMemory();
    static void setTextureCacheLimit(size_t bytes);
    static size_t getTextureCacheLimit();   // 128 MiB unless set

protected:
    ~Texture2D() override;

private:
    void releaseTexture();
    void sendParameters();

    uint32_t handle_ = 0;
    int pixelsWide_ = 0;
    int pixelsHigh_ = 0;
    Size contentSize_;
    PixelFormat format_ = PixelFormat::AUTO;
    bool premultiplied_ = false;
    bool combineAlpha_ = false;
    Texture2D* alphaTexture_ = nullptr;
    GLenum minFilter_ = GL_LINEAR, magFilter_ = GL_LINEAR;
    GLenum wrapS_ = GL_CLAMP_TO_EDGE, wrapT_ = GL_CLAMP_TO_EDGE;
    size_t memoryBytes_ = 0;
};

}  // namespace gx
