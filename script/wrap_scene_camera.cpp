// gx.SceneCamera: the world or UI camera of a game scene (eye, offset, zoom, orientation).
#include "engine/script/lua_binding.h"
#include "script/scene_classes.h"
#include "terrain/scene_camera.h"

namespace gx {
namespace {

// Opens the scene camera to scripts: creating one, moving its eye and offset, zooming, turning it
// and handling its update flags. Bindings with the same shape share function templates that take
// the SceneCamera member as a template argument; the ones with their own argument types are
// written out. Either way the receiver and arguments are checked before the camera is touched.
// Because Lua accepts only functions taking a lua_State, each template is reached through a small
// wrapper that supplies its call name.
constexpr const char* kSceneCamera = "gx.SceneCamera";

int w_SceneCamera_new(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_new");
    if (!call.staticSelf(kSceneCamera) || !call.count(0)) return call.fail();
    // The object comes straight from the factory; init is a separate script method and is not
    // called by this binding.
    lua::pushObject(L, SceneCamera::create(), kSceneCamera);
    return 1;
}

// The methods without arguments or result.
template <void (SceneCamera::*method)()>
int w_SceneCamera_action(lua_State* L, const char* name) {
    lua::Call call(L, name);
    SceneCamera* self = nullptr;
    // The receiver check fills self, so it must succeed before the member pointer is applied to
    // it.
    if (!call.self(kSceneCamera, self) || !call.count(0)) return call.fail();
    (self->*method)();
    return 0;
}

// The member is fixed at compile time by the template argument, while the string only names the
// call. The two must be kept in step by hand, as the compiler cannot notice a mismatch.
int w_SceneCamera_init(lua_State* L) { return w_SceneCamera_action<&SceneCamera::init>(L, "lua_engine_SceneCamera_init"); }

int w_SceneCamera_restore(lua_State* L) {
    return w_SceneCamera_action<&SceneCamera::restore>(L, "lua_engine_SceneCamera_restore");
}

int w_SceneCamera_getEye(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_getEye");
    SceneCamera* self = nullptr;
    if (!call.self(kSceneCamera, self) || !call.count(0)) return call.fail();
    // The eye is pushed as a value, not as an object handle like the camera itself.
    lua::pushValue(L, self->getEye());
    return 1;
}

// Takes one Vec3 and so replaces the whole eye; setEyeXY takes two plain numbers and has no z
// argument.
int w_SceneCamera_setEye(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_setEye");
    SceneCamera* self = nullptr;
    Vec3 eye;
    if (!call.self(kSceneCamera, self) || !call.count(1) || !call.get(1, eye)) return call.fail();
    self->setEye(eye);
    return 0;
}

int w_SceneCamera_setEyeXY(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_setEyeXY");
    SceneCamera* self = nullptr;
    float x = 0, y = 0;
    if (!call.self(kSceneCamera, self) || !call.count(2) || !call.get(1, x) || !call.get(2, y)) return call.fail();
    self->setEyeXY(x, y);
    return 0;
}

// The offset is a Vec2 in a single argument, so two separate numbers fail the count check.
int w_SceneCamera_setOffset(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_setOffset");
    SceneCamera* self = nullptr;
    Vec2 offset;
    if (!call.self(kSceneCamera, self) || !call.count(1) || !call.get(1, offset)) return call.fail();
    self->setOffset(offset);
    return 0;
}

int w_SceneCamera_getScale(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_getScale");
    SceneCamera* self = nullptr;
    if (!call.self(kSceneCamera, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getScale());
    return 1;
}

// A zoom must be a positive finite number: the camera divides by it.
int w_SceneCamera_setScale(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_setScale");
    SceneCamera* self = nullptr;
    float scale = 0;
    // Both comparisons are needed. 0 and -1 fail the first, infinity fails the second, and NaN
    // fails either because comparisons with it are false; 0.5 and 2 pass. The initial 0 would be
    // refused too, so it cannot slip through as a zoom.
    if (!call.self(kSceneCamera, self) || !call.count(1) || !call.get(1, scale) ||
        !call.check(scale > 0 && scale < 1e30f)) {
        return call.fail();
    }
    self->setScale(scale);
    return 0;
}

// Shared body of pitch, yaw and roll: one required angle in radians, passed to the chosen member.
// A script holding degrees must convert first, so a quarter turn is about 1.5708 and not 90.
template <void (SceneCamera::*method)(float)>
int w_SceneCamera_turn(lua_State* L, const char* name) {
    lua::Call call(L, name);
    SceneCamera* self = nullptr;
    float radians = 0;
    if (!call.self(kSceneCamera, self) || !call.count(1) || !call.get(1, radians)) return call.fail();
    (self->*method)(radians);
    return 0;
}

// The three wrappers differ in the member and the call name only, so a change to argument handling
// belongs in the template above.
int w_SceneCamera_pitch(lua_State* L) { return w_SceneCamera_turn<&SceneCamera::pitch>(L, "lua_engine_SceneCamera_pitch"); }
int w_SceneCamera_yaw(lua_State* L) { return w_SceneCamera_turn<&SceneCamera::yaw>(L, "lua_engine_SceneCamera_yaw"); }
int w_SceneCamera_roll(lua_State* L) { return w_SceneCamera_turn<&SceneCamera::roll>(L, "lua_engine_SceneCamera_roll"); }

// Shared body of the boolean getters. It accepts only const members without arguments, so a getter
// that changes the camera would not compile here.
template <bool (SceneCamera::*getter)() const>
int w_SceneCamera_getFlag(lua_State* L, const char* name) {
    lua::Call call(L, name);
    SceneCamera* self = nullptr;
    if (!call.self(kSceneCamera, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, (self->*getter)());
    return 1;
}

// Counterpart of the getter template: exactly one boolean is required, and the initial false is
// never used as a default.
template <void (SceneCamera::*setter)(bool)>
int w_SceneCamera_setFlag(lua_State* L, const char* name) {
    lua::Call call(L, name);
    SceneCamera* self = nullptr;
    bool value = false;
    if (!call.self(kSceneCamera, self) || !call.count(1) || !call.get(1, value)) return call.fail();
    (self->*setter)(value);
    return 0;
}

// The dirty flag and the update flag are separate pairs of members on the camera; each has its own
// getter and setter wrapper.
int w_SceneCamera_isDirty(lua_State* L) {
    return w_SceneCamera_getFlag<&SceneCamera::isDirty>(L, "lua_engine_SceneCamera_isDirty");
}
int w_SceneCamera_setDirty(lua_State* L) {
    return w_SceneCamera_setFlag<&SceneCamera::setDirty>(L, "lua_engine_SceneCamera_setDirty");
}
int w_SceneCamera_getUpdateFlag(lua_State* L) {
    return w_SceneCamera_getFlag<&SceneCamera::getUpdateFlag>(L, "lua_engine_SceneCamera_getUpdateFlag");
}
int w_SceneCamera_setUpdateFlag(lua_State* L) {
    return w_SceneCamera_setFlag<&SceneCamera::setUpdateFlag>(L, "lua_engine_SceneCamera_setUpdateFlag");
}

// Takes the complete matrix as one Mat4 argument and passes it on without looking at its contents.
int w_SceneCamera_setViewMatrix(lua_State* L) {
    lua::Call call(L, "lua_engine_SceneCamera_setViewMatrix");
    SceneCamera* self = nullptr;
    Mat4 view;
    if (!call.self(kSceneCamera, self) || !call.count(1) || !call.get(1, view)) return call.fail();
    self->setViewMatrix(view);
    return 0;
}

// A wrapper becomes callable only through its entry here. The null pair ends the list and must
// remain last.
const luaL_Reg kSceneCameraMethods[] = {
    {"new", w_SceneCamera_new},
    {"init", w_SceneCamera_init},
    {"restore", w_SceneCamera_restore},
    {"getEye", w_SceneCamera_getEye},
    {"setEye", w_SceneCamera_setEye},
    {"setEyeXY", w_SceneCamera_setEyeXY},
    {"setOffset", w_SceneCamera_setOffset},
    {"getScale", w_SceneCamera_getScale},
    {"setScale", w_SceneCamera_setScale},
    {"pitch", w_SceneCamera_pitch},
    {"yaw", w_SceneCamera_yaw},
    {"roll", w_SceneCamera_roll},
    {"isDirty", w_SceneCamera_isDirty},
    {"setDirty", w_SceneCamera_setDirty},
    {"setViewMatrix", w_SceneCamera_setViewMatrix},
    {"getUpdateFlag", w_SceneCamera_getUpdateFlag},
    {"setUpdateFlag", w_SceneCamera_setUpdateFlag},
    {nullptr, nullptr},
};

}  // namespace

// The parent is gx.Ref and not gx.Node, so scripts do not get node methods on a camera through
// this class.
void registerSceneCameraClass(lua_State* L) {
    lua::registerClass(L, {kSceneCamera, "gx.Ref", kSceneCameraMethods, &typeid(SceneCamera)});
}

}  // namespace gx
