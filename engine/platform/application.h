// The application base class: what the platform (the Java shell, or the desktop host) calls.
// Exactly one exists; a subclass supplies the game's behaviour.
#pragma once

#include <functional>

namespace gx {

class Application {
public:
    static Application* getInstance();   // nullptr before one is created or after it is destroyed

    Application();            // makes sure the autorelease pool exists first
    virtual ~Application();   // the engine's own teardown
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool applicationDidFinishLaunching() = 0;   // the GL surface exists
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void logicUpdate(float dt) { (void)dt; }    // every frame, before the scheduler
    virtual void onEnd() {}                               // the engine is ending
    virtual void onNetworkChange(int type) { (void)type; }
    virtual void onBatteryChange(float level) { (void)level; }
    virtual void onSize(int width, int height) { (void)width; (void)height; }

    // Extended operations the shell relies on.
    void onLowMemory();                      // logs and tells the low-memory listener
    void onNetworkSpeedChange(long speed);   // hands the limit to the installed listener
    void setNetworkType(int type) { (void)type; }

    // The resource service installs itself here to receive the download speed limit.
    static void setNetworkSpeedListener(std::function<void(long)> listener);
    // The director installs itself here to purge its cached data (the platform layer sits below
    // it and does not reach it).
    using LowMemoryListener = void (*)();
    static void setLowMemoryListener(LowMemoryListener listener);
};

}  // namespace gx
