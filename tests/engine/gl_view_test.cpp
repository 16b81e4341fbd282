/*
 * Checks how a view maps its design size to the frame, how touches map back to design points, and
 * what a saved frame contains. The arithmetic runs on null views, which need no GL. The pixel
 * tests clear areas of a headless view's surface, save it as a PNG and read the file back with
 * libpng to compare single pixels. The default view kind and the autorelease pool are shared by
 * the whole process, so the fixture resets both after each test, along with its directory of
 * images. A view must be made current before a test draws on it.
 */
#include "engine/platform/gl_view.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/ref.h"

namespace gx {
namespace {

namespace fs = std::filesystem;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // top row first

    // Rows are packed without padding, four bytes a pixel: in an image 37 wide, (9, 16) starts at
    // byte (16 * 37 + 9) * 4 = 2404. The cast makes the product size_t rather than int. Both
    // coordinates must lie inside the image.
    Color4B at(int x, int row) const {
        const uint8_t* p = rgba.data() + (static_cast<size_t>(row) * width + x) * 4;
        return Color4B{p[0], p[1], p[2], p[3]};
    }
};

// Reads through libpng's simplified API and converts whatever the file holds to 8-bit RGBA. Gives
// nullopt if the file cannot be opened or decoded.
std::optional<Image> readPNG(const std::string& path) {
    png_image png;
    // libpng expects the structure zeroed and its version set before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    // Must be set after the header is read and before the size is taken: PNG_IMAGE_SIZE depends on
    // the format, here width * height * 4.
    png.format = PNG_FORMAT_RGBA;
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for tightly packed rows, top row first, which is the layout at()
    // relies on.
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return std::nullopt;
    return image;
}

const Color4B kBlue{0, 0, 255, 255};
const Color4B kRed{255, 0, 0, 255};

// glClear respects the scissor box, so with the scissor test on this paints a rectangle without
// any shader. Channels of 0 and 255 become exactly 0 and 1, so the colours can be compared for
// equality after reading back.
void clearTo(Color4B c) {
    glClearColor(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
}

class GLViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("gl_view_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        AutoreleasePool::getInstance()->clear();   // the factories' views
        // Some tests leave the default at Window or Null, while others count on Headless.
        GLView::setDefaultKind(GLView::Kind::Headless);
        fs::remove_all(dir_);
    }
    std::string pngPath(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// ---- Resolution policies (no GL needed: the null view computes the same as the others) ----

struct AdaptiveCase {
    // The frame is in pixels and the request in design points; the last three values are the
    // results expected from them.
    float frameWidth, frameHeight;
    float requestWidth, requestHeight;
    float contentScale;
    float designWidth, designHeight;
};

TEST_F(GLViewTest, AdaptivePolicyFollowsTheFrame) {
    // A frame height above 1000 gives content scale 1.5 and one from 1440 gives 2.0; the design is
    // the frame divided by that, as in 2340 / 1.5 = 1560 and 1080 / 1.5 = 720. If that leaves too
    // few points in height, the requested height is used and the width keeps the frame's shape:
    // 480x320 asking for 640 gives 640 * 480 / 320 = 960.
    const AdaptiveCase cases[] = {
        {2340, 1080, 1136, 640, 1.5f, 1560, 720},
        {1280, 720, 1136, 640, 1.0f, 1280, 720},
        {480, 320, 1136, 640, 1.0f, 960, 640},        // too few points: the requested height
        {1136, 640, 1136, 640, 1.0f, 1136, 640},
        {2560, 1440, 1136, 640, 2.0f, 1280, 720},
        {3200, 1440, 1136, 640, 2.0f, 1600, 720},     // 1440 is the first height at 2.0
        {2960, 1439, 1136, 640, 1.5f, 2960 / 1.5f, 1439 / 1.5f},
        {1600, 1000, 1136, 640, 1.0f, 1600, 1000},    // 1.5 only above 1000
        {800, 480, 1136, 640, 1.0f, 800, 480},        // 480 points is enough
        {320, 240, 1136, 640, 1.0f, 640 * (320 / 240.f), 640},
        {480, 320, 1024, 768, 1.0f, 1152, 768},       // the height is the one requested
    };
    for (const AdaptiveCase& c : cases) {
        // Names the case in each failure message, since all of them share the same checks.
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " asking "
                                        << c.requestWidth << "x" << c.requestHeight);
        GLView* view = GLView::createNull("game", static_cast<int>(c.frameWidth), static_cast<int>(c.frameHeight));
        ASSERT_NE(view, nullptr);
        view->setDesignResolutionSize(c.requestWidth, c.requestHeight, ResolutionPolicy::ADAPTIVE);

        EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::ADAPTIVE);
        EXPECT_FLOAT_EQ(view->getContentScale(), c.contentScale);
        EXPECT_FLOAT_EQ(view->getDesignResolutionSize().width, c.designWidth);
        EXPECT_FLOAT_EQ(view->getDesignResolutionSize().height, c.designHeight);
        // Not the same as the content scale: 480x320 with a 960x640 design has a content scale of
        // 1.0 but is drawn at 480 / 960 = 0.5.
        EXPECT_FLOAT_EQ(view->getScaleX(), c.frameWidth / c.designWidth);
        EXPECT_FLOAT_EQ(view->getScaleY(), c.frameHeight / c.designHeight);
        // The whole frame is used: the viewport is the frame, everything designed is visible.
        const Rect& viewport = view->getViewPortRect();
        EXPECT_NEAR(viewport.origin.x, 0, 1e-3);
        EXPECT_NEAR(viewport.origin.y, 0, 1e-3);
        EXPECT_NEAR(viewport.size.width, c.frameWidth, 1e-3);
        EXPECT_NEAR(viewport.size.height, c.frameHeight, 1e-3);
        EXPECT_EQ(view->getVisibleSize(), view->getDesignResolutionSize());
        EXPECT_EQ(view->getVisibleOrigin(), Vec2(0, 0));
    }
}

// The design is the size after the policy has run, which may differ from the one requested. The
// viewport is in frame pixels, the visible area in design points.
struct PolicyCase {
    ResolutionPolicy policy;
    Size design;
    float scaleX, scaleY;
    Rect viewport;
    Rect visible;
};

// A 1000x500 design on a 1200x900 frame: too wide for the frame, so every policy differs.
TEST_F(GLViewTest, FixedPoliciesScaleAndCentreTheDesign) {
    // The ratios are 1200 / 1000 = 1.2 and 900 / 500 = 1.8. NO_BORDER takes the larger: 1800
    // pixels wide, 300 cut off on each side. SHOW_ALL takes the smaller: 600 high, with bars of
    // 150. FIXED_HEIGHT widens or narrows the design to 1200 / 1.8 = 666.7, made a whole 667, so
    // its viewport overhangs by 0.3 on each side. FIXED_WIDTH gives 900 / 1.2 = 750 points of
    // height.
    const PolicyCase cases[] = {
        {ResolutionPolicy::EXACT_FIT, {1000, 500}, 1.2f, 1.8f, {0, 0, 1200, 900}, {0, 0, 1000, 500}},
        {ResolutionPolicy::NO_BORDER, {1000, 500}, 1.8f, 1.8f, {-300, 0, 1800, 900},
         {(1000 - 1200 / 1.8f) / 2, 0, 1200 / 1.8f, 500}},
        {ResolutionPolicy::SHOW_ALL, {1000, 500}, 1.2f, 1.2f, {0, 150, 1200, 600}, {0, 0, 1000, 500}},
        {ResolutionPolicy::FIXED_HEIGHT, {667, 500}, 1.8f, 1.8f, {-0.3f, 0, 1200.6f, 900}, {0, 0, 667, 500}},
        {ResolutionPolicy::FIXED_WIDTH, {1000, 750}, 1.2f, 1.2f, {0, 0, 1200, 900}, {0, 0, 1000, 750}},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << static_cast<int>(c.policy));
        GLView* view = GLView::createNull("game", 1200, 900);
        ASSERT_NE(view, nullptr);
        view->setDesignResolutionSize(1000, 500, c.policy);

        // Only the adaptive policy derives a content scale from the frame; the fixed ones leave it
        // at 1 even on this 900 pixel high frame.
        EXPECT_FLOAT_EQ(view->getContentScale(), 1.0f);
        EXPECT_FLOAT_EQ(view->getDesignResolutionSize().width, c.design.width);
        EXPECT_FLOAT_EQ(view->getDesignResolutionSize().height, c.design.height);
        EXPECT_FLOAT_EQ(view->getScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(view->getScaleY(), c.scaleY);
        const Rect& viewport = view->getViewPortRect();
        EXPECT_NEAR(viewport.origin.x, c.viewport.origin.x, 1e-3);
        EXPECT_NEAR(viewport.origin.y, c.viewport.origin.y, 1e-3);
        EXPECT_NEAR(viewport.size.width, c.viewport.size.width, 1e-3);
        EXPECT_NEAR(viewport.size.height, c.viewport.size.height, 1e-3);
        // Smaller than the design just for NO_BORDER, which shows 1200 / 1.8 = 666.7 of 1000
        // points from x 166.7 on. The 0.3 pixel overhang of FIXED_HEIGHT does not trim it.
        const Rect visible = view->getVisibleRect();
        EXPECT_NEAR(visible.origin.x, c.visible.origin.x, 1e-3);
        EXPECT_NEAR(visible.origin.y, c.visible.origin.y, 1e-3);
        EXPECT_NEAR(visible.size.width, c.visible.size.width, 1e-3);
        EXPECT_NEAR(visible.size.height, c.visible.size.height, 1e-3);
    }
}

TEST_F(GLViewTest, FrameSizeChangeRecomputesTheDesign) {
    GLView* view = GLView::createNull("game", 1136, 640);
    ASSERT_NE(view, nullptr);
    // Before any design resolution the design is the frame.
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::UNKNOWN);
    EXPECT_EQ(view->getDesignResolutionSize(), Size(1136, 640));
    EXPECT_FLOAT_EQ(view->getScaleX(), 1.0f);

