// How the mesh and skeleton managers join the engine: the director's standard mesh and skeleton
// slots hold the shared ModelMeshManager and Skeleton3DManager. Called once by the application
// shell, after installResourceService().
#pragma once

namespace gx {

void installModelResources();
// Drops the shared managers' own references at shutdown (the director's slots hold theirs until
// its purge).
void releaseModelResources();

}  // namespace gx
