// gamecore-tool mesh import: a hand-written skinned, animated glTF arm and a plain OBJ become
// mesh and skeleton files that the core's readers load, and the imported animation poses the arm
// the way the glTF says.
#include <gtest/gtest.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>

#include "engine/base/log.h"
#include "mesh/animation_state.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "mesh/skeleton_instance.h"
#include "model_files.h"

using namespace gx;
using namespace modeltest;

namespace {

Vec3 vertexAt(const unsigned char* vertices, const ModelMesh& mesh, uint32_t v) {
    float p[3];
    std::memcpy(p, vertices + v * mesh.GetVertexSize(), sizeof p);
    return Vec3(p[0], p[1], p[2]);
}

// The merged vertex that sits at `where` in the binding pose.
int findVertex(const ModelMesh& mesh, Vec3 where) {
    for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v) {
        if (glm::length(vertexAt(mesh.GetVertexBuffer(), mesh, v) - where) < 1e-3f) return static_cast<int>(v);
    }
    return -1;
}

// Imports `model` (the arm in some format) and checks the files: counts, weights, and the arm
// posed by the imported "action" at chosen times against the angles the model's animation gives
// (only at time 0, in the binding pose, unless `animated`).
void expectImportedArm(const ScopedTempDir& dir, const std::string& model, bool animated) {
    const ToolRun run = runTool("mesh import " + dir.file(model) + " --out " + dir.file("out") + " --name arm");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("9 vertices, 5 triangles; arm.skeleton: 2 bones, 1 animations"), std::string::npos)
        << run.output;

    LogCapture log;
    ModelMesh mesh("out/arm.mesh", nullptr);
    presentBytes(mesh, readFile(dir.file("out/arm.mesh")));
    ASSERT_EQ(mesh.GetVertexCount(), 9u);
    EXPECT_EQ(mesh.GetIndexCount(), 15u);
    EXPECT_STREQ(mesh.GetSkeletonName(), "out/arm.skeleton");
    ASSERT_NE(mesh.GetVertexElement(VES_TEXTURE_COORDINATES, 0), nullptr);
    ModelSkeleton skeleton("out/arm.skeleton", nullptr);
    presentBytes(skeleton, readFile(dir.file("out/arm.skeleton")));
    ASSERT_EQ(skeleton.getNumBones(), 2);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    ASSERT_EQ(skeleton.getNumAnimations(), 1);
    KAnimation* action = skeleton.getAnimation(static_cast<unsigned short>(0));
    EXPECT_NEAR(action->getLength(), 2.f, 1e-3f);
    // One bone is bound at the elbow, 40 up, in model space, without a parent.
    const float toElbow = std::min(glm::length(skeleton.getBone(0)->position - Vec3(0, 40, 0)),
                                   glm::length(skeleton.getBone(1)->position - Vec3(0, 40, 0)));
    EXPECT_NEAR(toElbow, 0.f, 1e-3f);

    const int corner = findVertex(mesh, Vec3(10, 80, 0));
    const int elbowRow = findVertex(mesh, Vec3(10, 40, 0));
    const int shoulderRow = findVertex(mesh, Vec3(10, 0, 0));
    ASSERT_GE(corner, 0);
    ASSERT_GE(elbowRow, 0);
    ASSERT_GE(shoulderRow, 0);
    const VertexWeights& half = mesh.GetBoneWeights()[elbowRow];
    EXPECT_NEAR(half.weight[0] + half.weight[1], 1.f, 1e-5f);
    EXPECT_NEAR(half.weight[0], 0.5f, 1e-5f);

    SkeletonInstance instance(&skeleton, &mesh);
    AnimationStateSet states;
    skeleton._initAnimationState(&states);
    AnimationState* state = states.getAnimationState(action->getName());
    state->setEnabled(true);
    struct Case {
        float time;
        Vec3 corner;   // (10, 80) turned about the elbow (0, 40) by the animation's angle then
    };
    const float c45 = 0.70710678f;
    const Vec3 at45(10 * c45 - 40 * c45, 40 + 10 * c45 + 40 * c45, 0);
    for (const Case& c : {Case{0.f, {10, 80, 0}}, Case{0.5f, at45}, Case{1.f, {-40, 50, 0}}, Case{1.5f, at45}}) {
        if (!animated && c.time > 0) break;
        SCOPED_TRACE(c.time);
        state->setTimePosition(c.time);
        instance.setAnimationState(states);
        std::vector<Mat4> bones(instance.getNumBones());
        instance._getBoneMatrices(bones.data());
        ASSERT_TRUE(mesh.AnimateVertices(bones.data(), static_cast<uint32_t>(bones.size()), instance.getBuffer(),
                                         instance.getBufferSize()));
        const Vec3 at = vertexAt(instance.getBuffer(), mesh, static_cast<uint32_t>(corner));
        EXPECT_NEAR(at.x, c.corner.x, 0.05f);
        EXPECT_NEAR(at.y, c.corner.y, 0.05f);
        const Vec3 still = vertexAt(instance.getBuffer(), mesh, static_cast<uint32_t>(shoulderRow));
        EXPECT_NEAR(glm::length(still - Vec3(10, 0, 0)), 0.f, 1e-3f) << "the shoulder row does not move";
    }
}

}  // namespace

