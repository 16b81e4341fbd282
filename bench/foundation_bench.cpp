// Foundation benchmarks, as a table of named scenes. Each scene runs our code and its
// baselines in the same process and prints a summary: our time per operation, each baseline's
// and the ratio (ours / baseline: below 1 means ours is faster).
//
//  hash/<names>     hashString against std::hash<std::string_view> over the same names
//  find/int/<n>     VectorMap<int, int>::find against std::map and std::unordered_map
//  find/name/<n>    the same with 64-character name keys (unordered_map hashes with StrKeyHash)
//
// Every look-up hits: the probes are keys of the table in a fixed random order, so neither the
// branch predictor nor the cache sees a pattern the real tables would not have.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/scene_table.h"
#include "foundation/cry_stack_string.h"
#include "foundation/string_hash.h"
#include "foundation/vector_map.h"

using namespace gx;

namespace {

using bench::BenchFn;
using bench::Contender;
using bench::Scene;

constexpr size_t kProbeCount = 4096;  // a power of two: probes are picked by a mask
const char* const kWords[] = {"ui",    "login", "btn",   "ok",    "hero",  "npc",   "guard",
                              "fire",  "ball",  "fx",    "sheet", "map",   "tile",  "icon",
                              "skill", "item",  "sword", "panel", "label", "frame", "walk",
                              "idle",  "attack", "bg",   "shop",  "quest", "chat",  "mount"};

std::string word(std::mt19937& rng) { return kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))]; }

// ---- name hash ---------------------------------------------------------------------------

// The three shapes of hashed names: node and style names, resource paths, deep paths.
std::string shortName(std::mt19937& rng) { return word(rng) + "_" + std::to_string(rng() % 100); }
std::string resourcePath(std::mt19937& rng) {
    return "ui/" + word(rng) + "/" + word(rng) + "_" + word(rng) + std::to_string(rng() % 100) + ".png";
}
std::string longPath(std::mt19937& rng) {
    std::string path = "res/maps/" + word(rng);
    for (int i = 0; i < 8; ++i) path += "/" + word(rng) + "_" + std::to_string(rng() % 1000);
    return path + ".csprite";
}

using Names = std::shared_ptr<const std::vector<std::string>>;

Names makeNames(std::string (*make)(std::mt19937&)) {
    std::mt19937 rng(1);
    auto names = std::make_shared<std::vector<std::string>>();
    for (size_t i = 0; i < kProbeCount; ++i) names->push_back(make(rng));
    return names;
}

double averageLength(const std::vector<std::string>& names) {
    size_t total = 0;
    for (const std::string& n : names) total += n.size();
    return static_cast<double>(total) / static_cast<double>(names.size());
}

template <typename Hash>
BenchFn hashBench(Names names, Hash hash) {
    return [names, hash](benchmark::State& state) {
        size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(hash((*names)[i++ & (kProbeCount - 1)]));
        }
        state.SetBytesProcessed(static_cast<int64_t>(averageLength(*names) * state.iterations()));
    };
}

Scene hashScene(const char* name, std::string (*make)(std::mt19937&)) {
    const Names names = makeNames(make);
    char title[96];
    std::snprintf(title, sizeof(title), "hash/%s (%.0f chars)", name, averageLength(*names));
    return {title,
            {{"hashString", hashBench(names, [](const std::string& s) { return hashString(s.c_str(), 0); })},
             {"std::hash<string_view>",
              hashBench(names, [](const std::string& s) { return std::hash<std::string_view>()(s); })}}};
}

// ---- keyed look-ups ----------------------------------------------------------------------

std::vector<int> intKeys(size_t count, std::mt19937& rng) {
    std::unordered_set<int> seen;
    std::vector<int> keys;
    while (keys.size() < count) {
        const int key = static_cast<int>(rng() & 0x7FFFFFFF);
        if (seen.insert(key).second) keys.push_back(key);
    }
    return keys;
}

std::vector<CryStackString64> nameKeys(size_t count, std::mt19937& rng) {
    std::unordered_set<std::string> seen;
    std::vector<CryStackString64> keys;
    while (keys.size() < count) {
        const std::string key = word(rng) + "_" + word(rng) + "_" + std::to_string(rng() % 10000);
        if (seen.insert(key).second) keys.emplace_back(key.c_str());
    }
    return keys;
}

template <typename Map, typename Key>
BenchFn findBench(std::shared_ptr<const Map> map, std::shared_ptr<const std::vector<Key>> probes) {
    return [map, probes](benchmark::State& state) {
        size_t i = 0;
        int64_t sum = 0;
        for (auto _ : state) {
            sum += map->find((*probes)[i++ & (kProbeCount - 1)])->second;
        }
        benchmark::DoNotOptimize(sum);
    };
}

template <typename Key, typename Hash>
Scene findScene(const char* keyKind, size_t size, std::vector<Key> (*makeKeys)(size_t, std::mt19937&)) {
    std::mt19937 rng(static_cast<uint32_t>(size));
    const std::vector<Key> keys = makeKeys(size, rng);
    auto vectorMap = std::make_shared<VectorMap<Key, int>>();
    auto treeMap = std::make_shared<std::map<Key, int>>();
    auto hashMap = std::make_shared<std::unordered_map<Key, int, Hash>>();
    vectorMap->reserve(size);
    for (size_t i = 0; i < keys.size(); ++i) {
        vectorMap->insert({keys[i], static_cast<int>(i)});
        (*treeMap)[keys[i]] = static_cast<int>(i);
        (*hashMap)[keys[i]] = static_cast<int>(i);
    }
    auto probes = std::make_shared<std::vector<Key>>();
    for (size_t i = 0; i < kProbeCount; ++i) probes->push_back(keys[rng() % keys.size()]);

    return {"find/" + std::string(keyKind) + "/" + std::to_string(size),
            {{"VectorMap", findBench<VectorMap<Key, int>, Key>(vectorMap, probes)},
             {"std::map", findBench<std::map<Key, int>, Key>(treeMap, probes)},
             {"std::unordered_map", findBench<std::unordered_map<Key, int, Hash>, Key>(hashMap, probes)}}};
}

// ---- the table of scenes -----------------------------------------------------------------

std::vector<Scene> scenes() {
    std::vector<Scene> table = {
        hashScene("short_names", shortName),
        hashScene("resource_paths", resourcePath),
        hashScene("long_paths", longPath),
    };
    for (size_t size = 8; size <= 4096; size *= 2) {
        table.push_back(findScene<int, std::hash<int>>("int", size, intKeys));
    }
    for (size_t size : {8, 64, 512, 4096}) {
        table.push_back(findScene<CryStackString64, StrKeyHash>("name", size, nameKeys));
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kNanosecond};
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        bench::printTimeSummary(table, reporter, {32, 11, 8, 24}, options.unit);
    });
}
