// gx.ScrollView and gx.TableView: offsets, direction, the stop callback and the cells.
#include "engine/script/lua_binding.h"
#include "engine/ui/scroll_view.h"
#include "script/script_handler.h"
#include "script/ui_classes.h"

namespace gx {
namespace {

// Binds scrolling and cell access for two related classes. Scripts move or read the content
// offset, reach the container node, and can leave a function that is run when scrolling stops. The
// table view adds cell lookup and the cell count, and is registered with the scroll view as its
// parent, so the scrolling methods need no second copy. The stop function is kept inside a native
// callback and gets the view as its argument.
constexpr const char* kScrollView = "gx.ScrollView";
constexpr const char* kTableView = "gx.TableView";

int w_ScrollView_setContentOffset(lua_State* L) {
    lua::Call call(L, "lua_engine_ScrollView_setContentOffset");
    ScrollView* self = nullptr;
    Vec2 offset;
    bool animated = false;
    // The second argument is optional; without it animated stays false and the setter is asked for
    // an immediate move.
    if (!call.self(kScrollView, self) || !call.count(1, 2) || !call.get(1, offset) ||
        (call.has(2) && !call.get(2, animated))) {
        return call.fail();
    }
    self->setContentOffset(offset, animated);
    return 0;
}

int w_ScrollView_getContentOffset(lua_State* L) {
    lua::Call call(L, "lua_engine_ScrollView_getContentOffset");
    ScrollView* self = nullptr;
    if (!call.self(kScrollView, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getContentOffset());
    return 1;
}

int w_ScrollView_getContainer(lua_State* L) {
    lua::Call call(L, "lua_engine_ScrollView_getContainer");
    ScrollView* self = nullptr;
    if (!call.self(kScrollView, self) || !call.count(0)) return call.fail();
    // The container is handed out as a plain gx.Node, so scripts use it through the node methods.
    lua::pushObject(L, self->getContainer(), "gx.Node");
    return 1;
}

int w_ScrollView_isMoving(lua_State* L) {
    lua::Call call(L, "lua_engine_ScrollView_isMoving");
    ScrollView* self = nullptr;
    if (!call.self(kScrollView, self) || !call.count(0)) return call.fail();
    // A drag counts as movement too: a view held under a finger reports true even when isMoving()
    // alone says false.
    lua_pushboolean(L, self->isMoving() || self->isDragging());
    return 1;
}

// setStopCallBack(function): the function hears (view) each time scrolling comes to rest.
int w_ScrollView_setStopCallBack(lua_State* L) {
    lua::Call call(L, "lua_engine_ScrollView_setStopCallBack", lua::Call::kHandWritten);
    ScrollView* self = nullptr;
    int handler = 0;
    if (!call.self(kScrollView, self) || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // The handler id is wrapped at once, and the callback captures the wrapper by value, because
    // it runs long after this function and its locals are gone.
    HeldHandler held(L, handler);
    self->setStopCallback([held](ScrollView* view) {
        // The inner function pushes the arguments and returns how many it pushed. It must use the
        // state S it is given and not L, since L may belong to a coroutine that has ended by the
        // time scrolling stops.
        held.call([view](lua_State* S) {
            lua::pushObject(S, view, kScrollView);
            return 1;
        });
    });
    return 0;
}

// The index is passed on unchanged, without a shift for counting from 1.
int w_TableView_cellAtIndex(lua_State* L) {
    lua::Call call(L, "lua_engine_TableView_cellAtIndex");
    TableView* self = nullptr;
    int index = 0;
    if (!call.self(kTableView, self) || !call.count(1) || !call.get(1, index)) return call.fail();
    Node* cell = self->cellAtIndex(index);
    // Returns no value at all, not a pushed nil. An assignment still yields nil, but a call placed
    // last in an argument list adds no argument.
    if (!cell) return 0;
    lua::pushObject(L, cell, "gx.Node");
    return 1;
}

// Hands the count to the view and does nothing else here; no reload is requested by this binding.
int w_TableView_setNumberOfCells(lua_State* L) {
    lua::Call call(L, "lua_engine_TableView_setNumberOfCells");
    TableView* self = nullptr;
    int count = 0;
    if (!call.self(kTableView, self) || !call.count(1) || !call.get(1, count)) return call.fail();
    self->setNumberOfCells(count);
    return 0;
}

int w_TableView_getNumberOfCells(lua_State* L) {
    lua::Call call(L, "lua_engine_TableView_getNumberOfCells");
    TableView* self = nullptr;
    if (!call.self(kTableView, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getNumberOfCells());
    return 1;
}

const luaL_Reg kScrollViewMethods[] = {
    {"setContentOffset", w_ScrollView_setContentOffset},
    {"getContentOffset", w_ScrollView_getContentOffset},
    {"getContainer", w_ScrollView_getContainer},
    {"isMoving", w_ScrollView_isMoving},
    {"setStopCallBack", w_ScrollView_setStopCallBack},
    {nullptr, nullptr},
};

// Holds only what the table view adds, with the null pair as end mark.
const luaL_Reg kTableViewMethods[] = {
    {"cellAtIndex", w_TableView_cellAtIndex},
    {"setNumberOfCells", w_TableView_setNumberOfCells},
    {"getNumberOfCells", w_TableView_getNumberOfCells},
    {nullptr, nullptr},
};

}  // namespace

void registerScrollViewClasses(lua_State* L) {
    // The scroll view goes first because the next line names it as the parent class.
    lua::registerClass(L, {kScrollView, "gx.Control", kScrollViewMethods, &typeid(ScrollView)});
    lua::registerClass(L, {kTableView, kScrollView, kTableViewMethods, &typeid(TableView)});
}

}  // namespace gx
