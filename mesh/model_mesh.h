// A model mesh: the geometry of one model as a resource object. Its file (see mesh_serializer.h)
// is read when the object is presented and merged into one interleaved vertex array, one 16-bit
// triangle-list index array and the bone weights of every skinned vertex. The merged buffers never
// change afterwards; every entity showing the mesh shares them and skins its own copy.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/types.h"
#include "foundation/cry_stack_string.h"
#include "mesh/vertex_format.h"
#include "resource/res_obj.h"
#include "resource/res_obj_manager.h"

namespace gx {

class ModelMesh : public ResObj {
public:
    static constexpr uint32_t kMaxVertices = 65536;   // merged indices are 16-bit

    ModelMesh(const char* name, ResObjManager* manager);
    ~ModelMesh() override;

    const unsigned char* GetVertexBuffer() const { return vertexBuffer_.data(); }
    uint32_t GetVertexBufferSize() const { return static_cast<uint32_t>(vertexBuffer_.size()); }
    uint32_t GetVertexCount() const { return vertexCount_; }
    uint16_t GetVertexSize() const { return vertexSize_; }
    uint16_t GetVertexSize(uint16_t source) const;   // sum of the element sizes of that source
    const unsigned char* GetIndexBuffer() const { return indexBuffer_.data(); }
    uint32_t GetIndexBufferSize() const { return static_cast<uint32_t>(indexBuffer_.size()); }
    uint32_t GetIndexCount() const { return indexCount_; }
    uint16_t GetIndexSize() const { return indexSize_; }
    size_t GetVertexElementCount() const { return vertexElements_.size(); }
    const VertexElement& GetVertexElementAt(size_t i) const { return vertexElements_[i]; }
    const VertexElement* GetVertexElement(uint32_t semantic, uint8_t index) const;
    void AddVertexElement(uint16_t source, uint16_t offset, uint32_t type, uint32_t semantic, uint8_t index);
    void AddBoneAssignment(uint32_t vertex, uint32_t bone, float weight);
    const std::vector<VertexWeights>& GetBoneWeights() const { return boneWeights_; }
    // The highest bone index any vertex refers to, or -1 without weights.
    int GetMaxBoneIndex() const;
    bool HasDiffuse() const { return hasDiffuse_; }
    bool HasSkeleton() const { return !skeletonName_.empty(); }
    const char* GetSkeletonName() const { return skeletonName_.c_str(); }
    // The skeleton path is this mesh's folder + name; a mesh name without a folder has none.
    void SetSkeletonName(const char* name);
    void CreateVeretexMemBuffer(size_t size);
    void CreateIndexMemBuffer(size_t size);
    void DestroyVertexMemBuffer();
    void DestroyIndexMemBuffer();
    unsigned char* vertexBytes() { return vertexBuffer_.data(); }
    unsigned char* indexBytes() { return indexBuffer_.data(); }
    void setCounts(uint32_t vertexCount, uint32_t indexCount, uint16_t indexSize);
    // Re-packs the declaration as one stream: source 0, offsets in declaration order.
    void repackDeclaration();
    // Forgets everything read (a failed import leaves the mesh empty).
    void clearGeometry();

    // Skins positions into `out` (which the caller filled with the bind-pose vertices): false unless
    // outSize equals the vertex buffer size.
    bool AnimateVertices(const Mat4* bones, uint32_t boneCount, unsigned char* out, uint32_t outSize) const;

    void PresentImpl() override;
    void DepresentImpl() override;

private:
    // Drops the geometry and its buffers; the skeleton's name is left alone.
    void releaseGeometry();

    uint32_t vertexCount_ = 0;
    uint16_t vertexSize_ = 0;
    std::vector<unsigned char> vertexBuffer_;
    std::vector<VertexElement> vertexElements_;
    uint32_t indexCount_ = 0;
    uint16_t indexSize_ = 2;
    std::vector<unsigned char> indexBuffer_;
    std::vector<VertexWeights> boneWeights_;
    CryStackStringT<char, 256> skeletonName_;
    bool hasDiffuse_ = false;
};

// The one manager of meshes; the director's standard mesh slot holds it.
class ModelMeshManager : public ResObjManager {
public:
    static ModelMeshManager* getInstance();   // created on first use
    static ModelMeshManager* getInstanceIfExists();
    // Drops the shared instance's own reference; not while a director's slot holds it (its purge does).
    static void releaseInstance();

    ModelMeshManager();
    ~ModelMeshManager() override;
    ResObj* Create(const char* name, unsigned int handle) override;
};

}  // namespace gx
