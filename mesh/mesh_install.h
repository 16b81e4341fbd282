// How the mesh and skeleton managers join the engine: the director's standard mesh and skeleton
// slots hold the shared ModelMeshManager and Skeleton3DManager, and its purge destroys them with
// every mesh and skeleton. Called once by the application shell, after installResourceService().
#pragma once

namespace gx {

void installModelResources();
// Drops the shared managers that no director slot holds (made without a director, or after its
// purge) at shutdown.
void releaseModelResources();

}  // namespace gx
