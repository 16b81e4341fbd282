/*
 * Keeps the vertices, indices, texture, program and blend mode of one particle draw and queues
 * them with the renderer. A texture path starts a sheet load; when setResource reports it
 * finished, the sheet's first frame sets the texture coordinates and passes its texture to
 * setTexture, which completes the program and blend mode. NotitySizeChange must have made room
 * before vertices are filled in, and DrawBuffer draws nothing until both a texture and a program
 * are present. Objects held here are retained and must be released exactly once.
 */
#include "particle_system/particle_render_buffer.h"

#include <GLES2/gl2.h>

#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/shaders.h"
#include "engine/render/texture2d.h"
#include "engine/render/texture_cache.h"
#include "engine/render/vertex_buffer.h"
#include "resource/resource_install.h"

namespace gx {

namespace {

// Colour is multiplied by alpha here, while the alpha written out decides how much background is
// removed. With c.a at 0.5, u_ratio 0 keeps the background whole and adds half the colour; u_ratio
// 1 halves the background, as in ordinary blending.
const char* const kAddBlendFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform float u_ratio;
void main() {
    vec4 c = v_color * texture2D(u_texture, v_texCoord);
    gl_FragColor = vec4(c.rgb * c.a, c.a * u_ratio);
}
)";
// The same for textures that keep their alpha in a second texture's red channel (ETC images).
const char* const kAddBlendAlphaTextureFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform sampler2D u_alphaTexture;
uniform float u_ratio;
void main() {
    vec4 t = texture2D(u_texture, v_texCoord);
    t.a = texture2D(u_alphaTexture, v_texCoord).r;
    vec4 c = v_color * t;
    gl_FragColor = vec4(c.rgb * c.a, c.a * u_ratio);
}
)";

GLProgram* addBlendProgram(bool alphaTexture) {
    // The two shaders need separate cache names, or whichever was built first would be returned
    // for both kinds of texture.
    const char* name = alphaTexture ? "ParticleAddBlendAlphaTexture" : "ParticleAddBlend";
    GLProgramCache* cache = GLProgramCache::getInstance();
    if (GLProgram* program = cache->getGLProgram(name)) return program;
    GLProgram* program = GLProgram::createWithByteArrays(shaders::kPositionTextureColorVert,
                                                         alphaTexture ? kAddBlendAlphaTextureFrag : kAddBlendFrag);
    cache->addGLProgram(program, name);
    return program;
}

}  // namespace

ParticleRenderBuffer::ParticleRenderBuffer(bool use_index) : use_index_(use_index) {}

ParticleRenderBuffer::~ParticleRenderBuffer() {
    // Comes first because a load still under way would otherwise report to an object that no
    // longer exists.
    ReleaseSheet();
    if (texture_) texture_->release();
    if (program_) program_->release();
    for (VertexBuffer* vbo : vbo_) {
        if (vbo) vbo->release();
    }
}

void ParticleRenderBuffer::NotitySizeChange(size_t vertex_capacity, size_t index_capacity) {
    // assign overwrites the old content with zeros, so vertices have to be filled in again after
    // each call. Without use_index_ the index array stays empty.
    vertices_.assign(vertex_capacity, V3F_C4B_T2F{});
    indices_.assign(use_index_ ? index_capacity : 0, 0);
}

// A manager destroyed at shutdown took its sheets with it: only a sheet of the manager still in
// the director's slot is there to let go.
void ParticleRenderBuffer::ReleaseSheet() {
    if (sheet_ && getStandardResManager(StandardResManager::SpriteSheets) == sheets_) {
        // Cancelled while the sheet is still retained, since the call needs the pointer.
        sheets_->CancelAsyncLoad(sheet_, request_);
        sheet_->release();
    }
    sheet_ = nullptr;
    sheets_ = nullptr;
    request_ = 0;
}

void ParticleRenderBuffer::SetTexturePath(const char* path) {
    // The old sheet goes even when the new path is empty, but texture_ stays and keeps being drawn
    // until another one is set.
    ReleaseSheet();
    if (!path || !*path) return;
    ResObjManager* sheets = getStandardResManager(StandardResManager::SpriteSheets);
    if (!sheets) {
        setTexture(TextureCache::getInstance()->addImage(path));
        return;
    }
    ResObj* sheet = nullptr;
    const unsigned int request = sheets->AsyncLoad(path, this, &sheet, 1, ~0u, false);
    if (!sheet) return;
    // This reference is the one that ReleaseSheet gives back.
    sheet->retain();
    sheet_ = sheet;
    sheets_ = sheets;
    request_ = request;
}

void ParticleRenderBuffer::setResource(ResObj* resource, void*) {
    // A report for a sheet that has since been replaced must not bring its texture back.
    if (resource != sheet_) return;
    // Cleared before the success check: the load is over either way, and a failed one leaves the
    // former texture in use.
    request_ = 0;
    if (!sheet_->IsOk()) return;
    Animation* first = static_cast<ResCsprite*>(sheet_)->GetFirstAnimation();
    if (first && !first->getFrames().empty()) setSpriteFrame(first->getFrames()[0]->getSpriteFrame());
}