    view->setDesignResolutionSize(1136, 640, ResolutionPolicy::ADAPTIVE);
    // The new size alone must bring a new design under the policy already set; nobody calls
    // setDesignResolutionSize again.
    view->setFrameSize(2340, 1080);
    EXPECT_EQ(view->getFrameSize(), Size(2340, 1080));
    EXPECT_FLOAT_EQ(view->getContentScale(), 1.5f);
    EXPECT_EQ(view->getDesignResolutionSize(), Size(1560, 720));

    view->setFrameSize(480, 320);   // back below the threshold: from the request, not the last design
    EXPECT_FLOAT_EQ(view->getContentScale(), 1.0f);
    // Had the last design's height of 720 been taken as the request, this would be 1080x720.
    EXPECT_EQ(view->getDesignResolutionSize(), Size(960, 640));
}

// ---- Touches ----

struct Touch {
    // One call of the touch handler as it was received, with the position in design points.
    int phase, id;
    float x, y;
};

TEST_F(GLViewTest, TouchesArriveInDesignPointsFromTheBottomLeft) {
    // SHOW_ALL bars: the design (1000x500 at scale 1.2) sits 150 frame pixels above the bottom;
    // the zoom doubles window coordinates.
    GLView* view = GLView::createNull("game", 1200, 900, 2.0f);
    ASSERT_NE(view, nullptr);
    view->setDesignResolutionSize(1000, 500, ResolutionPolicy::SHOW_ALL);
    std::vector<Touch> touches;
    view->setTouchHandler([&](int phase, int id, float x, float y) { touches.push_back({phase, id, x, y}); });

    // Window coordinates run down from the top left. (1200, 900) halves to frame (600, 450), which
    // is 450 above the bottom; less the bar of 150 that is 300, and divided by 1.2 the point is
    // (500, 250).
    view->handleTouch(GLView::kTouchBegan, 0, 1200, 900);    // the frame's centre
    view->handleTouch(GLView::kTouchMoved, 0, 0, 300);       // top left of the design area
    view->handleTouch(GLView::kTouchEnded, 0, 2400, 1500);   // its bottom right
    // A touch outside the design is neither dropped nor clamped: it lands on the frame's bottom
    // edge, 150 pixels below the design, which is -150 / 1.2 = -125.
    view->handleTouch(GLView::kTouchCancelled, 7, 0, 1800);  // in the lower bar: below the design

    const Touch expected[] = {{GLView::kTouchBegan, 0, 500, 250},
                              {GLView::kTouchMoved, 0, 0, 500},
                              {GLView::kTouchEnded, 0, 1000, 0},
                              {GLView::kTouchCancelled, 7, 0, -125}};
    // Stops the test on a wrong count, because the loop below indexes expected by the number of
    // touches received.
    ASSERT_EQ(touches.size(), std::size(expected));
    for (size_t i = 0; i < touches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(touches[i].phase, expected[i].phase);
        EXPECT_EQ(touches[i].id, expected[i].id);
        EXPECT_NEAR(touches[i].x, expected[i].x, 1e-3);
        EXPECT_NEAR(touches[i].y, expected[i].y, 1e-3);
    }
}

