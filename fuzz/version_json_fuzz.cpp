// Fuzz target for the remote version description: arbitrary text through LoadFromJsonData
// (RapidJSON), then the queries the update flow makes of it.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "update/pack_version_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gx::LogCapture quiet(true);
    quiet.clear();   // the reader logs a line per call
    const std::string text(reinterpret_cast<const char*>(data), size);   // zero-terminated
    gx::PackVersionFile remote;
    if (!remote.LoadFromJsonData(text.c_str())) return 0;

    const std::vector<gx::PackInfo>& packs = remote.GetPacks();
    for (size_t i = 1; i < packs.size(); ++i) {
        if (packs[i - 1].version > packs[i].version) __builtin_trap();   // sorted
    }
    if (!packs.empty() && remote.GetCurMaxPackVersion() != packs.back().version) __builtin_trap();
    std::vector<gx::DiffPackInfo> diffs;
    remote.GetDiffPacks(-1, diffs);
    const int top = remote.GetCurMaxPackVersion();
    remote.GetDiffPacks(top > INT_MIN + 3 ? top - 3 : top, diffs);
    for (const gx::DiffPackInfo& diff : diffs) {
        gx::PackInfo found;
        if (!remote.GetPack(diff.pack.version, found)) __builtin_trap();
    }
    // Reading the same text again appends the same patches once more.
    size_t before = packs.size();
    remote.LoadFromJsonData(text.c_str());
    if (remote.GetPacks().size() != 2 * before) __builtin_trap();
    remote.clearDirtyData(0);
    return 0;
}
