// A GL buffer of vertices or 16-bit indices for mesh draws (MeshCommand). Its data goes down the
// command stream, so the caller's memory may change as soon as an update returns. Main thread.
#pragma once

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>

#include "engine/base/ref.h"

namespace gx {

class VertexBuffer : public Ref {
public:
    enum class Kind { Vertices, Indices };
    static VertexBuffer* create(Kind kind, GLenum usage = GL_STATIC_DRAW);   // autoreleased

    void setData(const void* data, size_t bytes);   // replaces the whole content
    size_t getSize() const { return bytes_; }
    uint32_t getHandle() const { return handle_; }
    Kind getKind() const { return kind_; }

protected:
    VertexBuffer() = default;
    ~VertexBuffer() override;

private:
    uint32_t handle_ = 0;
    Kind kind_ = Kind::Vertices;
    GLenum usage_ = GL_STATIC_DRAW;
    size_t bytes_ = 0;
};

}  // namespace gx
