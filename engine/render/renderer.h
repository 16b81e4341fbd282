// The renderer: nodes add their drawing to a per-frame command queue during the visit; render()
// turns the queue into GL work and hands it to the executor.
//
// Threaded mode (the default): the executor runs on a render thread that owns the view's GL
// context, and everything it does arrives through a ThreadedStreamBuffer. The main thread never
// touches GL; it may run one frame ahead of the render thread, no more. Single-thread mode (for
// debugging, or GAMECORE_RENDER_THREAD=0 in the environment) writes the very same stream into a
// growable buffer and executes it on the main thread at the end of render(), so both modes
// draw the same pixels by construction.
//
// Queue and batching: quads are copied into the frame's vertex array as they are added, and
// consecutive quads that share program state, textures, blend function and matrix become one draw
// call (up to kMaxQuadsPerBatch); triangle commands batch the same way. Custom commands run on
// the executor at their place in the queue; mesh commands draw vertex buffers.
//
// Resources (textures, programs, render targets, vertex buffers) are created and deleted through
// the same stream, in order with the drawing. Before a view is set their commands wait in a
// pending buffer; with a view that has no GL (the null view) nothing is executed and frames are
// visited but dropped.
//
// Everything here is main thread only, except what runs on the executor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/ref.h"
#include "engine/base/types.h"
#include "engine/render/render_stream.h"
#include "engine/render/render_types.h"
#include "foundation/threaded_stream_buffer.h"

namespace gx {

class GLProgramState;
class GLView;
class RenderExecutor;
class VertexBuffer;

// What a quad or triangle draw shares with its neighbours to be batched with them.
struct DrawKey {
    GLProgramState* programState = nullptr;
    uint32_t texture = 0;        // Texture2D handle, 0 for none
    uint32_t alphaTexture = 0;
    BlendFunc blend = BlendFunc::ALPHA_PREMULTIPLIED;
};

// A draw of vertex buffers (meshes). Attributes name their fixed locations (VertexAttrib).
struct MeshCommand {
    DrawKey key;
    VertexBuffer* vertices = nullptr;   // must live until render() returns
    VertexBuffer* indices = nullptr;    // 16-bit indices
    uint32_t indexCount = 0;
    GLenum primitive = GL_TRIANGLES;
    bool depthTest = false;
    std::vector<render::MeshAttribute> attributes;
    Mat4 model{1.f};
};

class Renderer {
public:
    static constexpr uint32_t kRingBytes = 8u << 20;
    static constexpr size_t kMaxQuadsPerBatch = 16384;   // 16-bit indices
    static constexpr int kPublishEvery = 32;             // commands per publish of the stream

    // Threaded unless changed here or by GAMECORE_RENDER_THREAD=0; read when a renderer is made.
    static void setDefaultThreaded(bool threaded);
    static bool getDefaultThreaded();
    // The renderer that resources talk to: the most recently made one still alive.
    static Renderer* active();
    // Stream handles for resources, unique in the process (0 means none).
    static uint32_t newHandle();

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Attaches the view whose frames are drawn; starts the render thread when threaded and the
    // view has GL. Null detaches. Changing the mode takes effect at the next setView.
    void setView(GLView* view);
    GLView* getView() const { return view_; }
    void setThreaded(bool threaded) { threadedWanted_ = threaded; }
    bool isThreaded() const { return mode_ == Mode::Threaded; }
    bool executesGL() const { return mode_ == Mode::Threaded || mode_ == Mode::Single; }
    // Stops the render thread (joined) after everything queued has run, deletes the GL objects
    // and gives the context back to the calling thread. Afterwards nothing is executed.
    void stop();

    // ---- the frame ----
    // Starts a frame on the attached view: viewport from the view, projection from the design
    // size, culling rectangle = the design area, a clear with the clear colour.
    void beginFrame();
    void setClearColor(const Color4F& color) { clearColor_ = color; }
    const Color4F& getClearColor() const { return clearColor_; }
    void clear();   // clears the current target with the clear colour
    void clear(const Color4F& color, GLbitfield mask);
    void setProjection(const Mat4& projection);
    const Mat4& getProjection() const { return projection_; }
    void setViewMatrix(const Mat4& view);
    const Mat4& getViewMatrix() const { return viewMatrix_; }
    void setViewport(int x, int y, int width, int height);   // pixels of the current target
    void setScissor(bool enabled, int x, int y, int width, int height);

