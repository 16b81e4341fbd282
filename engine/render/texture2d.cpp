/*
 * Keeps the main thread's record of a texture and passes the GL work to the active renderer under
 * a numeric handle. The two init methods meet in initWithData, which checks the input, drops the
 * old handle, takes a new one and adds the byte count to a shared total; releaseTexture undoes
 * that. Filter and wrap settings live in the object, so they can be set before there is a handle.
 * With no active renderer the fields and the total still change, but nothing is sent.
 */
#include "engine/render/texture2d.h"

#include <GLES2/gl2ext.h>

#include <atomic>
#include <vector>

#include "engine/base/log.h"
#include "engine/render/gl_program.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"

namespace gx {
namespace {

std::atomic<size_t> g_usedMemory{0};
size_t g_cacheLimit = size_t(128) << 20;

// Indexed by the numeric value of PixelFormat, so the rows must keep the order of the enum. Row 0
// also serves as the answer for values out of range.
const Texture2D::FormatInfo kFormats[] = {
    {0, 0, 0, false, "AUTO"},
    {GL_RGBA, GL_UNSIGNED_BYTE, 32, false, "RGBA8888"},
    {GL_RGB, GL_UNSIGNED_BYTE, 24, false, "RGB888"},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, "RGB565"},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, "RGBA4444"},
    {GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, "A8"},
    {GL_ETC1_RGB8_OES, 0, 4, true, "ETC1"},
};

}  // namespace

const Texture2D::FormatInfo& Texture2D::formatInfo(PixelFormat format) {
    const auto index = static_cast<size_t>(format);
    return index < std::size(kFormats) ? kFormats[index] : kFormats[0];
}

// Rows are counted without padding: a 3x2 RGB888 image is 3 * 2 * 24 / 8 = 18 bytes. A width or
// height of zero or less gives 0, which initWithData treats as an error.
size_t Texture2D::dataSize(PixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // ETC1 stores blocks of 4x4 pixels in 8 bytes each, so both sides round up to whole blocks:
    // 5x5 needs 2 * 2 * 8 = 32 bytes, not the 12 that 4 bits per pixel would give.
    if (format == PixelFormat::ETC1) return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * 8;
    return static_cast<size_t>(width) * height * formatInfo(format).bitsPerPixel / 8;
}

size_t Texture2D::getUsedTextureMemory() { return g_usedMemory.load(); }
void Texture2D::setTextureCacheLimit(size_t bytes) { g_cacheLimit = bytes; }
size_t Texture2D::getTextureCacheLimit() { return g_cacheLimit; }

Texture2D* Texture2D::create() {
    auto* texture = new Texture2D();
    texture->autorelease();
    return texture;
}

Texture2D::~Texture2D() {
    releaseTexture();
    if (alphaTexture_) alphaTexture_->release();
}

// Does nothing without a handle, so a second call cannot subtract the same bytes from the total
// twice.
void Texture2D::releaseTexture() {
    if (!handle_) return;
    if (Renderer* renderer = Renderer::active()) renderer->deleteTexture(handle_);
    g_usedMemory -= memoryBytes_;
    memoryBytes_ = 0;
    handle_ = 0;
}

bool Texture2D::initWithData(const void* data, size_t length, PixelFormat format, int pixelsWide, int pixelsHigh,
                             const Size& contentSize) {
    // The checks come before releaseTexture, so input refused here leaves an earlier texture and
    // its handle in place. The length counts only when there is data.
    const size_t needed = dataSize(format, pixelsWide, pixelsHigh);
    if (format == PixelFormat::AUTO || needed == 0 || (data && length < needed)) {
        GXLOGE("Texture2D: cannot make a %dx%d %s texture from %zu bytes", pixelsWide, pixelsHigh,
               formatInfo(format).name, length);
        return false;
    }
    if (format == PixelFormat::ETC1 && !data) return false;
    releaseTexture();
    handle_ = Renderer::newHandle();
    pixelsWide_ = pixelsWide;
    pixelsHigh_ = pixelsHigh;
    format_ = format;
    // Both sides must be positive for the given content size to be used; otherwise one point
    // equals one pixel.
    contentSize_ = contentSize.width > 0 && contentSize.height > 0
                       ? contentSize
                       : Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    memoryBytes_ = needed;
    g_usedMemory += memoryBytes_;
    if (Renderer* renderer = Renderer::active()) {
        renderer->createTexture(handle_, static_cast<uint32_t>(format), pixelsWide, pixelsHigh, data, needed);
    }
    // Settings made before this call, or on an earlier handle, must be sent again because the
    // handle is new. The default values are not sent.
    if (minFilter_ != GL_LINEAR || magFilter_ != GL_LINEAR || wrapS_ != GL_CLAMP_TO_EDGE || wrapT_ != GL_CLAMP_TO_EDGE) {
        sendParameters();
    }
    return true;
}

