#include "terrain/scene_camera.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/director.h"

namespace gx {
namespace {
constexpr float kEpsilon = 1.1920929e-7f;
}  // namespace

SceneCamera* SceneCamera::create() {
    auto* camera = new SceneCamera();
    camera->autorelease();
    return camera;
}

SceneCamera::SceneCamera() { eye_.z = directorZEye(); }

float SceneCamera::directorZEye() {
    if (!Director::exists()) return 0.f;
    return Director::getInstance()->getWinSize().height / 1.1566f;
}

void SceneCamera::init() {
    eye_.z = directorZEye();
    dirty_ = inverseDirty_ = true;
}

void SceneCamera::updateMat() {
    if (!dirty_ && !offsetDirty_) return;
    // The view is the inverse of the camera's placement: rotate back, then move back.
    view_ = glm::mat4_cast(glm::conjugate(orientation_)) * glm::translate(Mat4(1.f), -(eye_ + offset_));
    updateFlag_ = true;
    dirty_ = false;
    inverseDirty_ = true;
}

void SceneCamera::setEye(const Vec3& eye) {
    eye_ = eye;
    dirty_ = true;
}

void SceneCamera::setEyeXY(float x, float y) {
    if (std::fabs(x - eye_.x) <= kEpsilon && std::fabs(y - eye_.y) <= kEpsilon) return;
    eye_.x = x;
    eye_.y = y;
    dirty_ = true;
}

void SceneCamera::setOffset(Vec2 offset) {
    offset_ = Vec3(offset, 0.f);
    offsetDirty_ = true;   // stays set: the view is rebuilt on every request from now on
}

void SceneCamera::setOrientation(const Quaternion& orientation) {
    orientation_ = orientation;
    dirty_ = true;
}

void SceneCamera::rotate(const Quaternion& q) {
    orientation_ = glm::normalize(q * orientation_);
    dirty_ = true;
}

void SceneCamera::rotate(const Vec3& axis, float radians) { rotate(glm::angleAxis(radians, glm::normalize(axis))); }

void SceneCamera::roll(float radians) { rotate(orientation_ * Vec3(0, 0, 1), radians); }
void SceneCamera::yaw(float radians) { rotate(orientation_ * Vec3(0, 1, 0), radians); }
void SceneCamera::pitch(float radians) { rotate(orientation_ * Vec3(1, 0, 0), radians); }

void SceneCamera::setViewMatrix(const Mat4& view) {
    view_ = view;
    eye_ = -Vec3(view[3]);
    orientation_ = glm::quat_cast(glm::transpose(glm::mat3(view)));
    dirty_ = false;
    inverseDirty_ = true;
    updateFlag_ = true;
}

const Mat4& SceneCamera::getViewMatrix() {
    updateMat();
    return view_;
}

const Mat4& SceneCamera::getViewMatrixInverse() {
    updateMat();
    if (inverseDirty_) {
        inverseView_ = glm::inverse(view_);
        inverseDirty_ = false;
    }
    return inverseView_;
}

// Through the view itself, so a rolled camera converts exactly; without rotation this is the
// offset from the screen centre, scaled, plus the eye.
Vec2 SceneCamera::screenToSpace(const Size& half, float x, float y) {
    const Vec4 p = getViewMatrixInverse() * Vec4((x - half.width) * scale_, (half.height - y) * scale_, 0.f, 1.f);
    return Vec2(p.x, p.y);
}

Vec2 SceneCamera::spaceToScreen(const Size& half, float x, float y) {
    const Vec4 v = getViewMatrix() * Vec4(x, y, 0.f, 1.f);
    return Vec2(v.x / scale_ + half.width, half.height - v.y / scale_);
}

// The centre is the camera's place (the inverse view's translation): the view's negated
// translation is the same point unless the camera is rotated. A rolled camera sees the bounding
// box of its turned screen.
Rect visibleRectOf(const Mat4& projection, const Mat4& view) {
    const Mat4 place = glm::inverse(view);
    const bool perspective = projection[2][3] != 0.f;
    const float d = perspective ? -view[3].z : 1.f;
    const Vec2 screenHalf(d / projection[0][0], d / projection[1][1]);
    const Vec2 half(std::fabs(place[0][0]) * screenHalf.x + std::fabs(place[1][0]) * screenHalf.y,
                    std::fabs(place[0][1]) * screenHalf.x + std::fabs(place[1][1]) * screenHalf.y);
    const Vec2 centre(place[3].x, place[3].y);
    return Rect(centre - half, Size(2 * half.x, 2 * half.y));
}

}  // namespace gx
