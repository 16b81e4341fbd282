// Every failing step of gamecore-tool ends with its exit code and one line on standard error that
// names the file and the reason; usage goes to standard error on a mistake and to standard output
// when asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/temp_dir.h"

namespace {

struct ToolOutput {
    int code = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ToolOutput tool(const ScopedTempDir& dir, const std::string& args) {
    const std::string command = "cd " + dir.dir() + " && " GAMECORE_TOOL " " + args + " >" + dir.file("stdout") +
                                " 2>" + dir.file("stderr");
    int status = std::system(command.c_str());
    ToolOutput run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(dir.file("stdout"));
    run.err = readFile(dir.file("stderr"));
    return run;
}

struct Case {
    const char* args;
    int code;
    const char* err;   // a part of standard error ("" : standard error stays empty)
    const char* out;   // a part of standard output
};

TEST(ToolErrors, EachFailureNamesTheFileAndWhy) {
    ScopedTempDir dir("tool_errors_");
    dir.write("src/a.txt", "a");
    dir.write("same/a.txt", "a");
    dir.write("text.bin", "not a pack");
    ASSERT_EQ(tool(dir, "pack create patch.data src").code, 0);
    const Case kCases[] = {
        // Missing or wrong files: the file and the reason.
        {"pack list missing.data", 1, "gamecore-tool pack: missing.data: No such file or directory", ""},
        {"pack list text.bin", 1, "gamecore-tool pack: text.bin: not a valid pack", ""},
        {"pack create out.data nodir", 1, "gamecore-tool pack: nodir: not a directory", ""},
        {"pack create nodir/out.data src", 1, "cannot create nodir/out.data.tmp: No such file or directory", ""},
        {"pack merge patch.data missing.data", 1, "gamecore-tool pack: missing.data: No such file or directory", ""},
        {"pack add patch.data missing.txt", 1, "missing.txt: no such file or directory", ""},
        {"version --json r.json 1=text.bin", 1, "gamecore-tool version: text.bin: not a pack archive", ""},
        {"version --json r.json 1=missing.data", 1, "gamecore-tool version: missing.data: No such file or directory", ""},
        {"version --json text.bin/r.json 1=patch.data", 1, "text.bin/r.json: Not a directory", ""},
        {"protect missing.txt out.txt", 1, "missing.txt: No such file or directory", ""},
        {"keygen text.bin/update.key", 1, "text.bin/update.key: Not a directory", ""},
        // Warnings that do not fail the run.
        {"version --json r.json 1=patch.data 3=patch.data", 0, "warning: no patch for version 2 between 1 and 3", ""},
        {"pack diff same src empty.data", 0, "warning: nothing changed between same and src", "0 files added"},
        // Usage: on standard error for a mistake, on standard output when asked for.
        {"", 2, "usage: gamecore-tool COMMAND", ""},
        {"frobnicate", 2, "gamecore-tool: unknown command 'frobnicate'", ""},
        {"pack", 2, "usage: gamecore-tool pack", ""},
        {"pack create", 2, "gamecore-tool pack: create needs PACK and DIR", ""},
        {"help nosuch", 2, "unknown command 'nosuch'", ""},
        {"help", 0, "", "'help COMMAND'"},
        {"help pack", 0, "", "usage: gamecore-tool pack"},
        {"help version", 0, "", "usage: gamecore-tool version"},
        {"help mesh", 0, "", "usage: gamecore-tool mesh"},
        {"help sheet", 0, "", "usage: gamecore-tool sheet"},
        {"help keygen", 0, "", "usage: gamecore-tool keygen"},
        {"--version", 0, "", "gamecore-tool " GAMECORE_VERSION_TEXT},
    };
    for (const Case& c : kCases) {
        ToolOutput run = tool(dir, c.args);
        SCOPED_TRACE(std::string(c.args) + "\nstdout: " + run.out + "\nstderr: " + run.err);
        EXPECT_EQ(run.code, c.code);
        if (*c.err) {
            EXPECT_NE(run.err.find(c.err), std::string::npos);
        } else {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_NE(run.out.find(c.out), std::string::npos);
        if (c.code == 2) EXPECT_EQ(run.out, "") << "usage after a mistake goes to standard error";
    }
}

}  // namespace
