/*
 * Turns the chunks of a mesh file into one vertex buffer, one index buffer and a list of bone
 * assignments on a ModelMesh. importMesh finds the mesh chunk, and readMesh hands its children to
 * the read methods, which gather each sub-mesh separately in subMeshes_; finishLoad then merges
 * them. A method that reads nested chunks goes on while it knows their ids and steps back over the
 * first header it doesn't know, so that its caller can read that header again. The first failure
 * is kept in error_, which ends the enclosing loops; that is why readMesh can ignore the results
 * of the methods it calls.
 */
#include "mesh/mesh_serializer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "mesh/model_mesh.h"

namespace gx {

MeshSerializer::MeshSerializer() { version_ = kVersion; }

// Empties the mesh before reading, so a wrong header leaves nothing of an earlier import. Reading
// ends with the first mesh chunk, and whatever follows it is ignored. A file with the right header
// but no mesh chunk succeeds with an empty mesh.
bool MeshSerializer::importMesh(ByteBuffer* buf, ModelMesh* mesh) {
    subMeshes_.clear();
    error_.clear();
    mesh_ = mesh;
    mesh->clearGeometry();
    if (!readFileHeader(buf)) return fail(std::string("not a ") + kVersion + " file");
    while (remaining(buf) >= STREAM_OVERHEAD_SIZE) {
        // Other top-level chunks are dropped without skipping their content: the mesh chunk is
        // expected first.
        if (readChunk(buf) != M_MESH) continue;
        size_t content = 0;
        const bool ok = chunkContent(buf, content) && readMesh(buf);
        subMeshes_.clear();
        // A failure can come after vertex elements have already gone into the mesh, so it is
        // cleared a second time.
        if (!ok) mesh->clearGeometry();
        return ok;
    }
    return true;
}

// Keeps and logs just the first reason, the one nearest the cause, when callers further up fail in
// turn. The result is false either way, so a check can end with return fail(...).
bool MeshSerializer::fail(const std::string& reason) {
    if (error_.empty()) {
        error_ = reason;
        GXLOGE("MeshSerializer: %s (%s)", reason.c_str(), mesh_ ? mesh_->GetResName() : "");
    }
    return false;
}

// The length in a chunk header counts the header itself, which has been consumed by now, while
// remaining() counts what follows. With a six-byte header a length of 26 means 20 content bytes
// and passes when at least 20 are left. The lower bound must be tested first, because a length of
// 4 would wrap round in the unsigned subtraction.
bool MeshSerializer::chunkContent(ByteBuffer* buf, size_t& content) {
    const uint32_t length = currentChunkLength();
    if (length < STREAM_OVERHEAD_SIZE || length - STREAM_OVERHEAD_SIZE > remaining(buf)) {
        return fail("chunk of " + std::to_string(length) + " bytes does not fit the " +
                    std::to_string(remaining(buf) + STREAM_OVERHEAD_SIZE) + " bytes left");
    }
    content = length - STREAM_OVERHEAD_SIZE;
    return true;
}

// A bad length moves nothing but sets error_, which stops the caller's loop.
void MeshSerializer::skipChunk(ByteBuffer* buf) {
    size_t content = 0;
    if (chunkContent(buf, content)) skip(buf, static_cast<long long>(content));
}

bool MeshSerializer::readMesh(ByteBuffer* buf) {
    skip(buf, 1);   // skeletally animated flag
    while (error_.empty() && remaining(buf) >= STREAM_OVERHEAD_SIZE) {
        const uint16_t id = readChunk(buf);
        switch (id) {
            case M_SUBMESH: readSubMesh(buf); break;
            case M_MESH_SKELETON_LINK: readSkeletonLink(buf); break;
            case M_GEOMETRY:
            case M_MESH_BONE_ASSIGNMENT:
            case M_MESH_BOUNDS:
            case M_SUBMESH_NAME_TABLE: skipChunk(buf); break;
            // An unknown id counts as the end of the mesh, not as an error: its header is put back
            // and the mesh is built from what has been read so far.
            default: stepBack(buf); return finishLoad();
        }
    }
    return error_.empty() && finishLoad();
}

bool MeshSerializer::readSubMesh(ByteBuffer* buf) {
    size_t content = 0;
    if (!chunkContent(buf, content)) return false;
    // The reference stays valid because nothing else is added to subMeshes_ until this sub-mesh
    // has been read.
    SubMeshData& sub = subMeshes_.emplace_back();
    readString(buf);   // material name, not used
    bool flags[2] = {false, false};
    uint32_t indexCount = 0;
    if (!readBools(buf, flags, 1) || !readInts(buf, &indexCount, 1) || !readBools(buf, flags + 1, 1)) {
        return fail("sub-mesh header past the end of the data");
    }
    if (flags[1]) return fail("stream index must 16 bit!");
    // Widened to 64 bits before doubling, since a count of 0x80000000 would double to 0 in 32 bits
    // and pass. The test precedes the resize, so a false count can't cause a huge allocation.
    if (static_cast<uint64_t>(indexCount) * 2 > remaining(buf)) {
        return fail("index count " + std::to_string(indexCount) + " past the end of the data");
    }
    sub.indices.resize(indexCount);
    if (indexCount) readShorts(buf, sub.indices.data(), indexCount);

    if (remaining(buf) < STREAM_OVERHEAD_SIZE || readChunk(buf) != M_GEOMETRY) {
        return fail("Missing geometry data in mesh file MeshSerializerImpl::readSubMesh");
    }
    if (!readGeometry(buf, sub)) return false;
    while (error_.empty() && remaining(buf) >= STREAM_OVERHEAD_SIZE) {
        const uint16_t id = readChunk(buf);
        if (id == M_SUBMESH_OPERATION) {
            skipChunk(buf);
        } else if (id == M_SUBMESH_BONE_ASSIGNMENT) {
            readSubMeshBoneAssignment(buf, sub);
        } else {
            stepBack(buf);
            break;
        }
    }
    // This has to wait until here because the vertex count arrives with the geometry, after the
    // indices. finishLoad relies on it: an index past its own sub-mesh would land among another
    // one's vertices, or past them all, once the base is added.
    for (uint16_t index : sub.indices) {
        if (index >= sub.vertexCount) {
            return fail("index " + std::to_string(index) + " past the " + std::to_string(sub.vertexCount) +
                        " vertices of sub-mesh " + std::to_string(subMeshes_.size() - 1));
        }
    }
    return error_.empty();
}

bool MeshSerializer::readGeometry(ByteBuffer* buf, SubMeshData& sub) {
    size_t content = 0;
    if (!chunkContent(buf, content)) return false;
    uint32_t vertexCount = 0;
    if (!readInts(buf, &vertexCount, 1)) return fail("geometry past the end of the data");
    // Limits a single sub-mesh before anything is sized by its count; finishLoad applies the same
    // limit to the sum.
    if (vertexCount > ModelMesh::kMaxVertices) {
        return fail("vertex count " + std::to_string(vertexCount) + " above " + std::to_string(ModelMesh::kMaxVertices));
    }
    sub.vertexCount = vertexCount;
    while (error_.empty() && remaining(buf) >= STREAM_OVERHEAD_SIZE) {
        const uint16_t id = readChunk(buf);
        if (id == M_GEOMETRY_VERTEX_DECLARATION) {
            readGeometryVertexDeclaration(buf);
        } else if (id == M_GEOMETRY_VERTEX_BUFFER) {
            readGeometryVertexBuffer(buf, sub);
        } else {
            stepBack(buf);
            break;
        }
    }
    return error_.empty();
}

bool MeshSerializer::readGeometryVertexDeclaration(ByteBuffer* buf) {
    size_t content = 0;
    if (!chunkContent(buf, content)) return false;
    // Decided once before the loop, as the count stops being zero with the first element added.
    // Declarations of later sub-meshes are skipped without comparing their elements; just the
    // stream sizes are held against the first one, in readGeometryVertexBuffer and finishLoad.
    const bool keep = mesh_->GetVertexElementCount() == 0;   // the first declaration is the mesh's
    while (error_.empty() && remaining(buf) >= STREAM_OVERHEAD_SIZE) {
        if (readChunk(buf) != M_GEOMETRY_VERTEX_ELEMENT) {
            stepBack(buf);
            break;
        }
        if (!chunkContent(buf, content)) return false;
        if (!keep) {
            skip(buf, static_cast<long long>(content));
            continue;
        }
        uint16_t v[5] = {0, 0, 0, 0, 0};   // source, type, semantic, offset, index
        if (content < sizeof v || !readShorts(buf, v, 5)) return fail("vertex element shorter than 10 bytes");
        // The vertex size is kept in 16 bits, so the sum is tested before the element is added:
        // 65530 plus a 12-byte element would wrap to 6.
        if (mesh_->GetVertexSize() + vertexElementSize(v[1]) > 0xFFFF) return fail("vertex declaration above 65535 bytes");
        // The file stores the offset fourth, but AddVertexElement takes it second.
        mesh_->AddVertexElement(v[0], v[3], v[1], v[2], static_cast<uint8_t>(v[4]));
        skip(buf, static_cast<long long>(content - sizeof v));
    }
    return error_.empty();
}

bool MeshSerializer::readGeometryVertexBuffer(ByteBuffer* buf, SubMeshData& sub) {
    size_t content = 0;
    if (!chunkContent(buf, content)) return false;
    uint16_t header[2] = {0, 0};   // bind index, vertex size
    if (!readShorts(buf, header, 2)) return fail("vertex buffer past the end of the data");
    const uint16_t bindIndex = header[0], vertexSize = header[1];
    if (remaining(buf) < STREAM_OVERHEAD_SIZE || readChunk(buf) != M_GEOMETRY_VERTEX_BUFFER_DATA) {
        return fail("Can't find vertex buffer data area MeshSerializerImpl::readGeometryVertexBuffer");
    }
    if (!chunkContent(buf, content)) return false;
    // The declaration must have been read by now, since the stream's size is compared with it.
    // Zero is refused separately, so a stream can't pass by having no size on both sides.
    if (vertexSize == 0 || vertexSize != mesh_->GetVertexSize(bindIndex)) {
        return fail("Buffer vertex size does not agree with vertex declaration MeshSerializerImpl::readGeometryVertexBuffer");
    }
    const uint64_t bytes = static_cast<uint64_t>(sub.vertexCount) * vertexSize;
    if (bytes > content) {
        return fail("vertex data of " + std::to_string(bytes) + " bytes in a chunk of " + std::to_string(content));
    }
    // Finds the place that keeps the streams ascending by bind index, whatever their order in the
    // file: with 0 and 2 present, stream 1 goes between them. finishLoad joins the parts of a
    // vertex in this order.
    auto at = std::lower_bound(sub.streams.begin(), sub.streams.end(), bindIndex,
                               [](const SubMeshStream& stream, uint16_t bind) { return stream.bindIndex < bind; });
    if (at != sub.streams.end() && at->bindIndex == bindIndex) {
        return fail("two vertex buffers bound to stream " + std::to_string(bindIndex));
    }
    at = sub.streams.insert(at, SubMeshStream{bindIndex, vertexSize, std::vector<unsigned char>(bytes)});
    if (bytes) buf->read(at->bytes.data(), bytes);
    skip(buf, static_cast<long long>(content - bytes));
    return true;
}

bool MeshSerializer::readSubMeshBoneAssignment(ByteBuffer* buf, SubMeshData& sub) {
    uint32_t vertex = 0;
    uint16_t bone = 0;
    float weight = 0;
    if (!readInts(buf, &vertex, 1) || !readShorts(buf, &bone, 1) || !readFloats(buf, &weight, 1)) {
        return fail("bone assignment past the end of the data");
    }
    if (vertex >= sub.vertexCount) {
        return fail("bone assignment for vertex " + std::to_string(vertex) + " past the " +
                    std::to_string(sub.vertexCount) + " vertices of its sub-mesh");
    }
    if (!std::isfinite(weight)) return fail("bone assignment with a weight that is not a number");
    sub.AddWeight(vertex, bone, weight);
    return true;
}

bool MeshSerializer::readSkeletonLink(ByteBuffer* buf) {
    size_t content = 0;
    if (!chunkContent(buf, content)) return false;
    mesh_->SetSkeletonName(readString(buf).c_str());
    return true;
}

// Checks and totals the sub-meshes first, then sizes the buffers and fills them, so the copying
// loops need no bounds tests. The streams of a sub-mesh must add up to the whole declared vertex:
// 20 bytes in stream 0 and 4 in stream 1 make 24, and without stream 1 the import fails. The same
// equality makes the bytes copied match the buffer's size. A sub-mesh without vertices needs no
// streams.
bool MeshSerializer::finishLoad() {
    uint64_t vertexCount = 0, indexCount = 0;
    for (size_t s = 0; s < subMeshes_.size(); ++s) {
        const SubMeshData& sub = subMeshes_[s];
        vertexCount += sub.vertexCount;
        indexCount += sub.indices.size();
        uint32_t streamBytes = 0;
        for (const SubMeshStream& stream : sub.streams) streamBytes += stream.vertexSize;
        if (sub.vertexCount && streamBytes != mesh_->GetVertexSize()) {
            return fail("the streams of sub-mesh " + std::to_string(s) + " give " + std::to_string(streamBytes) +
                        " bytes per vertex, the declaration " + std::to_string(mesh_->GetVertexSize()));
        }
    }
    if (vertexCount > ModelMesh::kMaxVertices) {
        return fail(std::to_string(vertexCount) + " vertices in all; a mesh holds at most " +
                    std::to_string(ModelMesh::kMaxVertices));
    }
    const uint16_t vertexSize = mesh_->GetVertexSize();
    mesh_->setCounts(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(indexCount), 2);
    if (vertexCount) mesh_->CreateVeretexMemBuffer(vertexCount * vertexSize);
    if (indexCount) mesh_->CreateIndexMemBuffer(indexCount * 2);
    unsigned char* vertexOut = mesh_->vertexBytes();
    uint16_t* indexOut = reinterpret_cast<uint16_t*>(mesh_->indexBytes());
    uint32_t base = 0;
    for (const SubMeshData& sub : subMeshes_) {
        for (size_t v = 0; v < sub.vertexCount; ++v) {
            for (const SubMeshStream& stream : sub.streams) {
                std::memcpy(vertexOut, stream.bytes.data() + v * stream.vertexSize, stream.vertexSize);
                vertexOut += stream.vertexSize;
            }
        }
        // Indices count from the first vertex of their own sub-mesh, so the number of vertices
        // before it is added: after a sub-mesh of 4, index 2 becomes 6. The cast loses nothing,
        // because the limit on the total keeps the largest index within 16 bits.
        for (uint16_t index : sub.indices) *indexOut++ = static_cast<uint16_t>(index + base);
        for (const auto& [vertex, weights] : sub.weights) {
            // Stopping at the first empty slot relies on the used slots being at the front. The
            // map yields vertices in ascending order and base never shrinks, so the assignments
            // reach the mesh sorted by vertex.
            for (int slot = 0; slot < 4 && !VertexWeights::isEmpty(weights.weight[slot]); ++slot) {
                mesh_->AddBoneAssignment(static_cast<uint32_t>(base + vertex), weights.bone[slot], weights.weight[slot]);
            }
        }
        base += static_cast<uint32_t>(sub.vertexCount);
    }
    // The elements still carry the streams and offsets of the file, whereas the vertices now lie
    // interleaved in one buffer.
    mesh_->repackDeclaration();
    subMeshes_.clear();
    return true;
}

}  // namespace gx
