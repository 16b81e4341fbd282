/*
 * Keeps one quad in node space up to date and submits it with a draw key made from the texture,
 * program state and blend function. Rectangle, frame and flip changes flow into updateQuad(), and
 * colour and opacity into updateColor(). A texture change goes through setTexture(), which also
 * refreshes the program and blend function unless the caller has set them. draw() then only has to
 * transform the cached quad.
 */
#include "engine/nodes/sprite.h"

#include "engine/nodes/quad_util.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "engine/render/texture_cache.h"

namespace gx {
namespace {

// Runs the given initialiser on a new sprite; success hands the sprite to the autorelease pool,
// failure releases it and returns nullptr.
template <class Init>
Sprite* make(Sprite* sprite, Init init) {
    if (!init(sprite)) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

Rect wholeTexture(const Texture2D* texture) {
    return texture ? Rect(0, 0, static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()))
                   : Rect();
}

}  // namespace

Sprite* Sprite::create() {
    return make(new Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    return texture ? createWithTexture(texture) : nullptr;
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    return texture ? createWithTexture(texture, rect) : nullptr;
}

// A null texture gives an empty rectangle and still a valid sprite, one that has no quad to draw
// yet.
Sprite* Sprite::createWithTexture(Texture2D* texture) { return createWithTexture(texture, wholeTexture(texture)); }

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    return make(new Sprite(), [&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    return make(new Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}

bool Sprite::init() { return initWithTexture(nullptr, Rect(), false); }

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    Node::init();
    anchorPoint_ = Vec2(0.5f, 0.5f);
    // On a new sprite this call may select the whole texture; setTextureRect() has to follow it so
    // that the requested rectangle wins.
    setTexture(texture);
    setTextureRect(rect, rotated, rect.size);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return false;
    initWithTexture(frame->getTexture(), frame->getRect(), frame->isRotated());
    // The texture is already in place, so this call adds what initWithTexture() does not take: the
    // offset, the mirrored flag and the untrimmed size.
    setSpriteFrame(frame);
    return true;
}

Sprite::~Sprite() {
    if (texture_) texture_->release();
    if (frame_) frame_->release();
    if (programState_) programState_->release();
}

void Sprite::setTexture(Texture2D* texture) {
    // This is read before the assignment because the test below needs to know whether this is the
    // first texture. A rectangle with a non-zero width set earlier is kept even then.
    const bool hadTexture = texture_ != nullptr;
    assignRetained(texture_, texture);
    updateDefaultState();
    if (!hadTexture && texture_ && rect_.size.width == 0) setTextureRect(wholeTexture(texture_));
    updateColor();
}

void Sprite::updateDefaultState() {
    if (!programSet_) {
        const char* name = texture_ ? texture_->getDefaultProgramName() : GLProgram::SHADER_POSITION_COLOR;
        assignRetained(programState_, GLProgramState::getOrCreateWithGLProgramName(name));
    }
    if (!blendSet_) {
        blend_ = texture_ && texture_->drawsPremultiplied() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                            : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

void Sprite::setGLProgramState(GLProgramState* state) {
    // A null state gives the choice back: programSet_ turns false and updateDefaultState() picks
    // the program that fits the texture.
    programSet_ = state != nullptr;
    assignRetained(programState_, state);
    updateDefaultState();
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
    rect_ = rect;
    rectRotated_ = rotated;
    // The content size must be set before updateQuad(), which centres the rectangle in it.
    setContentSize(untrimmedSize);
    updateQuad();
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    assignRetained(frame_, frame);
    if (frame->getTexture() != texture_) setTexture(frame->getTexture());
    // The offset and the mirrored flag must be stored before setTextureRect(), whose updateQuad()
    // reads both.
    unflippedOffset_ = frame->getOffset();
    frameMirrored_ = frame->isMirrored();
    setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
}

SpriteFrame* Sprite::getSpriteFrame() const {
    if (frame_) return frame_;
    // Each call builds a new autoreleased frame that the sprite does not keep, with the content
    // size serving as the untrimmed size.
    return SpriteFrame::createWithTexture(texture_, rect_, rectRotated_, unflippedOffset_, contentSize_);
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
    // Only texture and rectangle are compared; frames that differ just in rotation, offset or
    // mirroring count as the same.
    return frame && frame->getTexture() == texture_ && frame->getRect() == rect_;
}

void Sprite::setFlippedX(bool flipped) {
    if (flipped == flippedX_) return;
    flippedX_ = flipped;
    updateQuad();
}

void Sprite::setFlippedY(bool flipped) {
    if (flipped == flippedY_) return;
    flippedY_ = flipped;
    updateQuad();
}

void Sprite::setOpacity(uint8_t opacity) {
    Node::setOpacity(opacity);
    updateColor();
}

void Sprite::setColor(const Color3B& color) {
    Node::setColor(color);
    updateColor();
}

// The rectangle sits inside the untrimmed size at the frame's offset (mirrored by the flips).
void Sprite::updateQuad() {
    // The caller's flip and the frame's own mirroring cancel out when both are set.
    const bool flipX = flippedX_ != frameMirrored_;
    quad::setTexCoords(quad_, texture_, rect_, rectRotated_, flipX, flippedY_);
    Vec2 offset = unflippedOffset_;
    if (flipX) offset.x = -offset.x;
    if (flippedY_) offset.y = -offset.y;
    // For a rectangle 60 wide in an untrimmed width of 100 with offset 5, left is 5 + 20 = 25;
    // flipped on x it is -5 + 20 = 15.
    const float left = offset.x + (contentSize_.width - rect_.size.width) / 2;
    const float bottom = offset.y + (contentSize_.height - rect_.size.height) / 2;
    quad::setPositions(quad_, left, bottom, left + rect_.size.width, bottom + rect_.size.height);
}

void Sprite::updateColor() {
    quad::setColor(quad_, quad::vertexColor(color_, opacity_, texture_ && texture_->drawsPremultiplied()));
}

void Sprite::clearDisplayFrame() {
    assignRetained(frame_, static_cast<SpriteFrame*>(nullptr));
    // The rectangle and content size stay as they were, so a later setTexture() shows the old
    // rectangle of the new texture unless its width is zero.
    assignRetained(texture_, static_cast<Texture2D*>(nullptr));
    updateDefaultState();
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
    // The extra drawing comes before the checks, so it runs even when the sprite has no texture or
    // cullAndPick() rejects it.
    if (extraDraw_) extraDraw_->onDraw(renderer, transform);
    if (!texture_ || !programState_ || !cullAndPick(renderer, transform)) return;
    V3F_C4B_T2F_Quad world;
    quad::transform(transform, quad_, world);
    DrawKey key;
    key.programState = programState_;
    key.texture = texture_->getHandle();
    key.alphaTexture = texture_->getAlphaTexture() ? texture_->getAlphaTexture()->getHandle() : 0;
    key.blend = blend_;
    renderer->addQuads(key, &world, 1);
}

}  // namespace gx
