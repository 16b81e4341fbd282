/*
 * Draws one layer's children in z order under the layer's own camera. Each visit first turns the
 * positions of moved children into z orders, then sorts, then swaps the camera's projection, view,
 * culling rectangle and pick query into the renderer, and puts the caller's back once the children
 * are drawn. The projection, half screen and query point come from the last setFrame, so that call
 * has to precede visit.
 */
#include "terrain/render_group.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/renderer.h"

namespace gx {

RenderGroup* RenderGroup::create(int id) {
    auto* group = new RenderGroup(id);
    group->autorelease();
    return group;
}

RenderGroup::RenderGroup(int id) : id_(id) { setRenderGroup(true); }

RenderGroup::~RenderGroup() {
    if (camera_) camera_->release();
}

void RenderGroup::setCamera(SceneCamera* camera) {
    // Retaining first keeps the camera alive when the same one is set again and this group holds
    // its last reference.
    if (camera) camera->retain();
    if (camera_) camera_->release();
    camera_ = camera;
}

void RenderGroup::addChild(Node* child, int localZOrder, int tag) {
    // The type is copied at this moment: changing the group's mode later leaves children already
    // added with their old type.
    if (child) child->setDynamicZOrderType(dynamicZOrder_);
    Node::addChild(child, localZOrder, tag);
}

// Computed in unsigned arithmetic: the y part fills the top 16 bits and may reach the sign bit,
// which keeps the order as long as positions stay inside the world (0 to 16383).
int RenderGroup::dynamicZOrderAt(Vec2 position) {
    const auto x = static_cast<int32_t>(std::trunc(position.x));
    const auto y = static_cast<int32_t>(std::trunc(position.y));
    // At (100, 200) the halves are 0xbf38 and 0x4063; one unit lower, y = 199 gives 0xbf39, a
    // larger value that draws later.
    const uint32_t high = static_cast<uint32_t>(0xc000 - y) << 16;
    const uint32_t low = static_cast<uint32_t>(x + 0x3fff) & 0xffffu;
    return static_cast<int>(high | low);
}

void RenderGroup::previsit() {
    if (dynamicZOrder_ == 0) return;
    for (Node* child : children_) {
        if (!child->isTransformUpdated()) continue;
        // Cleared before the type is looked at, so a child whose type is 0 or less uses up its
        // move as well.
        child->clearTransformUpdated();
        const int type = child->getDynamicZOrderType();
        if (type <= 0) continue;
        child->setLocalZOrder(dynamicZOrderAt(child->getPosition()));
        // -1 stops further ordering here, yet being non-zero it still lets IntersectQuery find the
        // child.
        if (type == 2) child->setDynamicZOrderType(-1);   // ordered once
    }
}

// Insertion sort: stable, and nearly free for the usual frame where few children moved.
void RenderGroup::sortChildren() {
    if (!needSort_ || !reorderChildDirty_) return;
    for (size_t i = 1; i < children_.size(); ++i) {
        Node* node = children_[i];
        size_t j = i;
        for (; j > 0 && children_[j - 1]->getLocalZOrder() > node->getLocalZOrder(); --j) children_[j] = children_[j - 1];
        children_[j] = node;
    }
    reorderChildDirty_ = false;
}

void RenderGroup::IntersectQuery(const Vec2& point, std::vector<Node*>& out, uint32_t mask) const {
    if (dynamicZOrder_ == 0) return;
    for (Node* child : children_) {
        if (child->getDynamicZOrderType() == 0 || (child->getPickType() & mask) == 0) continue;
        if (child->getBoundingBox().containsPoint(point)) out.push_back(child);
    }
}

Vec2 RenderGroup::locationInChildSpace(Vec2 location) const {
    if (!camera_) return location;
    const Size& half = frame_.halfScreen;   // the camera works in screen points, y down
    // With a half height of 320, y = 100 measured upwards becomes 540 measured downwards.
    return camera_->screenToSpace(half, location.x, 2 * half.height - location.y);
}

void RenderGroup::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!visible_) return;
    previsit();
    sortChildren();
    const Mat4 projection = renderer->getProjection();
    const Mat4 view = renderer->getViewMatrix();
    const Rect culling = renderer->getCullingRect();
    const Renderer::DrawQuery query = renderer->getQuery();
    if (camera_) {
        const float s = camera_->getScale();
        // A scale of 2 halves the projection, so twice the width and height are shown.
        const Mat4 own = frame_.projection * glm::scale(Mat4(1.f), Vec3(1.f / s, 1.f / s, 1.f));
        renderer->setProjection(own);
        renderer->setViewMatrix(camera_->getViewMatrix());
        // Each camera culls and picks in its own space.
        renderer->setCullingRect(visibleRectOf(own, camera_->getViewMatrix()));
        Renderer::DrawQuery mine;
        mine.active = frame_.query;
        mine.mask = frame_.queryMask;
        mine.point = camera_->screenToSpace(frame_.halfScreen, frame_.queryScreenPoint.x, frame_.queryScreenPoint.y);
        renderer->setQuery(mine);
    }
    const Mat4 transform = parentTransform * getNodeToParentTransform();
    for (Node* child : children_) child->visit(renderer, transform, parentFlags);
    renderer->setProjection(projection);
    renderer->setViewMatrix(view);
    renderer->setCullingRect(culling);
    renderer->setQuery(query);
}

}  // namespace gx
