// Sheet animation and art-font benchmarks, each figure beside its baseline in the same run, on
// the headless view (Mesa llvmpipe) with the render thread on. A frame is the director's main
// loop on the main thread (script-free): actions, the visit that submits the draws, and the
// hand-over of the frame to the render thread. Times are the main thread's CPU time, so the
// render thread's work (on its own core) is not counted.
//
//  sprites/2000   2 000 sprites of one sheet (16 x 16 frames), each playing a 10-frame repeating
//                 ResSpriteAnimate. Baseline "static": the same sprites showing one frame of the
//                 same sheet, no actions. Aim: animation adds at most 30 % to the frame.
//                 A second baseline, "Animate": the engine's own frame animation of the same
//                 frames, repeated forever (what the action machinery alone costs).
//  labels/500     500 LabelArtFont labels of 6 digits sharing one sheet through an
//                 ArtFontBatchNode, every label's number changing every frame (clearContent and
//                 addContent, so every label rebuilds its quads). Baselines: the same labels
//                 unchanged ("static"), and the changing labels with batching off ("unbatched"),
//                 whose draw-call count shows one draw per label.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_png.h"
#include "bench/scene_table.h"
#include "csprite/csprite_file.h"
#include "csprite/label_art_font.h"
#include "csprite/res_csprite.h"
#include "csprite/res_sprite_animate.h"
#include "engine/core/action_interval.h"
#include "engine/core/director.h"
#include "engine/nodes/animation.h"
#include "engine/nodes/scene.h"
#include "engine/nodes/sprite.h"
#include "engine/platform/gl_view.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "resource/resource_install.h"

namespace {

using namespace gx;
using bench::encodePng;

// The calling thread's CPU time in microseconds.
double threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Runs the frames of a benchmark, keeping the main thread's CPU time per frame as a counter.
template <class Frame>
void timeFrames(benchmark::State& state, Frame frame) {
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const double start = threadCpuMicros();
        frame();
        cpu += threadCpuMicros() - start;
        ++frames;
    }
    state.counters["cpu_us"] = frames ? cpu / double(frames) : 0;
}


constexpr int kSprites = 2000;
constexpr int kLabels = 500;
constexpr const char* kSheet = "bench.csprite";

// A 256 x 32 page: row 0 ten 16 x 16 cells ("walk"), row 1 ten digits 12 x 16 ("num_0".."num_9").
std::vector<unsigned char> sheetBytes() {
    std::vector<unsigned char> rgba(256 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 256; ++x) {
            unsigned char* p = &rgba[(size_t(y) * 256 + x) * 4];
            p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 8), p[2] = uint8_t(x + y), p[3] = 255;
        }
    CspriteSheet sheet;
    CspriteSprite walk;
    walk.name = "walk";
    walk.baseTimeMs = 100;
    for (int i = 0; i < 10; ++i) {
        CspriteFrame f;
        f.u = float(i * 16) / 256.f;
        f.width = f.height = 16;
        f.timeMs = 100;
        walk.frames.push_back(f);
    }
    sheet.sprites.push_back(walk);
    for (int i = 0; i < 10; ++i) {
        CspriteSprite digit;
        digit.name = "num_" + std::to_string(i);
        digit.baseTimeMs = 100;
        CspriteFrame f;
        f.u = float(i * 12) / 256.f;
        f.v = 0.5f;
        f.width = 12;
        f.height = 16;
        f.timeMs = 100;
        digit.frames.push_back(f);
        sheet.sprites.push_back(digit);
    }
    return writeCsprite(sheet, {encodePng(rgba, 256, 32)}, {{}});
}

// A director on the headless view with the sheet presented and held.
class World {
public:
    bool start() {
        installResourceService();
        installSpriteSheets();
        director_ = Director::getInstance();
        director_->setClock([this] { return clock_ += 16667; });   // simulated time: no frame pacing
        GLView* view = GLView::createHeadless("bench", 1136, 640);
        if (!view) return false;
        director_->setOpenGLView(view);
        scene_ = gx::Scene::create();
        director_->runWithScene(scene_);
        static const std::vector<unsigned char> bytes = sheetBytes();
        loader_ = new ResCspriteLoader(&bytes, kSheet, nullptr, 1);
        for (int i = 0; i < 2000 && !loader_->GetResCsprite()->IsOk(); ++i) {
            director_->mainLoop();
            usleep(1000);
        }
        return loader_->GetResCsprite()->IsOk();
    }
    ~World() {
        delete loader_;
        Director::destroyInstance();
        Director::clearServices();
        setStandardResManagerFactory(StandardResManager::SpriteSheets, nullptr);
        AutoreleasePool::getInstance()->clear();
    }
    ResCsprite* sheet() const { return loader_->GetResCsprite(); }
    gx::Scene* scene() const { return scene_; }
    Director* director() const { return director_; }
    void frame() { director_->mainLoop(); }

private:
    Director* director_ = nullptr;
    gx::Scene* scene_ = nullptr;
    ResCspriteLoader* loader_ = nullptr;
    int64_t clock_ = 0;
};

