// gamecore-tool protect / unprotect: the two layers of protected resource files (scramble and
// compression), with the same key setting the game uses (the build's GAMECORE_SCRAMBLE_KEY unless
// --key gives another).
//
// Exit codes: 0 done, 1 a file could not be read or written (or was not protected), 2 the
// command line is wrong.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool_io.h"
#include "update/protected_file.h"

namespace {

// Both commands take the same path: parse the arguments, read the whole input into memory, convert
// it through the gx protected-file functions, then write the result. One parseArgs serves both,
// and its layers flag says whether the layer options exist. The key is not carried in Args:
// parseArgs hands it straight to gx, so parsing has to finish before a conversion starts. Errors
// leave through usage or failed, which print the message and return the exit code.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kProtectUsage[] =
    "usage: gamecore-tool protect [--scramble] [--compress] [--key KEY] IN OUT\n"
    "  writes IN protected to OUT: --scramble and --compress choose the layers (both when neither\n"
    "  is given); KEY is the 5-character scramble key (default: the build's key)\n";
const char kUnprotectUsage[] =
    "usage: gamecore-tool unprotect [--key KEY] IN OUT\n"
    "  writes the restored content of the protected file IN to OUT\n";

// Once parseArgs has returned true, files holds exactly two names: IN at index 0 and OUT at index
// 1.
struct Args {
    bool scramble = false;
    bool compress = false;
    std::vector<std::string> files;
};

int usage(const char* command, const char* problem, const char* text) {
    std::fprintf(stderr, "gamecore-tool %s: %s\n%s", command, problem, text);
    return kUsage;
}

// False with `problem` set on a bad option or key.
bool parseArgs(int argc, char** argv, bool layers, Args& args, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // With layers false the two layer options fall through to the unknown-option branch, so
        // unprotect refuses them.
        if (layers && arg == "--scramble") {
            args.scramble = true;
        } else if (layers && arg == "--compress") {
            args.compress = true;
        } else if (arg == "--key") {
            // The bounds test comes first, so a trailing --key reads nothing beyond the arguments;
            // ++i then consumes the value, which would otherwise be taken for a file name.
            if (i + 1 >= argc || !gx::setProtectedFileKey(argv[++i])) {
                problem = "--key needs 5 printable ASCII characters";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            problem = "unknown option '" + arg + "'";
            return false;
        } else {
            args.files.push_back(arg);
        }
    }
    if (args.files.size() != 2) problem = "IN and OUT are needed";
    return args.files.size() == 2;
}

int failed(const char* command, const std::string& message) {
    std::fprintf(stderr, "gamecore-tool %s: %s\n", command, message.c_str());
    return kFailed;
}

}  // namespace

int runProtectCommand(int argc, char** argv) {
    Args args;
    std::string problem;
    if (argc >= 2 && !std::strcmp(argv[1], "--help")) {
        std::fputs(kProtectUsage, stdout);
        return kOk;
    }
    if (!parseArgs(argc, argv, true, args, problem)) return usage("protect", problem.c_str(), kProtectUsage);
    // Naming one layer selects that one alone: --compress by itself leaves scramble false.
    if (!args.scramble && !args.compress) args.scramble = args.compress = true;
    std::vector<unsigned char> input;
    gx::Data output;
    std::string error;
    if (!tool::readWholeFile(args.files[0], input, error)) return failed("protect", error);
    if (!gx::protectFileData(input.data(), input.size(), args.scramble, args.compress, &output)) {
        return failed("protect", args.files[0] + ": cannot compress it");
    }
    // Reached only after reading and protecting succeeded, so a failure in either step leaves OUT
    // untouched.
    if (!tool::writeWholeFile(args.files[1], output.data(), output.size(), error)) return failed("protect", error);
    return kOk;
}

int runUnprotectCommand(int argc, char** argv) {
    Args args;
    std::string problem;
    if (argc >= 2 && !std::strcmp(argv[1], "--help")) {
        std::fputs(kUnprotectUsage, stdout);
        return kOk;
    }
    if (!parseArgs(argc, argv, false, args, problem)) return usage("unprotect", problem.c_str(), kUnprotectUsage);
    std::vector<unsigned char> input;
    gx::Data output;
    std::string error;
    if (!tool::readWholeFile(args.files[0], input, error)) return failed("unprotect", error);
    // The call gets the bytes and no choice of layers, which is why this command has no options
    // for them.
    if (!gx::getRealFileData(input.data(), static_cast<long>(input.size()), &output)) {
        return failed("unprotect", args.files[0] + ": not a protected file, or its compressed layer is damaged");
    }
    if (!tool::writeWholeFile(args.files[1], output.data(), output.size(), error)) return failed("unprotect", error);
    return kOk;
}
