// Runs gamecore-tool for a test and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace packtest {

struct ToolRun {
    int code = -1;
    std::string output;   // standard output and error
};

inline ToolRun runTool(const std::string& toolPath, const std::string& args) {
    ToolRun run;
    std::string command = toolPath + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) run.output.append(chunk, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace packtest
