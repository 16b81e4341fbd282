#include "mesh/mesh_install.h"

#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "resource/resource_install.h"

namespace gx {

void installModelResources() {
    // The slot takes a reference of its own; the shared instance keeps living for getInstance().
    setStandardResManagerFactory(StandardResManager::Meshes, [] {
        ModelMeshManager* manager = ModelMeshManager::getInstance();
        manager->retain();
        return static_cast<ResObjManager*>(manager);
    });
    setStandardResManagerFactory(StandardResManager::Skeletons, [] {
        Skeleton3DManager* manager = Skeleton3DManager::getInstance();
        manager->retain();
        return static_cast<ResObjManager*>(manager);
    });
}

void releaseModelResources() {
    ModelMeshManager::releaseInstance();
    Skeleton3DManager::releaseInstance();
}

}  // namespace gx
