/*
 * Turns the records of a command stream into OpenGL ES 2 calls. executeOne sets up GL lazily,
 * reads an op code and hands the rest of the record to an op method, which must consume exactly
 * what the writer put there. Handles from the stream are looked up in maps to find GL names. The
 * draw ops go through applyState and then small binding helpers that skip GL calls whose result is
 * already in the cached state. Code that changes GL directly has to update that cache or mark it
 * unknown, or a later draw will skip a call it needs.
 */
#include "engine/render/render_executor.h"

#include <GLES2/gl2ext.h>

#include <cstring>
#include <string>

#include "engine/base/log.h"
#include "engine/platform/gl_view.h"
#include "engine/render/render_types.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "foundation/threaded_stream_buffer.h"

namespace gx {
namespace {

using namespace render;

// Bit n stands for attribute location n, the form enableAttributes expects.
constexpr uint32_t kFrameAttributes = 1u << kAttribPosition | 1u << kAttribColor | 1u << kAttribTexCoord;

// Matches a whole word in the space-separated list. A plain strstr would also accept a name that
// is just the start of a longer one: "GL_OES_foo" inside "GL_OES_foo_bar" is rejected because '_'
// follows the match, and the search then goes on behind it.
bool hasExtension(const char* name) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString returns null when it fails, for instance with no current context; that counts as
    // "not supported".
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + length, name)) {
        // The p == list test comes first so that p[-1] is not read in front of the string.
        if ((p == list || p[-1] == ' ') && (p[length] == '\0' || p[length] == ' ')) return true;
    }
    return false;
}

