// UI layouts. "layout/500x4": a layout of 500 controls (five kinds in turn) with 4 properties
// each, from the same XML text. Figure: "loader", the layout loader from text to a built control
// tree (the in-place parse, the factories, every property applied). Baseline: "rapidxml", the
// in-place parse of the same text alone, the floor under any loader. Both copy the text into a
// fresh buffer per iteration (the parse is destructive); tearing the tree down is not timed.
//
// "richlabel/200x80": 200 chat lines of 80 visible characters with 3 tags each (a coloured name,
// an underlined word, a link). Figure: "rich", one rich label per line, from markup to laid-out
// items (parse, items, line layout, every label piece and the link buttons made). Baseline:
// "ttf", the same 200 lines of plain text in one TrueType label; "ttf-at-width", the same label
// given the rich labels' width as well (the same lines, but it measures each line as it grows).
// The glyphs are in the font atlas after the first iteration, for all; tearing down is not timed.
#include <rapidxml.hpp>

#include <string>
#include <vector>

#include "csprite/res_csprite.h"
#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/nodes/label.h"
#include "engine/platform/gl_view.h"
#include "resource/resource_install.h"
#include "scene_table.h"
#include "ui/control_rich_label.h"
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

constexpr int kChatLines = 200;
constexpr float kChatWidth = 1100;

struct ChatText {
    std::vector<std::string> markup;   // one line each
    std::string plain;                 // the same visible text, lines joined by '\n'
};

// Visible text per line: "Name42: " + filler + "word" + filler + "link", padded to 80 characters.
const ChatText& chatText() {
    static const ChatText text = [] {
        ChatText out;
        for (int i = 0; i < kChatLines; ++i) {
            const std::string name = "Hero" + std::to_string(100 + i);
            const std::string head = ": anyone up for the raid at the gate ";
            const std::string word = "tonight";
            const std::string middle = " bring potions, see ";
            std::string link = "guide";
            const size_t visible = name.size() + head.size() + word.size() + middle.size() + link.size();
            link += std::string(80 - visible, '!');
            out.markup.push_back("<font color='#FFCC00'>" + name + "</font>" + head + "<u>" + word + "</u>" + middle +
                                 "<a href='guide'>" + link + "</a>");
            if (i) out.plain += "\n";
            out.plain += name + head + word + middle + link;
        }
        return out;
    }();
    return text;
}

void richScene(benchmark::State& state) {
    std::vector<gx::ControlRichLabel*> labels;
    for (auto _ : state) {
        for (const std::string& line : chatText().markup) {
            gx::ControlRichLabel* rich = gx::ControlRichLabel::create();
            rich->setContentSize(gx::Size(kChatWidth, 0));
            rich->setString(line.c_str());
            rich->layout();
            rich->retain();
            labels.push_back(rich);
        }
        state.PauseTiming();
        if (labels.back()->getLineCount() != 1) state.SkipWithError("a chat line wrapped");
        for (gx::ControlRichLabel* rich : labels) rich->release();
        labels.clear();
        gx::AutoreleasePool::getInstance()->clear();
        state.ResumeTiming();
    }
}

// The lines break at '\n' only (no width: the label then measures no line against one), or also
// at the width, as the rich labels do - the same lines either way, since none is that long.
void ttfSceneAt(benchmark::State& state, float width) {
    for (auto _ : state) {
        gx::Label* label = gx::Label::createWithTTF(chatText().plain, "", 20, gx::Size(width, 0));
        if (label->getStringNumLines() != kChatLines) state.SkipWithError("the plain text wrapped");
        benchmark::DoNotOptimize(label->getContentSize());
        state.PauseTiming();
        gx::AutoreleasePool::getInstance()->clear();
        state.ResumeTiming();
    }
}

void ttfScene(benchmark::State& state) { ttfSceneAt(state, 0); }
void ttfWrappedScene(benchmark::State& state) { ttfSceneAt(state, kChatWidth); }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = {
        {"layout/500x4", {{"loader", loaderScene}, {"rapidxml", rapidxmlScene}}},
        {"richlabel/200x80", {{"rich", richScene}, {"ttf", ttfScene}, {"ttf-at-width", ttfWrappedScene}}},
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
