/*
 * Builds a mesh or skeleton file in memory as nested chunks, each headed by an id and a length
 * that is filled in once the content is known. writeMeshFile checks its data and settles one
 * vertex layout for all sub-meshes before the first byte is written, while writeSkeletonFile
 * checks its tracks as it goes. What out held before is replaced, and it is a complete file only
 * when the writer returns true. The mesh chunks follow the order in which MeshSerializer reads
 * them, so the two must change together.
 */
#include "mesh/mesh_writer.h"

#include <cstring>

#include "mesh/mesh_serializer.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"

namespace gx {
namespace {

// Appends to the caller's vector, which must outlive the writer; constructing a writer empties it.
class ChunkWriter {
public:
    explicit ChunkWriter(std::vector<unsigned char>& out) : out_(out) { out_.clear(); }
    // Copies the value's bytes in the processor's own order. The argument's type decides how many,
    // hence the explicit uint8_t and uint16_t at the calls: a plain 0 would take the size of an
    // int.
    template <typename T>
    void put(const T& value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        out_.insert(out_.end(), p, p + sizeof(T));
    }
    void line(const std::string& text) {
        out_.insert(out_.end(), text.begin(), text.end());
        out_.push_back('\n');
    }
    void quaternion(const Quaternion& q) {   // stored x, y, z, w
        put(q.x), put(q.y), put(q.z), put(q.w);
    }
    void vec3(const Vec3& v) { put(v.x), put(v.y), put(v.z); }
    // Writes a header with a zero length and returns the offset where it starts, to be passed to
    // close(). A pointer would not do, because the vector may move as it grows. Inner chunks must
    // be closed before more is written to the outer one.
    size_t open(uint16_t id) {
        put(id);
        put(uint32_t{0});
        return out_.size() - 6;
    }
    // The length covers the header too, as the reader's chunkContent expects: a sub-mesh operation
    // with 2 content bytes gets 8. The field lies two bytes in, after the id.
    void close(size_t start) {
        const uint32_t length = static_cast<uint32_t>(out_.size() - start);
        std::memcpy(&out_[start + 2], &length, 4);
    }

private:
    std::vector<unsigned char>& out_;
};

// One layout serves all sub-meshes, because the mesh reader keeps just the first declaration and
// checks each vertex buffer against it. A vertex takes 12, 16, 20 or 24 bytes, depending on the
// two flags.
struct Layout {
    bool colours = false;
    bool uvs = false;
    uint16_t size() const { return static_cast<uint16_t>(12 + (colours ? 4 : 0) + (uvs ? 8 : 0)); }
};

void writeDeclaration(ChunkWriter& w, const Layout& layout) {
    const size_t decl = w.open(M_GEOMETRY_VERTEX_DECLARATION);
    auto element = [&](uint16_t type, uint16_t semantic, uint16_t offset) {
        const size_t e = w.open(M_GEOMETRY_VERTEX_ELEMENT);
        w.put(uint16_t{0}), w.put(type), w.put(semantic), w.put(offset), w.put(uint16_t{0});
        w.close(e);
    };
    // Texture coordinates lie at 16 after a colour and at 12 without one. The offsets must match
    // the order in which writeSubMesh puts the parts of a vertex.
    uint16_t offset = 0;
    element(VET_FLOAT3, VES_POSITION, offset);
    offset += 12;
    if (layout.colours) {
        element(VET_COLOUR_ABGR, VES_DIFFUSE, offset);
        offset += 4;
    }
    if (layout.uvs) element(VET_FLOAT2, VES_TEXTURE_COORDINATES, offset);
    w.close(decl);
}

void writeSubMesh(ChunkWriter& w, const MeshFileData::SubMesh& sub, const Layout& layout) {
    const size_t chunk = w.open(M_SUBMESH);
    w.line(sub.material.empty() ? "default" : sub.material);
    w.put(uint8_t{0});   // own vertices
    w.put(static_cast<uint32_t>(sub.indices.size()));
    w.put(uint8_t{0});   // 16-bit indices
    for (uint16_t index : sub.indices) w.put(index);
    // The reader demands the geometry right after the indices, so no other chunk may come between
    // them.
    const size_t geometry = w.open(M_GEOMETRY);
    w.put(static_cast<uint32_t>(sub.positions.size()));
    writeDeclaration(w, layout);
    const size_t buffer = w.open(M_GEOMETRY_VERTEX_BUFFER);
    w.put(uint16_t{0});
    w.put(layout.size());
    const size_t data = w.open(M_GEOMETRY_VERTEX_BUFFER_DATA);
    for (size_t v = 0; v < sub.positions.size(); ++v) {
        w.vec3(sub.positions[v]);
        if (layout.colours) {
            // A sub-mesh with no colours, or too few, still has to fill the shared layout; leaving
            // the bytes out would shift the vertices after it.
            const Color4B c = v < sub.colours.size() ? sub.colours[v] : Color4B{};
            w.put(c.r), w.put(c.g), w.put(c.b), w.put(c.a);   // ABGR packed: R first in memory
        }
        if (layout.uvs) {
            const Vec2 uv = v < sub.uvs.size() ? sub.uvs[v] : Vec2(0, 0);
            w.put(uv.x), w.put(uv.y);
        }
    }
    w.close(data);
    w.close(buffer);
    w.close(geometry);
    const size_t operation = w.open(M_SUBMESH_OPERATION);
    w.put(uint16_t{4});   // triangle list
    w.close(operation);
    for (const MeshFileData::Assignment& a : sub.assignments) {
        const size_t assignment = w.open(M_SUBMESH_BONE_ASSIGNMENT);
        // Put field by field, ten bytes in all, as the struct as a whole would bring its padding
        // along.
        w.put(a.vertex), w.put(a.bone), w.put(a.weight);
        w.close(assignment);
    }
    w.close(chunk);
}

}  // namespace

// The checks come before the ChunkWriter is made, so a refused mesh leaves out as it was. Indices
// and assignments are numbered within their own sub-mesh, but the vertex limit applies to the
// total, since the reader merges the sub-meshes under 16-bit indices.
bool writeMeshFile(const MeshFileData& mesh, std::vector<unsigned char>& out, std::string& error) {
    Layout layout;
    size_t vertices = 0;
    for (const auto& sub : mesh.subMeshes) {
        layout.colours |= !sub.colours.empty();
        layout.uvs |= !sub.uvs.empty();
        vertices += sub.positions.size();
        for (uint16_t index : sub.indices) {
            if (index >= sub.positions.size()) {
                error = "an index past the vertices of sub-mesh '" + sub.material + "'";
                return false;
            }
        }
        for (const auto& a : sub.assignments) {
            if (a.vertex >= sub.positions.size()) {
                error = "a bone assignment past the vertices of sub-mesh '" + sub.material + "'";
                return false;
            }
        }
    }
    if (vertices > ModelMesh::kMaxVertices) {
        error = std::to_string(vertices) + " vertices; a mesh file holds at most 65536";
        return false;
    }
    ChunkWriter w(out);
    // The file header is a bare id and a version line without a length, so it doesn't go through
    // open().
    w.put(uint16_t{M_HEADER});
    w.line(MeshSerializer::kVersion);
    const size_t chunk = w.open(M_MESH);
    // The mesh reader skips this byte and learns of the skeleton from the link chunk below.
    w.put(uint8_t{mesh.skeletonName.empty() ? uint8_t{0} : uint8_t{1}});
    for (const auto& sub : mesh.subMeshes) writeSubMesh(w, sub, layout);
    if (!mesh.skeletonName.empty()) {
        const size_t link = w.open(M_MESH_SKELETON_LINK);
        w.line(mesh.skeletonName);
        w.close(link);
    }
    w.close(chunk);
    return true;
}

// Nests keyframes in tracks and tracks in animations. The bone limit is tested before anything is
// written, but a track naming a missing bone is found midway: out then holds a partial file, with
// a zero length in the animation chunk still open.
bool writeSkeletonFile(const SkeletonFileData& skeleton, std::vector<unsigned char>& out, std::string& error) {
    if (skeleton.bones.size() > ModelSkeleton::kMaxBones) {
        error = std::to_string(skeleton.bones.size()) + " bones; a skeleton holds at most 256";
        return false;
    }
    ChunkWriter w(out);
    w.put(uint16_t{SkeletonSerializer::SKELETON_HEADER});
    w.line(SkeletonSerializer::kVersion);
    for (size_t h = 0; h < skeleton.bones.size(); ++h) {
        const auto& bone = skeleton.bones[h];
        const size_t chunk = w.open(SkeletonSerializer::SKELETON_BONE);
        w.put(static_cast<uint16_t>(h));
        w.vec3(bone.position);
        w.quaternion(bone.orientation);
        w.vec3(bone.scale);
        w.close(chunk);
    }
    for (const auto& animation : skeleton.animations) {
        const size_t chunk = w.open(SkeletonSerializer::SKELETON_ANIMATION);
        w.line(animation.name);
        w.put(animation.length);
        for (const auto& track : animation.tracks) {
            if (track.bone >= skeleton.bones.size()) {
                error = "a track of bone " + std::to_string(track.bone) + ", which the skeleton lacks";
                return false;
            }
            const size_t t = w.open(SkeletonSerializer::SKELETON_ANIMATION_TRACK);
            w.put(track.bone);
            for (const auto& key : track.keys) {
                const size_t k = w.open(SkeletonSerializer::SKELETON_ANIMATION_TRACK_KEYFRAME);
                w.put(key.time);
                w.quaternion(key.rotation);
                w.vec3(key.translation);
                w.vec3(key.scale);
                w.close(k);
            }
            w.close(t);
        }
        w.close(chunk);
    }
    return true;
}

}  // namespace gx
