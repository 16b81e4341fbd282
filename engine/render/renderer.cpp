/*
 * Records a frame as a list of entries whose vertices, matrices, uniforms and other payloads sit
 * in side arrays, then encodes the list into a command stream that a RenderExecutor plays back.
 * mode_ decides through out() where records go: the growable pending_ buffer, the ring_ read by
 * the render thread, or nowhere. Draws wait in the queue until render() or flush(), while resource
 * calls write to the stream at once and deletes are held back. setView() picks the mode, stop()
 * drains the stream and ends execution, and frame_ and completedFrame_ keep the two threads in
 * step.
 */
#include "engine/render/renderer.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/gl_view.h"
#include "engine/render/gl_program.h"
#include "engine/render/render_executor.h"
#include "engine/render/texture_cache.h"
#include "engine/render/vertex_buffer.h"

namespace gx {
namespace {

using namespace render;

// Only the exact text "0" turns threading off; an unset variable or a value such as "false" leaves
// it on.
bool readDefaultThreaded() {
    const char* value = std::getenv("GAMECORE_RENDER_THREAD");
    return !(value && std::strcmp(value, "0") == 0);
}

bool g_defaultThreaded = readDefaultThreaded();
Renderer* g_active = nullptr;
std::atomic<uint32_t> g_handles{0};

constexpr size_t kMaxVerticesPerBatch = 65536;   // 16-bit indices

bool sameKey(const DrawKey& a, const DrawKey& b) {
    return a.programState == b.programState && a.texture == b.texture && a.alphaTexture == b.alphaTexture &&
           a.blend == b.blend;
}

RectBody toRect(int x, int y, int width, int height) { return RectBody{x, y, width, height}; }

}  // namespace

void Renderer::setDefaultThreaded(bool threaded) { g_defaultThreaded = threaded; }
bool Renderer::getDefaultThreaded() { return g_defaultThreaded; }
Renderer* Renderer::active() { return g_active; }
uint32_t Renderer::newHandle() { return ++g_handles; }

// Programs and textures cached while no renderer existed have no GL objects on any renderer:
// drop them, so that the next look-up makes them on this one.
Renderer::Renderer() : threadedWanted_(g_defaultThreaded) {
    pending_.Create(ThreadedStreamBuffer::kModeGrowable, 64 * 1024);
    pending_.SetGrowStep(1u << 20);
    if (!g_active) {
        TextureCache::destroyInstance();
        GLProgramCache::destroyInstance();
    }
    g_active = this;
}

// The shared programs and cached textures belong to this renderer's GL objects: they go with it,
// so that a later renderer makes its own.
Renderer::~Renderer() {
    stop();
    installContextRunner(false);
    TextureCache::destroyInstance();
    GLProgramCache::destroyInstance();
    if (view_) view_->release();
    if (g_active == this) g_active = nullptr;
}

// ---- the view and the render thread ----

void Renderer::setView(GLView* view) {
    if (view == view_ && mode_ != Mode::Pending) return;
    stop();
    // The old view's runner captures this renderer, so it has to go before view_ is replaced.
    installContextRunner(false);
    assignRetained(view_, view);
    if (!view_) {
        mode_ = Mode::Pending;
        return;
    }
    if (!view_->hasGL()) {
        mode_ = Mode::Dropped;
        pending_.ResetGrowable();
        return;
    }
    if (threadedWanted_) {
        startThread();
    } else {
        view_->makeCurrent();
        executor_ = std::make_unique<RenderExecutor>(view_, [this](uint64_t frame) { frameDone(frame); },
                                                     &etc1Supported_);
        mode_ = Mode::Single;
    }
    installContextRunner(true);
}

void Renderer::installContextRunner(bool install) {
    if (!view_) return;
    if (!install) {
        view_->setContextRunner(nullptr);
        return;
    }
    // Work that needs the view's context goes to the thread that owns it. result can be captured
    // by reference because runOnRenderThread() returns only after the work has run.
    view_->setContextRunner([this](const std::function<bool()>& work) {
        bool result = false;
        runOnRenderThread([&] { result = work(); });
        return result;
    });
}

void Renderer::startThread() {
    // A GL context can be current on one thread at a time, so this thread lets go before the
    // render thread takes it.
    view_->releaseCurrent();
    ring_.Create(ThreadedStreamBuffer::kModeThreaded, kRingBytes);
    executor_ = std::make_unique<RenderExecutor>(view_, [this](uint64_t frame) { frameDone(frame); }, &etc1Supported_);
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        // Frames counted without an executor never completed. With frame_ at 10 and
        // completedFrame_ left at 0, the next render() would wait for frame 10, which only the end
        // of its own frame 11 could satisfy.
        completedFrame_ = frame_;
    }
    mode_ = Mode::Threaded;
    // Started last, since the thread reads view_, ring_, executor_ and pending_ right away. mode_
    // is already Threaded, so out() no longer hands pending_ to the main thread.
    thread_ = std::thread(&Renderer::threadMain, this);
}

