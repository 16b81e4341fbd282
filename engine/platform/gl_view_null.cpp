// The null view: frame size and design resolution without any GL, for runs that only need the
// frame loop (script tests, machines without GL). Nothing is drawn and nothing can be saved.
#include "engine/platform/gl_view.h"

namespace gx {
namespace {

class GLViewNull : public GLView {
public:
    GLViewNull(const std::string& name, int width, int height, float zoom)
        : GLView(name, static_cast<float>(width), static_cast<float>(height), zoom) {}

    Kind getKind() const override { return Kind::Null; }
    bool hasGL() const override { return false; }
    bool isOpenGLReady() const override { return false; }
    bool makeCurrent() override { return false; }
    void swapBuffers() override {}
    void end() override { markEnded(); }
};

}  // namespace

GLView* GLView::createNull(const std::string& name, int width, int height, float frameZoom) {
    if (!isValidFrame(name, width, height, frameZoom)) return nullptr;
    auto* view = new GLViewNull(name, width, height, frameZoom);
    view->autorelease();
    return view;
}

}  // namespace gx
