// The renderer: nodes enqueue their drawing during the visit; render() executes it.
// For now it clears the frame; command queues, batching and the render thread build on this.
#pragma once

#include "engine/base/types.h"

namespace gx {

class Renderer {
public:
    void setClearColor(const Color4F& color) { clearColor_ = color; }
    const Color4F& getClearColor() const { return clearColor_; }
    void clear();     // the frame buffer, with the clear colour
    void render();    // executes what was queued this frame

private:
    Color4F clearColor_{0, 0, 0, 1};
};

}  // namespace gx
