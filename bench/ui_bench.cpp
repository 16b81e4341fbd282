// UI layouts. "layout/500x4": a layout of 500 controls (five kinds in turn) with 4 properties
// each, from the same XML text. Figure: "loader", the layout loader from text to a built control
// tree (the in-place parse, the factories, every property applied). Baseline: "rapidxml", the
// in-place parse of the same text alone, the floor under any loader. Both copy the text into a
// fresh buffer per iteration (the parse is destructive); tearing the tree down is not timed.
#include <rapidxml.hpp>

#include <string>
#include <vector>

#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "resource/resource_install.h"
#include "scene_table.h"
#include "ui/layout_auxiliary.h"
#include "ui/ui_init.h"

namespace {

using bench::Scene;

const std::string& layoutText() {
    static const std::string text = [] {
        static const char* kTypes[] = {"UIControl", "UINode", "UIButton", "UIScale9Sprite", "UILabelTTF"};
        std::string xml = "<Layout>\n<Window Type=\"UINode\" Name=\"root\">\n";
        for (int i = 0; i < 500; ++i) {
            const std::string n = std::to_string(i);
            xml += std::string("  <Window Type=\"") + kTypes[i % 5] + "\" Name=\"c" + n + "\">\n";
            xml += "    <Property Name=\"Position\" Value=\"{" + std::to_string(i % 40 * 28) + ", " +
                   std::to_string(i / 40 * 50) + "}\"/>\n";
            xml += "    <Property Name=\"ContentSize\" Value=\"{24, 24}\"/>\n";
            xml += "    <Property Name=\"Zorder\" Value=\"" + std::to_string(i % 7) + "\"/>\n";
            xml += "    <Property Name=\"Visible\" Value=\"true\"/>\n";
            xml += "  </Window>\n";
        }
        return xml + "</Window>\n</Layout>\n";
    }();
    return text;
}

std::vector<unsigned char> freshCopy() {
    std::vector<unsigned char> buffer(layoutText().begin(), layoutText().end());
    buffer.push_back(0);
    return buffer;
}

void loaderScene(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<unsigned char> buffer = freshCopy();
        gx::ControlLayoutAuxiliary* layout = gx::ControlLayoutAuxiliary::create();
        layout->retain();
        if (!layout->createLayoutAuxiliaryByData(buffer.data(), static_cast<int>(buffer.size() - 1)) ||
            layout->getControlCount() != 501) {
            state.SkipWithError("the layout did not build");
        }
        benchmark::DoNotOptimize(layout->getRootCtrl());
        state.PauseTiming();
        layout->release();
        gx::AutoreleasePool::getInstance()->clear();
        state.ResumeTiming();
    }
}

void rapidxmlScene(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<unsigned char> buffer = freshCopy();
        rapidxml::xml_document<char> doc;
        doc.parse<0>(reinterpret_cast<char*>(buffer.data()));
        benchmark::DoNotOptimize(doc.first_node());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = {
        {"layout/500x4", {{"loader", loaderScene}, {"rapidxml", rapidxmlScene}}},
    };
    const bench::RunOptions options{benchmark::kMicrosecond};
    static gx::LogCapture quiet(true);
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) {
            bench::printTimeSummary(table, reporter, {32, 11, 8, 24}, options.unit);
        },
        [] {
            gx::installResourceService();
            gx::installSpriteSheets();
            gx::Director::getInstance()->setOpenGLView(gx::GLView::createNull("bench", 1136, 640));
        },
        [] {
            gx::releaseUILayer();
            gx::Director::destroyInstance();
            gx::Director::clearServices();
        });
}
