// gamecore-tool effect check|format: effect files (XML) as the game reads them.
//
//   effect check FILE...    parse each file; print every unknown type or key and every bad
//                           document with its line; exit 1 when any file has an error
//   effect format FILE [-o OUT]   write the effect back normalised by the game's writer (in place
//                           unless OUT is given); a file with errors is left untouched
//
// Unknown keys are warnings (the game ignores them); unknown types, untyped parts and documents
// that do not parse are errors. Exit codes: 0 done, 1 errors or I/O failure, 2 usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_system_reader.h"
#include "tools/tool_io.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: gamecore-tool effect check FILE...\n"
    "       gamecore-tool effect format FILE [-o OUT]\n"
    "  check: report unknown types and keys with their lines; exit 1 on errors\n"
    "  format: write FILE (or OUT) back normalised through the effect writer\n";

// Parses one file into a template of its own; prints its problems. Null when it has errors.
gx::MyParticleSystem* parse(const std::string& path, const std::string& name, bool& errors) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!tool::readWholeFile(path, bytes, error)) {
        std::fprintf(stderr, "%s: error: cannot read (%s)\n", path.c_str(), error.c_str());
        errors = true;
        return nullptr;
    }
    gx::EffectReport report;
    gx::MyParticleSystem* system;
    {
        gx::LogCapture quiet;   // the issues are printed below, once
        system = gx::ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(
            reinterpret_cast<const char*>(bytes.data()), bytes.size(), name.c_str(), path.c_str(), &report);
    }
    for (const gx::EffectIssue& issue : report.issues) {
        std::fprintf(stderr, "%s:%d: %s: %s%s%s%s\n", path.c_str(), issue.line,
                     issue.severity == gx::EffectIssue::kError ? "error" : "warning", issue.message.c_str(),
                     issue.element.empty() ? "" : " (element <", issue.element.c_str(), issue.element.empty() ? "" : ">)");
    }
    errors = errors || report.HasErrors() || !system;
    return report.HasErrors() ? nullptr : system;
}

int check(const std::vector<std::string>& files) {
    bool errors = false;
    int index = 0;
    for (const std::string& file : files) {
        bool fileErrors = false;
        const std::string name = "__effect_check_" + std::to_string(index++);
        parse(file, name, fileErrors);
        gx::ParticleDataManager::SharedParticleDataMgr()->DestoryTemplate(name.c_str());
        std::printf("%s: %s\n", file.c_str(), fileErrors ? "errors" : "ok");
        errors = errors || fileErrors;
    }
    return errors ? kFailed : kOk;
}

int format(const std::string& file, const std::string& out) {
    bool errors = false;
    gx::MyParticleSystem* system = parse(file, "__effect_format", errors);
    if (!system || errors) {
        std::fprintf(stderr, "%s: not written: the file has errors\n", file.c_str());
        return kFailed;
    }
    // Written to a temporary file and renamed over the target: never half a file.
    if (!gx::FileUtils::getInstance()->writeStringToFile(gx::ParticleSystemReader::WriteToString(system), out)) {
        std::fprintf(stderr, "%s: cannot write\n", out.c_str());
        return kFailed;
    }
    return kOk;
}

}  // namespace

int runEffectCommand(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    const std::string verb = argv[1];
    std::vector<std::string> files;
    std::string out;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc && verb == "format") {
            out = argv[++i];
        } else {
            files.push_back(argv[i]);
        }
    }
    int result = kUsage;
    if (verb == "check" && !files.empty()) {
        result = check(files);
    } else if (verb == "format" && files.size() == 1) {
        result = format(files[0], out.empty() ? files[0] : out);
    } else {
        std::fputs(kUsageText, stderr);
    }
    gx::ParticleDataManager::PurgeParticleDataMgr();
    return result;
}
