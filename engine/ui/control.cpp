/*
 * Runs the touch, event and layout cycle that UI controls are built on. Entering the running scene
 * registers a touch listener that forwards to the virtual touch handlers, and leaving it drops the
 * listener. The enabled, highlighted and selected flags are folded into one state, and a change of
 * state marks the layout as stale. visit() then brings the layout up to date before the node is
 * drawn, so several changes between two frames cost one layout. The style and pending-child hooks
 * are shared by all controls.
 */
#include "engine/ui/control.h"

#include <algorithm>

#include "engine/core/director.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/nodes/quad_util.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"

namespace gx {
namespace {

// The static is built on first use, so a hook can be installed during start-up in whatever order.
// The setter and the reader share it by reference, and it is empty until set.
Control::StyleHook& styleHook() {
    static Control::StyleHook hook;
    return hook;
}

Control::PendingChildHook& pendingChildHook() {
    static Control::PendingChildHook hook;
    return hook;
}

}  // namespace

Control* Control::create() {
    auto* control = new Control();
    control->init();
    control->autorelease();
    return control;
}

bool Control::init() {
    Node::init();
    anchorPoint_ = Vec2(0.5f, 0.5f);
    return true;
}

// The listener's callbacks hold a bare this pointer, so they must be gone before the object is.
Control::~Control() { stopListening(); }

// Ids count up from 1 and are not handed out again after a removal, so a stale id cannot remove
// somebody else's target.
int Control::addTargetWithActionForControlEvents(Action action, int events) {
    const int id = nextTargetId_++;
    targets_.push_back(Target{id, events, std::move(action)});
    return id;
}

void Control::removeTargetWithActionForControlEvents(int id) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [id](const Target& t) { return t.id == id; }),
                   targets_.end());
}

// Each event bit in turn, lowest first; a target may remove itself (or others) while it runs, so
// the list is copied, and the control is kept alive for the whole round.
void Control::sendActionsForControlEvents(int events) {
    retain();
    const std::vector<Target> targets = targets_;
    // A target hears one bit per call: events 33 gives a round for 1 and then a round for 32.
    // Since the rounds walk the copy, a target removed meanwhile is still called until the send
    // ends, and one added meanwhile waits for the next send.
    for (int bit = 1; bit <= kEventValueChanged; bit <<= 1) {
        if (!(events & bit)) continue;
        for (const Target& target : targets) {
            if ((target.events & bit) && target.action) target.action(this, bit);
        }
    }
    release();
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    updateState();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    updateState();
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateState();
}

// One state at a time: disabled wins, then highlighted, then selected.
void Control::updateState() {
    int state = kStateNormal;
    if (!enabled_) {
        state = kStateDisabled;
    } else if (highlighted_) {
        state = kStateHighlighted;
    } else if (selected_) {
        state = kStateSelected;
    }
    // Compared before the new state is stored. Selecting a highlighted control leaves the state at
    // 2, so no layout is asked for here.
    if (state != state_) needsLayout();
    state_ = state;
}

// Starts at the parent, so the control's own visibility is not covered; acceptsTouch tests that
// separately.
bool Control::hasVisibleParents() const {
    for (const Node* p = getParent(); p; p = p->getParent()) {
        if (!p->isVisible()) return false;
    }
    return true;
}

void Control::setTouchEnabled(bool enabled) {
    if (touchEnabled_ == enabled) return;
    touchEnabled_ = enabled;
    // Outside the running scene only the flag changes; onEnter reads it later through
    // startListening.
    if (!isRunning()) return;
    enabled ? startListening() : stopListening();
}

void Control::setSwallowTouches(bool swallow) {
    swallowTouches_ = swallow;
    if (listener_) listener_->setSwallowTouches(swallow);
}

