#pragma once
// What the colour-effect sprites (SpriteLUT, HueSaturationSprite) share: their program, built once on the
// default sprite vertex shader, and their draw of the sprite's quad under that program.

#include <cstdint>

#include "engine/nodes/sprite.h"

namespace gx {

class GLProgram;
class GLProgramState;
class Renderer;

// The program cached under `name`: the position-texture-colour vertex shader with `fragmentSource`.
GLProgram* spriteEffectProgram(const char* name, const char* fragmentSource);

// Draws the sprite's quad with `state` (texture on unit 0, `alphaTexture` on unit 1), if it is visible.
void drawSpriteEffect(const Sprite& sprite, Renderer* renderer, const Mat4& transform, GLProgramState* state,
                      uint32_t alphaTexture);

}  // namespace gx
