/*
 * Holds one process-wide record that the static setters and getters share. Each call locks the
 * record's mutex for a single field, and the getters return copies made before the lock is
 * released. Version code and name are set by separate calls, so a reader can see a new code beside
 * the old name.
 */
#include "engine/platform/java_bridge.h"

#include <mutex>

namespace gx {

namespace {

struct BridgeState {
    std::mutex mutex;
    std::string externalAssetPath;
    int versionCode = 1;
    std::string versionName = "1.0";
};

// Built on the first call, which C++ makes safe between threads, so static initialisers elsewhere
// may use the bridge.
BridgeState& state() {
    static BridgeState bridge;
    return bridge;
}

}  // namespace

void JavaBridge::setExternalAssetPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().externalAssetPath = path;
}

std::string JavaBridge::getExternalAssetPath() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().externalAssetPath;
}

void JavaBridge::setAppVersionCode(int code) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().versionCode = code;
}

int JavaBridge::getAppVersionCode() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().versionCode;
}

void JavaBridge::setAppVersionName(const std::string& name) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().versionName = name;
}

std::string JavaBridge::getAppVersionName() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().versionName;
}

}  // namespace gx
