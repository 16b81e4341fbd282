// A layer of the game scene: an integer-numbered node whose children are drawn with one camera
// (the world camera or the UI camera), optionally ordered by their position so that nodes lower
// on the screen draw over higher ones.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/nodes/node.h"
#include "terrain/scene_camera.h"

namespace gx {

class RenderGroup : public Node {
public:
    // What the scene hands every group for one frame: the projection a camera's scale is applied
    // to, half the screen size, and the pick query of the frame (a screen point) if one is on.
    struct Frame {
        Mat4 projection{1.f};
        Size halfScreen;
        bool query = false;
        Vec2 queryScreenPoint{0, 0};
        uint32_t queryMask = 0;
    };

    static RenderGroup* create(int id);   // autoreleased
    ~RenderGroup() override;

    int getGroupID() const { return id_; }
    void setNeedSort(bool needSort) { needSort_ = needSort; }
    bool getNeedSort() const { return needSort_; }
    // 0: children keep their z order; otherwise children with a positive dynamic z-order type
    // get theirs from their position when they move.
    void setChildrenDynamicZOrder(int mode) { dynamicZOrder_ = mode; }
    int isChildrenDynamicZOrder() const { return dynamicZOrder_; }
    void setCamera(SceneCamera* camera);   // retained; null draws with the renderer's matrices
    SceneCamera* getCamera() const { return camera_; }

    // A new child takes the group's dynamic z-order mode as its dynamic z-order type.
    void addChild(Node* child, int localZOrder = 0, int tag = kInvalidTag) override;
    using Node::addChild;

    // Appends the children under `point` (in this group's space) that order dynamically and
    // answer `mask`; only groups with a dynamic z-order mode take part.
    void IntersectQuery(const Vec2& point, std::vector<Node*>& out, uint32_t mask) const;

    // The z order a dynamically ordered node gets at `position`: lower on the screen is higher,
    // ties broken by x.
    static int dynamicZOrderAt(Vec2 position);

    void setFrame(const Frame& frame) { frame_ = frame; }
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    // Through the group's camera, with the screen size of the last frame.
    Vec2 locationInChildSpace(Vec2 location) const override;

private:
    explicit RenderGroup(int id);
    void previsit();
    void sortChildren();

    int id_;
    bool needSort_ = true;
    int dynamicZOrder_ = 0;
    SceneCamera* camera_ = nullptr;
    Frame frame_;
};

}  // namespace gx
