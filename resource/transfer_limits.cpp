/*
 * Keeps the process-wide limits under a mutex and returns them by value, so readers never see a
 * half-written set.
 */
#include "resource/transfer_limits.h"

#include <mutex>

namespace gx {
namespace {

std::mutex g_limitsMutex;
TransferLimits g_limits;

}  // namespace

TransferLimits getTransferLimits() {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

void setTransferLimits(const TransferLimits& limits) {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

}  // namespace gx
