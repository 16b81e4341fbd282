// Fuzz target for UI layout files (and style files, which share the input): the layout loader
// builds the control tree with every property element applied, on the real controls; the tree is
// then laid out and let go. Whatever the input, nothing may crash or leak, and a failed parse must
// leave the layout empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/nodes/scene.h"
#include "engine/platform/gl_view.h"
#include "resource/resource_install.h"
#include "ui/layout_auxiliary.h"
#include "ui/style_manager.h"
#include "ui/ui_init.h"

namespace {

// At exit the engine goes down as the app's would, so that its caches are released and the leak
// check at the end of the run sees only real leaks.
void tearDown() {
    gx::StyleManager::releaseInstance();
    gx::releaseUILayer();
    gx::AutoreleasePool::getInstance()->clear();
    gx::Director::destroyInstance();
    gx::Director::clearServices();
    gx::setStandardResManagerFactory(gx::StandardResManager::SpriteSheets, nullptr);
    gx::AutoreleasePool::getInstance()->clear();
}

// Makes every kind of control once, so that the engine's caches (fonts, program states, sheets)
// exist before the exit handler is registered: exit handlers and the destructors of function
// statics run in reverse order, so the handler then runs while the caches are still there.
void warmUp(gx::Director* director) {
    std::string text = "<L><W Type=\"UINode\" Name=\"r\">"
                       "<W Type=\"UIControl\" Name=\"a\"/><W Type=\"UISprite\" Name=\"b\"><P Name=\"Image\" Value=\"x:y\"/></W>"
                       "<W Type=\"UILabelTTF\" Name=\"c\"><P Name=\"String\" Value=\"w\"/><P Name=\"UnderLineEnable\" Value=\"1\"/></W>"
                       "<W Type=\"UIScale9Sprite\" Name=\"d\"><P Name=\"Image\" Value=\"z.png\"/></W>"
                       "<W Type=\"UIButton\" Name=\"e\"><P Name=\"StateNormalTitle\" Value=\"t\"/></W>"
                       "<W Type=\"UIEditBox\" Name=\"f\"/><W Type=\"UISlider\" Name=\"g\"/>"
                       "<W Type=\"UIScrollView\" Name=\"h\"/></W></L>";
    gx::ControlLayoutAuxiliary* layout = gx::ControlLayoutAuxiliary::create();
    layout->retain();
    layout->createLayoutAuxiliaryByData(reinterpret_cast<unsigned char*>(text.data()), static_cast<int>(text.size()));
    director->getRunningScene()->addChild(layout->getRootCtrl());
    director->mainLoop();
    layout->getRootCtrl()->removeFromParent();
    layout->release();
    gx::AutoreleasePool::getInstance()->clear();
}

gx::Director* setUp() {
    static gx::Director* director = [] {
        static gx::LogCapture quiet(true);   // the log stays quiet for the run
        gx::installResourceService();
        gx::installSpriteSheets();
        gx::Director* d = gx::Director::getInstance();
        d->setOpenGLView(gx::GLView::createNull("fuzz", 1136, 640));
        d->runWithScene(gx::Scene::create());
        d->mainLoop();   // the scene starts running
        warmUp(d);
        std::atexit(tearDown);
        return d;
    }();
    return director;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gx::Director* director = setUp();
    std::vector<unsigned char> text(data, data + size);
    text.push_back(0);
    gx::StyleManager::sharePropManger()->loadStyleByData(reinterpret_cast<const char*>(text.data()),
                                                          static_cast<unsigned>(size));
    gx::ControlLayoutAuxiliary* layout = gx::ControlLayoutAuxiliary::create();
    layout->retain();
    const bool built = layout->createLayoutAuxiliaryByData(text.data(), static_cast<int>(size));
    if (!built && (layout->getRootCtrl() || layout->getControlCount())) std::abort();
    if (gx::Node* root = layout->getRootCtrl()) {
        director->getRunningScene()->addChild(root);
        director->mainLoop();   // lays out and visits every control
        root->removeFromParent();
    }
    layout->release();
    gx::AutoreleasePool::getInstance()->clear();
    gx::StyleManager::releaseInstance();
    return 0;
}
