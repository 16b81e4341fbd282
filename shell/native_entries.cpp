/*
 * Forwards plain C calls to the application object, which is looked up afresh on each call instead
 * of being cached here, so calls made before initialisation fall through without effect.
 */
#include "shell/native_entries.h"

#include "engine/base/log.h"
#include "engine/platform/java_bridge.h"
#include "shell/amr_convert.h"
#include "shell/app_shell.h"

namespace {
gx::Application* app() { return gx::Application::getInstance(); }
}  // namespace

extern "C" {

void gamecore_app_init() {
    gx::logWrite(gx::LogLevel::Debug, "main", "gamecore_app_init");
    // The pointer is not stored here; later calls reach the object through
    // Application::getInstance(). The test keeps a repeated initialisation from creating a second
    // shell.
    if (!app()) new gx::AppShell();
}

void nativeNotifyNetworkType(int type) {
    if (app()) app()->onNetworkChange(type);
}

void nativeNotifyBatteryLevel(float level) {
    if (app()) app()->onBatteryChange(level);
}

void nativeOnLowMemory() {
    if (app()) app()->onLowMemory();
}

void nativeUpdateNetWorkSpeed(long speed) {
    if (app()) app()->onNetworkSpeedChange(speed);
}

void nativeChangePcmToAmrAndSave(const char* pcmPath, const char* amrPath) {
    if (app() && pcmPath && amrPath) gx::ChangePcmToAmrAndSave(pcmPath, amrPath);
}

void nativeSetExternalAssetPath(const char* path) {
    if (app() && path) gx::JavaBridge::setExternalAssetPath(path);
}

void nativeSetUpBreakpadPath(const char*) {}

}  // extern "C"
