// What the app's Java shell reports about itself: the external asset directory (where expansion
// files are extracted) and the app's version code and name. On the phone the shell's native entry
// points fill these in; on desktop the host does. Thread-safe: the shell may report from its own
// thread while the main thread reads.
#pragma once

#include <string>

namespace gx {

class JavaBridge {
public:
    // Stored as given; empty until the shell reports one.
    static void setExternalAssetPath(const std::string& path);
    static std::string getExternalAssetPath();

    // 1 and "1.0" until reported, the same as the desktop host's defaults.
    static void setAppVersionCode(int code);
    static int getAppVersionCode();
    static void setAppVersionName(const std::string& name);
    static std::string getAppVersionName();

    JavaBridge() = delete;
};

}  // namespace gx
