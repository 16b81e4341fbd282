// gx.Director: the frame loop's script surface, and the director's hand-written additions (engine
// time, the resource managers' calls, a synthetic touch).
#include "engine/core/director.h"

#include <random>

#include "engine/nodes/scene.h"
#include "engine/platform/gl_view.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"

namespace gx {
namespace {

// Exposes the director in two layers: a base table of scene, size and timing calls, and a second
// table of hand-written calls added to the same class. A script first gets the director from
// getInstance as a borrowed object, then calls methods on it. Each of those methods goes through
// selfDirector, which rejects an object that no longer stands for the current director, before it
// checks arguments and forwards. Sizes, numbers and the running scene come back as results; the
// other calls return none.
constexpr const char* kDirector = "gx.Director";

// The director is not reference counted: its script object borrows it, and every call checks
// that it is still the director (it is freed when the engine ends).
bool selfDirector(lua::Call& call, Director*& self) {
    // The order matters: the object is read first, and exists() is asked before getInstance(), so
    // a missing director ends the test there. The stale case is settled by comparing addresses
    // only, so a pointer to a freed director is never followed. Callers must not use `self` when
    // this returns false.
    return call.self(kDirector, self) && call.alive(Director::exists() && self == Director::getInstance());
}

int w_Director_getInstance(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getInstance");
    if (!call.staticSelf(kDirector) || !call.count(0)) return call.fail();
    // Borrowed, unlike the scenes and actions that go through pushObject: the script object must
    // not take part in the director's lifetime. It can therefore outlast the director, which is
    // why selfDirector exists.
    lua::pushBorrowedObject(L, Director::getInstance(), kDirector);
    return 1;
}

int w_Director_getWinSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getWinSize");
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    // Sizes go over as values, so they need none of the liveness checks the director object does.
    lua::pushValue(L, self->getWinSize());
    return 1;
}

int w_Director_getVisibleSize(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getVisibleSize");
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getVisibleSize());
    return 1;
}

int w_Director_getTotalFrames(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getTotalFrames");
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getTotalFrames());
    return 1;
}

int w_Director_getDeltaTime(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getDeltaTime");
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getDeltaTime());
    return 1;
}

int w_Director_runWithScene(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_runWithScene");
    Director* self = nullptr;
    Scene* scene = nullptr;
    // The scene is the last thing checked, so the director is known to be current and the argument
    // to be a gx.Scene before the running scene is affected.
    if (!selfDirector(call, self) || !call.count(1) || !call.getObject(1, "gx.Scene", scene)) return call.fail();
    self->runWithScene(scene);
    return 0;
}

int w_Director_replaceScene(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_replaceScene");
    Director* self = nullptr;
    Scene* scene = nullptr;
    if (!selfDirector(call, self) || !call.count(1) || !call.getObject(1, "gx.Scene", scene)) return call.fail();
    self->replaceScene(scene);
    return 0;
}

int w_Director_getRunningScene(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getRunningScene");
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    // Pushed with pushObject and not as borrowed, since a scene, unlike the director, is an
    // ordinary engine object to scripts.
    lua::pushObject(L, self->getRunningScene(), "gx.Scene");
    return 1;
}

int w_Director_pause(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_pause");
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    self->pause();
    return 0;
}

int w_Director_resume(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_resume");
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    self->resume();
    return 0;
}

// Only getInstance in this table is called on the class; all the others need the object it
// returns.
const luaL_Reg kDirectorMethods[] = {
    {"getInstance", w_Director_getInstance},
    {"getWinSize", w_Director_getWinSize},
    {"getVisibleSize", w_Director_getVisibleSize},
    {"getTotalFrames", w_Director_getTotalFrames},
    {"getDeltaTime", w_Director_getDeltaTime},
    {"runWithScene", w_Director_runWithScene},
    {"replaceScene", w_Director_replaceScene},
    {"getRunningScene", w_Director_getRunningScene},
    {"pause", w_Director_pause},
    {"resume", w_Director_resume},
    {nullptr, nullptr},
};

// ---- hand-written additions ----

int w_Director_getEngTime(lua_State* L) {
    // The kHandWritten flag sets the calls of the second table apart from those above, which leave
    // it out. A new addition should pass it too, to be treated like its neighbours.
    lua::Call call(L, "lua_engine_Director_getEngTime", lua::Call::kHandWritten);
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getEngTime());
    return 1;
}

int w_Director_getEngTimeI(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getEngTimeI", lua::Call::kHandWritten);
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    lua_pushnumber(L, self->getEngTimeI());
    return 1;
}

// The script name starts with a capital, unlike the method it forwards to, and Lua names are
// case-sensitive: recycleCache would not be found.
int w_Director_RecycleCache(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_RecycleCache", lua::Call::kHandWritten);
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    self->recycleCache();
    return 0;
}

int w_Director_cleanErrorResObj(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_cleanErrorResObj", lua::Call::kHandWritten);
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    self->cleanErrorResObj();
    return 0;
}

int w_Director_dump(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_dump", lua::Call::kHandWritten);
    Director* self = nullptr;
    if (!selfDirector(call, self) || !call.count(0)) return call.fail();
    // Scripts know this as "dump", while the director's own method is dumpResources.
    self->dumpResources();
    return 0;
}

// handleTouch(x, y): one touch with a random id that begins and ends at once at (x, y).
int w_Director_handleTouch(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_handleTouch", lua::Call::kHandWritten);
    Director* self = nullptr;
    float x = 0;
    float y = 0;
    if (!selfDirector(call, self) || !call.count(2) || !call.get(1, x) || !call.get(2, y)) return call.fail();
    GLView* view = self->getOpenGLView();
    // Without a view there is nowhere to send the touch. The arguments were correct, so the call
    // ends quietly with no results and does not go through call.fail().
    if (!view) return 0;
    // Static, so the generator is seeded once, on the first touch, and later calls continue the
    // same sequence. Seeding on every call would ask the random device each time.
    static std::minstd_rand ids(std::random_device{}());
    // minstd_rand yields 1 to 2147483646, so the mask 0x7fffffff (2147483647) changes no value; it
    // guarantees that the cast to int gives a non-negative id whatever generator is used.
    int id = static_cast<int>(ids() & 0x7fffffff);
    // Both events carry the same id and position, so the end belongs to the touch that just began.
    // They are sent back to back within this one script call, with no move between them.
    view->handleTouch(GLView::kTouchBegan, id, x, y);
    view->handleTouch(GLView::kTouchEnded, id, x, y);
    return 0;
}

// Kept apart from kDirectorMethods because it is installed by its own step,
// registerDirectorAdditions.
const luaL_Reg kDirectorAdditions[] = {
    {"getEngTime", w_Director_getEngTime},
    {"getEngTimeI", w_Director_getEngTimeI},
    {"RecycleCache", w_Director_RecycleCache},
    {"cleanErrorResObj", w_Director_cleanErrorResObj},
    {"dump", w_Director_dump},
    {"handleTouch", w_Director_handleTouch},
    {nullptr, nullptr},
};

}  // namespace

// Creates the class without a parent: the director is not reference counted, so it does not sit
// under gx.Ref.
void registerDirectorClass(lua_State* L) { lua::registerClass(L, {kDirector, nullptr, kDirectorMethods}); }

// Adds to the class by name instead of defining it, so registerDirectorClass has to run first.
void registerDirectorAdditions(lua_State* L) { lua::setMethods(L, kDirector, kDirectorAdditions); }

}  // namespace gx
