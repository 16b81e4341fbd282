// Fuzz target for skeleton files (read from content packs): the input is presented as a skeleton;
// every animation it holds is then played on an instance, as an entity would, at a few times.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/log.h"
#include "mesh/animation_state.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "mesh/skeleton_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gx::LogCapture* quiet = new gx::LogCapture(true);
    quiet->clear();
    gx::ModelSkeleton skeleton("fuzz/input.skeleton", nullptr);
    skeleton.SetAsEmbeded(data, static_cast<unsigned>(size));
    skeleton.Present();
    gx::ModelMesh mesh("fuzz/input.mesh", nullptr);
    gx::SkeletonInstance instance(&skeleton, &mesh);
    gx::AnimationStateSet states;
    skeleton._initAnimationState(&states);
    for (unsigned short i = 0; i < skeleton.getNumAnimations(); ++i) {
        gx::AnimationState* state = states.getAnimationState(skeleton.getAnimation(i)->getName());
        state->setEnabled(true);
        if (i % 2) state->createBlendMask(instance.getNumBones() / 2, 0.5f);
    }
    std::vector<gx::Mat4> matrices(instance.getNumBones());
    for (float time : {0.f, 0.37f, 1.f, 5.5f}) {
        for (gx::AnimationState* state : states.GetEnabledAnimationStateList()) state->setTimePosition(time);
        instance.setAnimationState(states);
        instance._getBoneMatrices(matrices.data());
    }
    return 0;
}
