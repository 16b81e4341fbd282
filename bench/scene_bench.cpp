// The game scene's frame with a large world, each figure beside its baselines in the same run:
//
//  culling/<n> nodes   a world group of n 32 x 32 sprites (a 4.5k x 4.5k world, about 700 on
//                      screen) drawn through the world camera, the camera panning 7 points a
//                      frame, against the same frame with a still camera, and against the moving
//                      frame with culling off (every sprite sent to the GL)
//
// Headless view (Mesa llvmpipe), render thread on, timed in real time from the start of the
// director's frame to the end of its execution on the render thread. The summary prints the
// figure, the baseline and the ratio (ours / baseline).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/headless_frame.h"
#include "bench/scene_table.h"
#include "engine/core/director.h"
#include "engine/nodes/sprite.h"
#include "engine/platform/gl_view.h"
#include "engine/render/render_executor.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "terrain/game_scene.h"

namespace {

using namespace gx;

enum class Camera { Moving, Still };

void cullingFrame(benchmark::State& state, int nodes, Camera camera, bool culling) {
    Director* director = bench::headlessDirector(state);
    if (!director) return;
    GameScene* scene = GameScene::create();
    director->runWithScene(scene);
    Texture2D* texture = bench::flatTexture(32, 180);
    const int columns = 141;
    for (int i = 0; i < nodes; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(static_cast<float>(i % columns * 32), static_cast<float>(i / columns * 32));
        scene->addToRenderGroup(sprite, 40);
    }
    Renderer* renderer = director->getRenderer();
    renderer->setCullingEnabled(culling);
    SceneCamera* eye = scene->getCamera();
    eye->setEyeXY(1000, 1000);
    director->mainLoop();
    renderer->finish();
    auto finishGL = [](RenderExecutor&) { glFinish(); };
    float x = 1000;
    for (auto _ : state) {
        if (camera == Camera::Moving) {
            x = x > 3500 ? 1000 : x + 7;
            eye->setEyeXY(x, 1000 + (x - 1000) / 3);
        }
        director->mainLoop();
        renderer->runOnExecutor(finishGL);
    }
    state.counters["quads"] = static_cast<double>(renderer->getLastFrameStats().vertices / 4);
    Director::destroyInstance();
}

std::vector<bench::Scene> scenes() {
    const int n = 20000;
    return {{"culling/20000 nodes",
             {{"moving", [=](benchmark::State& s) { cullingFrame(s, n, Camera::Moving, true); }},
              {"still", [=](benchmark::State& s) { cullingFrame(s, n, Camera::Still, true); }},
              {"no culling", [=](benchmark::State& s) { cullingFrame(s, n, Camera::Moving, false); }}}}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<bench::Scene> table = scenes();
    bench::RunOptions options{benchmark::kMillisecond};
    options.realTime = true;
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        bench::printTimeSummary(table, reporter, {22, 8, 10, 12}, options.unit);
    });
}