// Returns 0 on failure, a name GL does not give to a shader, so callers can test the result
// directly. On success the caller owns the shader and must delete it.
GLuint compileShader(GLenum kind, const std::string& source) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        GXLOGE("Renderer: cannot compile a %s shader: %s", kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Makes no GL calls, so it may run before a context is current; ensureInitialised does the GL
// setup when the first record is executed.
RenderExecutor::RenderExecutor(GLView* view, std::function<void(uint64_t)> frameDone,
                               std::atomic<bool>* etc1Supported)
    : view_(view), frameDone_(std::move(frameDone)), etc1Supported_(etc1Supported) {}

// Deletes no GL objects. destroyAll has to be called beforehand, while the context is still there.
RenderExecutor::~RenderExecutor() = default;

// Sets up the objects and fixed GL state that the draw ops rely on. It runs once, and again for
// the first record after destroyAll, which clears the flag.
void RenderExecutor::ensureInitialised() {
    if (initialised_) return;
    initialised_ = true;
    hasETC1_ = hasExtension("GL_OES_compressed_ETC1_RGB8_texture");
    // Published through an atomic because the reader may be on another thread. The value means
    // something once the first record has been executed, not before.
    if (etc1Supported_) etc1Supported_->store(hasETC1_);
    glGenBuffers(1, &frameVertexBuffer_);
    glGenBuffers(1, &frameIndexBuffer_);
    glGenBuffers(1, &quadIndexBuffer_);
    // Quads share one constant index buffer, six indices for four vertices. Quad 0 gives
    // 0,1,2,2,1,3 and quad 1 gives 4,5,6,6,5,7, so vertices 1 and 2 of a quad form the shared
    // diagonal. Indices are 16 bits wide, which limits a batch to 65536 vertices, or 16384 quads.
    std::vector<uint16_t> indices(Renderer::kMaxQuadsPerBatch * 6);
    for (size_t quad = 0; quad < Renderer::kMaxQuadsPerBatch; ++quad) {
        const auto base = static_cast<uint16_t>(quad * 4);
        const uint16_t corners[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                     static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 1),
                                     static_cast<uint16_t>(base + 3)};
        std::memcpy(&indices[quad * 6], corners, sizeof corners);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    // The bind above bypassed bindElementBuffer, so the cache is brought up to date by hand.
    elementBuffer_ = quadIndexBuffer_;
    // Pixel rows are tightly packed. With GL's default alignment of 4, a row of three RGB pixels
    // would be taken as 12 bytes instead of 9 and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Depth testing is off by default; opDrawMesh turns it on around a single draw and restores
    // this state.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

// Marks the cached values as unknown, so the next use of each one makes its GL call again. It
// changes nothing in GL itself.
void RenderExecutor::invalidateState() {
    currentProgram_ = ~0u;
    boundTextures_[0] = boundTextures_[1] = ~0u;
    blendSrc_ = blendDst_ = ~0u;
    arrayBuffer_ = elementBuffer_ = ~0u;
    enabledAttributes_ = ~0u;
    frameAttributesAt_ = -1;
    // Uniform values live in the program object, so foreign code may have overwritten the matrix
    // too; this forces a new upload.
    for (auto& [handle, program] : programs_) program.matrixSet = false;
}

// Drains the stream until it is empty. The result of executeOne is ignored, so a Quit record does
// not end the loop.
void RenderExecutor::executeAll(ThreadedStreamBuffer& stream) {
    while (stream.HasDataToRead()) executeOne(stream);
}

bool RenderExecutor::executeOne(ThreadedStreamBuffer& stream) {
    ensureInitialised();
    const auto op = static_cast<Op>(stream.ReadValueType<uint32_t>());
    switch (op) {
        case Op::Quit: stream.ReadReleaseData(); return false;
        case Op::EndFrame: {
            const auto body = stream.ReadValueType<EndFrameBody>();
            // The body was copied out, so the record can be released before the callback runs. The
            // same order is used in opCall.
            stream.ReadReleaseData();
            if (frameDone_) frameDone_(body.frame);
            return true;
        }
        case Op::Call: opCall(stream); return true;
        case Op::Clear: opClear(stream); break;
        case Op::Scissor: opScissor(stream); break;
        case Op::FrameVertices: {
            const auto body = stream.ReadValueType<DataBody>();
            streamToBuffer(stream, GL_ARRAY_BUFFER, frameVertexBuffer_, body.bytes);
            // The vertices were replaced, so the next frame draw sets its attribute pointers
            // afresh.
            frameAttributesAt_ = -1;
            return true;
        }
        case Op::FrameIndices: {
            const auto body = stream.ReadValueType<DataBody>();
            streamToBuffer(stream, GL_ELEMENT_ARRAY_BUFFER, frameIndexBuffer_, body.bytes);
            return true;
        }
        case Op::DrawQuads: opDrawQuads(stream); break;
        case Op::DrawTriangles: opDrawTriangles(stream); break;
        case Op::DrawMesh: opDrawMesh(stream); break;
        case Op::CreateTexture: opCreateTexture(stream); return true;
        case Op::UpdateTexture: opUpdateTexture(stream); return true;
        case Op::TexParams: opTexParams(stream); break;
        case Op::DeleteTexture: deleteTexture(stream.ReadValueType<HandleBody>().handle); break;
        case Op::CreateProgram: opCreateProgram(stream); return true;
        case Op::DeleteProgram: deleteProgram(stream.ReadValueType<HandleBody>().handle); break;
        case Op::CreateTarget: opCreateTarget(stream); break;
        case Op::BindTarget: opBindTarget(stream); break;
        case Op::DeleteTarget: deleteTarget(stream.ReadValueType<HandleBody>().handle); break;
        case Op::UpdateBuffer: opUpdateBuffer(stream); return true;
        case Op::DeleteBuffer: deleteBuffer(stream.ReadValueType<HandleBody>().handle); break;
        case Op::Swap:
            if (view_) view_->swapBuffers();
            break;
        default:
            GXLOGE("Renderer: unknown command %u in the stream", static_cast<uint32_t>(op));
            break;
    }
    // Cases that end in break leave their release to this line. Handlers that call ReadReleaseData
    // themselves, such as opCall and opCreateTexture, return before reaching it; a new op must
    // follow one of the two patterns.
    stream.ReadReleaseData();
    return true;
}

// ---- streams ----

void RenderExecutor::readStream(ThreadedStreamBuffer& stream, uint32_t bytes, std::vector<uint8_t>& out) {
    // The vector ends up exactly as long as the data. Passing scratch_ reuses its capacity from
    // one upload to the next.
    out.resize(bytes);
    stream.ReadStreamingData(out.data(), bytes, kStreamAlignment, kStreamStep);
}

// Copies stream data into a GL buffer chunk by chunk, with no intermediate vector. The buffer
// stays bound to the target afterwards.
void RenderExecutor::streamToBuffer(ThreadedStreamBuffer& stream, GLenum target, GLuint buffer, uint32_t bytes) {
    if (target == GL_ARRAY_BUFFER) {
        bindArrayBuffer(buffer);
    } else {
        bindElementBuffer(buffer);
    }
    // Allocates the full size first, because glBufferSubData cannot grow a buffer. Fresh storage
    // also lets the driver keep the old contents for draws still in flight.
    glBufferData(target, bytes, nullptr, GL_STREAM_DRAW);
    struct Upload {
        GLenum target;
        GLintptr offset;
    } upload{target, 0};
    stream.ReadStreamingData(
        bytes,
        [](const void* chunk, uint32_t size, void* user) {
            auto* u = static_cast<Upload*>(user);
            glBufferSubData(u->target, u->offset, size, chunk);
            // The offset carries over between chunks: pieces of 65536, 65536 and 18928 bytes land
            // at 0, 65536 and 131072.
            u->offset += size;
        },
        &upload, kStreamAlignment, kStreamStep);
}

// ---- ops ----

void RenderExecutor::opCall(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<CallBody>();
    stream.ReadReleaseData();
    (*body.work)(*this);
    // The record hands over ownership of the function object, so it is freed here after its one
    // run.
    delete body.work;
    if (body.resetsState) invalidateState();
    // Signalled last, so that a waiting thread finds the work finished, its object deleted and the
    // cache already reset.
    if (body.done) body.done->Signal();
}

void RenderExecutor::opClear(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<ClearBody>();
    glClearColor(body.r, body.g, body.b, body.a);
    // glClear obeys the scissor test, so a rectangle left enabled by opScissor limits the cleared
    // area.
    glClear(body.mask);
}

void RenderExecutor::opScissor(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<ScissorBody>();
    if (!body.enabled) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // The rectangle and the test stay in force for later draws and clears until another Scissor
    // record changes them.
    glScissor(body.rect.x, body.rect.y, body.rect.width, body.rect.height);
}

void RenderExecutor::opDrawQuads(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<DrawQuadsBody>();
    // When applyState fails, the uniform records have still been read, so returning here leaves
    // the stream in step. The other draw ops rely on this as well.
    if (!applyState(stream, body.state)) return;
    pointFrameAttributes(body.firstVertex);
    bindElementBuffer(quadIndexBuffer_);
    // The indices start at 0 for each batch because pointFrameAttributes has moved the vertex
    // base. Ten quads draw 60 indices that refer to vertices 0 to 39 from firstVertex on.
    // quadCount must not exceed Renderer::kMaxQuadsPerBatch, the size of the index buffer.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(body.quadCount * 6), GL_UNSIGNED_SHORT, nullptr);
}

void RenderExecutor::opDrawTriangles(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<DrawTrianglesBody>();
    if (!applyState(stream, body.state)) return;
    pointFrameAttributes(body.firstVertex);
    bindElementBuffer(frameIndexBuffer_);
    // The last argument is a byte offset into the bound index buffer, two bytes per index:
    // firstIndex 30 becomes offset 60. Index values count from firstVertex, not from the start of
    // the frame's vertices.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(body.indexCount), GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(body.firstIndex) * 2));
}

void RenderExecutor::opDrawMesh(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<DrawMeshBody>();
    if (!applyState(stream, body.state)) return;
    auto vertices = buffers_.find(body.vertexBuffer);
    auto indices = buffers_.find(body.indexBuffer);
    if (vertices == buffers_.end() || indices == buffers_.end()) return;
    // Must come before glVertexAttribPointer, which records the array buffer bound at that moment.
    bindArrayBuffer(vertices->second);
    bindElementBuffer(indices->second);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < body.attributeCount && i < 6; ++i) {
        const MeshAttribute& a = body.attributes[i];
        mask |= 1u << a.location;
        glVertexAttribPointer(a.location, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, a.stride,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset)));
    }
    enableAttributes(mask);
    // The mesh has overwritten attribute pointers shared with the frame draws, so those must be
    // set again even for the same first vertex.
    frameAttributesAt_ = -1;
    if (body.depthTest) glEnable(GL_DEPTH_TEST);
    glDrawElements(body.primitive, static_cast<GLsizei>(body.indexCount), GL_UNSIGNED_SHORT, nullptr);
    if (body.depthTest) glDisable(GL_DEPTH_TEST);
}

