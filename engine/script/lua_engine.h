// The process's script engine: owns the one Lua state and registers the engine's script classes
// (registerEngineClasses, engine/script/lua_engine_classes.h) when it creates it.
#pragma once

namespace gx {

class LuaStack;

class LuaEngine {
public:
    static LuaEngine* getInstance();     // creates the engine (and its Lua state) on first use
    static void destroyInstance();       // closes the Lua state
    static bool exists();

    LuaStack* getLuaStack() const { return stack_; }

private:
    LuaEngine();
    ~LuaEngine();
    LuaStack* stack_;
};

}  // namespace gx
