// A sprite: one quad of a texture rectangle (or of a sprite frame, rotated and trimmed), with
// flips, colour and opacity and a blend function. Sprites that share texture, program state and
// blend function are drawn in one batch.
#pragma once

#include <string>

#include "engine/nodes/node.h"
#include "engine/render/render_types.h"

namespace gx {

class GLProgramState;
class SpriteFrame;
class Texture2D;

// Something drawn with a sprite, just before its own quad (the sprite animator's afterimages).
// `transform` is the sprite's model-view transform of this draw.
class DrawProtocol {
public:
    virtual ~DrawProtocol() = default;
    virtual void onDraw(Renderer* renderer, const Mat4& transform) = 0;
};

class Sprite : public Node {
public:
    static Sprite* create();   // no texture: draws nothing until given one
    static Sprite* create(const std::string& filename);   // nullptr if the image cannot be read
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);

    bool init() override;
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    bool initWithSpriteFrame(SpriteFrame* frame);
    ~Sprite() override;

    // Keeps the rectangle unless the sprite had no texture (then the whole texture is shown).
    virtual void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return texture_; }
    void setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }
    void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    const Rect& getTextureRect() const { return rect_; }
    bool isTextureRectRotated() const { return rectRotated_; }

    // Shows the frame: texture, rectangle, rotation, offset; a mirrored frame is flipped on x.
    virtual void setSpriteFrame(SpriteFrame* frame);
    SpriteFrame* getSpriteFrame() const;   // the frame shown (made from the rectangle if none)
    bool isFrameDisplayed(SpriteFrame* frame) const;

    void setFlippedX(bool flipped);
    void setFlippedY(bool flipped);
    bool isFlippedX() const { return flippedX_; }
    bool isFlippedY() const { return flippedY_; }

    void setBlendFunc(const BlendFunc& blend) { blend_ = blend; blendSet_ = true; }
    const BlendFunc& getBlendFunc() const { return blend_; }
    void setGLProgramState(GLProgramState* state);
    GLProgramState* getGLProgramState() const { return programState_; }

    void setOpacity(uint8_t opacity) override;
    void setColor(const Color3B& color) override;

    // Drops the shown frame and texture: the sprite draws nothing until given a frame again.
    void clearDisplayFrame();

    // One extra drawing, not retained: the owner unregisters it (null) before it goes away.
    void setExtraDraw(DrawProtocol* extra) { extraDraw_ = extra; }
    DrawProtocol* getExtraDraw() const { return extraDraw_; }

    const V3F_C4B_T2F_Quad& getQuad() const { return quad_; }
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    Sprite() = default;
    void updateQuad();
    void updateColor();
    void updateDefaultState();   // program and blend that fit the texture

    Texture2D* texture_ = nullptr;      // retained
    SpriteFrame* frame_ = nullptr;      // retained, the frame last shown
    GLProgramState* programState_ = nullptr;   // retained
    bool programSet_ = false;
    Rect rect_;
    bool rectRotated_ = false;
    Vec2 unflippedOffset_{0, 0};
    bool frameMirrored_ = false;
    bool flippedX_ = false, flippedY_ = false;
    BlendFunc blend_ = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    bool blendSet_ = false;
    V3F_C4B_T2F_Quad quad_{};
    DrawProtocol* extraDraw_ = nullptr;
};

}  // namespace gx
