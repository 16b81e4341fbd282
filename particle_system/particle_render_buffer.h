// The drawable of billboards and ribbons: a vertex array (and, for ribbons, an index array) sized
// once per quota change and rewritten in place every frame, with the texture, program and blend
// function it is drawn with. The engine renderer copies the arrays into its command stream, so
// they may be rewritten at once.
//
// Textures come from the sprite-sheet manager the director holds (a single image is a sheet of
// one frame): the first frame of the sheet's first animation gives the texture and the part of
// it used (uv ratio). Without a sheet manager (a bare engine, as in unit tests) the image is
// taken from the engine's texture cache. Until a texture is present nothing is drawn.
//
// Materials 0 (alpha) and 1 (additive) draw with a program that premultiplies the lit colour and
// scales its alpha by a ratio r: rgb = c.rgb * c.a, alpha = c.a * r, blended (ONE,
// ONE_MINUS_SRC_ALPHA). r = 1 is ordinary alpha blending, r = 0 purely additive light. Other
// material types keep the program set before (the texture's own one), blended (SRC_ALPHA,
// ONE_MINUS_SRC_ALPHA).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render/render_types.h"
#include "foundation/cry_stack_string.h"
#include "resource/res_obj.h"

namespace gx {

class GLProgramState;
class ResObjManager;
class Renderer;
class SpriteFrame;
class Texture2D;
class VertexBuffer;

class ParticleRenderBuffer : public ResourceProtocol {
public:
    explicit ParticleRenderBuffer(bool use_index);
    ~ParticleRenderBuffer() override;
    ParticleRenderBuffer(const ParticleRenderBuffer&) = delete;
    ParticleRenderBuffer& operator=(const ParticleRenderBuffer&) = delete;

    // Resizes the arrays (contents cleared); the index array only with use_index.
    void NotitySizeChange(size_t vertex_capacity, size_t index_capacity);
    // Cancels a pending load, lets the previous sheet go and asks for this one (empty: none).
    void SetTexturePath(const char* path);
    void setResource(ResObj* resource, void* userData) override;
    void setSpriteFrame(SpriteFrame* frame);
    void setTexture(Texture2D* texture);   // retained; updates the material
    Texture2D* getTexture() const { return texture_; }
    void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }
    const BlendFunc& getBlendFunc() const { return blend_; }
    void setGLProgram(GLProgramState* state);   // retained
    GLProgramState* getGLProgram() const { return program_; }
    void SetMaterialType(int type);
    int GetMaterialType() const { return mat_type_; }

    V3F_C4B_T2F* GetVertexData() { return vertices_.data(); }
    uint16_t* GetIndexData() { return indices_.data(); }
    size_t GetVertexCapacity() const { return vertices_.size(); }
    size_t GetIndexCapacity() const { return indices_.size(); }
    const Vec2& getRadioUV() const { return uv_ratio_; }
    const Vec2& getOriginUV() const { return uv_origin_; }
    bool IsLoading() const { return request_ != 0; }

    // Draws the first n_vertices (and n_indices) with `transform` applied to the positions (in
    // place: the arrays are rewritten every frame). Nothing without a program or a texture, or
    // when a count exceeds its capacity. Quads: n_vertices / 4 quads; else indexed triangles.
    void DrawBuffer(Renderer* renderer, size_t n_vertices, size_t n_indices, const Mat4& transform, float ratio,
                    bool quads);
    // GPU copies of the arrays (vertex buffer dynamic; index buffer dynamic with use_index, else
    // static). Drawing does not depend on them.
    void setupVBO();

private:
    void UpdateMaterialType();
    void ReleaseSheet();

    Texture2D* texture_ = nullptr;          // retained
    GLProgramState* program_ = nullptr;     // retained
    BlendFunc blend_ = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    VertexBuffer* vbo_[2] = {nullptr, nullptr};   // retained
    int mat_type_ = 0;
    bool has_ratio_uniform_ = false;
    ResObj* sheet_ = nullptr;               // retained
    ResObjManager* sheets_ = nullptr;       // the manager asked; its sheets die with it
    unsigned int request_ = 0;
    bool use_index_;
    Vec2 uv_ratio_{1, 1};
    Vec2 uv_origin_{0, 0};
    std::vector<V3F_C4B_T2F> vertices_;
    std::vector<uint16_t> indices_;
};

}  // namespace gx
