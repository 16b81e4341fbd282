// GL programs and program states as the main thread sees them.
//
// A GLProgram is a pair of GLSL ES 1.00 sources compiled and linked by the executor; its
// attributes are bound to the fixed locations of VertexAttrib (a_position, a_color, a_texCoord,
// a_normal, a_blendWeight, a_blendIndex) and its uniforms are found by name. Every program may use
// the built-in uniforms u_MVPMatrix (projection x view, or x model for meshes), u_texture
// (unit 0) and u_alphaTexture (unit 1); the renderer sets them.
//
// A GLProgramState is a program plus the values of its own uniforms. Draws that share a program
// state (and its values) can be batched.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/ref.h"
#include "engine/base/types.h"
#include "engine/render/render_stream.h"

namespace gx {

class GLProgram : public Ref {
public:
    // The built-in programs.
    static constexpr const char* SHADER_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
    static constexpr const char* SHADER_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE = "ShaderPositionTextureColorAlphaTexture";
    static constexpr const char* SHADER_POSITION_TEXTURE_COLOR_COMBINE_ALPHA = "ShaderPositionTextureColorCombineAlpha";
    static constexpr const char* SHADER_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
    static constexpr const char* SHADER_POSITION_COLOR = "ShaderPositionColor";
    // The grey effect of textured nodes (luma of the texel, alpha kept).
    static constexpr const char* SHADER_POSITION_TEXTURE_GRAY = "ShaderPositionTextureGray";

    // Sends the sources to be compiled; failures are logged by the executor (the program then
    // draws nothing).
    static GLProgram* createWithByteArrays(const char* vertexSource, const char* fragmentSource);   // autoreleased
    uint32_t getHandle() const { return handle_; }
    const std::string& getVertexSource() const { return vertexSource_; }
    const std::string& getFragmentSource() const { return fragmentSource_; }

protected:
    GLProgram() = default;
    ~GLProgram() override;

private:
    uint32_t handle_ = 0;
    std::string vertexSource_;
    std::string fragmentSource_;
};

// The built-in programs by name, created on first use. Main thread only.
class GLProgramCache {
public:
    static GLProgramCache* getInstance();
    static void destroyInstance();

    GLProgram* getGLProgram(const std::string& name);   // built-in or added; nullptr if unknown
    void addGLProgram(GLProgram* program, const std::string& name);
    void reloadDefaultGLPrograms();   // forgets the built-ins; made again on next use

private:
    GLProgramCache() = default;
    ~GLProgramCache();
    std::unordered_map<std::string, GLProgram*> programs_;   // retained
};

class GLProgramState : public Ref {
public:
    static GLProgramState* create(GLProgram* program);   // autoreleased
    // One shared state per built-in program, without uniforms of its own.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& name);
    static void clearSharedStates();

    GLProgram* getGLProgram() const { return program_; }
    void setUniformFloat(const std::string& name, float value);
    void setUniformVec2(const std::string& name, const Vec2& value);
    void setUniformVec3(const std::string& name, const Vec3& value);
    void setUniformVec4(const std::string& name, const Vec4& value);
    void setUniformMat4(const std::string& name, const Mat4& value);
    void setUniformInt(const std::string& name, int value);

    const std::vector<render::UniformValue>& getUniforms() const { return uniforms_; }
    // Changes whenever a uniform value changes: part of the batching key.
    uint32_t getVersion() const { return version_; }

protected:
    GLProgramState() = default;
    ~GLProgramState() override;

private:
    render::UniformValue& slot(const std::string& name, render::UniformType type);

    GLProgram* program_ = nullptr;   // retained
    std::vector<render::UniformValue> uniforms_;
    uint32_t version_ = 0;
};

}  // namespace gx