// The render thread: what was queued before the view came (the pending buffer, no longer written
// by the main thread), then the ring until the Quit record.
void Renderer::threadMain() {
    if (!view_->makeCurrent()) GXLOGE("Renderer: the render thread cannot make the GL context current");
    executor_->executeAll(pending_);
    while (executor_->executeOne(ring_)) {
    }
    executor_->destroyAll();
    view_->releaseCurrent();
}

// Pending mode returns early and keeps pending_, so resources created before the first view
// survive the stop() inside setView(). Entries still in the frame queue are not encoded; only what
// is already in the stream runs, followed by the deferred deletes.
void Renderer::stop() {
    if (mode_ == Mode::Threaded) {
        flushDeferred(ring_);
        writeOp(ring_, Op::Quit);
        submit(ring_);
        thread_.join();
        ring_.Destroy();
        view_->makeCurrent();   // the calling thread has the context again
    } else if (mode_ == Mode::Single) {
        flushDeferred(pending_);
        executor_->executeAll(pending_);
        executor_->destroyAll();
    } else {
        return;
    }
    executor_.reset();
    pending_.ResetGrowable();
    deferred_.clear();
    installContextRunner(false);
    // From here on resource calls find no stream, and deferDelete() ignores handles whose GL
    // objects went with destroyAll().
    mode_ = Mode::Dropped;
    frameDoneCondition_.notify_all();
}

ThreadedStreamBuffer* Renderer::out() {
    switch (mode_) {
        case Mode::Pending:
        case Mode::Single: return &pending_;
        case Mode::Threaded: return &ring_;
        case Mode::Dropped: return nullptr;
    }
    return nullptr;
}

// Called through the executor, so on the render thread in threaded mode. Changing the number under
// the lock keeps a waiter from missing it between its test and its sleep.
void Renderer::frameDone(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        completedFrame_ = frame;
    }
    frameDoneCondition_.notify_all();
}

void Renderer::waitForFrame(uint64_t frame) {
    std::unique_lock<std::mutex> lock(frameMutex_);
    frameDoneCondition_.wait(lock, [&] { return completedFrame_ >= frame; });
}

void Renderer::executePending() {
    if (mode_ != Mode::Single) return;
    executor_->executeAll(pending_);
    pending_.ResetGrowable();
}

void Renderer::runOnRenderThread(const std::function<void()>& work) {
    if (!runOnExecutor([&work](RenderExecutor&) { work(); })) work();
}

// Records already in the stream run first, but draws still in entries_ are not among them unless
// flush() has encoded them. In threaded mode the caller blocks for the signal, so a call from work
// on the render thread would wait for itself.
bool Renderer::runOnExecutor(const std::function<void(RenderExecutor&)>& work) {
    if (mode_ == Mode::Threaded) {
        Semaphore done;
        writeOp(ring_, Op::Call);
        // The function travels through the ring as a plain pointer to a heap copy. done can live
        // on this stack because the function does not return before the signal.
        ring_.WriteValueType(CallBody{new std::function<void(RenderExecutor&)>(work), &done, 0});
        submit(ring_);
        done.WaitForSignal();
        return true;
    }
    if (mode_ != Mode::Single) return false;
    executePending();
    work(*executor_);
    return true;
}