void RenderExecutor::opCreateTexture(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<TextureBody>();
    // The pixels are copied to scratch_ so the record can be released before the slower GL upload.
    // A size of zero means no stream follows, and the texture is then created with null pixels.
    if (body.bytes > 0) readStream(stream, body.bytes, scratch_);
    stream.ReadReleaseData();
    // Creating a texture under a handle in use replaces the old one.
    deleteTexture(body.handle);
    const auto& info = Texture2D::formatInfo(static_cast<Texture2D::PixelFormat>(body.format));
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    // The bind above did not go through bindTexture, so the cache is set here.
    boundTextures_[0] = name;
    // GL's default minifying filter needs mipmaps, and a texture without them would be incomplete.
    // Linear filtering with edge clamping also works for sizes that are not powers of two in GLES
    // 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const void* pixels = body.bytes > 0 ? scratch_.data() : nullptr;
    if (info.compressed) {
        if (!hasETC1_ && !warnedETC1_) {
            warnedETC1_ = true;
            GXLOGE("Renderer: this GL has no GL_OES_compressed_ETC1_RGB8_texture; ETC1 textures stay black");
        }
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, info.format, body.width, body.height, 0,
                               static_cast<GLsizei>(body.bytes), pixels);
    } else {
        // GLES 2 requires the internal format to equal the pixel format, hence info.format twice.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info.format), body.width, body.height, 0, info.format,
                     info.type, pixels);
    }
    textures_[body.handle] = name;
}

