/*
 * Draws into an off-screen texture and shows the result through a child sprite. initWithSize makes
 * the texture, the render target over it and the sprite; drawing issued between begin and end goes
 * to that target. begun_ tracks the open pass, and newImage reads the pixels back only once it is
 * closed.
 */
#include "engine/nodes/render_texture.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <vector>

#include "engine/base/log.h"
#include "engine/nodes/sprite.h"
#include "engine/render/image.h"
#include "engine/render/render_executor.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {

RenderTexture* RenderTexture::create(int width, int height) {
    auto* texture = new RenderTexture();
    if (!texture->initWithSize(width, height)) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

bool RenderTexture::initWithSize(int width, int height) {
    // Checked before anything is created, so a refused size leaves no texture or target to undo.
    // 4096 is still accepted.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        GXLOGE("RenderTexture: bad size %dx%d", width, height);
        return false;
    }
    Node::init();
    width_ = width;
    height_ = height;
    texture_ = new Texture2D();
    texture_->initWithData(nullptr, 0, Texture2D::PixelFormat::RGBA8888, width, height);
    // What is drawn into the target is blended colour: premultiplied when it is shown again.
    texture_->setPremultipliedAlpha(true);
    target_ = Renderer::newHandle();
    // The handle is taken even without an active renderer; only the creation of the target is
    // skipped.
    if (Renderer* renderer = Renderer::active()) renderer->createRenderTarget(target_, texture_->getHandle(), width, height);
    sprite_ = Sprite::createWithTexture(texture_);
    sprite_->setFlippedY(true);   // GL rows run bottom-up
    // Puts the sprite's lower left corner on this node's origin, matching the projection in begin.
    sprite_->setAnchorPoint(Vec2(0, 0));
    addChild(sprite_);
    setContentSize(Size(static_cast<float>(width), static_cast<float>(height)));
    return true;
}

RenderTexture::~RenderTexture() {
    // The target goes before the texture it draws into, and only if a renderer is still active.
    if (Renderer* renderer = Renderer::active()) renderer->deleteRenderTarget(target_);
    if (texture_) texture_->release();
}

void RenderTexture::begin() {
    Renderer* renderer = Renderer::active();
    // A second begin before end is ignored, so one end closes the pass however often begin was
    // called.
    if (!renderer || begun_) return;
    begun_ = true;
    // One unit is one pixel with (0, 0) at the lower left: in a 200x100 target, (200, 100) is the
    // upper right corner.
    renderer->pushRenderTarget(target_, width_, height_,
                               glm::ortho(0.f, static_cast<float>(width_), 0.f, static_cast<float>(height_), -1024.f, 1024.f));
}

void RenderTexture::beginWithClear(float r, float g, float b, float a) {
    begin();
    // begin may have done nothing, so begun_ is tested to keep the clear off whatever target is
    // current.
    if (Renderer* renderer = Renderer::active(); renderer && begun_) {
        renderer->clear(Color4F(r, g, b, a), GL_COLOR_BUFFER_BIT);
    }
}

void RenderTexture::end() {
    Renderer* renderer = Renderer::active();
    if (!renderer || !begun_) return;
    begun_ = false;
    // Pops what begin pushed, so targets begun inside this pass must end first.
    renderer->popRenderTarget();
}

// Call it outside a begin and end pair, since its own end() would close the open pass.
void RenderTexture::clear(float r, float g, float b, float a) {
    beginWithClear(r, g, b, a);
    end();
}

Image* RenderTexture::newImage() {
    Renderer* renderer = Renderer::active();
    // Gives null without a renderer that executes GL, and while a pass is still open.
    if (!renderer || !renderer->executesGL() || begun_) return nullptr;
    // Pending drawing has to reach the target before its pixels are read.
    renderer->flush();
    std::vector<unsigned char> pixels(static_cast<size_t>(width_) * height_ * 4);
    bool read = false;
    const uint32_t target = target_;
    // The lambda writes to locals by reference and read is tested straight after, so this relies
    // on the call finishing before it returns.
    renderer->runOnExecutor([&](RenderExecutor& executor) {
        read = executor.readPixels(target, 0, 0, width_, height_, pixels.data());
    });
    if (!read) return nullptr;
    // Bottom row first in GL: turn it over.
    const size_t row = static_cast<size_t>(width_) * 4;
    // Swaps rows from both ends inwards: with height 5, rows 0 and 4, then 1 and 3, while row 2
    // stays.
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>(bottom * row));
    }
    Image* image = Image::create();
    image->initWithRawData(pixels.data(), pixels.size(), width_, height_, Texture2D::PixelFormat::RGBA8888, true);
    return image;
}

bool RenderTexture::saveToFile(const std::string& path) {
    Image* image = newImage();
    // A failed read-back counts as a failed save.
    return image && image->saveToFile(path);
}

}  // namespace gx
