/*
 * Draws a sprite with its hue turned and its saturation scaled by a fragment program. The setters
 * store the values and write them as uniforms into a program state that belongs to this sprite,
 * made at the first setter call. Draw uses that state when the values change something and the
 * texture suits the program, and falls back to the plain sprite draw otherwise.
 */
#include "csprite/sprite_hsv.h"

#include <cmath>

#include "csprite/sprite_effect.h"
#include "engine/render/gl_program.h"
#include "engine/render/texture2d.h"

namespace gx {
namespace {

constexpr const char* kHsvProgram = "HueSaturationSprite";

// YIQ: Y is the luma, the angle of (I, Q) the hue and its length the saturation.
const char* const kHsvFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec2 u_hueTurn;      // cos and sin of the hue angle
uniform float u_saturation;
void main() {
    vec4 texel = texture2D(u_texture, v_texCoord);
    float y = dot(texel.rgb, vec3(0.299, 0.587, 0.114));
    float i = dot(texel.rgb, vec3(0.596, -0.274, -0.322));
    float q = dot(texel.rgb, vec3(0.211, -0.523, 0.312));
    vec2 iq = u_saturation * vec2(i * u_hueTurn.x - q * u_hueTurn.y, i * u_hueTurn.y + q * u_hueTurn.x);
    vec3 rgb = vec3(y + 0.956 * iq.x + 0.621 * iq.y, y - 0.272 * iq.x - 0.647 * iq.y, y - 1.106 * iq.x + 1.703 * iq.y);
    gl_FragColor = v_color * vec4(clamp(rgb, 0.0, 1.0), texel.a);
}
)";

}  // namespace

HueSaturationSprite* HueSaturationSprite::create() {
    auto* sprite = new HueSaturationSprite();
    sprite->init();
    sprite->autorelease();
    return sprite;
}

HueSaturationSprite* HueSaturationSprite::createWithTexture(Texture2D* texture) {
    auto* sprite = new HueSaturationSprite();
    // The rectangle spans the texture's full pixel size. A null texture is caught first, before
    // its size is read.
    if (!texture || !sprite->initWithTexture(texture, Rect(0, 0, static_cast<float>(texture->getPixelsWide()),
                                                           static_cast<float>(texture->getPixelsHigh())), false)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

HueSaturationSprite::~HueSaturationSprite() {
    if (effectState_) effectState_->release();
}

void HueSaturationSprite::setHue(float degrees) {
    hue_ = degrees;
    updateUniforms();
}

void HueSaturationSprite::setSaturation(float factor) {
    // A negative factor would flip (I, Q) to the opposite hue instead of removing colour, so it is
    // held at 0, which leaves the luma alone.
    saturation_ = factor < 0 ? 0 : factor;
    updateUniforms();
}

void HueSaturationSprite::updateUniforms() {
    if (!effectState_) {
        // The program is shared through the cache, but the state is separate, so two sprites can
        // hold different hues at once.
        effectState_ = GLProgramState::create(spriteEffectProgram(kHsvProgram, kHsvFrag));
        effectState_->retain();
    }
    // Turned the way the colour wheel runs: red towards green towards blue.
    const float radians = -hue_ * 3.14159265f / 180.0f;
    // At 120 degrees this is about (-0.5, -0.87). Pure red, with I 0.596 and Q 0.211, turns to
    // about (-0.12, -0.62) and comes out as green near 0.73, with red and blue clamped to 0.
    effectState_->setUniformVec2("u_hueTurn", Vec2(std::cos(radians), std::sin(radians)));
    effectState_->setUniformFloat("u_saturation", saturation_);
}

void HueSaturationSprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    // Unchanged colours, or a picture with an alpha image of its own: the plain program.
    const bool plain = !effectState_ || (hue_ == 0 && saturation_ == 1);
    // Building a std::string makes this compare the names' characters rather than two pointers. A
    // hue of 360 is not treated as unchanged above, so it still takes the effect path.
    if (plain || !texture_ || texture_->getAlphaTexture() || texture_->getDefaultProgramName() !=
                                                                  std::string(GLProgram::SHADER_POSITION_TEXTURE_COLOR)) {
        Sprite::draw(renderer, transform, flags);
        return;
    }
    drawSpriteEffect(*this, renderer, transform, effectState_, 0);
}

}  // namespace gx
