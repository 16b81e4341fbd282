#include "engine/core/director.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/action.h"
#include "engine/core/scheduler.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/nodes/font_atlas.h"
#include "engine/nodes/node.h"
#include "engine/nodes/node_services.h"
#include "engine/nodes/scene.h"
#include "engine/platform/application.h"
#include "engine/platform/gl_view.h"
#include "engine/render/renderer.h"

namespace gx {
namespace {

Director* g_director = nullptr;

std::vector<Director::Service>& services() {
    static std::vector<Director::Service> list;
    return list;
}

int64_t steadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr float kMaxFrameDelta = 0.2f;
constexpr float kLongFrameDelta = 1.f / 60;

// What nodes use of the frame loop: the director's scheduler, action manager and event
// dispatcher, and its design size.
class DirectorNodeServices final : public NodeServices {
public:
    Scheduler* scheduler() override { return g_director->getScheduler(); }
    ActionManager* actionManager() override { return g_director->getActionManager(); }
    void scheduleUpdate(Node* node, int priority, bool paused) override {
        scheduler()->scheduleUpdate(node, priority, paused);
    }
    void unscheduleUpdate(Node* node) override { scheduler()->unscheduleUpdate(node); }
    void schedule(std::function<void(float)> callback, Node* node, float interval, bool forever, float delay,
                  bool paused, const std::string& key) override {
        scheduler()->schedule(std::move(callback), node, interval, forever ? Scheduler::kRepeatForever : 0, delay,
                              paused, key);
    }
    void unschedule(const std::string& key, Node* node) override { scheduler()->unschedule(key, node); }
    void unscheduleAll(Node* node) override { scheduler()->unscheduleAllForTarget(node); }
    void addAction(Action* action, Node* node, bool paused) override {
        actionManager()->addAction(action, node, paused);
    }
    void removeAction(Action* action) override { actionManager()->removeAction(action); }
    void removeActionByTag(int tag, Node* node) override { actionManager()->removeActionByTag(tag, node); }
    void removeAllActions(Node* node) override { actionManager()->removeAllActionsFromTarget(node); }
    size_t runningActionCount(Node* node) override { return actionManager()->getNumberOfRunningActionsInTarget(node); }
    void pause(Node* node) override {
        scheduler()->pauseTarget(node);
        actionManager()->pauseTarget(node);
    }
    void resume(Node* node) override {
        scheduler()->resumeTarget(node);
        actionManager()->resumeTarget(node);
    }
    void removeEventListeners(Node* node) override {
        if (EventDispatcher* events = g_director->getEventDispatcher()) events->removeEventListenersForTarget(node);
    }
    Size winSize() override { return g_director->getWinSize(); }
};

DirectorNodeServices g_nodeServices;

// A node that needs the frame loop before the director exists creates it, as getInstance does; a
// node being destroyed finds it only while it lives.
NodeServices* provideNodeServices(bool create) {
    if (!g_director && !create) return nullptr;
    Director::getInstance();
    return &g_nodeServices;
}

// Low memory purges the cached data, as the director's own call does (making the director first).
void purgeOnLowMemory() { Director::getInstance()->purgeCachedData(); }

// Installed when this file is part of the program, before main: every node finds the director,
// and the application's low-memory notice reaches it.
const bool g_layersJoined = (Node::setServicesProvider(&provideNodeServices),
                             Application::setLowMemoryListener(&purgeOnLowMemory), true);

}  // namespace

Director* Director::getInstance() {
    if (!g_director) {
        g_director = new Director();
        g_director->init();
    }
    return g_director;
}

bool Director::exists() { return g_director != nullptr; }

void Director::registerService(Service service) {
    auto& list = services();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Service& s) { return s.name == service.name; }),
               list.end());
    auto at = std::upper_bound(list.begin(), list.end(), service,
                               [](const Service& a, const Service& b) { return a.order < b.order; });
    Service& added = *list.insert(at, std::move(service));
    if (g_director && !g_director->ended_ && added.start) added.start();
}

void Director::clearServices() { services().clear(); }

Director::Director() = default;

void Director::init() {
    scheduler_ = new Scheduler();
    actionManager_ = new ActionManager();
    scheduler_->scheduleUpdate(actionManager_, kPrioritySystem, false);
    renderer_ = new Renderer();
    eventDispatcher_ = new EventDispatcher();
    int64_t engineStart = steadyMicroseconds();
    clock_ = [engineStart] { return steadyMicroseconds() - engineStart; };
    for (const Service& service : services()) {
        if (service.start) service.start();
    }
}

Director::~Director() {
    if (runningScene_) runningScene_->release();
    if (nextScene_) nextScene_->release();
    actionManager_->release();
    scheduler_->release();
    // Glyph atlases hold textures of this renderer. The renderer goes before the view: it stops
    // its thread and hands the context back.
    FontAtlasCache::purgeCachedData();
    delete renderer_;
    if (view_) {
        view_->setTouchHandler(nullptr);
        view_->release();
    }
    delete eventDispatcher_;
    eventDispatcher_ = nullptr;
}

void Director::destroyInstance() {
    if (!g_director) return;
    if (!g_director->ended_) g_director->purgeDirector();
    // Objects autoreleased during the purge still point at the scheduler: release them first.
    AutoreleasePool::getInstance()->clear();
    delete g_director;
    g_director = nullptr;
}

void Director::addOwnedObject(uint32_t key, Ref* object) {
    if (!object) return;
    object->retain();
    for (auto& entry : ownedObjects_) {
        if (entry.first != key) continue;
        Ref* previous = entry.second;
        entry.second = object;
        previous->release();
        return;
    }
    ownedObjects_.emplace_back(key, object);
}

