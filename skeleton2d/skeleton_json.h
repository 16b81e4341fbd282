// Reads a skeleton JSON file (the 3.x export form, see README.md for what is read) against an
// atlas that holds its region images.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "skeleton2d/skeleton_data.h"

namespace gx {
namespace skel2d {

class Atlas;

struct SkeletonReadResult {
    bool ok = false;
    std::string error;                  // one line naming what is wrong and where
    std::vector<std::string> skipped;   // features outside what we read, each named once
};

struct SkeletonJsonLimits {
    int maxBones = 4096;
    int maxSlots = 4096;
    int maxAnimations = 4096;
    int maxKeysPerTimeline = 100000;
    int maxKeysTotal = 2000000;
    int maxAttachments = 65536;
};

// Null when the text is not a skeleton we can read; `result.error` says why.
std::unique_ptr<SkeletonData> readSkeletonJson(const char* text, size_t size, const Atlas& atlas,
                                               SkeletonReadResult& result,
                                               const SkeletonJsonLimits& limits = SkeletonJsonLimits());

}  // namespace skel2d
}  // namespace gx
