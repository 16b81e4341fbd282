// 3D model benchmarks, each figure beside its baseline in the same run:
//
//  skin/<entities>x<vertices>/4w/<bones>   ModelMesh::AnimateVertices: every entity skins the
//                             shared mesh (position + texture coordinates, 20 bytes a vertex, four
//                             weights each) with its own bone matrices into its own vertex copy
//  ... | plain loop           the floor: the same bytes, weights and matrices through a loop with
//                             no checks at all (GLM matrix times point, weighted sum)
//
// The figure is vertices skinned per second; the ratio is figure / floor (1.00 = as fast as the
// floor).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "mesh/model_mesh.h"
#include "scene_table.h"

namespace {

using namespace gx;
using bench::Contender;
using bench::Scene;

struct SkinWork {
    ModelMesh mesh{"bench/skin.mesh", nullptr};
    std::vector<std::vector<Mat4>> bones;              // per entity
    std::vector<std::vector<unsigned char>> outputs;   // per entity
};

SkinWork* makeWork(int entities, int vertices, int boneCount) {
    auto* work = new SkinWork();
    ModelMesh& mesh = work->mesh;
    mesh.AddVertexElement(0, 0, VET_FLOAT3, VES_POSITION, 0);
    mesh.AddVertexElement(0, 12, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0);
    mesh.setCounts(static_cast<uint32_t>(vertices), 0, 2);
    mesh.CreateVeretexMemBuffer(static_cast<size_t>(vertices) * mesh.GetVertexSize());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coord(-50.f, 50.f);
    for (int v = 0; v < vertices; ++v) {
        const float p[5] = {coord(random), coord(random), coord(random), 0.5f, 0.5f};
        std::memcpy(mesh.vertexBytes() + v * mesh.GetVertexSize(), p, sizeof p);
        for (int slot = 0; slot < 4; ++slot) {
            mesh.AddBoneAssignment(static_cast<uint32_t>(v), static_cast<uint32_t>((v + slot * 7) % boneCount),
                                   slot == 0 ? 0.4f : 0.2f);
        }
    }
    std::uniform_real_distribution<float> angle(-1.f, 1.f);
    for (int e = 0; e < entities; ++e) {
        std::vector<Mat4> set;
        for (int b = 0; b < boneCount; ++b) {
            set.push_back(glm::translate(Mat4(1.f), Vec3(coord(random), 0, 0)) *
                          glm::mat4_cast(glm::angleAxis(angle(random), glm::normalize(Vec3(1, 2, 3)))));
        }
        work->bones.push_back(std::move(set));
        work->outputs.emplace_back(mesh.GetVertexBuffer(), mesh.GetVertexBuffer() + mesh.GetVertexBufferSize());
    }
    return work;
}

SkinWork& sharedWork() {
    static SkinWork* work = makeWork(100, 2000, 30);   // built once: both contenders use these bytes
    return *work;
}

void skinWithMesh(benchmark::State& state) {
    SkinWork& work = sharedWork();
    const uint32_t bones = static_cast<uint32_t>(work.bones[0].size());
    for (auto _ : state) {
        for (size_t e = 0; e < work.outputs.size(); ++e) {
            work.mesh.AnimateVertices(work.bones[e].data(), bones, work.outputs[e].data(),
                                      static_cast<uint32_t>(work.outputs[e].size()));
        }
        benchmark::ClobberMemory();
    }
    state.counters["Mverts/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * work.outputs.size() * work.mesh.GetVertexCount() / 1e6,
        benchmark::Counter::kIsRate);
}

void skinPlainLoop(benchmark::State& state) {
    SkinWork& work = sharedWork();
    const ModelMesh& mesh = work.mesh;
    const std::vector<VertexWeights>& weights = mesh.GetBoneWeights();
    const size_t stride = mesh.GetVertexSize();
    const size_t count = mesh.GetVertexCount();
    for (auto _ : state) {
        for (size_t e = 0; e < work.outputs.size(); ++e) {
            const Mat4* bones = work.bones[e].data();
            unsigned char* out = work.outputs[e].data();
            for (size_t v = 0; v < count; ++v) {
                Vec3 p;
                std::memcpy(&p, mesh.GetVertexBuffer() + v * stride, sizeof p);
                const Vec4 point(p, 1.f);
                const VertexWeights& w = weights[v];
                const Vec4 r = (bones[w.bone[0]] * point) * w.weight[0] + (bones[w.bone[1]] * point) * w.weight[1] +
                               (bones[w.bone[2]] * point) * w.weight[2] + (bones[w.bone[3]] * point) * w.weight[3];
                std::memcpy(out + v * stride, &r, sizeof(float) * 3);
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["Mverts/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * work.outputs.size() * count / 1e6, benchmark::Counter::kIsRate);
}

std::vector<Scene> scenes() {
    return {{"skin/100x2000v/4w/30b", {Contender{"AnimateVertices", skinWithMesh}, Contender{"plain loop", skinPlainLoop}}}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kMillisecond};
    return bench::runScenes(argc, argv, table, options, [&](const bench::SummaryReporter& reporter) {
        bench::printRateSummary(table, reporter, {24, 16, {"Mverts/s", 10, 1, "Mverts/s"}, {}});
    });
}
