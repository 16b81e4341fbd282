// Fuzz target for rich-label markup: the first two bytes give the label's width (0-1023), the
// third its show mode, the rest is the markup. The markup is parsed, turned into items, laid out
// and drawn in a running scene. Whatever the input, nothing may crash, loop or leak, and a text
// piece never passes the width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/nodes/label.h"
#include "engine/nodes/scene.h"
#include "engine/platform/gl_view.h"
#include "resource/resource_install.h"
#include "ui/control_rich_label.h"
#include "ui/ui_init.h"

namespace {

void tearDownRichLabel() {
    gx::releaseUILayer();
    gx::AutoreleasePool::getInstance()->clear();
    gx::Director::destroyInstance();
    gx::Director::clearServices();
    gx::setStandardResManagerFactory(gx::StandardResManager::SpriteSheets, nullptr);
    gx::AutoreleasePool::getInstance()->clear();
}

gx::Director* setUpRichLabel() {
    static gx::Director* director = [] {
        static gx::LogCapture quiet(true);
        gx::installResourceService();
        gx::installSpriteSheets();
        gx::Director* d = gx::Director::getInstance();
        // A clock of its own: every frame is 16 ms later, and the pacing never sleeps.
        d->setClock([] {
            static int64_t micros = 0;
            return micros += 16000;
        });
        d->setOpenGLView(gx::GLView::createNull("fuzz", 1136, 640));
        d->runWithScene(gx::Scene::create());
        d->mainLoop();
        // Every item kind once, so the caches exist before the exit handler is registered.
        gx::ControlRichLabel::addColor(2, 0x00FF00);
        gx::ControlRichLabel::setImageInfo("sheet.csprite", 16, 16);
        gx::ControlRichLabel* warm = gx::ControlRichLabel::create(
            "<a href='x'>a</a><i c='i'/><s c='s'/><u>u</u><b>b</b><w>w</w><font size='30'>f</font>");
        d->getRunningScene()->addChild(warm);
        d->mainLoop();
        warm->removeFromParent();
        gx::AutoreleasePool::getInstance()->clear();
        std::atexit(tearDownRichLabel);
        return d;
    }();
    return director;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    gx::Director* director = setUpRichLabel();
    const float width = static_cast<float>((data[0] | (data[1] << 8)) & 1023);
    const int mode = data[2] & 1;
    const std::string markup(reinterpret_cast<const char*>(data + 3), size - 3);
    gx::ControlRichLabel* rich = gx::ControlRichLabel::create();
    rich->setContentSize(gx::Size(width, 100));
    rich->setShowMode(mode);
    rich->setString(markup.c_str());
    director->getRunningScene()->addChild(rich);
    director->mainLoop();   // lays out and draws
    for (const gx::SubCtrlInfo& item : rich->getItems()) {
        if (item.kind != gx::SubCtrlInfo::kText) continue;
        for (gx::Node* node : item.nodes) {
            auto* piece = static_cast<gx::Label*>(node);
            if (node->getPosition().x + piece->getContentSize().width > width + 0.5f) std::abort();
        }
    }
    rich->removeFromParent();
    gx::AutoreleasePool::getInstance()->clear();
    return 0;
}