TEST(MeshImport, ASkinnedGltfBecomesMeshAndSkeletonFilesThatPoseLikeTheGltf) {
    ScopedTempDir dir("gamecore_mesh_import_");
    dir.write("arm.gltf", armGltf());
    expectImportedArm(dir, "arm.gltf", true);

    const ToolRun check = runTool("mesh check " + dir.file("out/arm.mesh") + " " + dir.file("out/arm.skeleton"));
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_NE(check.output.find("9 vertices of 20 bytes, 15 indices, 9 weighted vertices, highest bone 1"),
              std::string::npos) << check.output;
    EXPECT_NE(check.output.find("arm.skeleton: 2 bones, 1 animations\n  action: 2.000 s, 2 tracks"), std::string::npos)
        << check.output;
}

// The same arm as FBX, written from the glTF by assimp's own exporter (ASCII FBX): geometry, skin
// and binding pose. That exporter keeps one key per channel only, so the animation is not checked
// through it.
TEST(MeshImport, TheArmAsFbxImportsTheSame) {
    ScopedTempDir dir("gamecore_mesh_import_");
    dir.write("arm.gltf", armGltf());
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(dir.file("arm.gltf"), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(scene, "fbxa", dir.file("arm.fbx")), AI_SUCCESS) << exporter.GetErrorString();
    expectImportedArm(dir, "arm.fbx", false);
}

TEST(MeshImport, AnObjWithoutBonesBecomesAMeshWithoutSkeleton) {
    ScopedTempDir dir("gamecore_mesh_import_");
    dir.write("tile.obj",
              "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n");
    const ToolRun run = runTool("mesh import " + dir.file("tile.obj"));
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_FALSE(std::ifstream(dir.file("tile.skeleton")).good()) << "no bones, no skeleton file";
    ModelMesh mesh("tile.mesh", nullptr);
    presentBytes(mesh, readFile(dir.file("tile.mesh")));
    EXPECT_EQ(mesh.GetVertexCount(), 4u);
    EXPECT_EQ(mesh.GetIndexCount(), 6u) << "the quad is cut into two triangles";
    EXPECT_FALSE(mesh.HasSkeleton());
    EXPECT_EQ(mesh.GetVertexSize(), 20);
}

TEST(MeshImport, BadInputAndBadArgumentsFailWithAReason) {
    ScopedTempDir dir("gamecore_mesh_import_");
    const std::string mesh = readFile(fixture("arm.mesh.xml"));   // not a mesh file at all
    dir.write("arm.mesh", mesh);
    dir.write("broken.gltf", "{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":9}}]}]}");
    struct Case {
        std::string args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"mesh import " + dir.file("missing.gltf"), 1, "missing.gltf"},
        {"mesh import " + dir.file("broken.gltf"), 1, "mesh import:"},
        {"mesh import " + dir.file("broken.gltf") + " --name a/b", 2, "plain file name"},
        {"mesh import " + dir.file("broken.gltf") + " --scale 2", 2, "unknown option '--scale'"},
        {"mesh", 2, "usage: gamecore-tool mesh import"},
        {"mesh check " + dir.file("arm.mesh"), 1, "MeshSerializer: not a [MeshSerializer_v1.41] file"},
        {"mesh check " + dir.file("none.mesh"), 1, "none.mesh"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
}
