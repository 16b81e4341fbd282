// The entry points the app's Java shell calls (the desktop host calls them directly). Each does
// nothing while no application object exists.
#pragma once

extern "C" {
// The library's initialisation: creates the one application object.
void gamecore_app_init();

void nativeNotifyNetworkType(int type);
void nativeNotifyBatteryLevel(float level);
void nativeOnLowMemory();
void nativeUpdateNetWorkSpeed(long speed);
void nativeChangePcmToAmrAndSave(const char* pcmPath, const char* amrPath);
void nativeSetExternalAssetPath(const char* path);
void nativeSetUpBreakpadPath(const char* path);
}
