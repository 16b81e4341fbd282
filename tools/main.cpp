// gamecore-tool: the content authors' asset tool. Each sub-command lives in its own file and
// joins the table below.
#include <cstdio>
#include <cstring>

// The sub-commands, each in its own file.
int runPackCommand(int argc, char** argv);        // pack_command.cpp
int runProtectCommand(int argc, char** argv);     // protect_command.cpp
int runUnprotectCommand(int argc, char** argv);   // protect_command.cpp
int runVersionCommand(int argc, char** argv);     // version_command.cpp
int runKeygenCommand(int argc, char** argv);      // keygen_command.cpp
int runSheetCommand(int argc, char** argv);       // sheet_command.cpp
int runLayoutCommand(int argc, char** argv);      // layout_command.cpp

namespace {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// Sub-commands join as they are built (pack, protect, version, ...).
const Command kCommands[] = {
    {"pack", "build, list, change, merge and verify pack archives", runPackCommand},
    {"protect", "write a file protected (scrambled and/or compressed)", runProtectCommand},
    {"unprotect", "restore a protected file", runUnprotectCommand},
    {"version", "describe numbered patches for the update server (JSON, Version.xml, signature)", runVersionCommand},
    {"keygen", "make the key pair that signs update descriptions", runKeygenCommand},
    {"sheet", "build, list and extract sprite sheets (.csprite)", runSheetCommand},
    {"layout", "check UI layout files against the controls, properties and styles", runLayoutCommand},
    {nullptr, nullptr, nullptr},
};

void printUsage(FILE* out) {
    std::fprintf(out, "usage: gamecore-tool COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& command : kCommands) {
        if (command.name) std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    }
    std::fprintf(out, "  %-10s %s\n", "help", "this text");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printUsage(stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command& command : kCommands) {
        if (command.name && !std::strcmp(command.name, argv[1])) return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "gamecore-tool: unknown command '%s'\n", argv[1]);
    printUsage(stderr);
    return 2;
}
