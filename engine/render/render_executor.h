// The executor: reads the renderer's command stream and makes the GL calls. It owns every GL
// object of the renderer (textures, programs, frame buffers, vertex buffers), keyed by the
// handles the main thread chose, and caches the GL state it set so that a batch of equal draws
// costs one state change. It runs on the thread that has the context current: the render thread,
// or the main thread in single-thread mode. Private to engine/render, except for custom work
// (Renderer::runOnRenderThread) that needs GL names.
#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/render/render_stream.h"

namespace gx {

class ThreadedStreamBuffer;

class GLView;

class RenderExecutor {
public:
    RenderExecutor(GLView* view, std::function<void(uint64_t)> frameDone, std::atomic<bool>* etc1Supported);
    ~RenderExecutor();
    RenderExecutor(const RenderExecutor&) = delete;
    RenderExecutor& operator=(const RenderExecutor&) = delete;

    // Executes one record; false when it was the Quit record.
    bool executeOne(ThreadedStreamBuffer& stream);
    // Executes everything a single-thread (growable) stream holds.
    void executeAll(ThreadedStreamBuffer& stream);
    // Deletes every GL object; the context must still be current.
    void destroyAll();

    GLuint textureName(uint32_t handle) const;
    GLuint framebufferName(uint32_t handle) const;   // 0 for handle 0 (the view)
    // Reads RGBA pixels of a render target (0: the view's frame buffer), bottom row first.
    bool readPixels(uint32_t target, int x, int y, int width, int height, void* out);
    // Forget the cached GL state: after foreign GL calls.
    void invalidateState();

private:
    struct Program {
        GLuint name = 0;
        GLint mvp = -1;
        std::vector<std::pair<uint32_t, GLint>> uniforms;   // name hash -> location
        float lastMatrix[16] = {};
        bool matrixSet = false;
    };
    struct Target {
        GLuint framebuffer = 0;
        int width = 0, height = 0;
    };

    void ensureInitialised();
    void readStream(ThreadedStreamBuffer& stream, uint32_t bytes, std::vector<uint8_t>& out);
    void streamToBuffer(ThreadedStreamBuffer& stream, GLenum target, GLuint buffer, uint32_t bytes);

    void opCall(ThreadedStreamBuffer& stream);
    void opClear(ThreadedStreamBuffer& stream);
    void opScissor(ThreadedStreamBuffer& stream);
    void opDrawQuads(ThreadedStreamBuffer& stream);
    void opDrawTriangles(ThreadedStreamBuffer& stream);
    void opDrawMesh(ThreadedStreamBuffer& stream);
    void opCreateTexture(ThreadedStreamBuffer& stream);
    void opUpdateTexture(ThreadedStreamBuffer& stream);
    void opTexParams(ThreadedStreamBuffer& stream);
    void opCreateProgram(ThreadedStreamBuffer& stream);
    void opCreateTarget(ThreadedStreamBuffer& stream);
    void opBindTarget(ThreadedStreamBuffer& stream);
    void opUpdateBuffer(ThreadedStreamBuffer& stream);
    void deleteTexture(uint32_t handle);
    void deleteProgram(uint32_t handle);
    void deleteTarget(uint32_t handle);
    void deleteBuffer(uint32_t handle);

    // State application; false when the draw cannot happen (unknown program).
    bool applyState(ThreadedStreamBuffer& stream, const render::DrawState& state);
    void applyUniform(const Program& program, const render::UniformValue& value);
    void bindTexture(int unit, GLuint name);
    void setBlend(GLenum src, GLenum dst);
    void bindArrayBuffer(GLuint buffer);
    void bindElementBuffer(GLuint buffer);
    void enableAttributes(uint32_t mask);
    void pointFrameAttributes(uint32_t firstVertex);

    GLView* view_;
    std::function<void(uint64_t)> frameDone_;
    std::atomic<bool>* etc1Supported_;
    bool initialised_ = false;
    bool hasETC1_ = false;
    bool warnedETC1_ = false;

    std::unordered_map<uint32_t, GLuint> textures_;
    std::unordered_map<uint32_t, Program> programs_;
    std::unordered_map<uint32_t, Target> targets_;
    std::unordered_map<uint32_t, GLuint> buffers_;
    GLuint frameVertexBuffer_ = 0;
    GLuint frameIndexBuffer_ = 0;
    GLuint quadIndexBuffer_ = 0;
    std::vector<uint8_t> scratch_;

    // Cached state; ~0u means unknown.
    uint32_t currentProgram_ = ~0u;
    GLuint boundTextures_[2] = {~0u, ~0u};
    GLenum blendSrc_ = ~0u, blendDst_ = ~0u;
    GLuint arrayBuffer_ = ~0u, elementBuffer_ = ~0u;
    uint32_t enabledAttributes_ = ~0u;
    int64_t frameAttributesAt_ = -1;   // first vertex the frame attributes point at
    bool depthTest_ = false;
};

}  // namespace gx
