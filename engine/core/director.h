// The director drives the frame loop: engine clock and frame delta, the application's logic
// update, the scheduler, the running scene, drawing, frame pacing, pause, end and purge.
// One instance; main thread only (except where a method says otherwise).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/types.h"

namespace gx {

class ActionManager;
class Ref;
class EventDispatcher;
class GLView;
class Renderer;
class Scene;
class Scheduler;

class Director {
public:
    static Director* getInstance();   // creates and initialises the director on first use
    static bool exists();

    // Services that live as long as the director (the resource service, its managers, the
    // texture decoder). `start` runs in ascending `order` when the director initialises (at once
    // if it already exists), `stop` in descending order when it is purged. Registering a name
    // twice replaces the first registration.
    struct Service {
        std::string name;
        int order = 0;
        std::function<void()> start;
        std::function<void()> stop;
    };
    static void registerService(Service service);
    static void clearServices();

    // Objects the director keeps alive for whoever made them (singletons such as resource
    // managers), under a key (the hash of the class name). Entering retains the object and replaces
    // an earlier one of the key; the purge releases them, the last entered first, before the
    // services stop.
    void addOwnedObject(uint32_t key, Ref* object);
    Ref* getOwnedObject(uint32_t key) const;

    // Hooks run by purgeCachedData() (low memory) and by the resource calls of the scripts.
    using Hook = std::function<void()>;
    void addPurgeCachedDataHook(Hook hook) { purgeCachedDataHooks_.push_back(std::move(hook)); }
    void setResourceHooks(Hook recycleCache, Hook cleanErrorResObj, Hook dump);
    void recycleCache() const;
    void cleanErrorResObj() const;
    void dumpResources() const;

    // The view. Setting it starts the view-bound services (those registered with a `viewSet`).
    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const { return view_; }
    void addViewSetHook(Hook hook) { viewSetHooks_.push_back(std::move(hook)); }

    Size getWinSize() const;       // the design size in points
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;

    // Engine clock: microseconds since the engine started. The default reads the steady clock;
    // a host may install its own (a fixed step per frame for deterministic runs). With a custom
    // clock the frame pacing does not sleep.
    void setClock(std::function<int64_t()> microseconds);
    unsigned getTotalFrames() const { return totalFrames_; }
    float getDeltaTime() const { return deltaTime_; }
    double getEngTime() const;         // seconds of the current frame's clock reading
    uint32_t getEngTimeI() const;      // whole seconds of that reading × 1000
    void setNextDeltaTimeZero(bool zero) { nextDeltaTimeZero_ = zero; }

    void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
    double getAnimationInterval() const { return animationInterval_; }

    // Scenes.
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return runningScene_; }

    void pause();     // no logic update, no scheduler; frames are still drawn
    void resume();    // the next delta is 0
    bool isPaused() const { return paused_; }
    void stopAnimation() { animating_ = false; }
    void startAnimation();
    bool isAnimating() const { return animating_; }
    void pauseRendering() { renderingPaused_ = true; }
    void resumeRendering() { renderingPaused_ = false; }

    // One frame of the loop (the Java shell's render call). After end() the next call calls the
    // application's onEnd and purges the director.
    void mainLoop();
    void end() { purgeRequested_ = true; }
    bool isEnded() const { return ended_; }

    void purgeCachedData();

    Scheduler* getScheduler() const { return scheduler_; }
    ActionManager* getActionManager() const { return actionManager_; }
    Renderer* getRenderer() const { return renderer_; }
    EventDispatcher* getEventDispatcher() const { return eventDispatcher_; }

    // Input in design points (origin bottom left): what the view's touch handler delivers.
    // phase is GLView::kTouchBegan .. kTouchCancelled.
    void handleTouch(int phase, int id, float x, float y);
    void handleKey(int keyCode, bool pressed);

    // Frees the director; normally done by the purge after end().
    static void destroyInstance();

private:
    Director();
    ~Director();
    void init();
    void drawScene();
    void calculateDeltaTime();
    void setNextScene();
    void purgeDirector();
    void waitForFramePacing();

    GLView* view_ = nullptr;
    Scheduler* scheduler_ = nullptr;
    ActionManager* actionManager_ = nullptr;
    Renderer* renderer_ = nullptr;
    EventDispatcher* eventDispatcher_ = nullptr;
    Scene* runningScene_ = nullptr;
    Scene* nextScene_ = nullptr;

    std::function<int64_t()> clock_;
    bool customClock_ = false;
    int64_t lastUpdate_ = 0;
    int64_t frameClock_ = 0;        // the current frame's reading
    int64_t lastFrameStart_ = 0;    // steady clock, for the pacing
    float deltaTime_ = 0;
    bool nextDeltaTimeZero_ = true;
    unsigned totalFrames_ = 0;
    double animationInterval_ = 1.0 / 60;

    bool paused_ = false;
    bool animating_ = true;
    bool renderingPaused_ = false;
    bool purgeRequested_ = false;
    bool ended_ = false;

    std::vector<std::pair<uint32_t, Ref*>> ownedObjects_;   // in the order entered
    std::vector<Hook> purgeCachedDataHooks_;
    std::vector<Hook> viewSetHooks_;
    Hook recycleCache_, cleanErrorResObj_, dump_;
};

}  // namespace gx