// encodeFrame() overwrites lastStats_, so the figures of the last render() are put back. Threaded
// mode hands the records over without waiting, deferred deletes stay held for render(), and
// without an executor the queue is just emptied.
void Renderer::flush() {
    if (mode_ == Mode::Threaded || mode_ == Mode::Single) {
        const FrameStats last = lastStats_;
        encodeFrame(*out());
        lastStats_ = last;
        executePending();
    }
    resetFrame();
}

// ---- the frame ----

void Renderer::beginFrame() {
    if (view_) {
        const Rect port = view_->getViewPortRect();
        const float zoom = view_->getFrameZoomFactor();
        // Both edges are rounded and the size is their difference, so the viewport ends on the
        // pixel its far edge rounds to. With x 10, width 102 and zoom 1.25, left is 12.5 rounded
        // to 13 and right is 140, which gives a width of 127; rounding 127.5 by itself would give
        // 128 and end at 141.
        const auto left = static_cast<int>(std::lround(port.origin.x * zoom));
        const auto bottom = static_cast<int>(std::lround(port.origin.y * zoom));
        viewport_ = toRect(left, bottom, static_cast<int>(std::lround((port.origin.x + port.size.width) * zoom)) - left,
                           static_cast<int>(std::lround((port.origin.y + port.size.height) * zoom)) - bottom);
        const Size design = view_->getDesignResolutionSize();
        setProjection(glm::ortho(0.f, design.width, 0.f, design.height, -1024.f, 1024.f));
        cullingRect_ = view_->getVisibleRect();
    }
    Entry& bind = newEntry(EntryKind::Target);
    bind.extra = static_cast<uint32_t>(targetBinds_.size());
    targetBinds_.push_back(BindTargetBody{0, viewport_});
    clear();
}

void Renderer::clear() { clear(clearColor_, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); }

void Renderer::clear(const Color4F& color, GLbitfield mask) {
    Entry& entry = newEntry(EntryKind::Clear);
    entry.extra = static_cast<uint32_t>(clears_.size());
    clears_.push_back(ClearBody{color.r, color.g, color.b, color.a, mask});
}

// While a render target is pushed its own projection is used, so a change made here shows after
// the last pop. Even an equal matrix sets the dirty flag and so ends the current batch.
void Renderer::setProjection(const Mat4& projection) {
    projection_ = projection;
    matrixDirty_ = true;
}

void Renderer::setViewMatrix(const Mat4& view) {
    viewMatrix_ = view;
    matrixDirty_ = true;
}

void Renderer::setViewport(int x, int y, int width, int height) {
    const RectBody rect = toRect(x, y, width, height);
    // Stored at the level it applies to, so that popRenderTarget() can bring it back.
    if (targets_.empty()) {
        viewport_ = rect;
    } else {
        targets_.back().viewport = rect;
    }
    Entry& entry = newEntry(EntryKind::Viewport);
    entry.extra = static_cast<uint32_t>(targetBinds_.size());
    targetBinds_.push_back(BindTargetBody{targets_.empty() ? 0 : targets_.back().target, rect});
}

void Renderer::setScissor(bool enabled, int x, int y, int width, int height) {
    Entry& entry = newEntry(EntryKind::Scissor);
    entry.extra = static_cast<uint32_t>(scissors_.size());
    scissors_.push_back(ScissorBody{enabled ? 1u : 0u, toRect(x, y, width, height)});
}

// Products are appended, not overwritten, because earlier entries refer to them by index. They are
// made on demand: changing projection and view between two draws costs one multiplication.
uint32_t Renderer::currentMatrix() {
    if (matrixDirty_ || matrices_.empty()) {
        const Mat4& projection = targets_.empty() ? projection_ : targets_.back().projection;
        matrices_.push_back(projection * viewMatrix_);
        matrixDirty_ = false;
    }
    return static_cast<uint32_t>(matrices_.size() - 1);
}

// The reference points into entries_ and may dangle after the next newEntry(), so callers fill it
// in at once. Where a kind has its own list, extra takes the list's size before the push, which is
// the new element's index.
Renderer::Entry& Renderer::newEntry(EntryKind kind) {
    entries_.emplace_back();
    Entry& entry = entries_.back();
    entry.kind = kind;
    return entry;
}