void RenderExecutor::opUpdateTexture(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<TextureBody>();
    // Read before the handle is looked up, so an update for an unknown texture still consumes its
    // data.
    readStream(stream, body.bytes, scratch_);
    stream.ReadReleaseData();
    auto found = textures_.find(body.handle);
    if (found == textures_.end()) return;
    const auto& info = Texture2D::formatInfo(static_cast<Texture2D::PixelFormat>(body.format));
    bindTexture(0, found->second);
    glTexSubImage2D(GL_TEXTURE_2D, 0, body.x, body.y, body.width, body.height, info.format, info.type,
                    scratch_.data());
}

void RenderExecutor::opTexParams(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<TexParamsBody>();
    auto found = textures_.find(body.handle);
    if (found == textures_.end()) return;
    // Leaves unit 0 active with this texture bound, which the glTexParameteri calls below depend
    // on.
    bindTexture(0, found->second);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(body.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(body.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(body.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(body.wrapT));
}

// Reads the complete record, then builds the program and stores it under the handle once it has
// linked. Any earlier program with this handle is deleted first, so after a failed compile or link
// the handle has no program and applyState rejects draws that use it.
void RenderExecutor::opCreateProgram(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<ProgramBody>();
    std::vector<AttributeName> attributes(body.attributeCount);
    // Attribute records come before the two sources in the stream, so this order must match the
    // writer's.
    for (AttributeName& attribute : attributes) attribute = stream.ReadValueType<AttributeName>();
    std::vector<uint8_t> vertex, fragment;
    readStream(stream, body.vertexBytes, vertex);
    readStream(stream, body.fragmentBytes, fragment);
    stream.ReadReleaseData();
    deleteProgram(body.handle);

    GLuint vs = compileShader(GL_VERTEX_SHADER, std::string(vertex.begin(), vertex.end()));
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, std::string(fragment.begin(), fragment.end()));
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return;
    }
    Program program;
    program.name = glCreateProgram();
    glAttachShader(program.name, vs);
    glAttachShader(program.name, fs);
    // Attribute locations take effect at link time, so they must be bound before glLinkProgram.
    for (const AttributeName& attribute : attributes) glBindAttribLocation(program.name, attribute.location, attribute.name);
    glLinkProgram(program.name);
    // An attached shader is merely flagged for deletion; GL frees it when the program goes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program.name, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {};
        glGetProgramInfoLog(program.name, sizeof log - 1, nullptr, log);
        GXLOGE("Renderer: cannot link a program: %s", log);
        glDeleteProgram(program.name);
        return;
    }
    GLint count = 0;
    glGetProgramiv(program.name, GL_ACTIVE_UNIFORMS, &count);
    glUseProgram(program.name);
    // glUseProgram was called directly and the program is not yet in programs_, so the cached
    // handle no longer describes GL.
    currentProgram_ = ~0u;
    for (GLint i = 0; i < count; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.name, static_cast<GLuint>(i), sizeof name - 1, nullptr, &size, &type, name);
        if (char* bracket = std::strchr(name, '[')) *bracket = '\0';   // arrays are named by their first element
        const GLint location = glGetUniformLocation(program.name, name);
        if (std::strcmp(name, "u_MVPMatrix") == 0) program.mvp = location;
        // Sampler uniforms keep their value in the program, so setting units 0 and 1 once is
        // enough; applyState binds the textures to the same units.
        if (std::strcmp(name, "u_texture") == 0) glUniform1i(location, 0);
        if (std::strcmp(name, "u_alphaTexture") == 0) glUniform1i(location, 1);
        program.uniforms.emplace_back(uniformNameHash(name), location);
    }
    programs_[body.handle] = std::move(program);
}

