// The camera a render group draws with: an eye, an orientation, an offset added to the eye and a
// zoom (world units per screen unit). The view matrix is rebuilt lazily from those.
//
// Screen coordinates are design points with the origin at the top left, y down (as a touch is
// reported on the phone); a camera's space has y up, and the screen centre shows the camera's
// place, the eye plus the offset.
#pragma once

#include "engine/base/ref.h"
#include "engine/base/types.h"

namespace gx {

class SceneCamera : public Ref {
public:
    static SceneCamera* create();   // autoreleased
    SceneCamera();
    ~SceneCamera() override = default;

    // Rebuilds the view matrix when the eye, orientation or offset changed.
    virtual void updateMat();

    void init();      // eye z = the director's z eye; view and inverse to be rebuilt
    void restore() { init(); }

    void setEye(const Vec3& eye);
    void setEyeXY(float x, float y);   // ignores changes below float precision
    const Vec3& getEye() const { return eye_; }
    void setOffset(Vec2 offset);
    const Vec3& getOffset() const { return offset_; }
    void setOrientation(const Quaternion& orientation);
    const Quaternion& getOrientation() const { return orientation_; }
    void rotate(const Quaternion& q);   // orientation = q x orientation
    void rotate(const Vec3& axis, float radians);
    void roll(float radians);    // about the orientation's z axis
    void yaw(float radians);     // about its y axis
    void pitch(float radians);   // about its x axis

    // Stores `view` as it is: the eye becomes its negated translation, the orientation comes
    // from its transposed rotation.
    void setViewMatrix(const Mat4& view);
    const Mat4& getViewMatrix();
    const Mat4& getViewMatrixInverse();

    void setScale(float scale) { scale_ = scale; }
    float getScale() const { return scale_; }
    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    bool getUpdateFlag() const { return updateFlag_; }
    void setUpdateFlag(bool flag) { updateFlag_ = flag; }
    void begin() {}
    void end() {}

    // The point of this camera's space shown at screen point (x, y), and back; `halfScreen` is
    // half the screen size in design points.
    Vec2 screenToSpace(const Size& halfScreen, float x, float y);
    Vec2 spaceToScreen(const Size& halfScreen, float x, float y);

    // The director's z eye: the distance at which a 60 degree vertical field of view shows the
    // design height.
    static float directorZEye();

private:
    Quaternion orientation_{1, 0, 0, 0};
    Vec3 eye_{0, 0, 0};
    Vec3 offset_{0, 0, 0};
    bool dirty_ = true;
    bool offsetDirty_ = false;
    bool inverseDirty_ = true;
    bool updateFlag_ = false;
    Mat4 view_{1.f};
    Mat4 inverseView_{1.f};
    float scale_ = 1.f;
};

// The world rectangle shown through `projection` x `view`: centred on the camera's place, half
// size (d / p0, d / p5) from the projection's diagonal, with d the eye distance for a
// perspective projection and 1 for an orthographic one.
Rect visibleRectOf(const Mat4& projection, const Mat4& view);

}  // namespace gx
