// The map instance's per-frame pass on a large map, the figure beside its baseline in one run:
//
//  pass/20000 tiles 2000 objects   a 20k x 20k world of 20 000 tiles (64 x 64 boxes, each shown
//                      as a sprite node in a world group while the camera area reaches it) and
//                      2 000 scene objects; the camera (1136 x 640, grown by the 256 load extent)
//                      pans 7 points a frame, against the same pass with a still camera
//
// One iteration is the map's frame: the camera box update and the broadphase's report, with the
// tile nodes made and dropped and the object events sent (to a callback that counts them). No GL
// (null view): the drawing is the game scene's benchmark. The summary prints both times and the
// ratio (moving / still).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "bench/scene_table.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/platform/gl_view.h"
#include "terrain/game_scene.h"
#include "terrain/map_instance.h"

namespace {

using namespace gx;

class CountingCallback : public ITerrianObjectAOICallBack {
public:
    void ObjectEnterAOI(int, int) override { ++events; }
    void ObjectLeaveAOI(int, int) override { ++events; }
    void MainRoleEnterZone(int, int) override {}
    void MainRoleLeaveZone(int, int) override {}
    void Free() override {}
    int64_t events = 0;
};

enum class Camera { Moving, Still };

void mapPass(benchmark::State& state, int tiles, int objects, Camera camera) {
    Director* director = Director::getInstance();
    director->setOpenGLView(GLView::createNull("bench", 1136, 640));
    GameScene* scene = GameScene::create();
    director->runWithScene(scene);
    MapInstance* map = MapInstance::create(scene, nullptr);
    map->retain();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.f, 20000.f);
    for (int i = 0; i < tiles; ++i) {
        const std::string name = "ter_sprite_" + std::to_string(i + 1);
        const float x = place(random), y = place(random);
        map->CreateTile(kTileAnimated, name, "none");
        map->SetTileOutLayer(name, 40);
        map->SetTileBox(name, AABB(Vec3(x - 32, y - 32, 0), Vec3(x + 32, y + 32, 0)));
        map->SetTilePosition(name, Vec2(x, y));
    }
    for (int i = 0; i < objects; ++i) map->CreateObjectInfo(i, 0, Vec2(place(random), place(random)), Vec2(16, 16));
    CountingCallback counter;
    map->setObjectAOICallback(&counter);
    float x = 1000;
    auto look = [&] {
        map->SetCameraBox(AABB(Vec3(x, 1000 + (x - 1000) / 3, -0.5f), Vec3(x + 1136, 1640 + (x - 1000) / 3, 0.5f)));
        map->UpdateTerrianNode();
    };
    look();   // the load's batch insertion and the first area, outside the timing
    int64_t shown = 0;
    for (auto _ : state) {
        if (camera == Camera::Moving) x = x > 18000 ? 1000 : x + 7;
        look();
    }
    for (const TerrianSegInfo& t : map->GetTiles()) shown += t.renderNode ? 1 : 0;
    state.counters["shown tiles"] = double(shown);
    state.counters["object events"] = double(counter.events);
    map->ClearAllTile(true);
    map->release();
    Director::destroyInstance();
    AutoreleasePool::getInstance()->clear();
}

std::vector<bench::Scene> scenes() {
    return {{"pass/20000 tiles 2000 objects",
             {{"moving", [](benchmark::State& s) { mapPass(s, 20000, 2000, Camera::Moving); }},
              {"still", [](benchmark::State& s) { mapPass(s, 20000, 2000, Camera::Still); }}}}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<bench::Scene> table = scenes();
    bench::RunOptions options{benchmark::kMicrosecond};
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        bench::printTimeSummary(table, reporter, {30, 8, 10, 12}, options.unit);
    });
}
