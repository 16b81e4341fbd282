// The entry points the app's Java shell calls (the desktop host calls them directly). Each does
// nothing while no application object exists.
#pragma once

#include "foundation/export.h"

extern "C" {
// The library's initialisation: creates the one application object.
GX_EXPORT void gamecore_app_init();

GX_EXPORT void nativeNotifyNetworkType(int type);
GX_EXPORT void nativeNotifyBatteryLevel(float level);
GX_EXPORT void nativeOnLowMemory();
GX_EXPORT void nativeUpdateNetWorkSpeed(long speed);
GX_EXPORT void nativeChangePcmToAmrAndSave(const char* pcmPath, const char* amrPath);
GX_EXPORT void nativeSetExternalAssetPath(const char* path);
GX_EXPORT void nativeSetUpBreakpadPath(const char* path);
}
