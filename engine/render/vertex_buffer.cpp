/*
 * Gives a mesh buffer its renderer handle at creation and sends uploads and the final delete to
 * the active renderer under that handle; without one, setData just records the size.
 */
#include "engine/render/vertex_buffer.h"

#include "engine/render/renderer.h"

namespace gx {

VertexBuffer* VertexBuffer::create(Kind kind, GLenum usage) {
    auto* buffer = new VertexBuffer();
    buffer->handle_ = Renderer::newHandle();
    buffer->kind_ = kind;
    buffer->usage_ = usage;
    buffer->autorelease();
    return buffer;
}

VertexBuffer::~VertexBuffer() {
    if (Renderer* renderer = Renderer::active()) renderer->deleteBuffer(handle_);
}

void VertexBuffer::setData(const void* data, size_t bytes) {
    bytes_ = bytes;
    if (Renderer* renderer = Renderer::active()) {
        renderer->updateBuffer(handle_, kind_ == Kind::Vertices ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER, data,
                               bytes, usage_);
    }
}

}  // namespace gx
