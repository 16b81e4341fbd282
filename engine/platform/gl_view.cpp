/*
 * Keeps the geometry of a view, turning design points into surface pixels and window positions
 * into design points. A change of frame size, design size or policy runs updateDesignResolution,
 * which takes the design size and scales from fitDesign and centres viewPortRect_ from them; the
 * viewport, scissor and touch methods read these results. The frame zoom stays out of the fit and
 * is applied during conversion. saveFrameToPNG reads the frame back through runWithContext, then
 * flips the rows and writes them.
 */
#include "engine/platform/gl_view.h"

#include <GLES2/gl2.h>
#include <png.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/log.h"

namespace gx {
namespace {

GLView::Kind g_defaultKind = GLView::Kind::Headless;

// The outcome of fitting a requested design size into a frame.
struct Fit {
    Size design;
    // Set by the adaptive policy only; the others leave it at 1, whatever the two scales become.
    float contentScale = 1.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

// Phones are grouped by their pixel height so that the game keeps roughly 640 to 720 points of
// height whatever the density.
float adaptiveContentScale(float frameHeight) {
    // Frames 1440, 1080 and 720 high all come out at 720 points: 1440 / 2, 1080 / 1.5 and 720 / 1.
    // A height of exactly 1000 still gets 1.
    if (frameHeight >= 1440) return 2.0f;
    if (frameHeight > 1000) return 1.5f;
    return 1.0f;
}

Fit fitAdaptive(Size frame, Size requested) {
    Fit fit;
    fit.contentScale = adaptiveContentScale(frame.height);
    fit.design = frame / fit.contentScale;
    // Small screens would get too few points to lay the game out: use the requested height and
    // follow the frame's aspect ratio for the width.
    if (fit.design.height < 480) {
        // The width comes first because it needs the old height. An 800x400 frame with a requested
        // height of 640 becomes 1280x640, and both scales below are then 0.625.
        fit.design.width = requested.height * (fit.design.width / fit.design.height);
        fit.design.height = requested.height;
    }
    fit.scaleX = frame.width / fit.design.width;
    fit.scaleY = frame.height / fit.design.height;
    return fit;
}

Fit fitDesign(Size frame, Size requested, ResolutionPolicy policy) {
    Fit fit;
    fit.design = requested;
    // The scales at which the request fills the frame's width and height. A frame of 1600x900 and
    // a request of 800x600 give 2 and 1.5, the numbers used in the cases below.
    const float sx = frame.width / requested.width;
    const float sy = frame.height / requested.height;
    switch (policy) {
        case ResolutionPolicy::EXACT_FIT:
            fit.scaleX = sx;
            fit.scaleY = sy;
            break;
        case ResolutionPolicy::NO_BORDER:
            // The larger scale, 2, makes the design 1600x1200: the frame is filled and 300 of the
            // height is cropped.
            fit.scaleX = fit.scaleY = std::max(sx, sy);
            break;
        case ResolutionPolicy::SHOW_ALL:
            // The smaller scale, 1.5, makes the design 1200x900: all of it shows, with 200 left
            // free on each side.
            fit.scaleX = fit.scaleY = std::min(sx, sy);
            break;
        case ResolutionPolicy::FIXED_HEIGHT:
            fit.scaleX = fit.scaleY = sy;
            // 1600 / 1.5 = 1066.7 becomes 1067. Rounding up keeps the design area from ending
            // short of the frame's edge.
            fit.design.width = std::ceil(frame.width / sy);
            break;
        case ResolutionPolicy::FIXED_WIDTH:
            fit.scaleX = fit.scaleY = sx;
            fit.design.height = std::ceil(frame.height / sx);
            break;
        case ResolutionPolicy::ADAPTIVE:
            return fitAdaptive(frame, requested);
        case ResolutionPolicy::UNKNOWN:
            // The request is ignored and both scales stay 1, so one design point is one frame
            // unit.
            fit.design = frame;
            break;
    }
    return fit;
}

// GL rows run bottom-up, PNG rows top-down.
void flipRows(std::vector<uint8_t>& pixels, size_t rowBytes, int rows) {
    std::vector<uint8_t> row(rowBytes);
    // Swaps pairs from the outside in. Of 5 rows, 0 and 4 then 1 and 3 change places, and row 2
    // stays.
    for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels.data() + top * rowBytes;
        uint8_t* b = pixels.data() + bottom * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
}

bool writeRGBAPNG(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height) {
    // libpng's simplified API keeps its longjmp error handling inside the library.
    png_image image;
    // The declaration leaves the fields unset; libpng needs the opaque pointer null and the
    // version filled in before the write.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width * 4, nullptr);
    if (!ok) GXLOGE("GLView: cannot write PNG '%s': %s", path.c_str(), image.message);
    png_image_free(&image);
    return ok != 0;
}

// GL keeps one flag per error kind, so a few reads empty the queue.
void clearGLErrors() {
    // The cap ends the loop even if glGetError keeps reporting an error.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

GLint roundToPixel(float value) { return static_cast<GLint>(std::lround(value)); }

}  // namespace

GLView::GLView(const std::string& name, float width, float height, float frameZoom)
    : viewName_(name), frameSize_(width, height), frameZoom_(frameZoom) {
    assert(width > 0 && height > 0 && frameZoom > 0);
    // fitDesign divides by the requested size, so it must be set before the first update.
    requestedDesignSize_ = frameSize_;
    updateDesignResolution();
}

GLView::~GLView() = default;

GLView* GLView::createWithRect(const std::string& name, Rect rect, float frameZoom) {
    // Rounded, not truncated: 639.6 becomes 640, while a side below 0.5 becomes 0.
    const int width = static_cast<int>(std::lround(rect.size.width));
    const int height = static_cast<int>(std::lround(rect.size.height));
    switch (g_defaultKind) {
        case Kind::Headless: return createHeadless(name, width, height, frameZoom);
        case Kind::Window: return createWindow(name, width, height, frameZoom);
        case Kind::Null: return createNull(name, width, height, frameZoom);
    }
    return nullptr;
}

bool GLView::isValidFrame(const std::string& name, int width, int height, float frameZoom) {
    if (width > 0 && height > 0 && frameZoom > 0) return true;
    GXLOGE("GLView '%s': invalid frame %dx%d at zoom %g", name.c_str(), width, height, frameZoom);
    return false;
}

void GLView::setDefaultKind(Kind kind) { g_defaultKind = kind; }

GLView::Kind GLView::getDefaultKind() { return g_defaultKind; }

#ifndef GAMECORE_HAS_WINDOW
GLView* GLView::createWindow(const std::string& name, int, int, float) {
    GXLOGE("GLView '%s': this build has no window support", name.c_str());
    return nullptr;
}
#endif

void GLView::setFrameSize(float width, float height) {
    assert(width > 0 && height > 0);
    // Compared before frameSize_ is overwritten. The surface is resized last, when the new size
    // and the new fit are in place.
    const bool changed = frameSize_ != Size(width, height);
    frameSize_ = Size(width, height);
    updateDesignResolution();
    if (changed) runWithContext([this] { resizeSurface(); return true; });
}

void GLView::setFrameZoomFactor(float zoom) {
    assert(zoom > 0);
    if (zoom == frameZoom_) return;
    frameZoom_ = zoom;
    // The fit is in frame units and does not depend on the zoom, so only the surface has to
    // follow.
    runWithContext([this] { resizeSurface(); return true; });
}

// Whole pixels on each side: 1001 at zoom 0.5 is 500.5 and becomes 501. saveFrameToPNG relies on
// this when it casts the sides to int.
Size GLView::getSurfaceSize() const {
    return Size(std::round(frameSize_.width * frameZoom_), std::round(frameSize_.height * frameZoom_));
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    assert(width > 0 && height > 0);
    requestedDesignSize_ = Size(width, height);
    policy_ = policy;
    updateDesignResolution();
}

void GLView::updateDesignResolution() {
    const Fit fit = fitDesign(frameSize_, requestedDesignSize_, policy_);
    designSize_ = fit.design;
    contentScale_ = fit.contentScale;
    scaleX_ = fit.scaleX;
    scaleY_ = fit.scaleY;
    // The scaled design area, centred in the frame (negative offsets where it is cropped).
    const Size scaled(designSize_.width * scaleX_, designSize_.height * scaleY_);
    viewPortRect_ = Rect((frameSize_.width - scaled.width) / 2, (frameSize_.height - scaled.height) / 2,
                         scaled.width, scaled.height);
}

Size GLView::getVisibleSize() const {
    // The part of the design that cropping leaves: a 1600x900 frame at scale 2 shows 800x450
    // points of an 800x600 design.
    if (policy_ == ResolutionPolicy::NO_BORDER) return Size(frameSize_.width / scaleX_, frameSize_.height / scaleY_);
    return designSize_;
}

Vec2 GLView::getVisibleOrigin() const {
    if (policy_ != ResolutionPolicy::NO_BORDER) return Vec2(0, 0);
    const Size visible = getVisibleSize();
    // The crop is the same on both sides: with 450 of 600 points visible, 75 are hidden below, and
    // the origin is (0, 75).
    return Vec2((designSize_.width - visible.width) / 2, (designSize_.height - visible.height) / 2);
}

void GLView::setViewPortInPoints(float x, float y, float width, float height) {
    if (!hasGL()) return;
    // Rounding both edges (not the size) keeps adjacent boxes free of gaps and overlaps.
    const float left = (x * scaleX_ + viewPortRect_.origin.x) * frameZoom_;
    const float bottom = (y * scaleY_ + viewPortRect_.origin.y) * frameZoom_;
    // At scale 1.5 and zoom 1, with no offset, boxes one point wide at x 0 and 1 meet at 1.5. Both
    // calls round that edge to 2, so the boxes get widths 2 and 1.
    const float right = left + width * scaleX_ * frameZoom_;
    const float top = bottom + height * scaleY_ * frameZoom_;
    glViewport(roundToPixel(left), roundToPixel(bottom), roundToPixel(right) - roundToPixel(left),
               roundToPixel(top) - roundToPixel(bottom));
}

// The arithmetic must stay in step with setViewPortInPoints, so that equal boxes cover equal
// pixels. Only the box is set here; the scissor test is not switched on.
void GLView::setScissorInPoints(float x, float y, float width, float height) {
    if (!hasGL()) return;
    const float left = (x * scaleX_ + viewPortRect_.origin.x) * frameZoom_;
    const float bottom = (y * scaleY_ + viewPortRect_.origin.y) * frameZoom_;
    const float right = left + width * scaleX_ * frameZoom_;
    const float top = bottom + height * scaleY_ * frameZoom_;
    glScissor(roundToPixel(left), roundToPixel(bottom), roundToPixel(right) - roundToPixel(left),
              roundToPixel(top) - roundToPixel(bottom));
}

// Undoes the zoom, the offset and the scale, and turns y from downward to upward. With a 1600x900
// frame at zoom 0.5, scale 1.5 and a side offset of 200, window point (400, 0) becomes (400, 600),
// the top centre of an 800x600 design.
Vec2 GLView::convertWindowToDesign(float x, float y) const {
    const float frameX = x / frameZoom_;
    const float frameYFromBottom = frameSize_.height - y / frameZoom_;
    return Vec2((frameX - viewPortRect_.origin.x) / scaleX_, (frameYFromBottom - viewPortRect_.origin.y) / scaleY_);
}

void GLView::handleTouch(int phase, int id, float windowX, float windowY) {
    assert(phase >= kTouchBegan && phase <= kTouchCancelled);
    if (!touchHandler_) return;
    const Vec2 point = convertWindowToDesign(windowX, windowY);
    // Not clamped: a touch on the free border reaches the handler with coordinates outside the
    // design area.
    touchHandler_(phase, id, point.x, point.y);
}

bool GLView::saveFrameToPNG(const std::string& path) {
    if (!hasGL()) {
        GXLOGE("GLView '%s': cannot save '%s': the view has no GL", viewName_.c_str(), path.c_str());
        return false;
    }
    const Size surface = getSurfaceSize();
    const int width = static_cast<int>(surface.width);
    const int height = static_cast<int>(surface.height);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    const bool read = runWithContext([&] {
        if (!isOpenGLReady() || !makeCurrent()) {
            GXLOGE("GLView '%s': cannot save '%s': no current GL context", viewName_.c_str(), path.c_str());
            return false;
        }
        clearGLErrors();   // so that the check below is about the read alone
        GLint boundFramebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);   // the frame, not a render texture that happens to be bound
        // Matches the buffer, whose rows are width * 4 bytes without padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Fetched before the old binding is restored, so that the restoring call cannot add to it;
        // the binding comes back whether or not the read failed.
        const GLenum error = glGetError();
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFramebuffer));
        if (error != GL_NO_ERROR) {
            GXLOGE("GLView '%s': cannot read the frame buffer (GL error 0x%04x)", viewName_.c_str(), error);
            return false;
        }
        return true;
    });
    if (!read) return false;
    // Only memory is needed from here on, so the flip and the PNG writing run outside
    // runWithContext.
    flipRows(pixels, static_cast<size_t>(width) * 4, height);
    return writeRGBAPNG(path, pixels, width, height);
}

}  // namespace gx