// The texture must already exist under its handle. Frame buffer 0 is bound on leaving, whatever
// was bound before, so drawing into a target needs a BindTarget record afterwards.
void RenderExecutor::opCreateTarget(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<TargetBody>();
    deleteTarget(body.handle);
    auto texture = textures_.find(body.texture);
    if (texture == textures_.end()) {
        GXLOGE("Renderer: a render target needs its texture first");
        return;
    }
    Target target;
    target.width = body.width;
    target.height = body.height;
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->second, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        GXLOGE("Renderer: render target %dx%d is incomplete (0x%04x)", body.width, body.height, status);
        glDeleteFramebuffers(1, &target.framebuffer);
        return;
    }
    targets_[body.handle] = target;
}

void RenderExecutor::opBindTarget(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<BindTargetBody>();
    // A handle without a target resolves to 0, so drawing then goes to the view's frame buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName(body.handle));
    glViewport(body.viewport.x, body.viewport.y, body.viewport.width, body.viewport.height);
}

void RenderExecutor::opUpdateBuffer(ThreadedStreamBuffer& stream) {
    const auto body = stream.ReadValueType<BufferBody>();
    // operator[] inserts 0 for a new handle, and 0 is taken as "no GL buffer yet". Later updates
    // keep the name and replace the storage.
    GLuint& name = buffers_[body.handle];
    if (!name) glGenBuffers(1, &name);
    if (body.target == GL_ARRAY_BUFFER) {
        bindArrayBuffer(name);
        frameAttributesAt_ = -1;
    } else {
        bindElementBuffer(name);
    }
    readStream(stream, body.bytes, scratch_);
    stream.ReadReleaseData();
    glBufferData(body.target, body.bytes, scratch_.data(), body.usage);
}

// ---- deleting ----

void RenderExecutor::deleteTexture(uint32_t handle) {
    auto found = textures_.find(handle);
    if (found == textures_.end()) return;
    for (GLuint& bound : boundTextures_) {
        // GL may hand the deleted name out again. If the cache still held it, bindTexture would
        // take the new texture for the one already bound and skip the bind.
        if (bound == found->second) bound = ~0u;
    }
    glDeleteTextures(1, &found->second);
    textures_.erase(found);
}

void RenderExecutor::deleteProgram(uint32_t handle) {
    auto found = programs_.find(handle);
    if (found == programs_.end()) return;
    // This cache holds the stream's handle, not the GL name. Without the reset, a new program
    // created under the same handle would not be made current.
    if (currentProgram_ == handle) currentProgram_ = ~0u;
    glDeleteProgram(found->second.name);
    programs_.erase(found);
}

