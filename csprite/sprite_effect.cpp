/*
 * Gives colour-effect sprites a program cached by name and a draw of their quad with a state of
 * their own.
 */
#include "csprite/sprite_effect.h"

#include "engine/nodes/quad_util.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace gx {

GLProgram* spriteEffectProgram(const char* name, const char* fragmentSource) {
    GLProgramCache* cache = GLProgramCache::getInstance();
    // The name alone decides a hit: a later call with the same name and another source gets the
    // first program.
    if (GLProgram* program = cache->getGLProgram(name)) return program;
    GLProgram* program = GLProgram::createWithByteArrays(
        cache->getGLProgram(GLProgram::SHADER_POSITION_TEXTURE_COLOR)->getVertexSource().c_str(), fragmentSource);
    cache->addGLProgram(program, name);
    return program;
}

void drawSpriteEffect(const Sprite& sprite, Renderer* renderer, const Mat4& transform, GLProgramState* state,
                      uint32_t alphaTexture) {
    if (!renderer->checkVisibility(transform, sprite.getContentSize())) return;
    V3F_C4B_T2F_Quad world;
    // The corners are transformed into a copy, leaving the sprite's own quad unchanged for the
    // next draw.
    quad::transform(transform, sprite.getQuad(), world);
    DrawKey key;
    key.programState = state;
    key.texture = sprite.getTexture()->getHandle();
    key.alphaTexture = alphaTexture;
    key.blend = sprite.getBlendFunc();
    renderer->addQuads(key, &world, 1);
}

}  // namespace gx