void Control::startListening() {
    // Makes a second call harmless, so there is at most one listener per control.
    if (listener_ || !touchEnabled_) return;
    listener_ = EventListenerTouchOneByOne::create();
    listener_->retain();
    listener_->setSwallowTouches(swallowTouches_);
    listener_->onTouchBegan = [this](Touch* t) { return onTouchBegan(t); };
    listener_->onTouchMoved = [this](Touch* t) { onTouchMoved(t); };
    listener_->onTouchEnded = [this](Touch* t) { onTouchEnded(t); };
    listener_->onTouchCancelled = [this](Touch* t) { onTouchCancelled(t); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
}

void Control::stopListening() {
    if (!listener_) return;
    // The listener may already be unregistered; then only the reference taken in startListening is
    // given back.
    if (listener_->isRegistered()) Director::getInstance()->getEventDispatcher()->removeEventListener(listener_);
    listener_->release();
    listener_ = nullptr;
}

void Control::onEnter() {
    Node::onEnter();
    startListening();
}

void Control::onExit() {
    stopListening();
    Node::onExit();
}

bool Control::isTouchInside(Touch* touch) const {
    // The bounding box lies in the parent's space, so without a parent there is nothing to compare
    // the touch with.
    if (!getParent()) return false;
    Rect box = getBoundingBox();
    const float s = touchRectScale_;
    // Half of the growth goes to each side. With a width of 100 and a scale of 1.2 the left edge
    // moves out by 10 and the width becomes 120.
    box.origin.x -= (s - 1) / 2 * box.size.width;
    box.origin.y -= (s - 1) / 2 * box.size.height;
    box.size = box.size * s;
    return box.containsPoint(getParent()->convertTouchToNodeSpace(touch->getLocation()));
}

Vec2 Control::getTouchLocation(Touch* touch) const { return convertTouchToNodeSpace(touch->getLocation()); }

bool Control::acceptsTouch(Touch* touch) const {
    return touchEnabled_ && enabled_ && isVisible() && hasVisibleParents() && isTouchInside(touch);
}

void Control::setColor(const Color3B& color) {
    Node::setColor(color);
    for (Node* child : children_) child->setColor(color);
}

void Control::setOpacity(uint8_t opacity) {
    Node::setOpacity(opacity);
    for (Node* child : children_) child->setOpacity(opacity);
}

bool Control::initWithColor(const Color4B& color) {
    backgroundColor_ = color;
    return true;
}

void Control::setStyle(const std::string& name) {
    style_ = name;
    if (!style_.empty()) applyStyle();
}

bool Control::applyStyle() {
    const StyleHook& hook = styleHook();
    // False when no hook is installed or no style is named; otherwise the hook's own answer.
    return hook && !style_.empty() && hook(style_, guiType_, this);
}

void Control::setStyleHook(StyleHook hook) { styleHook() = std::move(hook); }

void Control::setContentSize(const Size& size) {
    Node::setContentSize(size);
    needsLayout();
}

void Control::setPendingChildHook(PendingChildHook hook) { pendingChildHook() = std::move(hook); }

void Control::relayoutWhenLoaded(Node* child) {
    const PendingChildHook& hook = pendingChildHook();
    if (!hook || !child) return;
    // The handle holds a pointer to the control, not the control itself, so a waiting callback
    // does not prolong the control's life.
    std::weak_ptr<Control*> weak = liveHandle_;
    hook(child, [weak] {
        if (auto alive = weak.lock()) (*alive)->needsLayout();
    });
}

void Control::addChild(Node* child, int localZOrder, int tag) {
    Node::addChild(child, localZOrder, tag);
    relayoutWhenLoaded(child);
    needsLayout();
}

void Control::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!isVisible()) return;
    // A hidden control returns earlier and keeps its flag until it is shown. An override of
    // layout() must call Control::layout(), or the flag stays set and the layout runs on each
    // visit.
    if (layoutNeeded_) layout();
    Node::visit(renderer, parentTransform, parentFlags);
}

void Control::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
    if (backgroundColor_.a == 0 || contentSize_.width <= 0 || contentSize_.height <= 0) return;
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_POSITION_COLOR);
    if (!state) return;
    V3F_C4B_T2F_Quad q{}, world{};
    quad::setPositions(q, 0, 0, contentSize_.width, contentSize_.height);
    Color4B c = backgroundColor_;
    // The product is worked out as an int before the division, so it does not wrap at 255: alpha
    // 200 at opacity 128 gives 25600 / 255, which is 100.
    c.a = static_cast<uint8_t>(c.a * opacity_ / 255);
    quad::setColor(q, c);
    quad::transform(transform, q, world);
    DrawKey key;
    key.programState = state;
    key.blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    renderer->addQuads(key, &world, 1);
}

}  // namespace gx