// Copies the values as they are now, so changing the state later in the frame does not alter this
// draw. The state object itself is read again by encodeDrawState() and must live until the queue
// is encoded.
void Renderer::captureUniforms(Entry& entry) {
    const GLProgramState* state = entry.key.programState;
    entry.uniformOffset = static_cast<uint32_t>(uniforms_.size());
    entry.uniformCount = static_cast<uint32_t>(state->getUniforms().size());
    entry.programVersion = state->getVersion();
    uniforms_.insert(uniforms_.end(), state->getUniforms().begin(), state->getUniforms().end());
}

// Looks only at the last entry, which preserves draw order and keeps a batch's vertices
// contiguous. Callers run currentMatrix() first, so a changed matrix has already been appended and
// the index test fails. A newer version behind the same state pointer also fails, because the
// entry holds the older uniforms.
bool Renderer::canAppend(EntryKind kind, const DrawKey& key) const {
    if (!batching_ || entries_.empty()) return false;
    const Entry& last = entries_.back();
    return last.kind == kind && sameKey(last.key, key) && !matrixDirty_ &&
           last.matrix == matrices_.size() - 1 && last.programVersion == key.programState->getVersion();
}

// Splits a long run over several entries: 20000 quads on an empty queue become one entry of 16384
// and one of 3616. A full entry has 65536 vertices, all that a 16-bit index can reach.
void Renderer::addQuads(const DrawKey& key, const V3F_C4B_T2F_Quad* quads, size_t count) {
    assert(key.programState && "a draw needs a program state");
    while (count > 0) {
        const uint32_t matrix = currentMatrix();
        Entry* entry = canAppend(EntryKind::Quads, key) ? &entries_.back() : nullptr;
        if (entry && entry->vertexCount / 4 >= kMaxQuadsPerBatch) entry = nullptr;
        if (!entry) {
            entry = &newEntry(EntryKind::Quads);
            entry->key = key;
            entry->matrix = matrix;
            entry->firstVertex = static_cast<uint32_t>(vertices_.size());
            captureUniforms(*entry);
        }
        const size_t room = kMaxQuadsPerBatch - entry->vertexCount / 4;
        const size_t n = std::min(count, room);
        // A quad is four consecutive vertices, so the array is copied as plain vertices. Nothing
        // goes into indices_, as quads are drawn with the shared index buffer.
        const auto* first = reinterpret_cast<const V3F_C4B_T2F*>(quads);
        vertices_.insert(vertices_.end(), first, first + n * 4);
        entry->vertexCount += static_cast<uint32_t>(n * 4);
        quads += n;
        count -= n;
    }
}

void Renderer::addTriangles(const DrawKey& key, const V3F_C4B_T2F* vertices, size_t vertexCount,
                            const uint16_t* indices, size_t indexCount) {
    assert(key.programState && "a draw needs a program state");
    if (vertexCount == 0 || indexCount == 0 || vertexCount > kMaxVerticesPerBatch) return;
    const uint32_t matrix = currentMatrix();
    Entry* entry = canAppend(EntryKind::Triangles, key) ? &entries_.back() : nullptr;
    // Unlike quads, a triangle list is not split: one that does not fit starts its own entry. With
    // at least one vertex incoming, the base below stays at or under 65535.
    if (entry && entry->vertexCount + vertexCount > kMaxVerticesPerBatch) entry = nullptr;
    if (!entry) {
        entry = &newEntry(EntryKind::Triangles);
        entry->key = key;
        entry->matrix = matrix;
        entry->firstVertex = static_cast<uint32_t>(vertices_.size());
        entry->firstIndex = static_cast<uint32_t>(indices_.size());
        captureUniforms(*entry);
    }
    // Indices become relative to the batch's first vertex.
    const auto base = static_cast<uint16_t>(entry->vertexCount);
    // Joining a batch that holds 4 vertices turns indices 0, 1, 2 into 4, 5, 6; a new entry has
    // base 0 and leaves them unchanged.
    for (size_t i = 0; i < indexCount; ++i) indices_.push_back(static_cast<uint16_t>(indices[i] + base));
    vertices_.insert(vertices_.end(), vertices, vertices + vertexCount);
    entry->vertexCount += static_cast<uint32_t>(vertexCount);
    entry->indexCount += static_cast<uint32_t>(indexCount);
}

