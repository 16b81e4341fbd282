/*
 * Keeps script functions for native objects, as handler ids filed by object address and kind. A
 * ScriptHandler holds one id with the serial of its stack and looks the stack up by that serial on
 * use, so a holder that outlives the stack does nothing. ScriptHandlerMgr files such holders in
 * objects_, at most one per object and kind; the script functions at the end check their arguments
 * and pass on to it. Keys are bare addresses, so handlers must be removed before their object
 * dies, or a new object at that address would inherit them.
 */
#include "engine/script/script_handler_mgr.h"

#include <lua.hpp>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_stack.h"

namespace gx {
namespace {
ScriptHandlerMgr* g_manager = nullptr;
}

// ---- ScriptHandler ----

ScriptHandler::ScriptHandler(LuaStack* stack, int handler)
    : serial_(stack && handler ? stack->getSerial() : 0), handler_(stack ? handler : 0) {}

// The source is emptied so that one holder owns the id. The registry hands ids out again, so a
// late second release could drop another function.
ScriptHandler::ScriptHandler(ScriptHandler&& other) noexcept : serial_(other.serial_), handler_(other.handler_) {
    other.serial_ = 0;
    other.handler_ = 0;
}

ScriptHandler& ScriptHandler::operator=(ScriptHandler&& other) noexcept {
    if (this != &other) {
        // The old id must go first, or its registry slot would stay taken. Moving serial 2, id 9
        // over serial 1, id 5 releases 5 if stack 1 is still live, and leaves the source at 0, 0.
        reset();
        serial_ = other.serial_;
        handler_ = other.handler_;
        other.serial_ = 0;
        other.handler_ = 0;
    }
    return *this;
}

LuaStack* ScriptHandler::stack() const { return handler_ ? LuaStack::findLive(serial_) : nullptr; }

void ScriptHandler::reset() {
    if (LuaStack* s = stack()) s->removeScriptHandler(handler_);
    serial_ = 0;
    handler_ = 0;
}

// Gives up the id without unreferencing it: the caller must now see to its removeScriptHandler.
int ScriptHandler::release() {
    int handler = handler_;
    serial_ = 0;
    handler_ = 0;
    return handler;
}

int ScriptHandler::call(int numArgs) const {
    LuaStack* s = stack();
    // With the stack gone there is nothing to call and there are no arguments to drop; otherwise
    // executeFunctionByHandler takes the numArgs values off the stack.
    if (!s) return 0;
    return s->executeFunctionByHandler(handler_, numArgs);
}

// ---- ScriptHandlerMgr ----

ScriptHandlerMgr* ScriptHandlerMgr::getInstance() {
    if (!g_manager) g_manager = new ScriptHandlerMgr();
    return g_manager;
}

void ScriptHandlerMgr::destroyInstance() {
    if (!g_manager) return;
    // Script objects of the manager must not point at freed memory.
    for (LuaStack* stack : LuaStack::liveStacks()) lua::detachObject(stack->getLuaState(), g_manager);
    delete g_manager;
    g_manager = nullptr;
}

bool ScriptHandlerMgr::exists() { return g_manager != nullptr; }

void ScriptHandlerMgr::addObjectHandler(const void* object, int kind, ScriptHandler handler) {
    auto& entries = objects_[object];
    for (Entry& entry : entries) {
        if (entry.first == kind) {
            entry.second = std::move(handler);   // releases the previous one
            return;
        }
    }
    entries.emplace_back(kind, std::move(handler));
}

void ScriptHandlerMgr::removeObjectHandler(const void* object, int kind) {
    auto it = objects_.find(object);
    if (it == objects_.end()) return;
    auto& entries = it->second;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == kind) {
            entries.erase(entries.begin() + static_cast<long>(i));
            break;
        }
    }
    // An object left without handlers keeps no entry in the map.
    if (entries.empty()) objects_.erase(it);
}

