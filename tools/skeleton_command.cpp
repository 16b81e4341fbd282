// gamecore-tool skeleton check FILE.json [--atlas FILE.atlas]
//
// Reads a 2D skeleton the way the game does (the atlas beside it by default: the same base name
// with ".atlas") and prints what it holds, or the one line that says why the game would refuse
// it. What the game does not read is listed as skipped. Exit 0 when the game can load it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton2d/atlas.h"
#include "skeleton2d/skeleton_json.h"
#include "tool_io.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: gamecore-tool skeleton check FILE.json [--atlas FILE.atlas]\n");
    return 2;
}

std::string atlasBeside(const std::string& json) {
    size_t dot = json.find_last_of('.');
    return (dot == std::string::npos ? json : json.substr(0, dot)) + ".atlas";
}

int check(const std::string& jsonPath, const std::string& atlasPath) {
    std::vector<unsigned char> atlasBytes, jsonBytes;
    std::string error;
    if (!tool::readWholeFile(atlasPath, atlasBytes, error) || !tool::readWholeFile(jsonPath, jsonBytes, error)) {
        std::fprintf(stderr, "skeleton: %s\n", error.c_str());
        return 1;
    }
    gx::skel2d::AtlasReadResult atlasResult;
    auto atlas = gx::skel2d::Atlas::read(reinterpret_cast<const char*>(atlasBytes.data()), atlasBytes.size(), "", {},
                                         atlasResult);
    if (!atlas) {
        std::fprintf(stderr, "skeleton: %s: %s\n", atlasPath.c_str(), atlasResult.error.c_str());
        return 1;
    }
    gx::skel2d::SkeletonReadResult result;
    auto data = gx::skel2d::readSkeletonJson(reinterpret_cast<const char*>(jsonBytes.data()), jsonBytes.size(), *atlas,
                                             result);
    if (!data) {
        std::fprintf(stderr, "skeleton: %s: %s\n", jsonPath.c_str(), result.error.c_str());
        return 1;
    }
    std::printf("%s: %zu pages, %zu regions\n", atlasPath.c_str(), atlas->pages().size(), atlas->regions().size());
    for (const auto& page : atlas->pages())
        std::printf("  page %s %dx%d\n", page->name.c_str(), page->atlasWidth, page->atlasHeight);
    std::printf("%s: %d bones, %d slots, %d skins, %d events, %d animations\n", jsonPath.c_str(), data->bones.count,
                data->slots.count, data->skins.count, data->events.count, data->animations.count);
    for (const auto& animation : data->animations)
        std::printf("  animation %s %.3f s, %d timelines\n", animation.name, animation.duration, animation.timelines.count);
    for (const std::string& what : atlasResult.skipped) std::printf("skipped (atlas): %s\n", what.c_str());
    for (const std::string& what : result.skipped) std::printf("skipped: %s\n", what.c_str());
    return 0;
}

}  // namespace

int runSkeletonCommand(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "check") != 0) return usage();
    std::string json = argv[2], atlas = atlasBeside(json);
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--atlas") && i + 1 < argc) atlas = argv[++i];
        else return usage();
    }
    return check(json, atlas);
}
