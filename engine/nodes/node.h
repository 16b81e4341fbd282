// The scene-graph node: children ordered by z, tag and name, a transform, enter and exit,
// per-node updates and timers on the director's scheduler, and actions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/base/types.h"
#include "engine/nodes/node_services.h"

namespace gx {

class Action;
class ActionManager;
class Renderer;
class Scheduler;

class Node : public Ref {
public:
    static constexpr int kInvalidTag = -1;

    static Node* create();   // autoreleased
    virtual bool init();
    ~Node() override;

    // Children. A child is retained by its parent; adding a child that has a parent is a
    // programming error.
    virtual void addChild(Node* child, int localZOrder = 0, int tag = kInvalidTag);
    void addChild(Node* child, int localZOrder, const std::string& name);
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;
    const std::vector<Node*>& getChildren() const { return children_; }
    size_t getChildrenCount() const { return children_.size(); }
    Node* getParent() const { return parent_; }
    void reorderChild(Node* child, int localZOrder);
    void sortAllChildren();   // stable by z, then by order of arrival

    void setLocalZOrder(int z);
    int getLocalZOrder() const { return localZOrder_; }
    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getName() const { return name_; }

    // Geometry.
    virtual void setPosition(Vec2 position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return position_; }
    void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
    void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
    virtual void setAnchorPoint(Vec2 anchor);
    const Vec2& getAnchorPoint() const { return anchorPoint_; }
    virtual void setContentSize(const Size& size);
    const Size& getContentSize() const { return contentSize_; }
    void setScale(float scale) { setScaleX(scale); setScaleY(scale); }
    void setScaleX(float scale);
    void setScaleY(float scale);
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    void setRotation(float degrees);   // clockwise, as on screen
    float getRotation() const { return rotation_; }
    // Rotation of the x axis (RotationSkewY) and of the y axis (RotationSkewX) apart; setRotation
    // sets both. Skew angles in degrees shear along x and y.
    void setRotationSkewX(float degrees);
    void setRotationSkewY(float degrees);
    float getRotationSkewX() const { return rotation_; }
    float getRotationSkewY() const { return rotationY_; }
    void setSkewX(float degrees);
    void setSkewY(float degrees);
    float getSkewX() const { return skewX_; }
    float getSkewY() const { return skewY_; }
    virtual void setVisible(bool visible) { visible_ = visible; }
    // Colour and opacity: drawn nodes (sprites, labels) tint with them; fade and tint actions
    // change them. Not cascaded to children.
    virtual void setOpacity(uint8_t opacity) { opacity_ = opacity; }
    uint8_t getOpacity() const { return opacity_; }
    virtual void setColor(const Color3B& color) { color_ = color; }
    const Color3B& getColor() const { return color_; }
    bool isVisible() const { return visible_; }
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchorPointForPosition_; }
    // The UI control kind of the node (layout files' GUI type); 0 for none.
    void setGUIType(int type) { guiType_ = type; }
    int getGUIType() const { return guiType_; }
    // Whether opacity also scales the colour (premultiplied drawing); drawn nodes decide.
    virtual void setOpacityModifyRGB(bool modify) { opacityModifyRGB_ = modify; }
    bool isOpacityModifyRGB() const { return opacityModifyRGB_; }
    // Marks the node as the root of a render group: a game scene's layer drawn with its own camera,
    // or the root of a UI layout.
    void setRenderGroupEnabled(bool enabled) { renderGroup_ = enabled; }
    bool isRenderGroup() const { return renderGroup_; }

    const Mat4& getNodeToParentTransform() const;
    Mat4 getNodeToWorldTransform() const;
    Vec2 convertToWorldSpace(Vec2 local) const;
    Vec2 convertToNodeSpace(Vec2 world) const;
    // A touch location (GL points, y up) in the space this node's children are drawn in. The same
    // point, except in a node that draws its children through a camera of its own (a game
    // scene's render group): touches must go through that camera as the drawing does.
    virtual Vec2 locationInChildSpace(Vec2 location) const { return location; }
    // convertToNodeSpace for a touch location: through the cameras of the node's ancestors.
    Vec2 convertTouchToNodeSpace(Vec2 location) const;
    Rect getBoundingBox() const;   // in the parent's space

    // Running: a node runs while it is in the running scene's tree.
    virtual void onEnter();
    virtual void onExit();
    bool isRunning() const { return running_; }
    virtual void cleanup();   // stops actions and timers, recursively

    // Per-frame update (calls update(dt)) and timers, on the director's scheduler.
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt) { (void)dt; }
    void schedule(std::function<void(float)> callback, float interval, const std::string& key);
    void scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    void pause();    // timers, updates and actions
    void resume();

    // Actions.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    size_t getNumberOfRunningActions() const;

    // Drawing: visit() sorts, transforms and draws the tree; draw() draws this node only.
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);

    // Picking: what a query under this node reports (the pick info, for example a tile's id) and
    // which kinds of query it answers (a bit set matched against the query's mask; 0 answers none).
    void setPickInfo(uint32_t info) { pickInfo_ = info; }
    uint32_t getPickInfo() const { return pickInfo_; }
    void setPickType(uint32_t type) { pickType_ = type; }
    uint32_t getPickType() const { return pickType_; }
    // How a render group that orders its children by position treats this node: 0 not at all,
    // 1 on every move, 2 once (the group then sets it to -1).
    void setDynamicZOrderType(int type) { dynamicZOrderType_ = type; }
    int getDynamicZOrderType() const { return dynamicZOrderType_; }
    // Set whenever position, scale, rotation, anchor or size change; cleared by whoever tracks it.
    bool isTransformUpdated() const { return transformUpdated_; }
    void clearTransformUpdated() { transformUpdated_ = false; }

    Scheduler* getScheduler() const;
    ActionManager* getActionManager() const;

    // Where nodes find the frame loop (the director installs itself); see node_services.h.
    static void setServicesProvider(NodeServicesProvider provider);
    static NodeServices* services(bool create = true);

protected:
    Node() = default;
    void markTransformDirty() { transformDirty_ = transformUpdated_ = true; }
    void setRenderGroup(bool group) { renderGroup_ = group; }
    // For draw(): whether the node, drawn under `transform`, may be seen (the renderer's
    // culling); a node that is seen is also offered to the renderer's pick query.
    bool cullAndPick(Renderer* renderer, const Mat4& transform);

    std::vector<Node*> children_;   // retained
    Node* parent_ = nullptr;
    int localZOrder_ = 0;
    unsigned long long orderOfArrival_ = 0;
    bool reorderChildDirty_ = false;
    int tag_ = kInvalidTag;
    std::string name_;

    Vec2 position_{0, 0};
    Vec2 anchorPoint_{0, 0};
    Size contentSize_;
    float scaleX_ = 1, scaleY_ = 1;
    float rotation_ = 0;    // of the y axis; also the plain rotation
    float rotationY_ = 0;   // of the x axis
    float skewX_ = 0, skewY_ = 0;
    bool visible_ = true;
    uint8_t opacity_ = 255;
    Color3B color_;
    bool ignoreAnchorPointForPosition_ = false;
    bool renderGroup_ = false;
    bool opacityModifyRGB_ = false;
    int guiType_ = 0;
    bool running_ = false;
    uint32_t pickInfo_ = 0;
    uint32_t pickType_ = 0;
    int dynamicZOrderType_ = 0;
    bool transformUpdated_ = true;

    mutable Mat4 transform_{1.f};
    mutable bool transformDirty_ = true;

private:
    void insertChild(Node* child, int localZOrder);
    void detachChild(Node* child, size_t index, bool cleanup);
};

}  // namespace gx
