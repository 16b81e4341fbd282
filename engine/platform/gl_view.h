// The GL view: the drawable the director renders into, and the mapping between the device's frame
// (pixels) and the game's design resolution (points).
//
// Three kinds share this interface: a headless view (an off-screen EGL pbuffer with a GLES 2
// context, so frames can be drawn and saved anywhere), a desktop window (built only when GLFW is
// available) and a null view with no GL at all, for runs that only need the frame loop.
//
// Units: the frame size is in pixels. The frame zoom factor enlarges the drawable on top of that
// (a 1136x640 frame at zoom 2 is a 2272x1280 surface), so a small frame can be shown large on a
// desktop; everything in design points and frame pixels ignores the zoom, only the GL calls and
// window coordinates include it.
//
// All operations run on the thread that owns the GL context (the main thread unless the renderer
// has moved the context to its own thread).
#pragma once

#include <functional>
#include <string>

#include "engine/base/ref.h"
#include "engine/base/types.h"

namespace gx {

// How the design resolution is fitted into the frame.
enum class ResolutionPolicy {
    EXACT_FIT = 0,     // each axis scaled on its own to fill the frame; the aspect ratio is lost
    NO_BORDER = 1,     // one scale, the larger: fills the frame, crops the design on one axis
    SHOW_ALL = 2,      // one scale, the smaller: the whole design is visible, bars on one axis
    FIXED_HEIGHT = 3,  // the design height is kept, the width follows the frame's aspect ratio
    FIXED_WIDTH = 4,   // the design width is kept, the height follows the frame's aspect ratio
    ADAPTIVE = 5,      // the design size follows the frame at a content scale of 1, 1.5 or 2
    UNKNOWN,           // no design resolution set: the design size is the frame size
};

class GLView : public Ref {
public:
    enum class Kind { Headless, Window, Null };

    // Touch phases passed to the touch handler.
    static constexpr int kTouchBegan = 0;
    static constexpr int kTouchMoved = 1;
    static constexpr int kTouchEnded = 2;
    static constexpr int kTouchCancelled = 3;
    // x, y in design points, origin at the bottom left of the design area.
    using TouchHandler = std::function<void(int phase, int id, float x, float y)>;

    // Factories. Each returns an autoreleased view, or nullptr (and logs) when the view cannot
    // be made: a size that is not positive, no EGL/GLES 2, no window support or no display.
    static GLView* createHeadless(const std::string& name, int width, int height, float frameZoom = 1.0f);
    static GLView* createWindow(const std::string& name, int width, int height, float frameZoom = 1.0f);
    static GLView* createNull(const std::string& name, int width, int height, float frameZoom = 1.0f);
    // Creates the process's default kind with the rectangle's size as frame size; the origin is
    // not used (a window is placed by the window manager).
    static GLView* createWithRect(const std::string& name, Rect rect, float frameZoom = 1.0f);
    static void setDefaultKind(Kind kind);   // headless unless changed
    static Kind getDefaultKind();

    // Platform operations.
    virtual Kind getKind() const = 0;
    virtual bool hasGL() const = 0;            // false for the null view: skip every GL call
    virtual bool isOpenGLReady() const = 0;    // a GL context exists and has not been ended
    virtual bool makeCurrent() = 0;            // binds the context on the calling thread
    virtual void releaseCurrent() {}           // unbinds it from the calling thread (if bound there)
    virtual void swapBuffers() = 0;
    virtual void pollEvents() {}               // delivers pending window input (touches)
    virtual bool windowShouldClose() const { return ended_; }
    virtual void end() = 0;                    // releases the context and the surface

    const std::string& getViewName() const { return viewName_; }

    const Size& getFrameSize() const { return frameSize_; }
    void setFrameSize(float width, float height);   // resizes the surface, recomputes the design
    float getFrameZoomFactor() const { return frameZoom_; }
    void setFrameZoomFactor(float zoom);
    // The drawable's size in pixels: the frame size times the zoom, or what the window really got.
    virtual Size getSurfaceSize() const;

    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    const Size& getDesignResolutionSize() const { return designSize_; }
    ResolutionPolicy getResolutionPolicy() const { return policy_; }
    float getContentScale() const { return contentScale_; }   // 1.0 except under ADAPTIVE
    float getScaleX() const { return scaleX_; }               // frame pixels per design point
    float getScaleY() const { return scaleY_; }
    const Rect& getViewPortRect() const { return viewPortRect_; }   // frame pixels, origin bottom left
    Size getVisibleSize() const;     // the part of the design area inside the frame, in points
    Vec2 getVisibleOrigin() const;
    Rect getVisibleRect() const { return Rect(getVisibleOrigin(), getVisibleSize()); }

    // GL viewport and scissor box given in design points (they include the viewport offset and
    // the zoom). Need a current context; ignored by a view without GL.
    void setViewPortInPoints(float x, float y, float width, float height);
    void setScissorInPoints(float x, float y, float width, float height);

    // Window coordinates (pixels of the zoomed frame, origin top left, as window systems report
    // them) to design points with the origin bottom left.
    Vec2 convertWindowToDesign(float x, float y) const;
    void setTouchHandler(TouchHandler handler) { touchHandler_ = std::move(handler); }
    // Converts a window-coordinate touch and hands it to the touch handler, if any.
    void handleTouch(int phase, int id, float windowX, float windowY);

    // Reads the default frame buffer (call after drawing, before swapBuffers: a window's back
    // buffer is undefined after a swap) and writes it as an RGBA PNG, top row first.
    bool saveFrameToPNG(const std::string& path);

    // When the renderer moves the GL context to its render thread it installs a runner: work that
    // needs the context (reading the frame, resizing the surface) is then run there, after the
    // frames already handed over, and waited for. Without a runner it runs on the calling thread.
    using ContextRunner = std::function<bool(const std::function<bool()>& work)>;
    void setContextRunner(ContextRunner runner) { contextRunner_ = std::move(runner); }
    bool runWithContext(const std::function<bool()>& work) { return contextRunner_ ? contextRunner_(work) : work(); }

protected:
    GLView(const std::string& name, float width, float height, float frameZoom);
    ~GLView() override;

    // Factories' argument check: logs and returns false for a size or zoom that is not positive.
    static bool isValidFrame(const std::string& name, int width, int height, float frameZoom);
    virtual void resizeSurface() {}   // the frame size or the zoom changed
    void markEnded() { ended_ = true; }
    bool isEnded() const { return ended_; }

private:
    void updateDesignResolution();

    std::string viewName_;
    Size frameSize_;
    float frameZoom_;
    Size requestedDesignSize_;
    Size designSize_;
    ResolutionPolicy policy_ = ResolutionPolicy::UNKNOWN;
    float contentScale_ = 1.0f;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    Rect viewPortRect_;
    TouchHandler touchHandler_;
    ContextRunner contextRunner_;
    bool ended_ = false;
};

}  // namespace gx
