// The application object the engine drives: prepares the view, registers the script API, runs
// the entry script and its "Start", and turns every lifecycle event and every frame into a call
// of a global script function.
#pragma once

#include "engine/nodes/node.h"
#include "engine/platform/application.h"

namespace gx {

// Name of the script function called every frame.
extern const char* const UpdateFunction;
// Name of the main content pack (asset pack and patch pack).
extern const char* const packs;

// A node scheduled for the whole run; its update does nothing.
class DispatchMsgNode : public gx::Node {
public:
    static DispatchMsgNode* create();   // autoreleased, or nullptr
    void startDispatch();
    void update(float dt) override;
    bool isDispatching() const { return dispatching_; }

private:
    DispatchMsgNode() = default;
    bool dispatching_ = false;
};

class AppShell : public gx::Application {
public:
    AppShell();
    ~AppShell() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void logicUpdate(float dt) override;
    void onEnd() override;
    void onNetworkChange(int type) override;
    void onBatteryChange(float level) override;
    void onSize(int width, int height) override;

    DispatchMsgNode* getDispatchNode() const { return dispatchNode_; }

private:
    DispatchMsgNode* dispatchNode_ = nullptr;
};

}  // namespace gx
