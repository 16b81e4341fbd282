// A nine-slice sprite: a frame cut by its cap insets into corners that keep their size, edges
// that stretch along one axis and a centre that stretches along both, drawn at any content size
// as nine quads of one batch. Cap insets are the centre rectangle in the frame's own pixels
// (origin at its top left, as shown); a frame with the centre flag and inner rectangles uses its
// first inner rectangle when no insets are given, and without either the centre is the middle
// third.
#pragma once

#include <string>

#include "engine/nodes/node.h"
#include "engine/render/render_types.h"

namespace gx {

class GLProgramState;
class SpriteFrame;

class Scale9Sprite : public Node {
public:
    static Scale9Sprite* create();   // no frame: draws nothing until given one
    static Scale9Sprite* create(const std::string& filename, const Rect& capInsets = Rect());
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets = Rect());
    ~Scale9Sprite() override;

    bool initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
    void setSpriteFrame(SpriteFrame* frame);
    SpriteFrame* getSpriteFrame() const { return frame_; }
    void setCapInsets(const Rect& insets);
    const Rect& getCapInsets() const { return capInsets_; }
    void setPreferredSize(const Size& size) { setContentSize(size); }
    Size getOriginalSize() const;
    void setContentSize(const Size& size) override;
    void setOpacity(uint8_t opacity) override;
    void setColor(const Color3B& color) override;
    void setBlendFunc(const BlendFunc& blend) { blend_ = blend; blendSet_ = true; }
    // Colour effects: kEffectNone, or kEffectGray (drawn in grey). Other values draw as none.
    // Frames with a separate or combined alpha image keep their own program (no effect).
    static constexpr int kEffectNone = 0;
    static constexpr int kEffectGray = 1;
    void setEffect(int effect);
    int getEffect() const { return effect_; }
    // Off: the whole frame is stretched over the content size as one quad.
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return scale9Enabled_; }
    int getQuadCount() const { return quadCount_; }
    const Rect& getUsedInsets() const { return usedInsets_; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    Scale9Sprite() = default;
    void rebuild();

private:
    bool scale9Enabled_ = true;

    SpriteFrame* frame_ = nullptr;   // retained
    GLProgramState* programState_ = nullptr;   // retained
    Rect capInsets_;
    Rect usedInsets_;
    BlendFunc blend_ = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    bool blendSet_ = false;
    int effect_ = kEffectNone;
    void chooseProgram();
    V3F_C4B_T2F_Quad quads_[9] = {};
    int quadCount_ = 0;
};

}  // namespace gx