void ParticleRenderBuffer::setSpriteFrame(SpriteFrame* frame) {
    if (!frame || !frame->getTexture()) return;
    Texture2D* texture = frame->getTexture();
    const float w = static_cast<float>(texture->getPixelsWide());
    const float h = static_cast<float>(texture->getPixelsHigh());
    if (w <= 0 || h <= 0) return;
    const Rect& r = frame->getRect();
    // The frame's corner too: a frame that does not start at the texture's corner shows itself.
    uv_origin_ = Vec2(r.origin.x / w, r.origin.y / h);
    // In a 512 by 256 texture, a 64 by 32 frame at (128, 64) gives origin (0.25, 0.25) and ratio
    // (0.125, 0.125).
    uv_ratio_ = Vec2(r.size.width / w, r.size.height / h);
    setTexture(texture);
}

void ParticleRenderBuffer::setTexture(Texture2D* texture) {
    // Retained before the old one is released: if both are the same texture, the other order could
    // destroy it in between.
    if (texture) texture->retain();
    if (texture_) texture_->release();
    texture_ = texture;
    if (!texture_) return;
    // The texture's default program is taken only when none is set, so one chosen earlier through
    // setGLProgram is not displaced here. UpdateMaterialType may still replace it for types 0 and
    // 1.
    if (!program_) setGLProgram(GLProgramState::getOrCreateWithGLProgramName(texture_->getDefaultProgramName()));
    UpdateMaterialType();
}

void ParticleRenderBuffer::setGLProgram(GLProgramState* state) {
    if (state == program_) return;
    if (state) state->retain();
    if (program_) program_->release();
    program_ = state;
}

void ParticleRenderBuffer::SetMaterialType(int type) {
    mat_type_ = type;
    UpdateMaterialType();
}

void ParticleRenderBuffer::UpdateMaterialType() {
    if (!texture_) return;
    blend_ = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    has_ratio_uniform_ = false;
    if (mat_type_ != 0 && mat_type_ != 1) return;
    blend_ = BlendFunc::ALPHA_PREMULTIPLIED;
    has_ratio_uniform_ = true;
    GLProgram* program = addBlendProgram(texture_->getAlphaTexture() != nullptr);
    // A state created for this buffer, because DrawBuffer stores its own u_ratio in it and a
    // shared state would carry the ratio of whoever set it last. If the right program is already
    // in place, the state is kept.
    if (!program_ || program_->getGLProgram() != program) setGLProgram(GLProgramState::create(program));
}

void ParticleRenderBuffer::DrawBuffer(Renderer* renderer, size_t n_vertices, size_t n_indices, const Mat4& transform,
                                      float ratio, bool quads) {
    if (!renderer || !program_ || !texture_) return;
    // Without an index array the limit comes from the quads: four vertices need six indices, so 10
    // vertices make two whole quads and allow 12.
    if (n_vertices == 0 || n_vertices > vertices_.size() || n_indices > (use_index_ ? indices_.size() : n_vertices / 4 * 6)) {
        return;
    }
    if (has_ratio_uniform_) program_->setUniformFloat("u_ratio", ratio);
    if (transform != Mat4(1.f)) {
        for (size_t i = 0; i < n_vertices; ++i) {
            // Works in place, so the stored vertices are already transformed after the draw.
            // Refill them before the next one, or the transform is applied twice.
            vertices_[i].vertices = Vec3(transform * Vec4(vertices_[i].vertices, 1.f));
        }
    }
    DrawKey key;
    key.programState = program_;
    key.texture = texture_->getHandle();
    key.alphaTexture = texture_->getAlphaTexture() ? texture_->getAlphaTexture()->getHandle() : 0;
    key.blend = blend_;
    if (quads) {
        // Each run of four vertices is read as one quad, so their order must match the quad's
        // layout. Vertices left over after the last full four are not drawn.
        renderer->addQuads(key, reinterpret_cast<const V3F_C4B_T2F_Quad*>(vertices_.data()), n_vertices / 4);
    } else if (n_indices > 0) {
        renderer->addTriangles(key, vertices_.data(), n_vertices, indices_.data(), n_indices);
    }
}

void ParticleRenderBuffer::setupVBO() {
    const GLenum indexUsage = use_index_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    // Taken by reference so that the slots themselves are cleared; calling this again replaces the
    // buffers without leaking the old ones.
    for (VertexBuffer*& vbo : vbo_) {
        if (vbo) vbo->release();
        vbo = nullptr;
    }
    vbo_[0] = VertexBuffer::create(VertexBuffer::Kind::Vertices, GL_DYNAMIC_DRAW);
    vbo_[0]->retain();
    // Uploads the full capacity and not just the vertices in use, so it must run after
    // NotitySizeChange and again when the capacity changes.
    vbo_[0]->setData(vertices_.data(), vertices_.size() * sizeof(V3F_C4B_T2F));
    vbo_[1] = VertexBuffer::create(VertexBuffer::Kind::Indices, indexUsage);
    vbo_[1]->retain();
    vbo_[1]->setData(indices_.data(), indices_.size() * sizeof(uint16_t));
}

}  // namespace gx
