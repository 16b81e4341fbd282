// What the version manager and the download manager share (private to update/): the file name a
// job's download goes to, the check of a file already on disk, the download statistics, the
// reports to the scripts' update handler and the merge of a downloaded patch into the patch pack.
//
// Both managers run one job at a time with the same steps (download, MD5 check, merge on the task
// worker); they differ in how jobs are queued, in the order of their failure reports and in what
// a merge records. Those differences stay in the managers; the steps live here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "update/content_names.h"
#include "update/pack_version_file.h"
#include "update/update_report.h"

namespace gx {
class ResService;
}

namespace gx {
namespace update {

// Paths and URLs are formed in buffers of this size; longer results are cut to 255 characters.
constexpr size_t kPathBytes = 256;

// Report events and the job type of InitDB's report.
constexpr int kEventInitDB = -2;
constexpr int kEventDownload = 1;
constexpr int kEventMerge = 3;
constexpr int kNoJobType = -1;

// printf into a 256-byte buffer, cut to 255 characters.
std::string formatPath(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a job's subDir may become part of a local file name: it must keep the file inside the
// job directory it is joined to, so no component may be "..". A subDir comes from the update
// server or from a script; neither may steer a file write or delete outside the writable
// directory (a subDir of "../game" would otherwise name the patch pack itself).
bool isSafeSubDir(const char* subDir);

// The writable directory, ending with "/" (empty when the platform has none).
std::string writablePath();

// What a job finds on disk before it downloads. A file of a known size that is complete and has
// the expected MD5 (or the job expects none) is used as it is; a complete file with another MD5
// and a partial file of a known size are deleted, so the download starts from the beginning; with
// an unknown size (0) an existing file is kept and the download continues at its end.
struct DiskState {
    bool useAsIs = false;
    unsigned int existing = 0;   // bytes the download starts after
};
DiskState inspectLocalFile(const std::string& path, uint32_t size, const char* md5);

// The statistics of the running download. Progress reports carry the bytes received since the
// last report and the bytes the server still sends in all; the fraction counts what was on disk.
struct TransferStats {
    float sampleStart = 0;       // engine seconds
    float sampleBytes = 0;       // bytes since sampleStart; the merged bytes while merging
    float downloadedBytes = 0;   // including what was on disk
    float existingBytes = 0;
    float speed = 0;             // KiB/s, last measured

    void begin(unsigned int existing, float now);
    // Counts one report; false when it carries no total (such reports are ignored). The speed is
    // sampled at most once a second.
    bool add(int amount, int total, float now, float& fraction);
};

// The receiver of a manager's seven-value reports (none: reports go nowhere).
class UpdateReporter {
public:
    void set(UpdateCallback callback) { callback_ = std::move(callback); }
    void reset() { callback_ = nullptr; }
    bool isSet() const { return static_cast<bool>(callback_); }
    void report(int event, bool ok, bool finished, float fraction, float speed, int type, bool cancelled) const {
        if (!callback_) return;
        // A copy: the receiver may replace the callback while it runs.
        const UpdateCallback callback = callback_;
        callback(UpdateReport{event, ok, finished, fraction, speed, type, cancelled});
    }

private:
    UpdateCallback callback_;
};

// Merged bytes over the job's declared size, kept within [0, 1] (a pack may store more bytes than
// the size its job declared); 0 without a size.
float mergeFraction(float mergedBytes, uint32_t size);

// The engine time, in seconds, or 0 before the director exists.
float engineTime();

// The merge of a downloaded patch file, run on the task worker. Opens the file as a pack, merges
// it into the patch pack (created when missing), reports each entry's stored bytes as progress and
// deletes the file. On failure: "open pak fail %s", or a write error `path + where` and
// "patch fail %s". Returns whether the patch pack holds the patch. `service` is taken on the main
// thread, where the singleton is made and destroyed.
bool mergePatchFile(ResService* service, const std::string& path, const char* where);

// Posts the fields as a form to `url` when the "log" field is longer than 256 characters (an
// empty one is added when missing).
void submitLog(const char* url, std::map<std::string, std::string>& fields);

// A token that callbacks of a manager check before they touch it: the resource service may finish
// a download after the manager that started it is gone.
class Lifeline {
public:
    Lifeline() : token_(std::make_shared<char>(0)) {}
    std::weak_ptr<char> watch() const { return token_; }

private:
    std::shared_ptr<char> token_;
};

// What a manager keeps of its running job besides the job itself: the receiver of its reports,
// the download statistics and the token its callbacks check. The managers' headers hold it by
// pointer, so that this header stays private to update/.
struct JobState {
    UpdateReporter reporter;
    TransferStats stats;
    Lifeline lifeline;
};

// A job record of `type` for the pack at `subDir` with its size and digest (level: the map id or
// the character level; 0 where the job has none).
DiffPackInfo makeJob(int type, int level, unsigned int size, const std::string& subDir, const std::string& md5);

}  // namespace update
}  // namespace gx