TEST_F(GLViewTest, CroppedDesignMapsTheFrameCornerToTheVisibleOrigin) {
    GLView* view = GLView::createNull("game", 1200, 900);
    ASSERT_NE(view, nullptr);
    view->setDesignResolutionSize(1000, 500, ResolutionPolicy::NO_BORDER);
    // The viewport starts 300 pixels left of the frame, so window x 0 is 300 / 1.8 = 166.7 in the
    // design, the left edge of what can be seen.
    const Vec2 bottomLeft = view->convertWindowToDesign(0, 900);
    EXPECT_NEAR(bottomLeft.x, view->getVisibleOrigin().x, 1e-3);
    EXPECT_NEAR(bottomLeft.y, view->getVisibleOrigin().y, 1e-3);
    view->handleTouch(GLView::kTouchBegan, 0, 10, 10);   // no handler: nothing happens
}

// ---- Headless frames ----

TEST_F(GLViewTest, HeadlessFrameIsSavedTopRowFirst) {
    // Odd sizes so that a wrong row length shows up as a shear.
    const int width = 37, height = 21;
    GLView* view = GLView::createHeadless("game", width, height);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getKind(), GLView::Kind::Headless);
    EXPECT_TRUE(view->hasGL());
    // The GL calls that follow need a context, so there is no point in going on without one.
    ASSERT_TRUE(view->isOpenGLReady());
    ASSERT_TRUE(view->makeCurrent());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // A search from the back limited to position 0 is a test for the prefix; the rest of the
    // string differs between drivers.
    EXPECT_EQ(std::string(version).rfind("OpenGL ES", 0), 0u) << version;

    // Blue frame with a red 10x5 block in the bottom-left corner (GL's origin).
    clearTo(kBlue);
    glEnable(GL_SCISSOR_TEST);
    // Covers x 0 to 9 and y 0 to 4, counted from the bottom left.
    glScissor(0, 0, 10, 5);
    clearTo(kRed);
    glDisable(GL_SCISSOR_TEST);
    const std::string path = pngPath("corner.png");
    // Saved before the swap, because EGL does not in general promise that the back buffer keeps
    // its contents afterwards.
    ASSERT_TRUE(view->saveFrameToPNG(path));
    view->swapBuffers();

    const std::optional<Image> image = readPNG(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    // With bottom at row 20 the block fills rows 16 to 20 and row 15 is already blue. Saved
    // without turning the rows over, it would sit in rows 0 to 4 instead.
    const int bottom = height - 1;
    EXPECT_EQ(image->at(0, bottom), kRed);
    EXPECT_EQ(image->at(9, bottom - 4), kRed);   // the block's far corner
    EXPECT_EQ(image->at(10, bottom), kBlue);     // right of the block
    EXPECT_EQ(image->at(0, bottom - 5), kBlue);  // above it
    EXPECT_EQ(image->at(0, 0), kBlue);           // the top row is the top of the frame
    EXPECT_EQ(image->at(width - 1, 0), kBlue);
}