void Renderer::addCustomCommand(std::function<void()> command) {
    Entry& entry = newEntry(EntryKind::Custom);
    entry.extra = static_cast<uint32_t>(customs_.size());
    customs_.push_back(std::move(command));
}

// The command is copied, but its program state and both buffers remain pointers that are read
// during encoding. Meshes are not batched, and the model matrix is multiplied in only then, so
// matrices_ holds just projection times view.
void Renderer::addMeshCommand(const MeshCommand& command) {
    assert(command.key.programState && command.vertices && command.indices);
    const uint32_t matrix = currentMatrix();
    Entry& entry = newEntry(EntryKind::Mesh);
    entry.key = command.key;
    entry.matrix = matrix;
    entry.extra = static_cast<uint32_t>(meshes_.size());
    captureUniforms(entry);
    meshes_.push_back(command);
}

// A pushed target starts with a viewport over its full size and brings its own projection. The
// view matrix is not saved with it, so a caller that changes it inside must set it back.
void Renderer::pushRenderTarget(uint32_t target, int width, int height, const Mat4& projection) {
    targets_.push_back(TargetState{target, toRect(0, 0, width, height), projection});
    matrixDirty_ = true;
    Entry& entry = newEntry(EntryKind::Target);
    entry.extra = static_cast<uint32_t>(targetBinds_.size());
    targetBinds_.push_back(BindTargetBody{target, targets_.back().viewport});
}

void Renderer::popRenderTarget() {
    assert(!targets_.empty() && "popRenderTarget without a push");
    if (targets_.empty()) return;
    targets_.pop_back();
    matrixDirty_ = true;
    // Rebinds what lies below: the enclosing target with the viewport it had, or target 0 with
    // viewport_ once the stack is empty.
    Entry& entry = newEntry(EntryKind::Target);
    entry.extra = static_cast<uint32_t>(targetBinds_.size());
    targetBinds_.push_back(targets_.empty() ? BindTargetBody{0, viewport_}
                                            : BindTargetBody{targets_.back().target, targets_.back().viewport});
}

// Tests the axis-aligned box around the four transformed corners, so it errs towards visible: a
// 100 by 100 node turned 45 degrees is tested as a box about 141 wide. Inside a render target
// culling is off and everything passes.
bool Renderer::checkVisibility(const Mat4& transform, const Size& size) const {
    if (!isCullingEnabled()) return true;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    const Vec2 corners[4] = {{0, 0}, {size.width, 0}, {0, size.height}, {size.width, size.height}};
    for (int i = 0; i < 4; ++i) {
        const Vec4 p = transform * Vec4(corners[i], 0.f, 1.f);
        minX = i ? std::min(minX, p.x) : p.x;
        maxX = i ? std::max(maxX, p.x) : p.x;
        minY = i ? std::min(minY, p.y) : p.y;
        maxY = i ? std::max(maxY, p.y) : p.y;
    }
    return Rect(minX, minY, maxX - minX, maxY - minY).intersectsRect(cullingRect_);
}

// The point is tested in the node's own space, so a rotated node picks by its real outline.
void Renderer::reportIfPicked(Ref* drawn, uint32_t pickType, const Mat4& transform, const Size& size) {
    if (!query_.active || !queryHook_ || (pickType & query_.mask) == 0) return;
    const float det = glm::determinant(transform);
    // A transform that is flat along an axis, such as one with scale 0, has no inverse and is
    // never picked.
    if (det == 0.f) return;
    const Vec4 local = glm::inverse(transform) * Vec4(query_.point, 0.f, 1.f);
    if (local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height) queryHook_(drawn);
}

// ---- encoding ----

