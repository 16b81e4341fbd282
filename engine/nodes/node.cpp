/*
 * Keeps a tree of nodes in which a parent retains its children and each node caches a matrix built
 * from its position, rotation, scale and skew. Geometry setters only mark that matrix dirty;
 * getNodeToParentTransform rebuilds it on the next read, and the world, touch and bounding-box
 * conversions build on it. Adding or reordering a child likewise only marks the list dirty, and
 * visit sorts it before drawing. Timers, updates and actions go to the NodeServices object that
 * loop() finds, paused while the node isn't running and resumed by onEnter.
 */
#include "engine/nodes/node.h"

#include <cmath>

#include <algorithm>
#include <cassert>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/renderer.h"

namespace gx {
namespace {
// Grows with every insertion and reorder in the whole program, so among siblings of equal z the
// latest one sorts last.
unsigned long long g_orderOfArrival = 0;
NodeServicesProvider g_servicesProvider = nullptr;

// Without a frame loop (no director in this program) there is nothing to schedule on.
NodeServices& loop() {
    static class Detached : public NodeServices {
        Scheduler* scheduler() override { return nullptr; }
        ActionManager* actionManager() override { return nullptr; }
        void scheduleUpdate(Node*, int, bool) override {}
        void unscheduleUpdate(Node*) override {}
        void schedule(std::function<void(float)>, Node*, float, bool, float, bool, const std::string&) override {}
        void unschedule(const std::string&, Node*) override {}
        void unscheduleAll(Node*) override {}
        void addAction(Action*, Node*, bool) override {}
        void removeAction(Action*) override {}
        void removeActionByTag(int, Node*) override {}
        void removeAllActions(Node*) override {}
        size_t runningActionCount(Node*) override { return 0; }
        void pause(Node*) override {}
        void resume(Node*) override {}
        void removeEventListeners(Node*) override {}
        Size winSize() override { return Size(); }
    } detached;
    // Passing true lets the provider start the frame loop; the destructor passes false, so that
    // destroying a node never starts one.
    NodeServices* services = Node::services(true);
    return services ? *services : detached;
}
}  // namespace

Node* Node::create() {
    auto* node = new Node();
    if (!node->init()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool Node::init() { return true; }

Node::~Node() {
    // A node normally leaves through removeChild with cleanup; this covers nodes dropped without.
    if (NodeServices* loop = services(false)) {
        loop->unscheduleAll(this);
        loop->removeAllActions(this);
        loop->removeEventListeners(this);
    }
    // A child that someone else retains outlives this node, so its parent pointer is cleared
    // before the release. Neither onExit nor cleanup is called on the children here.
    for (Node* child : children_) {
        child->parent_ = nullptr;
        child->release();
    }
}

Scheduler* Node::getScheduler() const { return loop().scheduler(); }
ActionManager* Node::getActionManager() const { return loop().actionManager(); }

void Node::setServicesProvider(NodeServicesProvider provider) { g_servicesProvider = provider; }

NodeServices* Node::services(bool create) { return g_servicesProvider ? g_servicesProvider(create) : nullptr; }

// Appends without sorting or retaining: addChild has already taken the reference, and
// sortAllChildren puts the child in its place later.
void Node::insertChild(Node* child, int localZOrder) {
    reorderChildDirty_ = true;
    children_.push_back(child);
    child->localZOrder_ = localZOrder;
    child->orderOfArrival_ = ++g_orderOfArrival;
    child->parent_ = this;
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    assert(child && "adding a null child");
    assert(!child->parent_ && "child already has a parent");
    // The asserts stop debug builds; with asserts compiled out, a null or already parented child
    // is ignored.
    if (!child || child->parent_) return;
    child->retain();
    child->tag_ = tag;
    insertChild(child, localZOrder);
    // Comes last, so that onEnter finds the child already linked to its parent, with its tag and z
    // set.
    if (running_) child->onEnter();
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    // Passes the child's present tag on, because the other overload would otherwise reset it to
    // kInvalidTag.
    addChild(child, localZOrder, child ? child->tag_ : kInvalidTag);
    if (child) child->name_ = name;
}

// The index must be the child's place in children_. onExit and cleanup run while the child is
// still linked, so they can reach the parent; the release comes last because it may destroy the
// child.
void Node::detachChild(Node* child, size_t index, bool cleanup) {
    if (running_) child->onExit();
    if (cleanup) child->cleanup();
    child->parent_ = nullptr;
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    child->release();
}

// Searches by pointer, so a node that isn't a direct child is ignored.
void Node::removeChild(Node* child, bool cleanup) {
    auto at = std::find(children_.begin(), children_.end(), child);
    if (at == children_.end()) return;
    detachChild(child, static_cast<size_t>(at - children_.begin()), cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    // This may drop the last reference to the node, so nothing may touch its members afterwards.
    if (parent_) parent_->removeChild(this, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* child = getChildByTag(tag)) removeChild(child, cleanup);
}

// Takes children from the back, so that no erase has to shift the others. It calls detachChild
// directly, so an override of removeChild isn't run for them.
void Node::removeAllChildrenWithCleanup(bool cleanup) {
    while (!children_.empty()) detachChild(children_.back(), children_.size() - 1, cleanup);
}

// Looks at direct children only and returns the first match in the current list order, which a
// sort can change when tags repeat. Asking for kInvalidTag finds the first untagged child.
Node* Node::getChildByTag(int tag) const {
    for (Node* child : children_) {
        if (child->tag_ == tag) return child;
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (Node* child : children_) {
        if (child->name_ == name) return child;
    }
    return nullptr;
}

void Node::reorderChild(Node* child, int localZOrder) {
    if (!child || child->parent_ != this) return;
    reorderChildDirty_ = true;
    // A fresh number is taken even when z stays the same. With A and B at z 0 and arrivals 1 and
    // 2, reorderChild(A, 0) gives A 3, so A is now drawn after B.
    child->orderOfArrival_ = ++g_orderOfArrival;
    child->localZOrder_ = localZOrder;
}

void Node::setLocalZOrder(int z) {
    if (parent_) {
        parent_->reorderChild(this, z);
    } else {
        // Without a parent there are no siblings to sort among; addChild will overwrite this value
        // with its own z argument.
        localZOrder_ = z;
    }
}

void Node::sortAllChildren() {
    if (!reorderChildDirty_) return;
    std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
        return a->localZOrder_ != b->localZOrder_ ? a->localZOrder_ < b->localZOrder_
                                                  : a->orderOfArrival_ < b->orderOfArrival_;
    });
    reorderChildDirty_ = false;
}

void Node::setPosition(Vec2 position) {
    position_ = position;
    markTransformDirty();
}

void Node::setAnchorPoint(Vec2 anchor) {
    anchorPoint_ = anchor;
    markTransformDirty();
}

void Node::setContentSize(const Size& size) {
    contentSize_ = size;
    markTransformDirty();
}

void Node::setScaleX(float scale) {
    scaleX_ = scale;
    markTransformDirty();
}

void Node::setScaleY(float scale) {
    scaleY_ = scale;
    markTransformDirty();
}

void Node::setRotation(float degrees) {
    // Equal angles make getNodeToParentTransform take its plain rotation branch.
    rotation_ = rotationY_ = degrees;
    markTransformDirty();
}

void Node::setRotationSkewX(float degrees) {
    rotation_ = degrees;
    markTransformDirty();
}

void Node::setRotationSkewY(float degrees) {
    rotationY_ = degrees;
    markTransformDirty();
}

void Node::setSkewX(float degrees) {
    skewX_ = degrees;
    markTransformDirty();
}

void Node::setSkewY(float degrees) {
    skewY_ = degrees;
    markTransformDirty();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    ignoreAnchorPointForPosition_ = ignore;
    markTransformDirty();
}

// Position, then rotation and scale about the anchor point.
const Mat4& Node::getNodeToParentTransform() const {
    if (!transformDirty_) return transform_;
    // The matrix acts on a point from the last factor to the first: anchor to origin, skew, scale,
    // rotation, then position. For size 100x50, anchor (0.5, 0.5) and position (10, 20), the
    // corner (0, 0) goes to (-50, -25) and ends at (-40, -5). When the anchor is ignored for
    // position, origin becomes (60, 45) and the same corner ends at (10, 20).
    Vec2 anchorInPoints(anchorPoint_.x * contentSize_.width, anchorPoint_.y * contentSize_.height);
    Vec2 origin = ignoreAnchorPointForPosition_ ? position_ + anchorInPoints : position_;
    Mat4 m(1.f);
    m = glm::translate(m, Vec3(origin, 0.f));
    if (rotation_ == rotationY_) {
        // Negated because glm turns counterclockwise with y up: 90 degrees here takes the x axis
        // (1, 0) to (0, -1).
        m = glm::rotate(m, glm::radians(-rotation_), Vec3(0, 0, 1));
    } else {
        // The x axis turns by the Y rotation, the y axis by the X rotation (clockwise on screen).
        const float ax = glm::radians(-rotationY_), ay = glm::radians(-rotation_);
        Mat4 r(1.f);
        // Each column is where an axis lands. With rotationY_ 90 and rotation_ 0, the x axis goes
        // to (0, -1) while the y axis stays at (0, 1).
        r[0] = Vec4(std::cos(ax), std::sin(ax), 0, 0);
        r[1] = Vec4(-std::sin(ay), std::cos(ay), 0, 0);
        m = m * r;
    }
    m = glm::scale(m, Vec3(scaleX_, scaleY_, 1.f));
    if (skewX_ != 0 || skewY_ != 0) {
        Mat4 k(1.f);
        // glm indexes by column first, so this adds tan(skewY) * x to y and the next line adds
        // tan(skewX) * y to x. A skewX of 45 moves (0, 10) to (10, 10).
        k[0][1] = std::tan(glm::radians(skewY_));
        k[1][0] = std::tan(glm::radians(skewX_));
        m = m * k;
    }
    m = glm::translate(m, Vec3(-anchorInPoints, 0.f));
    transform_ = m;
    // transformUpdated_ is left set, since it belongs to whoever tracks movement and not to this
    // cache.
    transformDirty_ = false;
    return transform_;
}

Mat4 Node::getNodeToWorldTransform() const {
    Mat4 m = getNodeToParentTransform();
    // Each ancestor multiplies on the left, so the root's matrix acts last. The product isn't
    // cached; every call walks to the root.
    for (const Node* p = parent_; p; p = p->parent_) m = p->getNodeToParentTransform() * m;
    return m;
}

Vec2 Node::convertToWorldSpace(Vec2 local) const {
    Vec4 world = getNodeToWorldTransform() * Vec4(local, 0.f, 1.f);
    return Vec2(world.x, world.y);
}

Vec2 Node::convertToNodeSpace(Vec2 world) const {
    // Needs an invertible matrix, so no scale on the path to the root may be 0.
    Vec4 local = glm::inverse(getNodeToWorldTransform()) * Vec4(world, 0.f, 1.f);
    return Vec2(local.x, local.y);
}

constexpr int kMaxTouchDepth = 256;   // deeper trees are not scenes

Vec2 Node::convertTouchToNodeSpace(Vec2 location) const {
    // From the root down: an outer camera decides what an inner one sees.
    const Node* chain[kMaxTouchDepth];
    int depth = 0;
    // Collects from this node upwards and is then read backwards, so the root's mapping runs first
    // and this node's own last. Ancestors beyond the limit are left out.
    for (const Node* n = this; n && depth < kMaxTouchDepth; n = n->parent_) chain[depth++] = n;
    while (depth > 0) location = chain[--depth]->locationInChildSpace(location);
    return convertToNodeSpace(location);
}

Rect Node::getBoundingBox() const {
    const Mat4& m = getNodeToParentTransform();
    Vec2 corners[4] = {{0, 0}, {contentSize_.width, 0}, {0, contentSize_.height},
                       {contentSize_.width, contentSize_.height}};
    // The extreme start values give way to the first corner. A 100x50 node at the origin, anchor
    // (0, 0), turned by 90 degrees, spans x 0 to 50 and y -100 to 0, giving Rect(0, -100, 50,
    // 100).
    Vec2 lo(1e30f), hi(-1e30f);
    for (Vec2 c : corners) {
        Vec4 p = m * Vec4(c, 0.f, 1.f);
        lo = glm::min(lo, Vec2(p.x, p.y));
        hi = glm::max(hi, Vec2(p.x, p.y));
    }
    return Rect(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y);
}

void Node::onEnter() {
    // Set before anything else, so that timers and actions started from here on aren't paused.
    running_ = true;
    resume();
    // A copy, because a child's onEnter may change children_. A child added meanwhile is entered
    // by addChild and isn't in the copy, so it doesn't enter twice.
    std::vector<Node*> children = children_;
    for (Node* child : children) child->onEnter();
}

void Node::onExit() {
    pause();
    running_ = false;
    std::vector<Node*> children = children_;
    for (Node* child : children) child->onExit();
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    unscheduleUpdate();
    // Walks the live list, so a child's cleanup must not add or remove siblings.
    for (Node* child : children_) child->cleanup();
}

// Updates and timers of a node that is not running wait until it enters.
void Node::scheduleUpdateWithPriority(int priority) {
    loop().scheduleUpdate(this, priority, !running_);
}

void Node::unscheduleUpdate() { loop().unscheduleUpdate(this); }

void Node::schedule(std::function<void(float)> callback, float interval, const std::string& key) {
    // Repeats for ever with no initial delay, whereas scheduleOnce passes interval 0, forever
    // false and the delay.
    loop().schedule(std::move(callback), this, interval, true, 0.f, !running_, key);
}

void Node::scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key) {
    loop().schedule(std::move(callback), this, 0.f, false, delay, !running_, key);
}

void Node::unschedule(const std::string& key) { loop().unschedule(key, this); }

void Node::unscheduleAllCallbacks() { loop().unscheduleAll(this); }

void Node::pause() { loop().pause(this); }

void Node::resume() { loop().resume(this); }

Action* Node::runAction(Action* action) {
    assert(action && "running a null action");
    if (action) loop().addAction(action, this, !running_);
    return action;
}

void Node::stopAllActions() { loop().removeAllActions(this); }
void Node::stopAction(Action* action) { loop().removeAction(action); }
void Node::stopActionByTag(int tag) { loop().removeActionByTag(tag, this); }
size_t Node::getNumberOfRunningActions() const { return loop().runningActionCount(const_cast<Node*>(this)); }

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    // Hides the whole subtree, as the children are visited only from here.
    if (!visible_) return;
    Mat4 transform = parentTransform * getNodeToParentTransform();
    sortAllChildren();
    // Children below z 0 are drawn behind this node, the others in front.
    size_t i = 0;
    // Relies on the sort above: with z values -1, 0 and 2, this loop stops at index 1, the node
    // draws itself, and the second loop goes on from there.
    for (; i < children_.size() && children_[i]->localZOrder_ < 0; ++i) {
        children_[i]->visit(renderer, transform, parentFlags);
    }
    draw(renderer, transform, parentFlags);
    for (; i < children_.size(); ++i) children_[i]->visit(renderer, transform, parentFlags);
}

void Node::draw(Renderer*, const Mat4&, uint32_t) {}

bool Node::cullAndPick(Renderer* renderer, const Mat4& transform) {
    // Culling comes first, so a node out of view can't be picked.
    if (!renderer->checkVisibility(transform, contentSize_)) return false;
    renderer->reportIfPicked(this, pickType_, transform, contentSize_);
    return true;
}

}  // namespace gx
