// Fuzz target for UI layout files (and style files, which share the input): the layout loader
// builds the control tree with every property element applied, on the real controls; the tree is
// then laid out and let go. Whatever the input, nothing may crash or leak, and a failed parse must
// leave the layout empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

namespace {

gx::Director* setUp() {
    static gx::Director* director = [] {
        static gx::LogCapture quiet(true);   // the log stays quiet for the run
        gx::installResourceService();
        gx::installSpriteSheets();
        gx::Director* d = gx::Director::getInstance();
        d->setOpenGLView(gx::GLView::createNull("fuzz", 1136, 640));
        d->runWithScene(gx::Scene::create());
        d->mainLoop();   // the scene starts running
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
