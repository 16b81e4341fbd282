#include "mesh/mesh_install.h"

#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "resource/resource_install.h"

namespace gx {

void installModelResources() {
    // The slot takes over the shared instance's own reference, so the director's purge destroys
    // the manager together with its objects, as it does the sprite sheets': whoever finds no
    // manager knows that its objects are gone.
    setStandardResManagerFactory(StandardResManager::Meshes,
                                 [] { return static_cast<ResObjManager*>(ModelMeshManager::getInstance()); });
    setStandardResManagerFactory(StandardResManager::Skeletons,
                                 [] { return static_cast<ResObjManager*>(Skeleton3DManager::getInstance()); });
}

void releaseModelResources() {
    // A manager in the director's slot goes with the director's purge.
    if (ModelMeshManager::getInstanceIfExists() != getStandardResManager(StandardResManager::Meshes)) {
        ModelMeshManager::releaseInstance();
    }
    if (Skeleton3DManager::getInstanceIfExists() != getStandardResManager(StandardResManager::Skeletons)) {
        Skeleton3DManager::releaseInstance();
    }
}

}  // namespace gx
