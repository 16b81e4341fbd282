/*
 * Moves a container node under a fixed rectangle, and for tables lays out equal cells inside it.
 * The container's position is the scroll offset, and no second copy is kept. Touches move it
 * directly and record a speed; a release starts update, which glides, then settles inside the
 * edges and calls the stop callback. The edges come from the view size, the container size and its
 * scale, so code that changes one of these clamps or resets the offset afterwards. visit limits
 * drawing to the rectangle.
 */
#include "engine/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "engine/core/director.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/platform/gl_view.h"
#include "engine/render/renderer.h"

namespace gx {
namespace {

constexpr float kDeceleration = 0.95f;   // speed kept per frame while gliding
constexpr float kStopSpeed = 1.f;        // points per frame below which gliding ends
constexpr float kBounceRate = 0.3f;      // share of the way back covered per frame
constexpr float kMaxCellExtent = 1e6f;

}  // namespace

ScrollView* ScrollView::create(const Size& viewSize) {
    auto* view = new ScrollView();
    view->initWithViewSize(viewSize);
    view->autorelease();
    return view;
}

bool ScrollView::initWithViewSize(const Size& size) {
    Control::init();
    anchorPoint_ = Vec2(0, 0);
    container_ = Node::create();
    addChild(container_);
    // The container has to exist by now, because a table's setContentSize places its cells in it.
    setContentSize(size);
    return true;
}

ScrollView::~ScrollView() = default;

void ScrollView::setContainerSize(const Size& size) {
    container_->setContentSize(size);
    setContentOffset(clampOffset(getContentOffset()));
}

Vec2 ScrollView::getContentOffset() const { return container_->getPosition(); }

void ScrollView::setContentOffset(Vec2 offset, bool animated) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    if (!animated) {
        container_->setPosition(offset);
        return;
    }
    // With no speed, update skips the glide and goes straight to settling. The offset itself is
    // applied at once, and the stop callback runs even if nothing has to bounce.
    velocity_ = Vec2(0, 0);
    container_->setPosition(offset);
    startMoving();   // bounces back if the offset is past an edge
}

Vec2 ScrollView::minContainerOffset() const {
    const Size view = getContentSize();
    const Size content = container_->getContentSize();
    const float scale = container_->getScaleX();
    // A view 100 high over content 300 high gives -200, and content smaller than the view gives 0.
    // The result is at most 0, which is the maximum offset, so clampOffset hands std::clamp a
    // valid range.
    return Vec2(std::min(0.f, view.width - content.width * scale), std::min(0.f, view.height - content.height * scale));
}

Vec2 ScrollView::clampOffset(Vec2 offset) const {
    const Vec2 low = minContainerOffset(), high = maxContainerOffset();
    return Vec2(std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y));
}

void ScrollView::setZoomScale(float scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    container_->setScale(scale);
    setContentOffset(clampOffset(getContentOffset()));
}

float ScrollView::getZoomScale() const { return container_->getScaleX(); }

bool ScrollView::onTouchBegan(Touch* touch) {
    // A second finger is refused while the first one drags.
    if (!isTouchEnabled() || !isVisible() || !hasVisibleParents() || dragging_) return false;
    const Vec2 local = getTouchLocation(touch);
    const Size view = getContentSize();
    if (local.x < 0 || local.y < 0 || local.x > view.width || local.y > view.height) return false;
    // Catches a gliding container under the finger. The stop callback does not run here, since the
    // movement was interrupted and did not come to rest.
    stopMoving();
    dragging_ = true;
    moved_ = false;
    velocity_ = Vec2(0, 0);
    return true;
}

// Past an edge the container follows the finger at half speed (with bounce), or not at all.
void ScrollView::onTouchMoved(Touch* touch) {
    if (!dragging_) return;
    Vec2 delta = touch->getDelta();
    if (direction_ == Direction::Horizontal) delta.y = 0;
    if (direction_ == Direction::Vertical) delta.x = 0;
    if (delta == Vec2(0, 0)) return;
    moved_ = true;
    Vec2 next = getContentOffset() + delta;
    const Vec2 clamped = clampOffset(next);
    // The whole step is halved as soon as its end lies past an edge: from -4, a drag of 10 would
    // reach 6 and so moves to 1.
    if (next != clamped) next = bounceable_ ? getContentOffset() + delta * 0.5f : clamped;
    container_->setPosition(next);
    // Keeps the full finger movement, not the halved one, as the speed for the glide.
    velocity_ = delta;
}

void ScrollView::onTouchEnded(Touch* touch) {
    (void)touch;
    if (!dragging_) return;
    dragging_ = false;
    // A tap without movement starts no glide, so it causes no stop callback either.
    if (moved_) startMoving();
}

void ScrollView::startMoving() {
    moving_ = true;
    scheduleUpdate();
}

void ScrollView::stopMoving() {
    if (!moving_) return;
    moving_ = false;
    velocity_ = Vec2(0, 0);
    unscheduleUpdate();
}