enum class Motion { Sheet, EngineAnimate, Still };

void spritesScene(benchmark::State& state, Motion motion) {
    World world;
    if (!world.start()) {
        state.SkipWithError("no headless GL view or no sheet");
        return;
    }
    SpriteFrame* still = world.sheet()->GetAnimationByName("walk")->getFrames()[3]->getSpriteFrame();
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::createWithSpriteFrame(still);
        sprite->setPosition(float(i * 37 % 1136), float(i * 91 % 640));
        world.scene()->addChild(sprite);
        if (motion == Motion::Sheet) {
            ResSpriteAnimate* walk = ResSpriteAnimate::create(kSheet, "walk");
            walk->setSpeedUpRatio(1.f + float(i % 7) * 0.1f);   // frames change at different times
            sprite->runAction(walk);
        } else if (motion == Motion::EngineAnimate) {
            Animation* walk = world.sheet()->GetAnimationByName("walk");
            sprite->runAction(RepeatForever::create(Animate::create(walk)));
        }
    }
    for (int i = 0; i < 5; ++i) world.frame();   // the animators get their sheet
    timeFrames(state, [&] { world.frame(); });
    state.counters["draw_calls"] = double(world.director()->getRenderer()->getLastFrameStats().drawCalls);
}

void labelsScene(benchmark::State& state, bool changing, bool batched) {
    World world;
    if (!world.start()) {
        state.SkipWithError("no headless GL view or no sheet");
        return;
    }
    ArtFontBatchNode* batch = ArtFontBatchNode::createWithSpriteFile(kSheet);
    world.scene()->addChild(batch);
    for (int i = 0; i < 5; ++i) world.frame();
    std::vector<LabelArtFont*> labels;
    for (int i = 0; i < kLabels; ++i) {
        LabelArtFont* label = LabelArtFont::create();
        label->addContent("num_", std::to_string(100000 + i).c_str());
        label->setPosition(float(i * 53 % 1100), float(i * 29 % 620));
        batch->addChild(label);
        labels.push_back(label);
    }
    world.director()->getRenderer()->setBatchingEnabled(batched);
    world.frame();
    int n = 0;
    char text[16];
    timeFrames(state, [&] {
        if (changing) {
            ++n;
            for (int i = 0; i < kLabels; ++i) {
                std::snprintf(text, sizeof text, "%06d", (n * 7919 + i * 104729) % 1000000);
                labels[size_t(i)]->clearContent();
                labels[size_t(i)]->addContent("num_", text);
            }
        }
        world.frame();
    });
    state.counters["draw_calls"] = double(world.director()->getRenderer()->getLastFrameStats().drawCalls);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<bench::Scene> table = {
        {"sprites/2000",
         {{"animated", [](benchmark::State& s) { spritesScene(s, Motion::Sheet); }},
          {"static", [](benchmark::State& s) { spritesScene(s, Motion::Still); }},
          {"Animate", [](benchmark::State& s) { spritesScene(s, Motion::EngineAnimate); }}}},
        {"labels/500",
         {{"changing", [](benchmark::State& s) { labelsScene(s, true, true); }},
          {"static", [](benchmark::State& s) { labelsScene(s, false, true); }},
          {"unbatched", [](benchmark::State& s) { labelsScene(s, true, false); }}}},
    };
    const bench::RunOptions options{benchmark::kMicrosecond, 0.5, false, 3};
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        std::printf("\n%-14s %-10s %12s %12s %7s %11s\n", "scene", "contender", "cpu us/frame", "wall us/frm",
                    "ratio", "draw calls");
        for (const bench::Scene& scene : table) {
            const double base = reporter.counter(bench::benchName(scene, scene.contenders[1]), "cpu_us");
            for (const bench::Contender& c : scene.contenders) {
                const std::string name = bench::benchName(scene, c);
                double wall = 0;
                if (!reporter.time(name, &wall)) continue;
                const double cpu = reporter.counter(name, "cpu_us");
                std::printf("%-14s %-10s %12.1f %12.1f %7.2f %11.0f\n", scene.name.c_str(), c.label.c_str(), cpu, wall,
                            base > 0 ? cpu / base : 0, reporter.counter(name, "draw_calls"));
            }
        }
    });
}
