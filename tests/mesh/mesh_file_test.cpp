// Mesh files from both sources: hand-made files that show one rule each, and files that the OGRE
// tools write from the XML fixtures. Broken files fail with one clear log line and leave the mesh
// empty.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/log.h"
#include "mesh/model_mesh.h"
#include "model_files.h"

using namespace gx;
using namespace modeltest;

namespace {

// Fields run source stream, type, semantic, byte offset, semantic index: one three-float position
// at the start of stream 0.
const std::vector<Element> kPositionOnly = {{0, VET_FLOAT3, VES_POSITION, 0, 0}};

// A sub-mesh of n vertices at (i, 0, 0) with the given indices, positions only.
SubMesh positions(uint32_t n, std::vector<uint16_t> indices, bool declare = true) {
    SubMesh s;
    s.vertexCount = n;
    s.indices = std::move(indices);
    // With declare false the sub-mesh names no vertex layout of its own. The tests use this for a
    // sub-mesh that follows a declared one, whose 12-byte layout it then shares.
    if (declare) s.declaration = kPositionOnly;
    // Source 0 at 12 bytes a vertex, which has to match the three floats appended per vertex below
    // and the size in kPositionOnly.
    Stream st{0, 12, {}};
    for (uint32_t i = 0; i < n; ++i) st.data.insert(st.data.end(), {static_cast<float>(i), 0.f, 0.f});
    s.streams.push_back(st);
    return s;
}

// Reads the first 12 bytes of a merged vertex, so it holds only for layouts that put the position
// at offset 0. The index is not checked: the caller must stay below GetVertexCount().
Vec3 position(const ModelMesh& mesh, uint32_t vertex) {
    float p[3];
    std::memcpy(p, mesh.GetVertexBuffer() + vertex * mesh.GetVertexSize(), sizeof p);
    return Vec3(p[0], p[1], p[2]);
}

// Copies two bytes per index, so the mesh must hold 16-bit indices.
std::vector<uint16_t> indices(const ModelMesh& mesh) {
    std::vector<uint16_t> out(mesh.GetIndexCount());
    std::memcpy(out.data(), mesh.GetIndexBuffer(), out.size() * 2);
    return out;
}

}  // namespace