bool Texture2D::initWithImage(Image* image, PixelFormat format) {
    if (!image || image->getWidth() <= 0 || image->getDataLen() == 0) {
        GXLOGE("Texture2D: cannot make a texture from an empty image");
        return false;
    }
    PixelFormat source = image->getPixelFormat();
    if (format == PixelFormat::AUTO) format = source;
    premultiplied_ = image->hasPremultipliedAlpha();
    std::vector<unsigned char> converted;
    const unsigned char* data = image->getData();
    size_t length = image->getDataLen();
    // The 16-bit conversion applies only if the caller did not ask for a format other than the
    // image's own. When it succeeds, format and data describe the converted pixels; when it fails
    // with format still equal to source, the original pixels are uploaded.
    const bool to16 = image->isPrefer16BitTexture() && format == source;
    if (to16 && Image::convertTo16Bit(source, std::vector<unsigned char>(data, data + length), converted, format)) {
        data = converted.data();
        length = converted.size();
    } else if (format != source) {
        GXLOGE("Texture2D: converting %s to %s is not supported", formatInfo(source).name, formatInfo(format).name);
        return false;
    }
    return initWithData(data, length, format, image->getWidth(), image->getHeight());
}

// The rectangle must lie wholly inside the texture. No length is passed, so data must hold
// dataSize(format_, width, height) bytes.
bool Texture2D::updateWithData(const void* data, int x, int y, int width, int height) {
    if (!handle_ || !data || formatInfo(format_).compressed || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + width > pixelsWide_ || y + height > pixelsHigh_) {
        return false;
    }
    if (Renderer* renderer = Renderer::active()) {
        renderer->updateTexture(handle_, static_cast<uint32_t>(format_), x, y, width, height, data,
                                dataSize(format_, width, height));
    }
    return true;
}

void Texture2D::setAliasTexParameters() { setTexParameters(GL_NEAREST, GL_NEAREST, wrapS_, wrapT_); }

void Texture2D::setAntiAliasTexParameters() { setTexParameters(GL_LINEAR, GL_LINEAR, wrapS_, wrapT_); }

void Texture2D::setTexParameters(GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT) {
    minFilter_ = minFilter;
    magFilter_ = magFilter;
    wrapS_ = wrapS;
    wrapT_ = wrapT;
    if (handle_) sendParameters();
}

void Texture2D::sendParameters() {
    if (Renderer* renderer = Renderer::active()) {
        renderer->setTextureParameters(handle_, minFilter_, magFilter_, wrapS_, wrapT_);
    }
}

void Texture2D::setAlphaTexture(Texture2D* alpha) { assignRetained(alphaTexture_, alpha); }

const char* Texture2D::getDefaultProgramName() const {
    // The order is a priority: a separate alpha texture wins over the combine-alpha layout, and
    // both win over the A8 format.
    if (alphaTexture_) return GLProgram::SHADER_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE;
    if (combineAlpha_) return GLProgram::SHADER_POSITION_TEXTURE_COLOR_COMBINE_ALPHA;
    if (format_ == PixelFormat::A8) return GLProgram::SHADER_POSITION_TEXTURE_A8_COLOR;
    return GLProgram::SHADER_POSITION_TEXTURE_COLOR;
}

}  // namespace gx