// The id stays owned by the manager; 0 stands for an unknown object as well as an unknown kind.
int ScriptHandlerMgr::getObjectHandler(const void* object, int kind) const {
    auto it = objects_.find(object);
    if (it == objects_.end()) return 0;
    for (const Entry& entry : it->second) {
        if (entry.first == kind) return entry.second.get();
    }
    return 0;
}

void ScriptHandlerMgr::removeObjectAllHandlers(const void* object) {
    // Moved out first: releasing a handler must not see the table half changed.
    auto it = objects_.find(object);
    if (it == objects_.end()) return;
    std::vector<Entry> entries = std::move(it->second);
    objects_.erase(it);
}

// ---- script class ----

namespace {

constexpr const char* kType = "ScriptHandlerMgr";

// The native key of an object argument: any script object of the engine's classes.
const void* objectKey(lua_State* L, int index) {
    // A null box, or one with neither pointer set, gives null, which the callers reject as a bad
    // argument.
    lua::detail::ObjectBox* box = lua::detail::toBox(L, index, "gx.Ref");
    if (!box) return nullptr;
    return box->ref ? static_cast<const void*>(box->ref) : box->raw;
}

int w_ScriptHandlerMgr_getInstance(lua_State* L) {
    lua::Call call(L, "lua_engine_ScriptHandlerMgr_getInstance");
    if (!call.staticSelf(kType) || !call.count(0)) return call.fail();
    // Borrowed: g_manager keeps the ownership, which is why destroyInstance() has to detach these
    // script objects.
    lua::pushBorrowedObject(L, ScriptHandlerMgr::getInstance(), kType);
    return 1;
}

int w_ScriptHandlerMgr_registerScriptHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_ScriptHandlerMgr_registerScriptHandler");
    ScriptHandlerMgr* self = nullptr;
    int handler = 0;
    int kind = 0;
    const void* object = nullptr;
    // lua::Call numbers the arguments after self, while objectKey takes the raw stack index: its 2
    // is the first argument, and getHandler(2) reads the second. The handler is fetched last, once
    // the other arguments have passed.
    if (!call.self(kType, self) || !call.count(3) || !call.check((object = objectKey(L, 2)) != nullptr) ||
        !call.get(3, kind) || !call.getHandler(2, handler)) {
        return call.fail();
    }
    self->addObjectHandler(object, kind, ScriptHandler(LuaStack::fromState(L), handler));
    return 0;
}

int w_ScriptHandlerMgr_unregisterScriptHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_ScriptHandlerMgr_unregisterScriptHandler");
    ScriptHandlerMgr* self = nullptr;
    int kind = 0;
    const void* object = nullptr;
    if (!call.self(kType, self) || !call.count(2) || !call.check((object = objectKey(L, 2)) != nullptr) ||
        !call.get(2, kind)) {
        return call.fail();
    }
    self->removeObjectHandler(object, kind);
    return 0;
}

int w_ScriptHandlerMgr_removeObjectAllHandlers(lua_State* L) {
    lua::Call call(L, "lua_engine_ScriptHandlerMgr_removeObjectAllHandlers");
    ScriptHandlerMgr* self = nullptr;
    const void* object = nullptr;
    if (!call.self(kType, self) || !call.count(1) || !call.check((object = objectKey(L, 2)) != nullptr)) {
        return call.fail();
    }
    self->removeObjectAllHandlers(object);
    return 0;
}

const luaL_Reg kMethods[] = {
    {"getInstance", w_ScriptHandlerMgr_getInstance},
    {"registerScriptHandler", w_ScriptHandlerMgr_registerScriptHandler},
    {"unregisterScriptHandler", w_ScriptHandlerMgr_unregisterScriptHandler},
    {"removeObjectAllHandlers", w_ScriptHandlerMgr_removeObjectAllHandlers},
    {nullptr, nullptr},
};

}  // namespace

void registerScriptHandlerMgr(lua_State* L) { lua::registerClass(L, {kType, nullptr, kMethods}); }

}  // namespace gx
