// Shared by the UI tests: a director on the null view with the resource service and the sheet
// manager, content in a temporary directory, and frames pumped until something has happened.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "csprite/res_csprite.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "resource/resource_install.h"
#include "ui/ui_init.h"
#include "../resource/resource_test_support.h"
#include "../support/png_bytes.h"
#include "../support/temp_dir.h"

namespace gx {
namespace uitest {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        installResourceService();
        installSpriteSheets();
        director = Director::getInstance();
        director->setClock([this] { return clockMicros; });
        director->setOpenGLView(GLView::createNull("ui test", 1136, 640));
        FileUtils::getInstance()->setSearchPaths({dir.file("")});
        const testimg::Bytes png = testimg::solidPng(40, 20, 0xFF0000FFu);
        dir.write("box.png", std::string(png.begin(), png.end()));
    }
    void TearDown() override {
        releaseUILayer();
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
        FileUtils::getInstance()->setSearchPaths({});
    }
    void frame() {
        clockMicros += 16000;
        director->mainLoop();
    }
    bool pumpUntil(const std::function<bool()>& done) {
        return restest::pumpUntil([this] { frame(); }, done);
    }

    ScopedTempDir dir{"gamecore_ui_"};
    Director* director = nullptr;
    int64_t clockMicros = 0;
};

}  // namespace uitest
}  // namespace gx
