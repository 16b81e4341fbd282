// gamecore-tool layout check: UI layout files checked before the game runs.
//
//   layout check [--styles FILE]... LAYOUT...
//       reads the style files (the styles the layouts may name) and checks each layout: unknown
//       type names, unknown property names for the window's control kind, values that do not
//       convert, duplicate control names and unknown styles, one line per problem as
//       "FILE:LINE: message". Files that are not XML or nest too deep are one problem each.
//
// Exit codes: 0 no problems, 1 problems found or a file could not be read, 2 the command line is
// wrong.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/layout_check.h"

namespace {

bool readText(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: gamecore-tool layout check [--styles FILE]... LAYOUT...\n");
    return 2;
}

}  // namespace

int runLayoutCommand(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "check") != 0) return usage();
    std::vector<const char*> styles, layouts;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--styles") == 0) {
            if (++i >= argc) return usage();
            styles.push_back(argv[i]);
        } else {
            layouts.push_back(argv[i]);
        }
    }
    if (layouts.empty()) return usage();
    gx::LayoutChecker checker;
    bool readable = true;
    std::string text;
    for (const char* path : styles) {
        if (!readText(path, text)) {
            std::fprintf(stderr, "%s: cannot be read\n", path);
            readable = false;
            continue;
        }
        checker.addStyleFile(path, text);
    }
    for (const char* path : layouts) {
        if (!readText(path, text)) {
            std::fprintf(stderr, "%s: cannot be read\n", path);
            readable = false;
            continue;
        }
        checker.checkLayout(path, text);
    }
    for (const gx::LayoutIssue& issue : checker.issues()) std::printf("%s\n", issue.text().c_str());
    std::printf("%zu layout(s), %d window(s), %zu problem(s)\n", layouts.size(), checker.windowCount(),
                checker.issues().size());
    return readable && checker.issues().empty() ? 0 : 1;
}