TEST_F(GLViewTest, PointsReachTheRightPixelsWithLetterboxAndZoom) {
    // 60x40 frame at zoom 2 (a 120x80 surface); a 30x10 design at SHOW_ALL scale 2 sits 10 frame
    // pixels up, so design point (0,0) is surface pixel (0,20).
    GLView* view = GLView::createHeadless("game", 60, 40, 2.0f);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->makeCurrent());
    view->setDesignResolutionSize(30, 10, ResolutionPolicy::SHOW_ALL);
    // The surface has the frame's size times the zoom, and GL works in these pixels.
    EXPECT_EQ(view->getSurfaceSize(), Size(120, 80));

    // One design point is 2 (scale) * 2 (zoom) = 4 surface pixels, so 30x10 points become 120x40,
    // raised by the bar of 10 * 2 = 20.
    view->setViewPortInPoints(0, 0, 30, 10);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 20, 120, 40}));

    // Cleared with the scissor test still off, so the bars turn blue as well and any red in them
    // would show.
    clearTo(kBlue);
    glEnable(GL_SCISSOR_TEST);
    view->setScissorInPoints(0, 0, 15, 10);   // the design's left half: surface x 0..59, y 20..59
    clearTo(kRed);
    glDisable(GL_SCISSOR_TEST);
    const std::string path = pngPath("letterbox.png");
    ASSERT_TRUE(view->saveFrameToPNG(path));

    const std::optional<Image> image = readPNG(path);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 120);
    ASSERT_EQ(image->height, 80);
    // Image rows count from the top, so surface y is 79 minus the row. The samples lie right on
    // both sides of each edge of the red area, where an error of one pixel is enough to fail.
    EXPECT_EQ(image->at(0, 59), kRed);    // surface y 20
    EXPECT_EQ(image->at(59, 20), kRed);   // surface y 59
    EXPECT_EQ(image->at(0, 60), kBlue);   // the lower bar
    EXPECT_EQ(image->at(0, 19), kBlue);   // the upper bar
    EXPECT_EQ(image->at(60, 40), kBlue);  // the design's right half
}