void Renderer::writeUniforms(ThreadedStreamBuffer& stream, const Entry& entry) {
    for (uint32_t i = 0; i < entry.uniformCount; ++i) stream.WriteValueType(uniforms_[entry.uniformOffset + i]);
}

void Renderer::encodeDrawState(ThreadedStreamBuffer&, const Entry& entry, DrawState& state, const Mat4& matrix) {
    state.program = entry.key.programState->getGLProgram()->getHandle();
    state.texture = entry.key.texture;
    state.alphaTexture = entry.key.alphaTexture;
    state.blendSrc = entry.key.blend.src;
    state.blendDst = entry.key.blend.dst;
    state.uniformCount = entry.uniformCount;
    std::memcpy(state.matrix, &matrix[0][0], sizeof state.matrix);
}

// Vertex and index data go first because the draws refer to them by offset. A draw is an opcode, a
// body and then as many uniforms as the body's uniformCount says, and the reader must follow the
// same order.
void Renderer::encodeFrame(ThreadedStreamBuffer& stream) {
    if (!vertices_.empty()) {
        const auto bytes = static_cast<uint32_t>(vertices_.size() * sizeof(V3F_C4B_T2F));
        writeOp(stream, Op::FrameVertices);
        stream.WriteValueType(DataBody{bytes});
        stream.WriteStreamingData(vertices_.data(), bytes, kStreamAlignment, kStreamStep);
    }
    if (!indices_.empty()) {
        const auto bytes = static_cast<uint32_t>(indices_.size() * sizeof(uint16_t));
        writeOp(stream, Op::FrameIndices);
        stream.WriteValueType(DataBody{bytes});
        stream.WriteStreamingData(indices_.data(), bytes, kStreamAlignment, kStreamStep);
    }
    FrameStats stats;
    stats.commands = entries_.size();
    stats.vertices = vertices_.size();
    for (const Entry& entry : entries_) {
        switch (entry.kind) {
            case EntryKind::Quads: {
                DrawQuadsBody body{};
                encodeDrawState(stream, entry, body.state, matrices_[entry.matrix]);
                body.firstVertex = entry.firstVertex;
                body.quadCount = entry.vertexCount / 4;
                writeOp(stream, Op::DrawQuads);
                stream.WriteValueType(body);
                writeUniforms(stream, entry);
                ++stats.drawCalls;
                break;
            }
            case EntryKind::Triangles: {
                DrawTrianglesBody body{};
                encodeDrawState(stream, entry, body.state, matrices_[entry.matrix]);
                body.firstVertex = entry.firstVertex;
                body.firstIndex = entry.firstIndex;
                body.indexCount = entry.indexCount;
                writeOp(stream, Op::DrawTriangles);
                stream.WriteValueType(body);
                writeUniforms(stream, entry);
                ++stats.drawCalls;
                break;
            }
            case EntryKind::Mesh: {
                const MeshCommand& mesh = meshes_[entry.extra];
                DrawMeshBody body{};
                encodeDrawState(stream, entry, body.state, matrices_[entry.matrix] * mesh.model);
                body.vertexBuffer = mesh.vertices->getHandle();
                body.indexBuffer = mesh.indices->getHandle();
                body.indexCount = mesh.indexCount;
                body.primitive = mesh.primitive;
                body.depthTest = mesh.depthTest ? 1 : 0;
                // The body has a fixed array, so at most 6 attributes are sent and further ones
                // are left out.
                body.attributeCount = static_cast<uint32_t>(std::min<size_t>(mesh.attributes.size(), 6));
                std::copy_n(mesh.attributes.begin(), body.attributeCount, body.attributes);
                writeOp(stream, Op::DrawMesh);
                stream.WriteValueType(body);
                writeUniforms(stream, entry);
                stats.vertices += mesh.indexCount;
                ++stats.drawCalls;
                break;
            }
            case EntryKind::Clear:
                writeOp(stream, Op::Clear);
                stream.WriteValueType(clears_[entry.extra]);
                break;
            case EntryKind::Custom: {
                // The function has to outlive resetFrame(), hence the heap object. No semaphore
                // goes along, as nobody waits for it.
                auto* work = new std::function<void(RenderExecutor&)>(
                    [command = std::move(customs_[entry.extra])](RenderExecutor&) { command(); });
                writeOp(stream, Op::Call);
                stream.WriteValueType(CallBody{work, nullptr, 1});
                break;
            }
            case EntryKind::Target:
            case EntryKind::Viewport:
                writeOp(stream, Op::BindTarget);
                stream.WriteValueType(targetBinds_[entry.extra]);
                break;
            case EntryKind::Scissor:
                writeOp(stream, Op::Scissor);
                stream.WriteValueType(scissors_[entry.extra]);
                break;
        }
        // Publishing costs two full barriers: commands go over in groups (streams publish their
        // own chunks, and the frame's end publishes the rest).
        if (++unpublished_ >= kPublishEvery) {
            submit(stream);
            unpublished_ = 0;
        }
    }
    // A frame of 70 entries is published after 32 and after 64, and here for the last 6.
    submit(stream);
    unpublished_ = 0;
    lastStats_ = stats;
}

