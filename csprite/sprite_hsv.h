// A sprite drawn with its colours turned around the hue circle and its saturation scaled: the
// colour-effect sprite of the game's UI (a reddened portrait, a greyed-out item). Hue is in degrees,
// saturation a factor (0 grey, 1 unchanged, above 1 more vivid). Both are applied to the texel, in
// YIQ space, before the vertex colour. Main thread only.
#pragma once

#include "engine/nodes/sprite.h"

namespace gx {

class GLProgramState;

class HueSaturationSprite : public Sprite {
public:
    static HueSaturationSprite* create();                              // autoreleased, no picture
    static HueSaturationSprite* createWithTexture(Texture2D* texture);   // the whole texture
    void setHue(float degrees);
    void setSaturation(float factor);
    float getHue() const { return hue_; }
    float getSaturation() const { return saturation_; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    ~HueSaturationSprite() override;

protected:
    HueSaturationSprite() = default;

private:
    void updateUniforms();
    float hue_ = 0;
    float saturation_ = 1;
    GLProgramState* effectState_ = nullptr;   // retained: this sprite's uniform values
};

}  // namespace gx
