// The control base: a node that takes touches through the dispatcher (one-by-one, bound to the
// node so touches arrive in scene order), has a state (normal, highlighted, disabled, selected),
// sends target-action events and lays itself out lazily: anything that changes the look calls
// needsLayout(), and layout() runs once before the next draw.
//
// Every control also carries the game's extensions: a GUI type (the control kind of the layout
// files), a style name and a touch-area scale. Applying a style goes through a hook the UI layer
// installs, so this layer knows nothing of styles. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/nodes/node.h"

namespace gx {

class EventListenerTouchOneByOne;
class Touch;

class Control : public Node {
public:
    enum State { kStateNormal = 1, kStateHighlighted = 2, kStateDisabled = 4, kStateSelected = 8 };
    enum Event {
        kEventTouchDown = 1,
        kEventDragInside = 2,
        kEventDragOutside = 4,
        kEventDragEnter = 8,
        kEventDragExit = 16,
        kEventTouchUpInside = 32,
        kEventTouchUpOutside = 64,
        kEventTouchCancel = 128,
        kEventValueChanged = 256,
    };
    enum class TouchMode { OneByOne, AllAtOnce };
    using Action = std::function<void(Control* sender, int event)>;
    using StyleHook = std::function<bool(const std::string& style, int guiType, Control* control)>;
    // Asked for every child a control takes: a child whose picture is still on its way (a
    // resource-backed UI sprite) runs `relayout` when it arrives. Installed by the UI layer.
    using PendingChildHook = std::function<void(Node* child, std::function<void()> relayout)>;

    static Control* create();
    bool init() override;
    ~Control() override;

    // Target-action: `action` hears every event of `events` (a bit set). Returns an id for removal.
    int addTargetWithActionForControlEvents(Action action, int events);
    void removeTargetWithActionForControlEvents(int id);
    void removeAllTargets() { targets_.clear(); }
    void sendActionsForControlEvents(int events);

    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    virtual void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    virtual void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    int getState() const { return state_; }
    bool hasVisibleParents() const;

    // Touch input. Listening starts when the control enters the running scene.
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return touchEnabled_; }
    void setTouchMode(TouchMode mode) { touchMode_ = mode; }
    TouchMode getTouchMode() const { return touchMode_; }
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return swallowTouches_; }
    void setAccelerometerEnabled(bool enabled) { accelerometerEnabled_ = enabled; }
    bool isAccelerometerEnabled() const { return accelerometerEnabled_; }
    void setKeypadEnabled(bool enabled) { keypadEnabled_ = enabled; }
    bool isKeypadEnabled() const { return keypadEnabled_; }

    // The touch area is the bounding box scaled about its centre.
    void setTouchRectScale(float scale) { touchRectScale_ = scale; }
    float getTouchRectScale() const { return touchRectScale_; }
    virtual bool isTouchInside(Touch* touch) const;
    Vec2 getTouchLocation(Touch* touch) const;   // in the control's own space

    // Colour and opacity reach the children too (a control is drawn by its children).
    void setColor(const Color3B& color) override;
    void setOpacity(uint8_t opacity) override;
    // A solid background colour drawn under the children (the colour layer's form).
    bool initWithColor(const Color4B& color);
    const Color4B& getBackgroundColor() const { return backgroundColor_; }

    // The game's extensions.
    void setStyle(const std::string& name);
    const std::string& getStyle() const { return style_; }
    bool applyStyle();
    static void setStyleHook(StyleHook hook);

    static void setPendingChildHook(PendingChildHook hook);
    // Marks this control for layout when `child`'s picture arrives (if it is still on its way);
    // addChild does it for every child.
    void relayoutWhenLoaded(Node* child);

    // A new size is a new look: it lays the control out again.
    void setContentSize(const Size& size) override;
    void needsLayout() { layoutNeeded_ = true; }
    bool isLayoutNeeded() const { return layoutNeeded_; }
    virtual void layout() { layoutNeeded_ = false; }

    void onEnter() override;
    void onExit() override;
    void addChild(Node* child, int localZOrder = 0, int tag = kInvalidTag) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    Control() {
        guiType_ = 1;
        opacityModifyRGB_ = true;
    }
    virtual bool onTouchBegan(Touch* touch) { (void)touch; return false; }
    virtual void onTouchMoved(Touch* touch) { (void)touch; }
    virtual void onTouchEnded(Touch* touch) { (void)touch; }
    virtual void onTouchCancelled(Touch* touch) { onTouchEnded(touch); }
    // Accepting a touch at all: touch enabled, enabled, visible with all parents, inside.
    bool acceptsTouch(Touch* touch) const;
    void updateState();

    bool pushed_ = false;

private:
    struct Target {
        int id;
        int events;
        Action action;
    };
    void startListening();
    void stopListening();

    std::vector<Target> targets_;
    int nextTargetId_ = 1;
    int state_ = kStateNormal;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool touchEnabled_ = true;
    bool swallowTouches_ = true;
    bool accelerometerEnabled_ = false;
    bool keypadEnabled_ = false;
    TouchMode touchMode_ = TouchMode::OneByOne;
    EventListenerTouchOneByOne* listener_ = nullptr;   // retained while listening
    float touchRectScale_ = 1;
    std::string style_;
    bool layoutNeeded_ = true;
    Color4B backgroundColor_{0, 0, 0, 0};
    // Held weakly by pending pictures, so a late arrival never reaches a destroyed control.
    std::shared_ptr<Control*> liveHandle_ = std::make_shared<Control*>(this);
};

}  // namespace gx
