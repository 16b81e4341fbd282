// A scroll view: a container node moved inside the view's rectangle (the control's content
// size), clipped to it. A touch drag moves the container along the view's direction; after the
// release it goes on with the last drag speed, slowing down, and bounces back when it ends past
// an edge. When the movement comes to rest the stop callback runs once.
//
// The table view fills the container with cells of one size, top-down or bottom-up; windows of
// the layout files go into its cells.
#pragma once

#include <functional>
#include <vector>

#include "engine/ui/control.h"

namespace gx {

class ScrollView : public Control {
public:
    enum class Direction { Horizontal = 0, Vertical = 1, Both = 2 };
    using StopCallback = std::function<void(ScrollView* view)>;

    static ScrollView* create(const Size& viewSize);
    ~ScrollView() override;

    void setViewSize(const Size& size) { setContentSize(size); }
    Size getViewSize() const { return getContentSize(); }
    Node* getContainer() const { return container_; }
    void setContainerSize(const Size& size);
    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset() const;
    Vec2 minContainerOffset() const;
    Vec2 maxContainerOffset() const { return Vec2(0, 0); }
    void setZoomScale(float scale);
    float getZoomScale() const;
    virtual void setDirection(Direction direction) { direction_ = direction; }
    Direction getDirection() const { return direction_; }
    void setBounceable(bool bounce) { bounceable_ = bounce; }
    bool isBounceable() const { return bounceable_; }
    void setClippingToBounds(bool clip) { clipping_ = clip; }
    bool isDragging() const { return dragging_; }
    bool isMoving() const { return moving_; }
    void setStopCallback(StopCallback callback) { stopCallback_ = std::move(callback); }

    void update(float dt) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    ScrollView() { guiType_ = 12; }
    bool initWithViewSize(const Size& size);
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    Vec2 clampOffset(Vec2 offset) const;
    void startMoving();
    void stopMoving();

    Node* container_ = nullptr;   // child
    Direction direction_ = Direction::Vertical;
    bool bounceable_ = true;
    bool clipping_ = true;
    bool dragging_ = false;
    bool moved_ = false;
    bool moving_ = false;   // gliding or bouncing after a release
    Vec2 velocity_{0, 0};   // points per frame
    StopCallback stopCallback_;
};

class TableView : public ScrollView {
public:
    enum class FillOrder { TopDown = 0, BottomUp = 1 };
    static constexpr int kMaxCells = 10000;   // a layout cannot ask for more

    static TableView* create(const Size& viewSize);

    // Existing cells and their children stay; the count is clamped to [0, kMaxCells].
    void setNumberOfCells(int count);
    int getNumberOfCells() const { return static_cast<int>(cells_.size()); }
    void setCellSize(const Size& size);
    const Size& getCellSize() const { return cellSize_; }
    void setVerticalFillOrder(FillOrder order);
    FillOrder getVerticalFillOrder() const { return fillOrder_; }
    Node* cellAtIndex(int index) const;
    void reloadData();   // places the cells and sizes the container, showing the first cell

    void setContentSize(const Size& size) override;
    void setDirection(Direction direction) override;

private:
    TableView() = default;
    Vec2 cellPosition(int index) const;

    std::vector<Node*> cells_;   // children of the container
    Size cellSize_;
    FillOrder fillOrder_ = FillOrder::TopDown;
};

}  // namespace gx