    void addQuads(const DrawKey& key, const V3F_C4B_T2F_Quad* quads, size_t count);
    // Indices are relative to `vertices`.
    void addTriangles(const DrawKey& key, const V3F_C4B_T2F* vertices, size_t vertexCount, const uint16_t* indices,
                      size_t indexCount);
    // Runs on the executor at this place of the queue, with the GL context current. It must not
    // touch main-thread objects that may change meanwhile: capture copies.
    void addCustomCommand(std::function<void()> command);
    void addMeshCommand(const MeshCommand& command);
    // Draws what follows into a render target (a Render Texture) until the matching pop.
    void pushRenderTarget(uint32_t target, int width, int height, const Mat4& projection);
    void popRenderTarget();

    // Executes (single-thread) or hands over (threaded) the frame and presents it.
    void render();
    // Executes what the queue holds so far without presenting (reading a render texture back in
    // the middle of a frame's work). Needs an empty render target stack.
    void flush();
    // Runs `work` on the executor after everything handed over so far, and waits for it. Without
    // an executor (no view, or no GL) runOnRenderThread runs the work on the calling thread and
    // runOnExecutor returns false.
    void runOnRenderThread(const std::function<void()>& work);
    bool runOnExecutor(const std::function<void(RenderExecutor&)>& work);
    void finish() { runOnRenderThread([] {}); }

    void setBatchingEnabled(bool enabled) { batching_ = enabled; }
    bool isBatchingEnabled() const { return batching_; }

    // ---- culling ----
    void setCullingRect(const Rect& rect) { cullingRect_ = rect; }
    const Rect& getCullingRect() const { return cullingRect_; }
    void setCullingEnabled(bool enabled) { culling_ = enabled; }
    bool isCullingEnabled() const { return culling_ && targets_.empty(); }
    // Whether a node of `size` under `transform` may touch the culling rectangle.
    bool checkVisibility(const Mat4& transform, const Size& size) const;

    // ---- picking during the draw ----
    // While a query is on, every drawn thing whose pick type shares a bit with the mask and whose
    // rectangle (`size` under `transform`) holds the query point is handed to the hook, in draw
    // order. The point is in the space of the transforms (a camera sets its own).
    struct DrawQuery {
        bool active = false;
        Vec2 point{0, 0};
        uint32_t mask = 0;
    };
    using QueryHook = std::function<void(Ref* drawn)>;
    void setQuery(const DrawQuery& query) { query_ = query; }
    const DrawQuery& getQuery() const { return query_; }
    void setQueryHook(QueryHook hook) { queryHook_ = std::move(hook); }
    void reportIfPicked(Ref* drawn, uint32_t pickType, const Mat4& transform, const Size& size);

    // ---- queries ----
    struct FrameStats {
        size_t commands = 0;    // queue entries
        size_t drawCalls = 0;
        size_t vertices = 0;
    };
    const FrameStats& getLastFrameStats() const { return lastStats_; }
    size_t getQueuedCommandCount() const { return entries_.size(); }
    uint64_t getFrameCount() const { return frame_; }
    // Called on the main thread after each render(), with the frame's statistics.
    void setFrameHook(std::function<void(const FrameStats&)> hook) { frameHook_ = std::move(hook); }

    // ---- resources (Texture2D, GLProgram, RenderTexture, VertexBuffer) ----
    void createTexture(uint32_t handle, uint32_t format, int width, int height, const void* data, size_t bytes);
    void updateTexture(uint32_t handle, uint32_t format, int x, int y, int width, int height, const void* data,
                       size_t bytes);
    void setTextureParameters(uint32_t handle, GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT);
    void deleteTexture(uint32_t handle);
    void createProgram(uint32_t handle, const std::string& vertexSource, const std::string& fragmentSource);
    void deleteProgram(uint32_t handle);
    void createRenderTarget(uint32_t handle, uint32_t texture, int width, int height);
    void deleteRenderTarget(uint32_t handle);
    void updateBuffer(uint32_t handle, GLenum target, const void* data, size_t bytes, GLenum usage);
    void deleteBuffer(uint32_t handle);