void RenderExecutor::deleteTarget(uint32_t handle) {
    auto found = targets_.find(handle);
    if (found == targets_.end()) return;
    // If this frame buffer is bound, GL falls back to frame buffer 0.
    glDeleteFramebuffers(1, &found->second.framebuffer);
    targets_.erase(found);
}

void RenderExecutor::deleteBuffer(uint32_t handle) {
    auto found = buffers_.find(handle);
    if (found == buffers_.end()) return;
    // Same reason as in deleteTexture: the name may come back for a new buffer.
    if (arrayBuffer_ == found->second) arrayBuffer_ = ~0u;
    if (elementBuffer_ == found->second) elementBuffer_ = ~0u;
    glDeleteBuffers(1, &found->second);
    buffers_.erase(found);
}

// Does nothing if no record was ever executed. Afterwards the executor is back in its initial
// state, and another record would set GL up again, but the handles created before are gone.
void RenderExecutor::destroyAll() {
    if (!initialised_) return;
    for (auto& [handle, name] : textures_) glDeleteTextures(1, &name);
    for (auto& [handle, program] : programs_) glDeleteProgram(program.name);
    for (auto& [handle, target] : targets_) glDeleteFramebuffers(1, &target.framebuffer);
    for (auto& [handle, name] : buffers_) glDeleteBuffers(1, &name);
    textures_.clear();
    programs_.clear();
    targets_.clear();
    buffers_.clear();
    const GLuint own[] = {frameVertexBuffer_, frameIndexBuffer_, quadIndexBuffer_};
    glDeleteBuffers(3, own);
    glFinish();
    initialised_ = false;
    invalidateState();
}

// ---- lookups ----

GLuint RenderExecutor::textureName(uint32_t handle) const {
    // An unknown handle gives 0, which unbinds the unit when passed to bindTexture.
    auto found = textures_.find(handle);
    return found == textures_.end() ? 0 : found->second;
}

GLuint RenderExecutor::framebufferName(uint32_t handle) const {
    auto found = targets_.find(handle);
    return found == targets_.end() ? 0 : found->second.framebuffer;
}

// The buffer at out must hold width * height * 4 bytes, for example 8192 for 64 by 32 pixels.
bool RenderExecutor::readPixels(uint32_t target, int x, int y, int width, int height, void* out) {
    // framebufferName would turn an unknown handle into 0 and the view would be read instead, so
    // that case is rejected first.
    if (target != 0 && targets_.find(target) == targets_.end()) return false;
    GLint previous = 0;
    // The frame buffer binding is not part of the cached state, so it is queried in order to
    // restore it below.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName(target));
    // Clears errors left by earlier calls, so that the check after glReadPixels does not report
    // them as its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    const bool ok = glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return ok;
}

// ---- state ----

bool RenderExecutor::applyState(ThreadedStreamBuffer& stream, const DrawState& state) {
    auto found = programs_.find(state.program);
    // The uniform records are part of the draw record: read them whatever happens.
    UniformValue values[16];
    const uint32_t count = state.uniformCount;
    for (uint32_t i = 0; i < count; ++i) {
        UniformValue value = stream.ReadValueType<UniformValue>();
        // Values past the sixteenth are read to keep the stream in step and then dropped.
        if (i < 16) values[i] = value;
    }
    if (found == programs_.end()) return false;
    Program& program = found->second;
    if (currentProgram_ != state.program) {
        glUseProgram(program.name);
        currentProgram_ = state.program;
    }
    // The last matrix is kept per program because GL stores uniforms in the program object:
    // switching to another program and back needs no new upload if the matrix is the same. A
    // program without u_MVPMatrix has mvp at -1 and skips this.
    if (program.mvp >= 0 && (!program.matrixSet || std::memcmp(program.lastMatrix, state.matrix, sizeof state.matrix))) {
        glUniformMatrix4fv(program.mvp, 1, GL_FALSE, state.matrix);
        std::memcpy(program.lastMatrix, state.matrix, sizeof state.matrix);
        program.matrixSet = true;
    }
    for (uint32_t i = 0; i < count && i < 16; ++i) applyUniform(program, values[i]);
    bindTexture(0, state.texture ? textureName(state.texture) : 0);
    // With no alpha texture, unit 1 keeps whatever it had.
    if (state.alphaTexture) bindTexture(1, textureName(state.alphaTexture));
    setBlend(state.blendSrc, state.blendDst);
    return true;
}

