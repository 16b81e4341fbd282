// Fuzz target for the skeleton runtime's JSON reader: arbitrary text read against a fixed atlas;
// a skeleton it accepts is then played: every animation set, mixed, stepped, applied and posed,
// and its region quads computed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "skeleton2d/animation_state.h"
#include "skeleton2d/atlas.h"
#include "skeleton2d/skeleton.h"
#include "skeleton2d/skeleton_json.h"

namespace {

// The three regions differ on purpose: head is stored rotated, and its 16 by 8 pixels sit at
// offset 2,1 inside an original of 20 by 10, so attachments that use it take other paths than body
// and arm.
const char kAtlas[] =
    "hero.png\nsize: 64,32\nbody\n  xy: 0, 0\n  size: 16, 32\nhead\n  rotate: true\n  xy: 16, 0\n  size: 16, 8\n"
    "  orig: 20, 10\n  offset: 2, 1\narm\n  xy: 32, 0\n  size: 8, 24\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gx::skel2d;
    // Built on the first call and kept for the whole process, so every input meets the same
    // regions.
    static std::unique_ptr<Atlas> atlas = [] {
        AtlasReadResult result;
        // Minus 1 leaves the terminating zero out of the text length.
        return Atlas::read(kAtlas, sizeof kAtlas - 1, "", {}, result);
    }();
    SkeletonReadResult result;
    std::unique_ptr<SkeletonData> skeletonData =
        readSkeletonJson(reinterpret_cast<const char*>(data), size, *atlas, result);
    if (!skeletonData) return 0;
    Skeleton skeleton(skeletonData.get());
    AnimationState state(skeletonData.get());
    state.setDefaultMix(0.1f);
    int events = 0;
    state.setListener([&](const StateEvent& e) { events += e.type == StateEvent::Event; });
    for (const Animation& animation : skeletonData->animations) {
        // Setting track 0 again mixes from the previous animation, while track 1 gets the same one
        // queued by name, so both ways of lookup run.
        state.setAnimation(0, &animation, true);
        state.addAnimation(1, animation.name, false, 0);
        for (float step : {0.f, 0.05f, 0.3f, 1.7f}) {
            state.update(step);
            state.apply(skeleton);
            skeleton.updateWorldTransform();
        }
    }
    float vertices[8];
    for (const Slot& slot : skeleton.slots()) {
        if (slot.attachment) computeWorldVertices(*slot.attachment, skeleton.bones()[slot.data->bone], vertices);
    }
    // The draw order must hold valid slot indices even after animations have changed it.
    for (int index : skeleton.drawOrder()) {
        if (index < 0 || index >= static_cast<int>(skeleton.slots().size())) __builtin_trap();
    }
    return 0;
}