Ref* Director::getOwnedObject(uint32_t key) const {
    for (const auto& entry : ownedObjects_) {
        if (entry.first == key) return entry.second;
    }
    return nullptr;
}

void Director::setResourceHooks(Hook recycleCache, Hook cleanErrorResObj, Hook dump) {
    recycleCache_ = std::move(recycleCache);
    cleanErrorResObj_ = std::move(cleanErrorResObj);
    dump_ = std::move(dump);
}

void Director::recycleCache() const {
    if (recycleCache_) recycleCache_();
}

void Director::cleanErrorResObj() const {
    if (cleanErrorResObj_) cleanErrorResObj_();
}

void Director::dumpResources() const {
    if (dump_) dump_();
}

void Director::setOpenGLView(GLView* view) {
    if (view == view_) return;
    if (view_) view_->setTouchHandler(nullptr);
    assignRetained(view_, view);
    renderer_->setView(view_);
    if (!view_) return;
    view_->setTouchHandler([this](int phase, int id, float x, float y) { handleTouch(phase, id, x, y); });
    for (const Hook& hook : viewSetHooks_) hook();
}

void Director::handleTouch(int phase, int id, float x, float y) {
    eventDispatcher_->dispatchTouch(phase, id, Vec2(x, y));
}

void Director::handleKey(int keyCode, bool pressed) { eventDispatcher_->dispatchKey(keyCode, pressed); }

Size Director::getWinSize() const { return view_ ? view_->getDesignResolutionSize() : Size(); }
Size Director::getVisibleSize() const { return view_ ? view_->getVisibleSize() : Size(); }
Vec2 Director::getVisibleOrigin() const { return view_ ? view_->getVisibleOrigin() : Vec2(0, 0); }

void Director::setClock(std::function<int64_t()> microseconds) {
    clock_ = std::move(microseconds);
    customClock_ = true;
    nextDeltaTimeZero_ = true;
}

double Director::getEngTime() const {
    return static_cast<double>(frameClock_ / 1000000) + static_cast<double>(frameClock_ % 1000000) / 1e6;
}

uint32_t Director::getEngTimeI() const { return static_cast<uint32_t>((frameClock_ / 1000000) * 1000); }

void Director::runWithScene(Scene* scene) {
    if (!scene || runningScene_) return;
    replaceScene(scene);
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    assignRetained(nextScene_, scene);
}

void Director::setNextScene() {
    if (runningScene_) {
        runningScene_->onExit();
        runningScene_->cleanup();
        runningScene_->release();
    }
    runningScene_ = nextScene_;
    nextScene_ = nullptr;
    runningScene_->onEnter();
}

void Director::pause() { paused_ = true; }

// A resumed director does not reset the delta: a long pause shows up as one long frame, which
// the delta rules turn into 1/60.
void Director::resume() { paused_ = false; }

void Director::startAnimation() {
    animating_ = true;
    nextDeltaTimeZero_ = true;
}

void Director::calculateDeltaTime() {
    int64_t now = clock_();
    if (nextDeltaTimeZero_) {
        deltaTime_ = 0;
        nextDeltaTimeZero_ = false;
    } else {
        deltaTime_ = std::max(0.f, static_cast<float>(now - lastUpdate_) / 1e6f);
    }
    if (deltaTime_ > kMaxFrameDelta) deltaTime_ = kLongFrameDelta;
    lastUpdate_ = now;
    frameClock_ = now;
}

void Director::mainLoop() {
    if (ended_) return;
    if (purgeRequested_) {
        purgeDirector();
        return;
    }
    if (animating_) drawScene();
}

void Director::drawScene() {
    calculateDeltaTime();
    if (!paused_) {
        if (Application* app = Application::getInstance()) app->logicUpdate(deltaTime_);
        scheduler_->update(deltaTime_);
    }
    waitForFramePacing();
    if (nextScene_) setNextScene();

    // Without a view, or with the null view, the scene is visited and the frame dropped; the
    // renderer presents the frame itself (on its thread when it has one).
    if (!renderingPaused_) {
        renderer_->beginFrame();
        if (runningScene_) runningScene_->visit(renderer_, Mat4(1.f), 0);
        renderer_->render();
    }
    ++totalFrames_;
    AutoreleasePool::getInstance()->clear();
}

// Waits until the animation interval has passed since the previous frame. A custom clock means
// simulated time: nothing to wait for.
void Director::waitForFramePacing() {
    int64_t now = steadyMicroseconds();
    if (!customClock_ && lastFrameStart_ != 0) {
        int64_t due = lastFrameStart_ + static_cast<int64_t>(animationInterval_ * 1e6);
        if (now < due) {
            std::this_thread::sleep_for(std::chrono::microseconds(due - now));
            now = due;
        }
    }
    lastFrameStart_ = now;
}

void Director::purgeCachedData() {
    for (const Hook& hook : purgeCachedDataHooks_) hook();
}

void Director::purgeDirector() {
    ended_ = true;
    if (Application* app = Application::getInstance()) app->onEnd();
    if (runningScene_) {
        runningScene_->onExit();
        runningScene_->cleanup();
    }
    // Owned objects go while the services they use still run.
    while (!ownedObjects_.empty()) {
        Ref* object = ownedObjects_.back().second;
        ownedObjects_.pop_back();
        object->release();
    }
    auto& list = services();
    for (auto service = list.rbegin(); service != list.rend(); ++service) {
        if (service->stop) service->stop();
    }
    scheduler_->unscheduleAll();
    actionManager_->removeAllActions();
    renderer_->stop();   // joins the render thread before the context goes
    if (view_) view_->end();
}

}  // namespace gx