TEST_F(GLViewTest, HeadlessSurfaceFollowsTheFrameSize) {
    GLView* view = GLView::createHeadless("game", 40, 30);
    ASSERT_NE(view, nullptr);
    view->setFrameSize(50, 20);
    // Made current after the resize, so that drawing goes to the surface of the new size.
    ASSERT_TRUE(view->makeCurrent());
    clearTo(kRed);
    const std::string path = pngPath("resized.png");
    ASSERT_TRUE(view->saveFrameToPNG(path));
    const std::optional<Image> image = readPNG(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 50);
    EXPECT_EQ(image->height, 20);
    // Column 49 lies beyond the original width of 40, so it can only be red if the surface really
    // grew.
    EXPECT_EQ(image->at(49, 19), kRed);
}

TEST_F(GLViewTest, EndingOneHeadlessViewLeavesTheOtherWorking) {
    GLView* first = GLView::createHeadless("first", 16, 16);
    GLView* second = GLView::createHeadless("second", 8, 8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Ending a view must release no more than its own resources and flag only itself for closing.
    first->end();
    EXPECT_FALSE(first->isOpenGLReady());
    EXPECT_TRUE(first->windowShouldClose());
    EXPECT_FALSE(second->windowShouldClose());

    // Each view has to be made current before drawing, and here it must still work after the other
    // one has ended.
    ASSERT_TRUE(second->makeCurrent());
    clearTo(kRed);
    const std::string path = pngPath("second.png");
    ASSERT_TRUE(second->saveFrameToPNG(path));
    const std::optional<Image> image = readPNG(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->at(7, 7), kRed);

    LogCapture log;
    // The other view's frame could still be read on this thread, but an ended view must fail
    // rather than save pixels that are not its own.
    EXPECT_FALSE(first->saveFrameToPNG(pngPath("first.png")));
    EXPECT_TRUE(log.contains("no current GL context"));
}

TEST_F(GLViewTest, UnwritablePathFailsWithALogLine) {
    GLView* view = GLView::createHeadless("game", 8, 8);
    ASSERT_NE(view, nullptr);
    LogCapture log;
    // The directory is never created, and saving does not create it, so the frame can be read but
    // not written.
    EXPECT_FALSE(view->saveFrameToPNG(pngPath("missing-dir/frame.png")));
    EXPECT_TRUE(log.contains("cannot write PNG"));
}

// ---- Null and window views, factories ----

TEST_F(GLViewTest, NullViewHasNoGLAndSavesNothing) {
    GLView* view = GLView::createNull("game", 1136, 640);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getKind(), GLView::Kind::Null);
    EXPECT_FALSE(view->hasGL());
    EXPECT_FALSE(view->isOpenGLReady());
    EXPECT_FALSE(view->makeCurrent());
    // These calls have nothing to act on in a null view and must simply return, so that a frame
    // loop can run on it unchanged.
    view->swapBuffers();
    view->pollEvents();
    view->setViewPortInPoints(0, 0, 10, 10);   // no GL calls without a context

    LogCapture log;
    const std::string path = pngPath("null.png");
    EXPECT_FALSE(view->saveFrameToPNG(path));
    // One refused save gives exactly one log line, and the check after it makes sure no empty file
    // is left behind.
    EXPECT_EQ(log.count("has no GL"), 1);
    EXPECT_FALSE(fs::exists(path));

    EXPECT_FALSE(view->windowShouldClose());
    // Without a window to close, end() is what makes the view ask to be closed, which lets a loop
    // that waits for this stop.
    view->end();
    EXPECT_TRUE(view->windowShouldClose());
}

