/*
 * Connects the engine's application callbacks to the Lua scripts. Construction installs the
 * services; launch then prepares the view, registers the script modules, opens the content and
 * runs "main", in that order, since each stage relies on the ones before it. After that, frame and
 * device events push their arguments on the shared Lua stack and call a global function by name.
 * The destructor takes the script engine down after the objects that may still refer to it.
 */
#include "shell/app_shell.h"

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "engine/platform/audio_engine.h"
#include "engine/platform/gl_view.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"
#include "shell/script_modules.h"
#include "update/content_names.h"

namespace gx {

// Scripts must define a global function with exactly this name, as logicUpdate looks it up by this
// string each frame.
const char* const UpdateFunction = "Update";
const char* const packs = kMainPackName;

namespace {

constexpr float kDesignWidth = 1136;
constexpr float kDesignHeight = 640;
constexpr double kAnimationInterval = 0.001;

gx::LuaStack* scriptStack() { return gx::LuaEngine::getInstance()->getLuaStack(); }

void callScript(const char* name) { scriptStack()->executeGlobalFunction(name, 0); }

}  // namespace

// The constructor is private, so nodes come from here. A caller that keeps the node must retain
// it, as the shell does, because the autorelease pool gives up the creation reference later.
DispatchMsgNode* DispatchMsgNode::create() {
    auto* node = new DispatchMsgNode();
    if (!node->init()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

void DispatchMsgNode::startDispatch() {
    // Makes repeated calls harmless: the node is scheduled once, and the flag is not reset
    // afterwards.
    if (dispatching_) return;
    dispatching_ = true;
    getScheduler()->scheduleUpdate(this, 0, false);
}

void DispatchMsgNode::update(float) {}

// Runs before launch first asks for the director, which picks up these services when it
// initialises.
AppShell::AppShell() { installShellServices(); }

bool AppShell::applicationDidFinishLaunching() {
    gx::Director* director = gx::Director::getInstance();
    // A view the host has already set is kept; a window of the design size is created only when
    // there is none.
    if (!director->getOpenGLView()) {
        director->setOpenGLView(gx::GLView::createWithRect("game", gx::Rect(0, 0, kDesignWidth, kDesignHeight), 1.0f));
    }
    if (gx::GLView* view = director->getOpenGLView()) {
        view->setDesignResolutionSize(kDesignWidth, kDesignHeight, gx::ResolutionPolicy::ADAPTIVE);
    }
    director->setAnimationInterval(kAnimationInterval);

    lua_State* state = scriptStack()->getLuaState();
    // The modules are registered before any script runs, so "main" can use their classes while it
    // loads.
    registerNetworkModule(state);
    registerSystemModule(state);
    registerAudioModule(state);

    // Content packs and local version files, in this order: the assets pack, the local version
    // files, the patch pack. Each runs as soon as its layer exists (see openContent).
    openContent(packs);

    // The Lua engine is the process's script engine from the first getInstance on.
    scriptStack()->executeString("require (\"main\") \n");
    // Comes after "main" has been loaded, which gives the scripts the chance to define "Start".
    callScript("Start");

    if (!dispatchNode_) {
        dispatchNode_ = DispatchMsgNode::create();
        if (dispatchNode_) {
            dispatchNode_->retain();
            dispatchNode_->startDispatch();
        }
    }
    return true;
}

void AppShell::applicationDidEnterBackground() {
    gx::Director* director = gx::Director::getInstance();
    director->stopAnimation();
    gx::AudioEngine::getInstance()->pauseBackgroundMusic();
    // The script is told before the caches are recycled and rendering is paused. Returning to the
    // foreground mirrors this: "BeforeActive" runs before rendering resumes.
    callScript("Deactive");
    director->recycleCache();
    director->pauseRendering();
}

void AppShell::applicationWillEnterForeground() {
    gx::Director* director = gx::Director::getInstance();
    director->startAnimation();
    gx::AudioEngine::getInstance()->resumeBackgroundMusic();
    callScript("BeforeActive");
    director->resumeRendering();
}

void AppShell::logicUpdate(float) {
    gx::Director* director = gx::Director::getInstance();
    gx::LuaStack* stack = scriptStack();
    // Push order is argument order: the script receives the engine time first and the frame's
    // delta second. The count passed to the call must match the number of pushes. The delta comes
    // from the director, not from this method's parameter.
    stack->pushFloat(static_cast<float>(director->getEngTime()));
    stack->pushFloat(director->getDeltaTime());
    stack->executeGlobalFunction(UpdateFunction, 2);
}

void AppShell::onEnd() { callScript("Stop"); }

void AppShell::onNetworkChange(int type) {
    scriptStack()->pushInt(type);
    scriptStack()->executeGlobalFunction("OnNetworkChange", 1);
}

void AppShell::onBatteryChange(float level) {
    scriptStack()->pushFloat(level);
    scriptStack()->executeGlobalFunction("OnBatteryChange", 1);
}

void AppShell::onSize(int, int) {}

AppShell::~AppShell() {
    if (dispatchNode_) {
        // Balances the retain made at launch, while the script engine and the autorelease pool
        // still exist.
        dispatchNode_->release();
        dispatchNode_ = nullptr;
    }
    gx::AudioEngine::end();
    releaseShellSingletons();
    // The handler manager's ids point into the Lua state: it goes first, with it.
    gx::ScriptHandlerMgr::destroyInstance();
    gx::LuaEngine::destroyInstance();
    gx::AutoreleasePool::destroyInstance();
}

}  // namespace gx