// Finds the location by name hash and uploads the value by its type. A uniform the program does
// not have is ignored, so one set of values can serve different programs.
void RenderExecutor::applyUniform(const Program& program, const UniformValue& value) {
    GLint location = -1;
    for (const auto& [hash, at] : program.uniforms) {
        if (hash == value.nameHash) location = at;
    }
    if (location < 0) return;
    const float* v = value.values;
    switch (value.type) {
        case UniformType::Float1: glUniform1f(location, v[0]); break;
        case UniformType::Float2: glUniform2f(location, v[0], v[1]); break;
        case UniformType::Float3: glUniform3f(location, v[0], v[1], v[2]); break;
        case UniformType::Float4: glUniform4f(location, v[0], v[1], v[2], v[3]); break;
        case UniformType::Mat4: glUniformMatrix4fv(location, 1, GL_FALSE, v); break;
        case UniformType::Int1: glUniform1i(location, value.integer); break;
    }
}

// Leaves unit 0 active on return, whichever unit was changed; the texture ops depend on that for
// their direct GL calls.
void RenderExecutor::bindTexture(int unit, GLuint name) {
    if (boundTextures_[unit] == name) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, name);
    boundTextures_[unit] = name;
    if (unit != 0) glActiveTexture(GL_TEXTURE0);
}

void RenderExecutor::setBlend(GLenum src, GLenum dst) {
    if (src == blendSrc_ && dst == blendDst_) return;
    // One times source plus zero times destination is a plain overwrite, so blending can be
    // switched off.
    if (src == GL_ONE && dst == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        // Alpha always composes as "over": the frame stays opaque over an opaque background,
        // and a render texture ends up with premultiplied content whatever was drawn into it.
        glEnable(GL_BLEND);
        // For instance, source alpha 0.5 over destination alpha 1 gives 0.5 + 1 * (1 - 0.5) = 1.
        glBlendFuncSeparate(src, dst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    blendSrc_ = src;
    blendDst_ = dst;
}

void RenderExecutor::bindArrayBuffer(GLuint buffer) {
    if (arrayBuffer_ == buffer) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    arrayBuffer_ = buffer;
}

void RenderExecutor::bindElementBuffer(GLuint buffer) {
    if (elementBuffer_ == buffer) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    elementBuffer_ = buffer;
}

// Toggles just the locations whose bit differs: going from mask 7 to mask 3 disables location 2
// alone. When the cached mask is unknown, each location below kAttribCount is set explicitly.
void RenderExecutor::enableAttributes(uint32_t mask) {
    if (enabledAttributes_ == mask) return;
    for (GLuint location = 0; location < kAttribCount; ++location) {
        const bool want = (mask >> location) & 1u;
        if (enabledAttributes_ != ~0u && ((enabledAttributes_ >> location) & 1u) == want) continue;
        if (want) {
            glEnableVertexAttribArray(location);
        } else {
            glDisableVertexAttribArray(location);
        }
    }
    enabledAttributes_ = mask;
}

// GLES 2 has no base vertex: the attributes are pointed at the batch's first vertex instead.
void RenderExecutor::pointFrameAttributes(uint32_t firstVertex) {
    bindArrayBuffer(frameVertexBuffer_);
    enableAttributes(kFrameAttributes);
    // The cached position is 64 bits wide, so its -1 for "unknown" cannot equal a 32-bit vertex
    // number.
    if (frameAttributesAt_ == static_cast<int64_t>(firstVertex)) return;
    const uintptr_t base = static_cast<uintptr_t>(firstVertex) * sizeof(V3F_C4B_T2F);
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(base));
    // Colour bytes are normalised, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(base + offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(base + offsetof(V3F_C4B_T2F, texCoords)));
    frameAttributesAt_ = firstVertex;
}

}  // namespace gx