// Restores an environment variable at the end of the scope.
class ScopedUnsetEnv {
public:
    explicit ScopedUnsetEnv(const char* name) : name_(name) {
        // Copies the value before unsetting, because the pointer from getenv may no longer be
        // valid afterwards.
        if (const char* value = std::getenv(name)) saved_ = value;
        ::unsetenv(name);
    }
    ~ScopedUnsetEnv() {
        // A variable that was not set at the start stays unset; one set to an empty string is put
        // back as such, since the optional tells the two apart.
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
    }

private:
    // Kept as a bare pointer, so the name must outlive this object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST_F(GLViewTest, WindowWithoutDisplayFailsCleanly) {
    // Both variables have to go, since a window could be opened through either X11 or Wayland.
    ScopedUnsetEnv display("DISPLAY");
    ScopedUnsetEnv wayland("WAYLAND_DISPLAY");
    LogCapture log;
    EXPECT_EQ(GLView::createWindow("game", 320, 240), nullptr);
#ifdef GAMECORE_HAS_WINDOW
    // The result is nullptr in either build; only the reason in the log depends on whether window
    // support was compiled in.
    EXPECT_TRUE(log.contains("cannot open a window"));
#else
    EXPECT_TRUE(log.contains("no window support"));
#endif
    GLView::setDefaultKind(GLView::Kind::Window);
    // The default kind is binding: when a window cannot be opened, no view of another kind is
    // returned in its place.
    EXPECT_EQ(GLView::createWithRect("game", Rect(0, 0, 1136, 640), 1.0f), nullptr);

    // Headless views do not depend on a display.
    GLView::setDefaultKind(GLView::Kind::Headless);
    EXPECT_NE(GLView::createWithRect("game", Rect(0, 0, 64, 32), 1.0f), nullptr);
}

TEST_F(GLViewTest, CreateWithRectMakesTheDefaultKind) {
    // Holds whatever test ran before, because TearDown puts the default back.
    EXPECT_EQ(GLView::getDefaultKind(), GLView::Kind::Headless);
    GLView* view = GLView::createWithRect("game", Rect(0, 0, 1136, 640), 1.0f);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getKind(), GLView::Kind::Headless);
    EXPECT_EQ(view->getViewName(), "game");
    EXPECT_EQ(view->getFrameSize(), Size(1136, 640));
    EXPECT_FLOAT_EQ(view->getFrameZoomFactor(), 1.0f);
    // Autoreleased, like the engine's other create(): the pool holds the only reference.
    EXPECT_TRUE(AutoreleasePool::getInstance()->contains(view));
    // A caller that wants the view beyond the next clearing of the pool must therefore retain it.
    EXPECT_EQ(view->getReferenceCount(), 1u);

    GLView::setDefaultKind(GLView::Kind::Null);
    GLView* null = GLView::createWithRect("game", Rect(0, 0, 1136, 640), 1.0f);
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->getKind(), GLView::Kind::Null);
}

TEST_F(GLViewTest, FactoriesRefuseEmptyFrames) {
    struct Bad {
        int width, height;
        float zoom;
    };
    // Each case has a single bad value, a zero or negative size or a zero zoom, so each check is
    // tested by itself.
    const Bad cases[] = {{0, 640, 1.0f}, {1136, 0, 1.0f}, {-5, 640, 1.0f}, {1136, 640, 0.0f}};
    for (const Bad& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " zoom " << c.zoom);
        LogCapture log;
        EXPECT_EQ(GLView::createHeadless("game", c.width, c.height, c.zoom), nullptr);
        EXPECT_EQ(GLView::createNull("game", c.width, c.height, c.zoom), nullptr);
        EXPECT_EQ(GLView::createWindow("game", c.width, c.height, c.zoom), nullptr);
        // Two of the three lines are certain. createWindow may refuse for another reason, such as
        // a build without window support, and log that instead.
        EXPECT_GE(log.count("invalid frame"), 2);
    }
}

}  // namespace
}  // namespace gx
