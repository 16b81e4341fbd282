// Handler ids held by native code.
//
// ScriptHandler owns one handler id: it releases the id when it is replaced or destroyed, but only
// while the LuaStack that made the id is alive (it remembers the stack's serial), so a holder that
// outlives the Lua state - or dies while the state is being closed - releases nothing.
//
// ScriptHandlerMgr keeps the handlers tied to objects: a small table per object, one handler per
// kind. Setting a kind again releases the previous handler; removeObjectAllHandlers(object) is
// what an object's destructor calls so that its handlers go with it. Scripts reach it as the
// global class "ScriptHandlerMgr" (registerScriptHandler(object, function, kind),
// unregisterScriptHandler(object, kind), removeObjectAllHandlers(object)). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

struct lua_State;

namespace gx {

class LuaStack;

class ScriptHandler {
public:
    ScriptHandler() = default;
    ScriptHandler(LuaStack* stack, int handler);
    ~ScriptHandler() { reset(); }
    ScriptHandler(ScriptHandler&& other) noexcept;
    ScriptHandler& operator=(ScriptHandler&& other) noexcept;
    ScriptHandler(const ScriptHandler&) = delete;
    ScriptHandler& operator=(const ScriptHandler&) = delete;

    int get() const { return handler_; }
    explicit operator bool() const { return handler_ != 0; }
    LuaStack* stack() const;   // the stack that made the id, while it is alive
    void reset();              // releases the id
    int release();             // gives the id up without releasing it

    // Calls the function with the `numArgs` values on top of its stack (pushed by the caller);
    // 0 and the arguments dropped when the stack is gone.
    int call(int numArgs) const;

private:
    uint32_t serial_ = 0;
    int handler_ = 0;
};

class ScriptHandlerMgr {
public:
    // Kinds used by the engine; later folders add their own numbers from kFirstUserKind on.
    enum Kind : int {
        kNodeEvent = 0,
        kScheduleUpdate = 1,
        kCallFunc = 2,
        kTouch = 3,
        kFirstUserKind = 100,
    };

    static ScriptHandlerMgr* getInstance();
    static void destroyInstance();   // releases every handler still held
    static bool exists();

    void addObjectHandler(const void* object, int kind, ScriptHandler handler);
    void removeObjectHandler(const void* object, int kind);
    int getObjectHandler(const void* object, int kind) const;   // 0 when none
    void removeObjectAllHandlers(const void* object);
    size_t getObjectCount() const { return objects_.size(); }

private:
    ScriptHandlerMgr() = default;
    using Entry = std::pair<int, ScriptHandler>;   // kind, handler
    std::unordered_map<const void*, std::vector<Entry>> objects_;
};

// The script class "ScriptHandlerMgr" (the last step of the start-up registration).
void registerScriptHandlerMgr(lua_State* L);

}  // namespace gx
