/*
 * Pairs the malloc behind a result's bytes with its free, and sends a task to its own Free
 * instead.
 */
#include <cstdlib>

#include "resource/res_load_info.h"
#include "resource/task.h"

namespace gx {

bool MemTool::MallocResLoadInfo(ResLoadInfo& info, int len) {
    info.data = nullptr;
    info.size = 0;
    if (len <= 0) return true;
    auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (!bytes) return false;
    bytes[len] = 0;
    info.data = bytes;
    info.size = len;
    return true;
}

void MemTool::FreeResLoadInfo(ResLoadInfo& info) {
    // Tested before the status, so a failed task is released too.
    if (info.type == RequestTask) {
        if (info.data) static_cast<Task*>(info.data)->Free();
        info.data = nullptr;
        return;
    }
    // A listener that took the bytes left size 0, so they are not freed here.
    if (info.status == kResLoadOk && info.size != 0) {
        std::free(info.data);
        info.data = nullptr;
        info.size = 0;
    }
}

}  // namespace gx
