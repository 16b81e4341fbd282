// Map file benchmarks, as a table of named scenes.
//
//  parse/<layout>   a large map (4 000 tiles: 3 000 tile sprites and 1 000 particles, zone planes
//                   of 1 024 x 1 024 cells, 3 MiB) parsed on the main thread as the loader does:
//                   ReadMapFile over the file's bytes (the stream layout inflates first). Floor: a
//                   plain memcpy of the same file bytes into a buffer of the same size; for the
//                   stream layout also a memcpy of the unpacked bytes.
//  apply/stream     the same file through TerrainResLoader::analyseFileToMgr into the plain map
//                   receiver: parse plus the hand-over of every record. Floor: memcpy of the file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/scene_table.h"
#include "terrain/map_file.h"
#include "terrain/map_instance.h"
#include "terrain/terrain_res_loader.h"

namespace {

using bench::Scene;

constexpr int kTileSprites = 3000;
constexpr int kParticles = 1000;
constexpr int kZoneCells = 1024;

// Tiles spread over the scene; zone planes mostly walkable with blocked runs and some marks, the
// way painted maps compress.
gx::MapFile largeMap(int32_t version) {
    gx::MapFile m;
    m.version = version;
    m.scene.width = kZoneCells * gx::kDefaultLogicTileWidth;
    m.scene.height = kZoneCells * gx::kDefaultLogicTileHeight;
    m.scene.sliceSize = 256;
    m.scene.name = "maps/large_";
    m.miniMap.name = "maps/large_mini.png";
    m.background.name = "maps/large_sky.png";
    std::mt19937 random(7);
    auto tile = [&](int i, int kind) {
        gx::MapTileRecord t;
        t.kind = kind;
        t.resource = "decor/object_" + std::to_string(i % 300) + ".csprite";
        t.outLayer = 20 + i % 5;
        t.x = int32_t(random() % uint32_t(m.scene.width));
        t.y = int32_t(random() % uint32_t(m.scene.height));
        t.left = t.x - 40, t.top = t.y - 60, t.right = t.x + 40, t.bottom = t.y + 10;
        t.rotation = int32_t(random() % 360);
        t.scaleX = t.scaleY = 1.f;
        return t;
    };
    for (int i = 0; i < kTileSprites; ++i) m.tileSprites.push_back(tile(i, 3));
    for (int i = 0; i < kParticles; ++i) m.particles.push_back(tile(i, 5));
    m.zones.Resize(kZoneCells, kZoneCells);
    for (int x = 0; x < kZoneCells; ++x) {
        for (int y = 0; y < kZoneCells; ++y) {
            if ((x / 37 + y / 23) % 7 == 0) m.zones.At(gx::ZonePlanes::kZone, x, y) = 0;
            if ((x * 13 + y) % 97 == 0) m.zones.At(gx::ZonePlanes::kJump, x, y) = gx::kJumpCell;
            if (x > 700 && y > 700) m.zones.At(gx::ZonePlanes::kArea, x, y) = gx::kAreaWater;
        }
    }
    return m;
}

struct Fixture {
    std::vector<uint8_t> file;
    uint32_t unpacked = 0;
};

const Fixture& fixture(int32_t version) {
    static Fixture fixed{gx::WriteMapFile(largeMap(0)), 0};
    static Fixture stream = [] {
        Fixture f{gx::WriteMapFile(largeMap(1)), 0};
        std::memcpy(&f.unpacked, f.file.data() + 8, 4);
        return f;
    }();
    return version == 0 ? fixed : stream;
}

bench::BenchFn parse(int32_t version) {
    return [version](benchmark::State& state) {
        const Fixture& f = fixture(version);
        for (auto _ : state) {
            gx::MapFile map;
            std::string error;
            bool ok = gx::ReadMapFile(f.file.data(), f.file.size(), 60, 30, map, error);
            if (!ok) state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(map.zones.cells.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
    };
}

bench::BenchFn copy(int32_t version, bool unpackedBytes) {
    return [version, unpackedBytes](benchmark::State& state) {
        const Fixture& f = fixture(version);
        const size_t size = unpackedBytes ? f.unpacked : f.file.size();
        std::vector<uint8_t> source(size, 1), target(size);
        if (!unpackedBytes) source = f.file;
        for (auto _ : state) {
            std::memcpy(target.data(), source.data(), size);
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    };
}

// A map sink that keeps nothing: the loader's own cost of handing the records over.
void apply(benchmark::State& state) {
    const Fixture& f = fixture(1);
    auto* map = new gx::MapInstance();
    gx::TerrainResLoader loader(map, nullptr);
    for (auto _ : state) {
        if (!loader.analyseFileToMgr(f.file.data(), uint32_t(f.file.size()))) state.SkipWithError("refused");
        map->ClearAllTile(true);
    }
    map->release();
}

std::vector<Scene> scenes() {
    return {
        {"parse/fixed", {{"ReadMapFile", parse(0)}, {"memcpy file", copy(0, false)}}},
        {"parse/stream", {{"ReadMapFile", parse(1)}, {"memcpy file", copy(1, false)}, {"memcpy unpacked", copy(1, true)}}},
        {"apply/stream", {{"analyseFileToMgr", apply}, {"memcpy file", copy(1, false)}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("large map: fixed layout %zu bytes, stream layout %zu bytes (%u unpacked)\n", fixture(0).file.size(),
                fixture(1).file.size(), fixture(1).unpacked);
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kMicrosecond};
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        bench::printTimeSummary(table, reporter, {14, 18, 10, 16}, options.unit);
    });
}
