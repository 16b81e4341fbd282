// What the update flow reports, as plain values: the seven-value report of a job step and the
// twelve-value result of a version check. The managers call a callback with them; the script
// layer (script/wrap_version_manager.cpp, script/wrap_download_manager.cpp) turns them into the
// scripts' handler calls, in the order of the fields here.
#pragma once

#include <functional>
#include <string>

namespace gx {

// Event -2: InitDB; event 1: download progress, file ready or failed; event 3: merge progress,
// merged or failed.
struct UpdateReport {
    int event = 0;
    bool ok = false;
    bool finished = false;
    float fraction = 0;
    float speed = 0;   // KiB/s
    int type = 0;      // the job type (-1: InitDB's report)
    bool cancelled = false;
};
using UpdateCallback = std::function<void(const UpdateReport&)>;

// The end of a version check.
struct VersionResult {
    int status = 0;              // 1 jobs to do, 0 none, -1 the description was not fetched
    int jobCount = 0;
    int reachedMaxVersion = 0;
    int remoteMaxVersion = 0;
    int localAppVersionCode = 0;
    int remoteAppVersionCode = 0;
    int remoteAppSize = 0;
    std::string remoteAppUrl;
    int totalJobSize = 0;
    bool remoteLocalFlag = false;
    int remoteCfgVersion = 0;
    int remoteMapVersion = 0;
};
using VersionCallback = std::function<void(const VersionResult&)>;

}  // namespace gx
