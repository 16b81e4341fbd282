// Fuzz target for mesh files (read from content packs): the input is presented as a mesh; a mesh
// that loads must be self-consistent, and skinning it must stay inside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/base/log.h"
#include "mesh/model_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gx::LogCapture* quiet = new gx::LogCapture(true);
    quiet->clear();
    gx::ModelMesh mesh("fuzz/input.mesh", nullptr);
    mesh.SetAsEmbeded(data, static_cast<unsigned>(size));
    mesh.Present();
    if (mesh.GetVertexBufferSize() != static_cast<size_t>(mesh.GetVertexCount()) * mesh.GetVertexSize()) std::abort();
    if (mesh.GetIndexBufferSize() != mesh.GetIndexCount() * 2u) std::abort();
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(mesh.GetIndexBuffer());
    for (uint32_t i = 0; i < mesh.GetIndexCount(); ++i) {
        if (indices[i] >= mesh.GetVertexCount()) std::abort();
    }
    if (mesh.GetBoneWeights().size() > mesh.GetVertexCount()) std::abort();
    const gx::Mat4 bones[3] = {gx::Mat4(1.f), gx::Mat4(2.f), gx::Mat4(1.f)};
    std::vector<unsigned char> out(mesh.GetVertexBuffer(), mesh.GetVertexBuffer() + mesh.GetVertexBufferSize());
    mesh.AnimateVertices(bones, 3, out.data(), static_cast<uint32_t>(out.size()));
    return 0;
}
