// The reader of mesh files: the chunk subset of the OGRE mesh format "[MeshSerializer_v1.41]"
// that this system uses (sub-meshes with their geometry, vertex declaration, vertex buffers, 16-bit
// indices, bone assignments, and the skeleton link); everything else is skipped by its length.
//
// Every count and length in the file is checked against the bytes that are really there before
// anything is allocated or copied, so a truncated or lying file fails with one log line
// ("MeshSerializer: <reason> (<mesh name>)") and leaves the mesh empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mesh/serializer.h"
#include "mesh/vertex_format.h"

namespace gx {

class ModelMesh;

enum MeshChunkID : uint16_t {
    M_HEADER = 0x1000,
    M_MESH = 0x3000,
    M_SUBMESH = 0x4000,
    M_SUBMESH_OPERATION = 0x4010,
    M_SUBMESH_BONE_ASSIGNMENT = 0x4100,
    M_GEOMETRY = 0x5000,
    M_GEOMETRY_VERTEX_DECLARATION = 0x5100,
    M_GEOMETRY_VERTEX_ELEMENT = 0x5110,
    M_GEOMETRY_VERTEX_BUFFER = 0x5200,
    M_GEOMETRY_VERTEX_BUFFER_DATA = 0x5210,
    M_MESH_SKELETON_LINK = 0x6000,
    M_MESH_BONE_ASSIGNMENT = 0x7000,
    M_MESH_BOUNDS = 0x9000,
    M_SUBMESH_NAME_TABLE = 0xA000,
};

// One sub-mesh while reading: its streams in bind-index order, indices and weights. Streams are
// kept as a short sorted list rather than a table indexed by bind index, so that a file naming
// stream 65535 costs nothing beyond its bytes.
struct SubMeshStream {
    uint16_t bindIndex;
    uint16_t vertexSize;
    std::vector<unsigned char> bytes;
};

struct SubMeshData {
    std::vector<SubMeshStream> streams;   // ascending bind index
    size_t vertexCount = 0;
    std::vector<uint16_t> indices;
    std::map<size_t, VertexWeights> weights;           // ascending vertex order

    void AddWeight(size_t vertex, uint32_t bone, float weight) { weights[vertex].AddWeight(bone, weight); }
};

class MeshSerializer : public Serializer {
public:
    static constexpr const char* kVersion = "[MeshSerializer_v1.41]";

    MeshSerializer();
    // False when the header is not this version or the file is broken (logged); the mesh is then
    // empty.
    bool importMesh(ByteBuffer* buf, ModelMesh* mesh);
    // The reason the last import failed; empty after a success.
    const std::string& error() const { return error_; }

protected:
    virtual bool readMesh(ByteBuffer* buf);
    virtual bool readSubMesh(ByteBuffer* buf);
    virtual bool readGeometry(ByteBuffer* buf, SubMeshData& sub);
    virtual bool readGeometryVertexDeclaration(ByteBuffer* buf);
    virtual bool readGeometryVertexBuffer(ByteBuffer* buf, SubMeshData& sub);
    virtual bool readSubMeshBoneAssignment(ByteBuffer* buf, SubMeshData& sub);
    virtual bool readSkeletonLink(ByteBuffer* buf);

private:
    bool fail(const std::string& reason);
    // The content bytes of the chunk just read, or false (logged) when its length is impossible.
    bool chunkContent(ByteBuffer* buf, size_t& content);
    void skipChunk(ByteBuffer* buf);
    void stepBack(ByteBuffer* buf) { skip(buf, -static_cast<long long>(STREAM_OVERHEAD_SIZE)); }
    bool finishLoad();

    ModelMesh* mesh_ = nullptr;
    std::vector<SubMeshData> subMeshes_;
    std::string error_;
};

}  // namespace gx