// Clearing keeps the vectors' capacity, so frames of similar size reuse their memory. With
// matrices_ empty the dirty flag must be set; projection, view matrix and clear colour carry over.
void Renderer::resetFrame() {
    entries_.clear();
    vertices_.clear();
    indices_.clear();
    matrices_.clear();
    matrixDirty_ = true;
    uniforms_.clear();
    clears_.clear();
    customs_.clear();
    meshes_.clear();
    targetBinds_.clear();
    scissors_.clear();
    assert(targets_.empty() && "a render target was pushed and not popped");
    targets_.clear();
}

void Renderer::render() {
    ThreadedStreamBuffer* stream = out();
    if (mode_ == Mode::Threaded || mode_ == Mode::Single) {
        encodeFrame(*stream);
        flushDeferred(*stream);
        if (view_) {
            writeOp(*stream, Op::Swap);
            submit(*stream);
        }
        // EndFrame follows the swap, so a frame is reported complete only after the swap record
        // has been executed.
        writeOp(*stream, Op::EndFrame);
        stream->WriteValueType(EndFrameBody{++frame_});
        submit(*stream);
        if (mode_ == Mode::Single) {
            executePending();
        } else {
            // Having queued frame 5, the main thread waits for frame 4, then may record frame 6
            // while 5 is still running.
            waitForFrame(frame_ - 1);   // at most one frame in flight
        }
    } else {
        // Nothing executes: the frame is visited and dropped.
        lastStats_ = FrameStats{entries_.size(), 0, vertices_.size()};
        // Pending mode has a stream, so deletes land behind the creates waiting there; Dropped has
        // none and they are discarded. The draws are not kept in either mode, and custom commands
        // of such a frame never run.
        if (stream) flushDeferred(*stream);
        deferred_.clear();
        ++frame_;
    }
    resetFrame();
    // Comes after the reset, so the hook sees an empty queue. In threaded mode the render thread
    // may still be executing the frame.
    if (frameHook_) frameHook_(lastStats_);
}

// ---- resources ----

void Renderer::createTexture(uint32_t handle, uint32_t format, int width, int height, const void* data, size_t bytes) {
    ThreadedStreamBuffer* stream = out();
    if (!stream) return;
    // Null data gives size 0 and no payload behind the record.
    const auto size = data ? static_cast<uint32_t>(bytes) : 0u;
    writeOp(*stream, Op::CreateTexture);
    stream->WriteValueType(TextureBody{handle, format, 0, 0, width, height, size});
    if (size) stream->WriteStreamingData(data, size, kStreamAlignment, kStreamStep);
    submit(*stream);
}

// Enters the stream ahead of every draw still queued, even those added before this call: a texture
// drawn, updated and drawn again before render() shows the new pixels both times.
void Renderer::updateTexture(uint32_t handle, uint32_t format, int x, int y, int width, int height, const void* data,
                             size_t bytes) {
    ThreadedStreamBuffer* stream = out();
    if (!stream || !data) return;
    const auto size = static_cast<uint32_t>(bytes);
    writeOp(*stream, Op::UpdateTexture);
    stream->WriteValueType(TextureBody{handle, format, x, y, width, height, size});
    stream->WriteStreamingData(data, size, kStreamAlignment, kStreamStep);
    submit(*stream);
}

