/*
 * Builds, holds and skins the geometry of one model, and keeps the single manager that creates
 * such meshes. Presenting a mesh passes its file bytes to a MeshSerializer; the declaration, bone
 * weights, buffers and counts are separate fields with their own setters and must be kept in step
 * by whoever fills them. AnimateVertices then reads them to write skinned positions into a
 * caller's buffer. Depresenting drops the geometry but keeps the skeleton name.
 */
#include "mesh/model_mesh.h"

#include <cassert>
#include <cstring>

#include "engine/base/log.h"
#include "mesh/mesh_serializer.h"

namespace gx {

ModelMesh::ModelMesh(const char* name, ResObjManager* manager) : ResObj(name, manager) {}

ModelMesh::~ModelMesh() = default;

uint16_t ModelMesh::GetVertexSize(uint16_t source) const {
    uint32_t size = 0;
    for (const VertexElement& e : vertexElements_) {
        if (e.source == source) size += vertexElementSize(e.type);
    }
    return static_cast<uint16_t>(size);
}

// The pointer refers into vertexElements_, so adding an element or releasing the geometry
// invalidates it.
const VertexElement* ModelMesh::GetVertexElement(uint32_t semantic, uint8_t index) const {
    for (const VertexElement& e : vertexElements_) {
        if (e.semantic == semantic && e.index == index) return &e;
    }
    return nullptr;
}

// vertexSize_ adds up the elements of all sources, so it is the stride of the merged vertex that
// repackDeclaration describes as one stream.
void ModelMesh::AddVertexElement(uint16_t source, uint16_t offset, uint32_t type, uint32_t semantic, uint8_t index) {
    vertexElements_.push_back(VertexElement{source, offset, type, semantic, index});
    vertexSize_ = static_cast<uint16_t>(vertexSize_ + vertexElementSize(type));
    if (semantic == VES_DIFFUSE) hasDiffuse_ = true;
}

// Vertices may come in any order: the table grows to the highest one seen, and skipped vertices
// get a default entry.
void ModelMesh::AddBoneAssignment(uint32_t vertex, uint32_t bone, float weight) {
    if (boneWeights_.size() <= vertex) boneWeights_.resize(vertex + 1u);
    boneWeights_[vertex].AddWeight(bone, weight);
}

int ModelMesh::GetMaxBoneIndex() const {
    int highest = -1;
    for (const VertexWeights& w : boneWeights_) {
        // Used slots sit at the front, so the first empty one ends the vertex.
        for (int slot = 0; slot < 4 && !VertexWeights::isEmpty(w.weight[slot]); ++slot) {
            highest = std::max(highest, static_cast<int>(w.bone[slot]));
        }
    }
    return highest;
}

// A mesh named "models/hero/a.mesh" given "b.skeleton" yields "models/hero/b.skeleton". The old
// name is cleared first, so an early return leaves HasSkeleton false.
void ModelMesh::SetSkeletonName(const char* name) {
    const char* own = GetResName();
    const char* slash = std::strrchr(own, '/');
    skeletonName_.clear();
    if (!slash || !name || !*name) return;
    std::string path(own, static_cast<size_t>(slash - own) + 1);
    path += name;
    skeletonName_ = path.c_str();
}

void ModelMesh::CreateVeretexMemBuffer(size_t size) { vertexBuffer_.assign(size, 0); }
void ModelMesh::CreateIndexMemBuffer(size_t size) { indexBuffer_.assign(size, 0); }
// Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
void ModelMesh::DestroyVertexMemBuffer() { std::vector<unsigned char>().swap(vertexBuffer_); }
void ModelMesh::DestroyIndexMemBuffer() { std::vector<unsigned char>().swap(indexBuffer_); }

void ModelMesh::setCounts(uint32_t vertexCount, uint32_t indexCount, uint16_t indexSize) {
    vertexCount_ = vertexCount;
    indexCount_ = indexCount;
    indexSize_ = indexSize;
}

// Elements of 12, 12 and 8 bytes get offsets 0, 12 and 24. Only the declaration changes, not the
// vertex bytes.
void ModelMesh::repackDeclaration() {
    uint32_t offset = 0;
    for (VertexElement& e : vertexElements_) {
        e.source = 0;
        e.offset = static_cast<uint16_t>(offset);
        offset += vertexElementSize(e.type);
    }
}

void ModelMesh::clearGeometry() {
    releaseGeometry();
    skeletonName_.clear();
}

void ModelMesh::releaseGeometry() {
    vertexElements_.clear();
    boneWeights_.clear();
    DestroyVertexMemBuffer();
    DestroyIndexMemBuffer();
    vertexCount_ = indexCount_ = 0;
    vertexSize_ = 0;
    hasDiffuse_ = false;
}

// Only the first 12 bytes of a vertex are read and written, so the position must come first in the
// layout; the other attributes, and vertices beyond the weight table, keep what the caller put in
// `out`. Weights are used as given and need to add up to 1: two bones shifting x by 2 and 4 with
// weights 0.75 and 0.25 shift it by 2.5.
bool ModelMesh::AnimateVertices(const Mat4* bones, uint32_t boneCount, unsigned char* out, uint32_t outSize) const {
    if (outSize != vertexBuffer_.size() || vertexSize_ < 3 * sizeof(float)) return false;
    const size_t stride = vertexSize_;
    const size_t count = std::min<size_t>(boneWeights_.size(), vertexCount_);
    const unsigned char* in = vertexBuffer_.data();
    for (size_t v = 0; v < count; ++v) {
        const VertexWeights& w = boneWeights_[v];
        float p[3];
        std::memcpy(p, in + v * stride, sizeof p);
        float r[3] = {0, 0, 0};
        for (int slot = 0; slot < 4; ++slot) {
            const uint32_t bone = w.bone[slot];
            const float weight = w.weight[slot];
            // This test must precede the lookup in bones, which holds just boneCount matrices.
            if (bone >= boneCount || VertexWeights::isEmpty(weight)) break;
            const float* m = &bones[bone][0][0];   // column-major
            r[0] += (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]) * weight;
            r[1] += (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]) * weight;
            r[2] += (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]) * weight;
        }
        std::memcpy(out + v * stride, r, sizeof r);
    }
    return true;
}

