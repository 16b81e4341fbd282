// The desktop window view: a GLFW window with a GLES 2 context, for developers who want to watch
// and play the game on a desktop. The left mouse button stands in for one finger (touch id 0).
// Built only when GLFW is available.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GLES2/gl2.h>

#include <cmath>

#include "engine/base/log.h"
#include "engine/platform/gl_view.h"

namespace gx {
namespace {

// GLFW is process-wide and glfwTerminate destroys every window, so it is terminated only when
// the last window has ended.
int g_openWindows = 0;

void logGlfwError(int code, const char* text) { GXLOGE("GLFW error 0x%x: %s", code, text); }

void setContextHints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    // The frame size is the design input: a window the user resizes would silently change it.
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
}

class GLViewWindow : public GLView {
public:
    GLViewWindow(const std::string& name, int width, int height, float zoom)
        : GLView(name, static_cast<float>(width), static_cast<float>(height), zoom) {}
    ~GLViewWindow() override { end(); }

    bool open();

    Kind getKind() const override { return Kind::Window; }
    bool hasGL() const override { return true; }
    bool isOpenGLReady() const override { return window_ != nullptr; }
    bool makeCurrent() override;
    void releaseCurrent() override {
        if (window_ && glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
    }
    void swapBuffers() override;
    void pollEvents() override { glfwPollEvents(); }
    bool windowShouldClose() const override { return isEnded() || glfwWindowShouldClose(window_); }
    void end() override;
    Size getSurfaceSize() const override;

protected:
    void resizeSurface() override;

private:
    static GLViewWindow* from(GLFWwindow* window) {
        return static_cast<GLViewWindow*>(glfwGetWindowUserPointer(window));
    }
    static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
    static void onCursorPos(GLFWwindow* window, double x, double y);
    void touchAtCursor(int phase, double x, double y);

    GLFWwindow* window_ = nullptr;
    bool touching_ = false;
};

bool GLViewWindow::open() {
    glfwSetErrorCallback(logGlfwError);
    if (!glfwInit()) return false;   // no display: GLFW has logged why
    setContextHints();
    const Size size = GLView::getSurfaceSize();
    window_ = glfwCreateWindow(static_cast<int>(size.width), static_cast<int>(size.height),
                               getViewName().c_str(), nullptr, nullptr);
    if (!window_) {
        if (g_openWindows == 0) glfwTerminate();
        return false;
    }
    ++g_openWindows;
    glfwSetWindowUserPointer(window_, this);
    glfwSetMouseButtonCallback(window_, onMouseButton);
    glfwSetCursorPosCallback(window_, onCursorPos);
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);   // present at the display's rate, as the phone's surface does
    GXLOG("GLView '%s': window %dx%d, %s", getViewName().c_str(), static_cast<int>(size.width),
          static_cast<int>(size.height), reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    return true;
}

bool GLViewWindow::makeCurrent() {
    if (!window_) return false;
    if (glfwGetCurrentContext() != window_) glfwMakeContextCurrent(window_);
    return glfwGetCurrentContext() == window_;
}

void GLViewWindow::swapBuffers() {
    if (window_) glfwSwapBuffers(window_);
}

void GLViewWindow::end() {
    if (!window_) return;
    if (glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
    window_ = nullptr;
    if (--g_openWindows == 0) glfwTerminate();
    markEnded();
}

Size GLViewWindow::getSurfaceSize() const {
    if (!window_) return GLView::getSurfaceSize();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    return Size(static_cast<float>(width), static_cast<float>(height));
}

void GLViewWindow::resizeSurface() {
    if (!window_) return;
    const Size size = GLView::getSurfaceSize();
    glfwSetWindowSize(window_, static_cast<int>(size.width), static_cast<int>(size.height));
}

void GLViewWindow::onMouseButton(GLFWwindow* window, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    GLViewWindow* view = from(window);
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    if (action == GLFW_PRESS && !view->touching_) {
        view->touching_ = true;
        view->touchAtCursor(kTouchBegan, x, y);
    } else if (action == GLFW_RELEASE && view->touching_) {
        view->touching_ = false;
        view->touchAtCursor(kTouchEnded, x, y);
    }
}

void GLViewWindow::onCursorPos(GLFWwindow* window, double x, double y) {
    GLViewWindow* view = from(window);
    if (view->touching_) view->touchAtCursor(kTouchMoved, x, y);
}

void GLViewWindow::touchAtCursor(int phase, double x, double y) {
    // GLFW's cursor is in screen coordinates of a window sized frame x zoom: window coordinates.
    handleTouch(phase, 0, static_cast<float>(x), static_cast<float>(y));
}

}  // namespace

GLView* GLView::createWindow(const std::string& name, int width, int height, float frameZoom) {
    if (!isValidFrame(name, width, height, frameZoom)) return nullptr;
    auto* view = new GLViewWindow(name, width, height, frameZoom);
    if (!view->open()) {
        GXLOGE("GLView '%s': cannot open a window (no display, or no GLES 2 context)", name.c_str());
        view->release();
        return nullptr;
    }
    view->autorelease();
    return view;
}

}  // namespace gx
