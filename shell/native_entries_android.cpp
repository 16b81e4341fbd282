// JNI wrappers of the native entry points, for the app's Java shell (class GameActivity of the
// package org.gamecore.app). Compiled for Android only.
#include <jni.h>

#include <string>

#include "shell/native_entries.h"

namespace {

// Copies the characters so that the JVM's buffer can be released before returning. A null Java
// string becomes an empty one, and so does a failed GetStringUTFChars, where there is no buffer to
// release.
std::string toString(JNIEnv* env, jstring text) {
    if (!text) return {};
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string copy = chars ? chars : "";
    if (chars) env->ReleaseStringUTFChars(text, chars);
    return copy;
}

}  // namespace

extern "C" {

// The JVM finds these functions by their exported names, built from package, class and method, so
// renaming either side alone breaks the link. The jclass parameter means the Java methods are
// static.
JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeInit(JNIEnv*, jclass) { gamecore_app_init(); }

JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeNotifyNetworkType(JNIEnv*, jclass, jint type) {
    nativeNotifyNetworkType(type);
}

JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeNotifyBatteryLevel(JNIEnv*, jclass, jfloat level) {
    nativeNotifyBatteryLevel(level);
}

JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeOnLowMemory(JNIEnv*, jclass) { nativeOnLowMemory(); }

JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeUpdateNetWorkSpeed(JNIEnv*, jclass, jlong speed) {
    nativeUpdateNetWorkSpeed(static_cast<long>(speed));
}

JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeChangePcmToAmrAndSave(JNIEnv* env, jclass,
                                                                                   jstring pcm, jstring amr) {
    // Both temporary strings live until the end of the full expression, so the pointers stay valid
    // throughout the conversion, which runs on the calling thread. They must not be kept after it.
    nativeChangePcmToAmrAndSave(toString(env, pcm).c_str(), toString(env, amr).c_str());
}

JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeSetExternalAssetPath(JNIEnv* env, jclass,
                                                                                  jstring path) {
    // The path is valid only during this call. A null Java string arrives as an empty path, not as
    // a null pointer.
    nativeSetExternalAssetPath(toString(env, path).c_str());
}

JNIEXPORT void JNICALL Java_org_gamecore_app_GameActivity_nativeSetUpBreakpadPath(JNIEnv* env, jclass,
                                                                                jstring path) {
    nativeSetUpBreakpadPath(toString(env, path).c_str());
}

}  // extern "C"