void Renderer::setTextureParameters(uint32_t handle, GLenum minFilter, GLenum magFilter, GLenum wrapS, GLenum wrapT) {
    ThreadedStreamBuffer* stream = out();
    if (!stream) return;
    writeOp(*stream, Op::TexParams);
    stream->WriteValueType(TexParamsBody{handle, minFilter, magFilter, wrapS, wrapT});
    submit(*stream);
}

// Deleting waits until the end of the next frame: a draw already queued for this frame must
// still find the GL object. Handles are never reused, so a late delete cannot hit a newer object.
void Renderer::deleteTexture(uint32_t handle) { deferDelete(Op::DeleteTexture, handle); }

void Renderer::deferDelete(Op op, uint32_t handle) {
    if (mode_ != Mode::Dropped) deferred_.push_back(Deferred{op, handle});
}

// Emptying the list means each delete is written once, whether render() or stop() gets to it
// first.
void Renderer::flushDeferred(ThreadedStreamBuffer& stream) {
    for (const Deferred& d : deferred_) {
        writeOp(stream, d.op);
        stream.WriteValueType(HandleBody{d.handle});
        submit(stream);
    }
    deferred_.clear();
}

void Renderer::createProgram(uint32_t handle, const std::string& vertexSource, const std::string& fragmentSource) {
    // The same names go out with each program, so a shader input gets its fixed VertexAttrib
    // location only if it uses the name listed here.
    static const AttributeName kAttributes[] = {
        {kAttribPosition, "a_position"}, {kAttribColor, "a_color"},           {kAttribTexCoord, "a_texCoord"},
        {kAttribNormal, "a_normal"},     {kAttribBlendWeight, "a_blendWeight"}, {kAttribBlendIndex, "a_blendIndex"},
    };
    ThreadedStreamBuffer* stream = out();
    if (!stream) return;
    const auto vertexBytes = static_cast<uint32_t>(vertexSource.size());
    const auto fragmentBytes = static_cast<uint32_t>(fragmentSource.size());
    writeOp(*stream, Op::CreateProgram);
    // The count 6 must match kAttributes. Both lengths go ahead of the text so that the reader can
    // tell where the vertex source ends and the fragment source begins.
    stream->WriteValueType(ProgramBody{handle, vertexBytes, fragmentBytes, 6});
    for (const AttributeName& attribute : kAttributes) stream->WriteValueType(attribute);
    stream->WriteStreamingData(vertexSource.data(), vertexBytes, kStreamAlignment, kStreamStep);
    stream->WriteStreamingData(fragmentSource.data(), fragmentBytes, kStreamAlignment, kStreamStep);
    submit(*stream);
}

void Renderer::deleteProgram(uint32_t handle) { deferDelete(Op::DeleteProgram, handle); }

void Renderer::createRenderTarget(uint32_t handle, uint32_t texture, int width, int height) {
    ThreadedStreamBuffer* stream = out();
    if (!stream) return;
    writeOp(*stream, Op::CreateTarget);
    stream->WriteValueType(TargetBody{handle, texture, width, height});
    submit(*stream);
}

void Renderer::deleteRenderTarget(uint32_t handle) { deferDelete(Op::DeleteTarget, handle); }

// Overtakes queued draws as updateTexture() does: if one buffer is filled, drawn, filled again and
// drawn within a frame, both draws use the second contents.
void Renderer::updateBuffer(uint32_t handle, GLenum target, const void* data, size_t bytes, GLenum usage) {
    ThreadedStreamBuffer* stream = out();
    if (!stream) return;
    const auto size = static_cast<uint32_t>(bytes);
    writeOp(*stream, Op::UpdateBuffer);
    stream->WriteValueType(BufferBody{handle, target, usage, size});
    stream->WriteStreamingData(data, size, kStreamAlignment, kStreamStep);
    submit(*stream);
}

void Renderer::deleteBuffer(uint32_t handle) { deferDelete(Op::DeleteBuffer, handle); }

}  // namespace gx
