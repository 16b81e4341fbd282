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
int runMeshCommand(int argc, char** argv);        // mesh_command.cpp
int runEffectCommand(int argc, char** argv);      // effect_command.cpp
int runMapCommand(int argc, char** argv);         // map_command.cpp
int runSkeletonCommand(int argc, char** argv);    // skeleton_command.cpp
int runLayoutCommand(int argc, char** argv);      // layout_command.cpp

namespace {

// One row of the table: what the user types, the line shown in the usage text, and the function
// that does the work.
struct Command {
    const char* name;
    const char* summary;
    // Gets its own name as argv[0] and its arguments from argv[1] on; what it returns becomes the
    // exit code of the process.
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
    {"mesh", "import models (glTF, OBJ, FBX) as mesh and skeleton files; check them", runMeshCommand},
    {"effect", "check effect files or write them back normalised", runEffectCommand},
    {"map", "build world map files and their slice sheets, print and render them", runMapCommand},
    {"skeleton", "check a 2D skeleton (JSON and its atlas) as the game reads it", runSkeletonCommand},
    {"layout", "check UI layout files against the controls, properties and styles", runLayoutCommand},
    {nullptr, nullptr, nullptr},
};

// The stream is the caller's choice: stdout when the text was asked for, stderr when it answers a
// mistake.
void printUsage(FILE* out) {
    std::fprintf(out, "usage: gamecore-tool COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& command : kCommands) {
        // The closing row has null pointers, which %s must not be given. Names are padded to 10
        // characters, so a longer one would push its summary out of line.
        if (command.name) std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    }
    std::fprintf(out, "  %-10s %s\n", "help", "this text; 'help COMMAND' shows the command's own");
    std::fprintf(out, "  %-10s %s\n", "--version", "the version");
}

// Exact, case-sensitive match; null for an unknown name, so both callers test the result before
// using it.
const Command* findCommand(const char* name) {
    for (const Command& command : kCommands) {
        if (command.name && !std::strcmp(command.name, name)) return &command;
    }
    return nullptr;
}

void unknownCommand(const char* name) {
    std::fprintf(stderr, "gamecore-tool: unknown command '%s'\n", name);
    printUsage(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // No command at all is a usage error, unlike a call for help, which ends with 0.
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--version")) {
        // The macro has to come from the build as a string, since neither header above defines it.
        std::printf("gamecore-tool %s\n", GAMECORE_VERSION);
        return 0;
    }
    const bool help = !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h");
    if (help && argc == 2) {
        printUsage(stdout);
        return 0;
    }
    if (help) {
        // "help COMMAND": the command's own text, as "COMMAND --help" prints it.
        const Command* command = findCommand(argv[2]);
        if (!command) {
            unknownCommand(argv[2]);
            return 2;
        }
        // A local array because run takes char*, to which a string literal does not convert in
        // C++.
        char helpFlag[] = "--help";
        // Laid out like the argv of main, with a null entry after the last argument that argc (2)
        // does not count.
        char* commandArgv[] = {argv[2], helpFlag, nullptr};
        return command->run(2, commandArgv);
    }
    // Drops the program name: for "gamecore-tool pack a b" argc 4 becomes 3 and argv[0] is "pack".
    if (const Command* command = findCommand(argv[1])) return command->run(argc - 1, argv + 1);
    unknownCommand(argv[1]);
    return 2;
}