    // Whether GL_OES_compressed_ETC1_RGB8_texture was found (known once a context ran).
    bool supportsETC1() const { return etc1Supported_; }

private:
    enum class Mode { Pending, Threaded, Single, Dropped };
    enum class EntryKind : uint8_t { Quads, Triangles, Clear, Custom, Mesh, Target, Viewport, Scissor };
    struct Entry {
        EntryKind kind;
        DrawKey key;
        uint32_t matrix = 0;        // index into matrices_
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        uint32_t firstIndex = 0;
        uint32_t indexCount = 0;
        uint32_t uniformOffset = 0;
        uint32_t uniformCount = 0;
        uint32_t programVersion = 0;
        uint32_t extra = 0;         // index into the kind's own list
    };
    struct TargetState {
        uint32_t target;
        render::RectBody viewport;
        Mat4 projection;
    };

    ThreadedStreamBuffer* out();   // where resource and frame records go now; null: dropped
    void submit(ThreadedStreamBuffer& stream) { stream.WriteSubmitData(); }
    void writeOp(ThreadedStreamBuffer& stream, render::Op op) { stream.WriteValueType<uint32_t>(static_cast<uint32_t>(op)); }
    uint32_t currentMatrix();
    Entry& newEntry(EntryKind kind);
    bool canAppend(EntryKind kind, const DrawKey& key) const;
    void captureUniforms(Entry& entry);
    void encodeFrame(ThreadedStreamBuffer& stream);
    void encodeDrawState(ThreadedStreamBuffer& stream, const Entry& entry, render::DrawState& state, const Mat4& matrix);
    void writeUniforms(ThreadedStreamBuffer& stream, const Entry& entry);
    void resetFrame();
    void deferDelete(render::Op op, uint32_t handle);
    void flushDeferred(ThreadedStreamBuffer& stream);
    void startThread();
    void threadMain();
    void executePending();
    void waitForFrame(uint64_t frame);
    void frameDone(uint64_t frame);
    void installContextRunner(bool install);

    Mode mode_ = Mode::Pending;
    bool threadedWanted_;
    GLView* view_ = nullptr;   // retained
    ThreadedStreamBuffer pending_;   // growable: before a view, and the single-thread stream
    ThreadedStreamBuffer ring_;      // threaded mode
    std::unique_ptr<RenderExecutor> executor_;
    std::thread thread_;
    std::mutex frameMutex_;
    std::condition_variable frameDoneCondition_;
    uint64_t completedFrame_ = 0;   // guarded by frameMutex_
    uint64_t frame_ = 0;
    std::atomic<bool> etc1Supported_{false};

    Color4F clearColor_{0, 0, 0, 1};
    Mat4 projection_{1.f};
    Mat4 viewMatrix_{1.f};
    render::RectBody viewport_{0, 0, 0, 0};
    bool batching_ = true;
    bool culling_ = true;
    Rect cullingRect_;
    DrawQuery query_;
    QueryHook queryHook_;

    std::vector<Entry> entries_;
    std::vector<V3F_C4B_T2F> vertices_;
    std::vector<uint16_t> indices_;
    std::vector<Mat4> matrices_;
    bool matrixDirty_ = true;
    std::vector<render::UniformValue> uniforms_;
    std::vector<render::ClearBody> clears_;
    std::vector<std::function<void()>> customs_;
    std::vector<MeshCommand> meshes_;
    std::vector<render::BindTargetBody> targetBinds_;
    std::vector<render::ScissorBody> scissors_;
    std::vector<TargetState> targets_;   // the stack of pushed render targets
    struct Deferred {
        render::Op op;
        uint32_t handle;
    };
    std::vector<Deferred> deferred_;   // deletes, written after the next frame
    int unpublished_ = 0;
    FrameStats lastStats_;
    std::function<void(const FrameStats&)> frameHook_;
};

}  // namespace gx