TEST(MeshFile, SubMeshesMergeIntoOneVertexAndIndexArray) {
    ModelMesh mesh("m.mesh", nullptr);
    // The file's indices count from each sub-mesh's own first vertex. The first sub-mesh has 4
    // vertices, so the second's 0, 1, 2 must come out as 4, 5, 6, and the 7 vertices of 12 bytes
    // take 84.
    presentBytes(mesh, meshFile({positions(4, {0, 1, 2}), positions(3, {0, 1, 2}, false)}));
    ASSERT_TRUE(mesh.IsOk());
    EXPECT_EQ(mesh.GetVertexCount(), 7u);
    EXPECT_EQ(mesh.GetVertexSize(), 12);
    EXPECT_EQ(mesh.GetVertexBufferSize(), 84u);
    EXPECT_EQ(mesh.GetIndexSize(), 2);
    EXPECT_EQ(indices(mesh), (std::vector<uint16_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(position(mesh, 4), Vec3(0, 0, 0)) << "the second sub-mesh starts after the first";
    EXPECT_EQ(position(mesh, 6), Vec3(2, 0, 0));
    EXPECT_FALSE(mesh.HasSkeleton());
}

TEST(MeshFile, TwoStreamsAreInterleavedAndTheDeclarationRepacked) {
    SubMesh s;
    s.vertexCount = 2;
    s.indices = {0, 1, 0};
    s.declaration = {{0, VET_FLOAT3, VES_POSITION, 0, 0}, {1, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0, 0}};
    // Positions and texture coordinates lie in separate streams of 12 and 8 bytes. Merged, vertex
    // 0 becomes 1, 2, 3, 0.25, 0.5 in 20 bytes, so the texture element moves from source 1, offset
    // 0 to source 0, offset 12.
    s.streams = {{0, 12, {1, 2, 3, 4, 5, 6}}, {1, 8, {0.25f, 0.5f, 0.75f, 1.f}}};
    ModelMesh mesh("m.mesh", nullptr);
    presentBytes(mesh, meshFile({s}));
    ASSERT_EQ(mesh.GetVertexCount(), 2u);
    EXPECT_EQ(mesh.GetVertexSize(), 20);
    const VertexElement* uv = mesh.GetVertexElement(VES_TEXTURE_COORDINATES, 0);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->source, 0);
    EXPECT_EQ(uv->offset, 12);
    EXPECT_EQ(mesh.GetVertexElement(VES_POSITION, 0)->offset, 0);
    const float expected[] = {1, 2, 3, 0.25f, 0.5f, 4, 5, 6, 0.75f, 1.f};
    ASSERT_EQ(mesh.GetVertexBufferSize(), sizeof expected);
    EXPECT_EQ(std::memcmp(mesh.GetVertexBuffer(), expected, sizeof expected), 0);
}

TEST(MeshFile, BoneAssignmentsKeepOneSlotPerBoneAndAtMostFour) {
    SubMesh s = positions(5, {0, 1, 2}, false);
    // Each entry is vertex, bone, weight. Vertex 3 names bone 2 twice: the first weight, 0.5,
    // stays and 0.4 is neither added nor given a slot. Vertex 4 names five bones: the first four
    // in file order stay, and bone 5 is dropped.
    s.assignments = {{3, 2, 0.5f}, {3, 2, 0.4f}, {3, 5, 0.5f},
                     {4, 1, 0.1f}, {4, 2, 0.2f}, {4, 3, 0.3f}, {4, 4, 0.3f}, {4, 5, 0.1f}};
    ModelMesh mesh("actors/hero/hero.mesh", nullptr);
    presentBytes(mesh, meshFile({positions(2, {0, 1, 0}), s}, "hero.skeleton"));
    ASSERT_TRUE(mesh.HasSkeleton());
    // The file stores only "hero.skeleton"; the folder comes from the mesh's own name.
    EXPECT_STREQ(mesh.GetSkeletonName(), "actors/hero/hero.skeleton");
    const auto& weights = mesh.GetBoneWeights();
    ASSERT_EQ(weights.size(), 7u) << "vertex 4 of the second sub-mesh is merged vertex 6";
    // The first sub-mesh has 2 vertices, so vertex 3 of the second is merged vertex 5.
    const VertexWeights& three = weights[5];
    EXPECT_EQ(three.bone[0], 2u);
    EXPECT_FLOAT_EQ(three.weight[0], 0.5f);
    EXPECT_EQ(three.bone[1], 5u);
    EXPECT_FLOAT_EQ(three.weight[1], 0.5f);
    EXPECT_LT(three.weight[2], VertexWeights::kEmptyWeight);
    const VertexWeights& four = weights[6];
    EXPECT_EQ(std::vector<uint32_t>(four.bone, four.bone + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_LT(weights[0].weight[0], VertexWeights::kEmptyWeight) << "vertices in between have empty slots";
    // Merged vertex 5 keeps bone 5, so the maximum is 5 even though vertex 6 lost its own
    // assignment to that bone.
    EXPECT_EQ(mesh.GetMaxBoneIndex(), 5);

    ModelMesh flat("hero.mesh", nullptr);
    presentBytes(flat, meshFile({positions(3, {0, 1, 2})}, "hero.skeleton"));
    EXPECT_FALSE(flat.HasSkeleton()) << "a mesh name without a folder gets no skeleton";
}

// Each case breaks one rule of the file; the load fails with a line that says why, the mesh is
// empty, and nothing is read outside the bytes (the suite runs under AddressSanitizer).
TEST(MeshFile, BrokenFilesFailWithAClearLineAndLeaveTheMeshEmpty) {
    // A valid file that the cases below copy and patch or cut, so each differs from a loadable one
    // by a single fault.
    const std::vector<unsigned char> good = meshFile({positions(3, {0, 1, 2})});
    auto withIndexFlag = [] {
        SubMesh s = positions(3, {0, 1, 2});
        std::vector<unsigned char> f = meshFile({s});
        // The 32-bit flag follows the material line, the shared flag and the index count.
        const size_t at = std::string(f.begin(), f.end()).find("material\n") + 9 + 1 + 4;
        f[at] = 1;
        return f;
    };
    auto lyingLength = [&] {
        std::vector<unsigned char> f = good;
        // The sub-mesh chunk's header sits just before the material name: a two-byte id, then a
        // four-byte length. Stepping back 6 finds the id, and the length is at +2.
        const size_t sub = std::string(f.begin(), f.end()).find("material\n") - 6;
        const uint32_t huge = 0x7fffffff;
        std::memcpy(&f[sub + 2], &huge, 4);
        return f;
    };
    auto wrongVertexSize = [] {
        SubMesh s = positions(3, {0, 1, 2});
        s.streams[0].vertexSize = 16;
        // Three vertices of 16 bytes need 48 bytes, or 12 floats. Growing the data to match leaves
        // the disagreement with the 12-byte declaration as the only fault.
        s.streams[0].data.resize(12);
        return meshFile({s});
    };
    auto shortVertexData = [] {
        SubMesh s = positions(3, {0, 1, 2});
        s.streams[0].data.resize(6);   // two vertices' worth for three
        return meshFile({s});
    };
    auto hugeIndexCount = [&] {
        std::vector<unsigned char> f = good;
        // Skips the nine characters of the material line and the shared flag to land on the index
        // count.
        const size_t at = std::string(f.begin(), f.end()).find("material\n") + 9 + 1;
        const uint32_t huge = 0xfffffff0u;
        std::memcpy(&f[at], &huge, 4);
        return f;
    };
    auto hugeVertexCount = [] {
        SubMesh s = positions(3, {0, 1, 2});
        // Times 12 bytes a vertex this is 3 * 2^32, which wraps to 0 in 32-bit arithmetic, so a
        // size check made after such a product would let it pass.
        s.vertexCount = 0x40000000;
        return meshFile({s});
    };
    // Three vertices allow indices 0 to 2, so 3 is the first value out of range.
    auto indexPastVertices = [] { return meshFile({positions(3, {0, 1, 3})}); };
    auto assignmentPastVertices = [] {
        SubMesh s = positions(3, {0, 1, 2});
        s.assignments = {{3, 0, 1.f}};
        return meshFile({s});
    };
    // Written chunk by chunk because the sub-mesh must close right after its indices, with no
    // geometry inside. The inner chunk is ended before the outer one.
    auto noGeometry = [&] {
        Chunks c;
        c.u16(0x1000).text("[MeshSerializer_v1.41]");
        const size_t mesh = c.begin(0x3000);
        c.u8(0);
        const size_t sub = c.begin(0x4000);
        c.text("m").u8(0).u32(3).u8(0).u16(0).u16(1).u16(2);
        c.end(sub).end(mesh);
        return c.bytes;
    };
    auto truncated = [&] { return std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2); };
    auto tooManyVertices = [] {
        // Each sub-mesh alone stays under the 65536 limit; only the merged total of 80000 breaks
        // it, so the sum has to be checked as well as each count.
        SubMesh s = positions(40000, {0, 1, 2});
        return meshFile({s, positions(40000, {0, 1, 2}, false)});
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        // A part of the expected log line, matched as a substring.
        const char* line;
    };
    const Case cases[] = {
        {"32-bit indices", withIndexFlag(), "stream index must 16 bit!"},
        {"lying chunk length", lyingLength(), "does not fit"},
        {"vertex size against the declaration", wrongVertexSize(),
         "Buffer vertex size does not agree with vertex declaration"},
        {"vertex data shorter than its count", shortVertexData(), "vertex data of 36 bytes in a chunk of 24"},
        {"huge index count", hugeIndexCount(), "index count 4294967280 past the end"},
        {"huge vertex count", hugeVertexCount(), "vertex count 1073741824 above 65536"},
        {"index past the vertices", indexPastVertices(), "index 3 past the 3 vertices"},
        {"bone assignment past the vertices", assignmentPastVertices(), "bone assignment for vertex 3 past the 3"},
        {"sub-mesh without geometry", noGeometry(), "Missing geometry data in mesh file"},
        {"truncated file", truncated(), "MeshSerializer: "},
        {"more vertices than 16-bit indices reach", tooManyVertices(), "80000 vertices in all"},
        {"version 1.40", meshFile({positions(3, {0, 1, 2})}, "", "[MeshSerializer_v1.40]"),
         "not a [MeshSerializer_v1.41] file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy this
        // one's check.
        LogCapture log;
        ModelMesh mesh("broken.mesh", nullptr);
        presentBytes(mesh, c.bytes);
        EXPECT_EQ(mesh.GetVertexCount(), 0u);
        EXPECT_EQ(mesh.GetVertexBufferSize(), 0u);
        EXPECT_EQ(mesh.GetIndexCount(), 0u);
        EXPECT_EQ(mesh.GetVertexElementCount(), 0u);
        EXPECT_TRUE(log.contains(c.line)) << (log.lines().empty() ? "no line" : log.lines().back());
        EXPECT_TRUE(log.contains("(broken.mesh)"));
    }
}

TEST(MeshFile, SkinningMovesWeightedPositionsOnly) {
    SubMesh s;
    s.vertexCount = 3;
    s.indices = {0, 1, 2};
    s.declaration = {{0, VET_FLOAT3, VES_POSITION, 0, 0}, {0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 12, 0}};
    s.streams = {{0, 20, {1, 0, 0, 0.5f, 0.5f, 0, 1, 0, 0.25f, 0.25f, 2, 2, 2, 1, 1}}};
    // Vertex 0 follows bone 0 alone, vertex 1 is split evenly between both bones, and vertex 2
    // names a bone that the two-matrix palette lacks.
    s.assignments = {{0, 0, 1.f}, {1, 0, 0.5f}, {1, 1, 0.5f}, {2, 7, 1.f}};
    ModelMesh mesh("m.mesh", nullptr);
    presentBytes(mesh, meshFile({s}));
    const Mat4 bones[2] = {glm::translate(Mat4(1.f), Vec3(10, 0, 0)), glm::scale(Mat4(1.f), Vec3(2, 2, 2))};
    // The output starts as a copy of the source vertices, so the texture coordinates checked at
    // the end are already there and skinning must leave them alone.
    std::vector<unsigned char> out(mesh.GetVertexBuffer(), mesh.GetVertexBuffer() + mesh.GetVertexBufferSize());
    // One byte short of the full vertex buffer is refused.
    EXPECT_FALSE(mesh.AnimateVertices(bones, 2, out.data(), mesh.GetVertexBufferSize() - 1));
    ASSERT_TRUE(mesh.AnimateVertices(bones, 2, out.data(), mesh.GetVertexBufferSize()));
    // Five floats a vertex, so positions start at 0, 5 and 10.
    float v[15];
    std::memcpy(v, out.data(), sizeof v);
    EXPECT_EQ(Vec3(v[0], v[1], v[2]), Vec3(11, 0, 0));
    // Vertex 1 is (0, 1, 0): bone 0 moves it to (10, 1, 0), bone 1 scales it to (0, 2, 0), and
    // half of each adds up to (5, 1.5, 0).
    EXPECT_EQ(Vec3(v[5], v[6], v[7]), Vec3(5, 1.5f, 0)) << "half moved, half scaled";
    EXPECT_EQ(Vec3(v[10], v[11], v[12]), Vec3(0, 0, 0)) << "bone 7 is past the two bones: no valid slot";
    EXPECT_EQ(v[3], 0.5f) << "texture coordinates stay";
    EXPECT_EQ(v[13], 1.f);
}

// The peer: OGRE's tools write the fixtures in "[MeshSerializer_v1.41]"; the reader takes them
// as they are (two streams, two sub-meshes, weights, skeleton link, vertex colours).
TEST(MeshFile, MeshesWrittenByTheOgreToolsLoad) {
    ScopedTempDir dir("gamecore_mesh_");
    const std::string arm = ogreMesh(dir, "arm");
    // The version text is 22 characters long and follows the two-byte header id.
    ASSERT_EQ(arm.compare(2, 22, "[MeshSerializer_v1.41]"), 0) << "the upgrader wrote another version";
    ModelMesh mesh("models/arm.mesh", nullptr);
    LogCapture log;
    presentBytes(mesh, arm);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_EQ(mesh.GetVertexCount(), 9u);
    EXPECT_EQ(mesh.GetIndexCount(), 15u);
    EXPECT_EQ(mesh.GetVertexSize(), 20);
    EXPECT_EQ(mesh.GetVertexElement(VES_TEXTURE_COORDINATES, 0)->offset, 12);
    EXPECT_STREQ(mesh.GetSkeletonName(), "models/arm.skeleton");
    EXPECT_EQ(position(mesh, 5), Vec3(10, 80, 0));
    EXPECT_EQ(position(mesh, 8), Vec3(0, 104, 0));
    // The last index reaches the last of the 9 merged vertices.
    EXPECT_EQ(indices(mesh).back(), 8);
    ASSERT_EQ(mesh.GetBoneWeights().size(), 9u);
    EXPECT_FLOAT_EQ(mesh.GetBoneWeights()[2].weight[0] + mesh.GetBoneWeights()[2].weight[1], 1.f);
    EXPECT_EQ(mesh.GetBoneWeights()[8].bone[0], 1u);
    EXPECT_FALSE(mesh.HasDiffuse());

    ModelMesh tile("models/tile.mesh", nullptr);
    presentBytes(tile, ogreMesh(dir, "tile"));
    EXPECT_EQ(tile.GetVertexCount(), 4u);
    EXPECT_TRUE(tile.HasDiffuse());
    EXPECT_FALSE(tile.HasSkeleton());
    EXPECT_EQ(tile.GetVertexSize(), 24);

    ModelMesh older("models/arm.mesh", nullptr);
    const std::string v140 = ogreMesh(dir, "arm", "1.4");
    // Confirms that the tool really wrote the older version, so the empty mesh below comes from
    // the version check.
    ASSERT_EQ(v140.compare(2, 22, "[MeshSerializer_v1.40]"), 0);
    presentBytes(older, v140);
    EXPECT_EQ(older.GetVertexCount(), 0u) << "another version loads nothing";
}
