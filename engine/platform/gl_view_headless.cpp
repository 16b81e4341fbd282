// The headless view: an EGL pbuffer the size of the (zoomed) frame with a GLES 2 context. On
// Mesa it runs on the surfaceless platform, so it needs no display server and no GPU.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/gl_view.h"

namespace gx {
namespace {

// Every headless view of the process shares one EGL display, initialised on first use and kept
// until the process ends. Terminating it would destroy the contexts of every other view, and on
// Mesa it unloads the driver, which leaks what the driver allocated at load and costs tens of
// milliseconds to load again for the next view.
EGLDisplay g_display = EGL_NO_DISPLAY;

bool hasClientExtension(const char* name) {
    const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + length, name)) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == '\0' || p[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

EGLDisplay surfacelessDisplay() {
    if (!hasClientExtension("EGL_EXT_platform_base") || !hasClientExtension("EGL_MESA_platform_surfaceless")) {
        return EGL_NO_DISPLAY;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

bool initializeDisplay(EGLDisplay display) {
    EGLint major = 0, minor = 0;
    return display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor);
}

EGLDisplay sharedDisplay() {
    if (g_display != EGL_NO_DISPLAY) return g_display;
    EGLDisplay display = surfacelessDisplay();
    if (!initializeDisplay(display)) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (!initializeDisplay(display)) {
        GXLOGE("GLView: no EGL display (EGL error 0x%04x)", eglGetError());
        return EGL_NO_DISPLAY;
    }
    g_display = display;
    return display;
}

// RGBA8888 with depth 24 and stencil 8 if the driver has it, else any RGBA8888 pbuffer config.
bool chooseConfig(EGLDisplay display, EGLConfig* config) {
    const EGLint depthStencil[] = {EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8};
    for (int withDepth = 1; withDepth >= 0; --withDepth) {
        EGLint attribs[32];
        int n = 0;
        const EGLint base[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                               EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8};
        for (EGLint value : base) attribs[n++] = value;
        if (withDepth) {
            for (EGLint value : depthStencil) attribs[n++] = value;
        }
        attribs[n] = EGL_NONE;
        EGLint count = 0;
        if (eglChooseConfig(display, attribs, config, 1, &count) && count > 0) return true;
    }
    return false;
}

class GLViewHeadless : public GLView {
public:
    GLViewHeadless(const std::string& name, int width, int height, float zoom)
        : GLView(name, static_cast<float>(width), static_cast<float>(height), zoom) {}
    ~GLViewHeadless() override { end(); }

    bool open();

    Kind getKind() const override { return Kind::Headless; }
    bool hasGL() const override { return true; }
    bool isOpenGLReady() const override { return context_ != EGL_NO_CONTEXT; }
    bool makeCurrent() override;
    void releaseCurrent() override;
    void swapBuffers() override;   // a pbuffer has nothing to present: ends the frame with a flush
    void end() override;

protected:
    void resizeSurface() override;

private:
    bool createSurface();

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
};

bool GLViewHeadless::open() {
    display_ = sharedDisplay();
    if (display_ == EGL_NO_DISPLAY) return false;
    if (!eglBindAPI(EGL_OPENGL_ES_API) || !chooseConfig(display_, &config_)) {
        GXLOGE("GLView '%s': no RGBA8888 GLES 2 pbuffer config", getViewName().c_str());
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, contextAttribs);
    if (context_ == EGL_NO_CONTEXT) {
        GXLOGE("GLView '%s': cannot create a GLES 2 context (EGL error 0x%04x)", getViewName().c_str(), eglGetError());
        return false;
    }
    if (!createSurface() || !makeCurrent()) return false;
    const Size surface = getSurfaceSize();
    GXLOG("GLView '%s': headless %dx%d, %s, %s", getViewName().c_str(), static_cast<int>(surface.width),
          static_cast<int>(surface.height), reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
          reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    return true;
}

bool GLViewHeadless::createSurface() {
    const Size size = getSurfaceSize();
    const EGLint attribs[] = {EGL_WIDTH, static_cast<EGLint>(size.width), EGL_HEIGHT,
                              static_cast<EGLint>(size.height), EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config_, attribs);
    if (surface_ == EGL_NO_SURFACE) {
        GXLOGE("GLView '%s': cannot create a %dx%d pbuffer (EGL error 0x%04x)", getViewName().c_str(),
               attribs[1], attribs[3], eglGetError());
        return false;
    }
    return true;
}

bool GLViewHeadless::makeCurrent() {
    if (context_ == EGL_NO_CONTEXT || surface_ == EGL_NO_SURFACE) return false;
    if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface_) return true;
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
        GXLOGE("GLView '%s': cannot make the context current (EGL error 0x%04x)", getViewName().c_str(),
               eglGetError());
        return false;
    }
    return true;
}

void GLViewHeadless::releaseCurrent() {
    if (context_ != EGL_NO_CONTEXT && eglGetCurrentContext() == context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

// Swapping a pbuffer has no effect, not even the flush a window's swap implies, so without the
// glFlush nothing ever ends the frame for the driver: Mesa's llvmpipe with rasteriser threads
// then keeps every frame's binned work and the buffers it refers to (about a third of a MiB a
// frame for the demo scene; LP_NUM_THREADS=0 rasterises at once and stays flat). The flush hands
// the frame to the rasteriser without waiting for it.
void GLViewHeadless::swapBuffers() {
    if (surface_ == EGL_NO_SURFACE) return;
    eglSwapBuffers(display_, surface_);
    glFlush();
}

void GLViewHeadless::resizeSurface() {
    if (context_ == EGL_NO_CONTEXT) return;
    // The old pbuffer is unbound first: EGL keeps a current surface alive until it is released.
    const bool wasCurrent = eglGetCurrentContext() == context_;
    if (wasCurrent) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    surface_ = EGL_NO_SURFACE;
    if (createSurface() && wasCurrent) makeCurrent();
}

void GLViewHeadless::end() {
    if (display_ == EGL_NO_DISPLAY) return;
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    surface_ = EGL_NO_SURFACE;
    context_ = EGL_NO_CONTEXT;
    display_ = EGL_NO_DISPLAY;
    markEnded();
}

}  // namespace

GLView* GLView::createHeadless(const std::string& name, int width, int height, float frameZoom) {
    if (!isValidFrame(name, width, height, frameZoom)) return nullptr;
    auto* view = new GLViewHeadless(name, width, height, frameZoom);
    if (!view->open()) {
        GXLOGE("GLView '%s': cannot create the headless view", name.c_str());
        view->release();
        return nullptr;
    }
    view->autorelease();
    return view;
}

}  // namespace gx
