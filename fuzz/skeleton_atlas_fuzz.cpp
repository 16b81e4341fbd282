// Fuzz target for the skeleton runtime's text atlas: arbitrary text through Atlas::read; every
// region of an atlas it accepts lies inside its page.
#include <cstddef>
#include <cstdint>

#include "skeleton2d/atlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gx::skel2d::AtlasReadResult result;
    int pages = 0;
    gx::skel2d::AtlasHooks hooks;
    hooks.createTexture = [&](gx::skel2d::AtlasPage&, const std::string&) { ++pages; };
    hooks.disposeTexture = [&](gx::skel2d::AtlasPage&) { --pages; };
    {
        auto atlas = gx::skel2d::Atlas::read(reinterpret_cast<const char*>(data), size, "dir/", hooks, result);
        if (!atlas) return pages == 0 ? 0 : (__builtin_trap(), 0);
        for (const auto& region : atlas->regions()) {
            if (region->u < 0 || region->v < 0 || region->u2 > 1 || region->v2 > 1) __builtin_trap();
        }
    }
    if (pages != 0) __builtin_trap();   // every page's texture disposed of
    return 0;
}
