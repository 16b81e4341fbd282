// The command stream between the renderer (main thread) and its executor (render thread, or the
// main thread itself in single-thread mode). Private to engine/render.
//
// Every record is an op code, a fixed-size body, optional extra values and optional sized streams,
// published with one WriteSubmitData at its end (streams publish each chunk). The reader mirrors
// the exact same reservations, which is what keeps both sides' wraps in step.
#pragma once

#include <cstdint>
#include <functional>

namespace gx {

class RenderExecutor;
class Semaphore;   // foundation/threaded_stream_buffer.h

namespace render {

constexpr uint32_t kStreamAlignment = 16;
constexpr uint32_t kStreamStep = 64 * 1024;

enum class Op : uint32_t {
    Quit = 1,
    EndFrame,
    Call,
    Viewport,
    Clear,
    Scissor,
    FrameVertices,
    FrameIndices,
    DrawQuads,
    DrawTriangles,
    DrawMesh,
    CreateTexture,
    UpdateTexture,
    TexParams,
    DeleteTexture,
    CreateProgram,
    DeleteProgram,
    CreateTarget,
    BindTarget,
    DeleteTarget,
    UpdateBuffer,
    DeleteBuffer,
    Swap,
};

struct RectBody {
    int32_t x, y, width, height;
};

struct ClearBody {
    float r, g, b, a;
    uint32_t mask;
};

struct ScissorBody {
    uint32_t enabled;
    RectBody rect;
};

struct DataBody {
    uint32_t bytes;
};

enum class UniformType : uint32_t { Float1 = 1, Float2, Float3, Float4, Mat4, Int1 };

struct UniformValue {
    uint32_t nameHash;
    UniformType type;
    float values[16];
    int32_t integer;
};

struct DrawState {
    uint32_t program;
    uint32_t texture;
    uint32_t alphaTexture;
    uint32_t blendSrc;
    uint32_t blendDst;
    uint32_t uniformCount;   // UniformValue records follow the body
    float matrix[16];        // projection x view
};

struct DrawQuadsBody {
    DrawState state;
    uint32_t firstVertex;
    uint32_t quadCount;
};

struct DrawTrianglesBody {
    DrawState state;
    uint32_t firstVertex;
    uint32_t firstIndex;
    uint32_t indexCount;
};

struct MeshAttribute {
    uint32_t location;
    int32_t size;
    uint32_t type;
    uint32_t normalized;
    int32_t stride;
    uint32_t offset;
};

struct DrawMeshBody {
    DrawState state;   // its matrix is projection x view x model
    uint32_t vertexBuffer;
    uint32_t indexBuffer;
    uint32_t indexCount;
    uint32_t primitive;
    uint32_t depthTest;
    uint32_t attributeCount;
    MeshAttribute attributes[6];
};

struct TextureBody {
    uint32_t handle;
    uint32_t format;   // Texture2D::PixelFormat
    int32_t x, y, width, height;
    uint32_t bytes;    // pixel data stream follows when non-zero
};

struct TexParamsBody {
    uint32_t handle;
    uint32_t minFilter, magFilter, wrapS, wrapT;
};

struct HandleBody {
    uint32_t handle;
};

struct ProgramBody {
    uint32_t handle;
    uint32_t vertexBytes;     // the two sources follow as streams
    uint32_t fragmentBytes;
    uint32_t attributeCount;  // {location, name[28]} records follow
};

struct AttributeName {
    uint32_t location;
    char name[28];
};

struct TargetBody {
    uint32_t handle;
    uint32_t texture;
    int32_t width, height;
};

struct BindTargetBody {
    uint32_t handle;   // 0: the view's frame buffer
    RectBody viewport;
};

struct BufferBody {
    uint32_t handle;
    uint32_t target;   // GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER
    uint32_t usage;
    uint32_t bytes;
};

// Work run by the executor. `done`, when set, is signalled afterwards (synchronous calls).
struct CallBody {
    std::function<void(RenderExecutor&)>* work;
    Semaphore* done;
    uint32_t resetsState;   // custom drawing may change any GL state
};

struct EndFrameBody {
    uint64_t frame;
};

uint32_t uniformNameHash(const char* name);

}  // namespace render
}  // namespace gx
