/*
 * Builds an entity's skeleton from the shared one's bone transforms, sets these as the binding
 * pose and copies the mesh's vertex bytes.
 */
#include "mesh/skeleton_instance.h"

#include "mesh/model_mesh.h"

namespace gx {

SkeletonInstance::SkeletonInstance(ModelSkeleton* shared, ModelMesh* mesh)
    : ModelSkeleton(shared->GetResName(), nullptr), shared_(shared) {
    for (unsigned short h = 0; h < shared->getNumBones(); ++h) {
        const ModelBone* source = shared->getBone(h);
        // Created before the null check, so a null source still gets a bone.
        ModelBone* bone = createBone();
        if (!source || !bone) continue;
        bone->position = source->position;
        bone->scale = source->scale;
        bone->orientation = source->orientation;
    }
    setBindingPose();
    buffer_.assign(mesh->GetVertexBuffer(), mesh->GetVertexBuffer() + mesh->GetVertexBufferSize());
}

}  // namespace gx
