#include "engine/render/renderer.h"

#include <GLES2/gl2.h>

namespace gx {

void Renderer::clear() {
    glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void Renderer::render() {}

}  // namespace gx