// The file bytes are freed even when the import fails, so presenting again without new data reads
// nothing.
void ModelMesh::PresentImpl() {
    if (!data_.empty()) {
        MeshSerializer serializer;
        serializer.importMesh(&data_, this);
    }
    data_.destroy();
}

void ModelMesh::DepresentImpl() { releaseGeometry(); }

// ---- the manager ----

namespace {
ModelMeshManager* g_meshManager = nullptr;
}

ModelMeshManager* ModelMeshManager::getInstance() {
    // The constructor stores the new object in g_meshManager itself, so the result of new is not
    // needed.
    if (!g_meshManager) new ModelMeshManager();
    return g_meshManager;
}

ModelMeshManager* ModelMeshManager::getInstanceIfExists() { return g_meshManager; }

void ModelMeshManager::releaseInstance() {
    ModelMeshManager* instance = g_meshManager;
    // Cleared before the release, so a later getInstance makes a new manager even if other
    // references keep this one alive.
    g_meshManager = nullptr;
    if (instance) instance->release();
}

ModelMeshManager::ModelMeshManager() {
    if (g_meshManager) {
        GXLOGE("MeshManager:Attempted to allocate a second instance of a singleton.");
        assert(!"MeshManager:Attempted to allocate a second instance of a singleton.");
    }
    g_meshManager = this;
}

ModelMeshManager::~ModelMeshManager() {
    DestroyAll();
    if (g_meshManager == this) g_meshManager = nullptr;
}

ResObj* ModelMeshManager::Create(const char* name, unsigned int handle) {
    auto* mesh = new ModelMesh(name, this);
    mesh->SetHandle(handle);
    AddResource(mesh);
    return mesh;
}

}  // namespace gx