// Glide with the release speed, then settle inside the edges; the stop callback runs when the
// container is at rest.
void ScrollView::update(float dt) {
    (void)dt;
    if (!moving_) return;
    Vec2 offset = getContentOffset();
    // First phase, the glide: a release at 20 points per frame takes 59 frames to fall below the
    // stop speed if no edge is met.
    if (glm::length(velocity_) >= kStopSpeed) {
        offset += velocity_;
        velocity_ *= kDeceleration;
        const Vec2 clamped = clampOffset(offset);
        if (offset != clamped) {
            if (!bounceable_) offset = clamped;
            // Dropping the speed at an edge makes the next frame start the settling phase.
            velocity_ = Vec2(0, 0);
        }
        container_->setPosition(offset);
        return;
    }
    velocity_ = Vec2(0, 0);
    const Vec2 target = clampOffset(offset);
    // Second phase: each frame leaves 70% of the distance, so 10 points past an edge become 7,
    // then 4.9, until half a point or less is left and the container snaps to the target.
    if (glm::length(target - offset) > 0.5f) {
        container_->setPosition(offset + (target - offset) * kBounceRate);
        return;
    }
    container_->setPosition(target);
    // Stops before the callback, so a callback that starts a new animated move does not have it
    // cancelled. The retain below keeps the view alive if the callback drops the last reference.
    stopMoving();
    retain();
    if (stopCallback_) {
        // A copy lets the callback replace itself through setStopCallback while it runs.
        StopCallback callback = stopCallback_;
        callback(this);
    }
    release();
}

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!clipping_ || !isVisible() || !view) {
        Control::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // The view rectangle in frame pixels; nested clipping is not combined.
    const Mat4 world = parentTransform * getNodeToParentTransform();
    // Two opposite corners are enough for a rectangle that is not rotated; the min and fabs below
    // handle a mirrored one.
    const Vec4 a = world * Vec4(0, 0, 0, 1);
    const Vec4 b = world * Vec4(getContentSize().width, getContentSize().height, 0, 1);
    const Rect& port = view->getViewPortRect();
    const float sx = view->getScaleX(), sy = view->getScaleY();
    // With a left edge at 50, a scale of 2 and a viewport starting at 10, x is 110.
    const int x = static_cast<int>(std::floor(std::min(a.x, b.x) * sx + port.origin.x));
    const int y = static_cast<int>(std::floor(std::min(a.y, b.y) * sy + port.origin.y));
    const int w = static_cast<int>(std::ceil(std::fabs(b.x - a.x) * sx));
    const int h = static_cast<int>(std::ceil(std::fabs(b.y - a.y) * sy));
    renderer->setScissor(true, x, y, w, h);
    Control::visit(renderer, parentTransform, parentFlags);
    // Switched off again so that nodes visited later are not cut to this rectangle.
    renderer->setScissor(false, 0, 0, 0, 0);
}

TableView* TableView::create(const Size& viewSize) {
    auto* view = new TableView();
    view->initWithViewSize(viewSize);
    view->guiType_ = 12;
    view->setNumberOfCells(1);
    view->autorelease();
    return view;
}

void TableView::setNumberOfCells(int count) {
    count = std::clamp(count, 0, kMaxCells);
    while (static_cast<int>(cells_.size()) > count) {
        cells_.back()->removeFromParent();
        cells_.pop_back();
    }
    while (static_cast<int>(cells_.size()) < count) {
        Node* cell = Node::create();
        // Cells are added and removed at the end alone, so a cell's tag stays equal to its index.
        cell->setTag(static_cast<int>(cells_.size()));
        container_->addChild(cell);
        cells_.push_back(cell);
    }
    reloadData();
}

void TableView::setCellSize(const Size& size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    // Negative sizes become 0, and the upper limit keeps the size of a full table finite.
    cellSize_ = Size(std::clamp(size.width, 0.f, kMaxCellExtent), std::clamp(size.height, 0.f, kMaxCellExtent));
    reloadData();
}

void TableView::setVerticalFillOrder(FillOrder order) {
    fillOrder_ = order;
    reloadData();
}

Node* TableView::cellAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(cells_.size()) ? cells_[static_cast<size_t>(index)] : nullptr;
}

void TableView::setContentSize(const Size& size) {
    ScrollView::setContentSize(size);
    // The size may be set before initWithViewSize has made the container.
    if (container_) reloadData();
}

void TableView::setDirection(Direction direction) {
    ScrollView::setDirection(direction);
    reloadData();
}

Vec2 TableView::cellPosition(int index) const {
    const float i = static_cast<float>(index);
    if (direction_ == Direction::Horizontal) return Vec2(i * cellSize_.width, 0);
    const float n = static_cast<float>(cells_.size());
    // Since y grows upwards, a top-down table counts rows from the end: with 3 cells 40 high, cell
    // 0 is at y = 80 and cell 2 at 0.
    const float row = fillOrder_ == FillOrder::TopDown ? n - 1 - i : i;
    return Vec2(0, row * cellSize_.height);
}

// Runs after each change of count, cell size, order, direction or view size, and so puts the
// scroll position back to the first cell each time.
void TableView::reloadData() {
    const float n = static_cast<float>(cells_.size());
    const Size content = direction_ == Direction::Horizontal ? Size(n * cellSize_.width, cellSize_.height)
                                                             : Size(cellSize_.width, n * cellSize_.height);
    container_->setContentSize(content);
    for (size_t i = 0; i < cells_.size(); ++i) {
        cells_[i]->setContentSize(cellSize_);
        cells_[i]->setPosition(cellPosition(static_cast<int>(i)));
    }
    // Show the first cell: the top for a top-down vertical table, the left end otherwise.
    const bool topDown = direction_ != Direction::Horizontal && fillOrder_ == FillOrder::TopDown;
    // Relies on the container size set above: content 120 high in a view of 100 gives -20, which
    // lines up the two top edges.
    container_->setPosition(topDown ? Vec2(0, minContainerOffset().y) : Vec2(0, 0));
}

}  // namespace gx
