/*
 * Connects native classes to Lua: it builds class tables, wraps native pointers in userdata boxes,
 * converts values and reports bad calls. Registration creates or finds a class table, publishes it
 * under a dotted name and fills it with bindings that run through one trampoline. Pushing an
 * object first looks for its existing box, and makes one with the fitting class table only on a
 * miss. A binding checks its arguments through Call, which remembers the first failure; fail
 * leaves a message on the stack and returns a code, and the trampoline raises the Lua error once
 * the binding has returned.
 */
#include "engine/script/lua_binding.h"

#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "engine/script/lua_stack.h"

// Layout of a script class. The class table T is at once:
//   - the table scripts see (`gx.Node`), holding the methods;
//   - the metatable of every object of the class: T.__index = T, T.__gc, T.__tostring;
//   - a child of its parent: T.__parent = parent table, and getmetatable(T).__index = parent, so
//     that a lookup that misses T continues in the parent, for objects and static calls alike.
// T.__type holds the type name. Is-a walks __parent. The registry holds, under private keys, the
// classes by type name, the classes by native type, and a weak-valued table from native pointer to
// script object, which gives one script object per native object while that script object lives.

namespace gx {
namespace lua {
namespace {

// The addresses of these variables are the registry keys, so they cannot clash with a string key;
// their contents are not used.
char g_classesKey;
char g_nativeTypesKey;
char g_objectsKey;
char g_classOrderKey;
constexpr int kMaxClassDepth = 64;   // guards the is-a walk against a cycle a script made

// Lua 5.1 has no lua_absindex.
int absIndex(lua_State* L, int index) {
    // With five values on the stack, -1 becomes 5. Pseudo-indices, from LUA_REGISTRYINDEX
    // downwards, pass unchanged because they do not depend on the top.
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(L) + index + 1;
}

// Leaves exactly one table on the stack, made on first use. The mode takes effect only at that
// creation, so callers sharing a key must pass the same one.
void pushRegistryTable(lua_State* L, char* key, const char* mode) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    if (mode) {
        lua_newtable(L);
        lua_pushstring(L, mode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_pushlightuserdata(L, key);
    // The table is stored as a copy, so that the original stays on the stack for the caller.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// ---- the trampoline every binding runs through ----

int trampoline(lua_State* L) {
    // Upvalue 1 is the userdata made by pushBinding, whose memory holds the real function pointer.
    auto binding = *static_cast<lua_CFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
#ifndef NDEBUG
    // Counted before the binding runs, since checkBalance needs the stack height from the start of
    // the call.
    const int arguments = lua_gettop(L);
#endif
    int results = binding(L);
    // The binding has returned: every C++ object it held is gone, so raising is safe here.
    if (results < 0) return lua_error(L);
#ifndef NDEBUG
    if (!Call::checkBalance(L, arguments, results)) return lua_error(L);
#endif
    return results;
}

void pushBinding(lua_State* L, lua_CFunction binding) {
    // The pointer is kept in a full userdata because standard C++ does not promise that a function
    // pointer fits in the void* of a light userdata.
    auto* slot = static_cast<lua_CFunction*>(lua_newuserdata(L, sizeof(lua_CFunction)));
    *slot = binding;
    lua_pushcclosure(L, trampoline, 1);
}

// classIndex must be an absolute index: pushBinding puts a value on top before the field is set,
// which would shift a relative one. A null list adds nothing.
void setMethodsInto(lua_State* L, int classIndex, const luaL_Reg* methods) {
    for (const luaL_Reg* m = methods; m && m->name; ++m) {
        pushBinding(L, m->func);
        lua_setfield(L, classIndex, m->name);
    }
}

// ---- objects ----

bool isBox(lua_State* L, int index) {
    // Compares the type and size only and says nothing of the class; toBox checks that through the
    // metatable.
    return lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) == sizeof(detail::ObjectBox);
}

// The fields are copied out and the box emptied before anything is freed, so that a second run on
// the same box, even one started by the native destructor, finds nulls and does nothing.
int collectObject(lua_State* L) {
    if (!isBox(L, 1)) return 0;
    auto* box = static_cast<detail::ObjectBox*>(lua_touserdata(L, 1));
    Ref* ref = box->ref;
    void* raw = box->raw;
    void (*destroy)(void*) = box->destroy;
    *box = detail::ObjectBox{nullptr, nullptr, nullptr};
    if (ref) ref->release();
    if (raw && destroy) destroy(raw);
    return 0;
}

int objectToString(lua_State* L) {
    // This lookup may go through the metatable: an object has no fields of its own and finds
    // __type in its class table by way of __index.
    lua_getfield(L, 1, "__type");
    const char* type = lua_tostring(L, -1);
    const void* native = nullptr;
    if (isBox(L, 1)) {
        auto* box = static_cast<detail::ObjectBox*>(lua_touserdata(L, 1));
        native = box->ref ? static_cast<const void*>(box->ref) : box->raw;
    }
    lua_pushfstring(L, "%s: %p", type ? type : "object", native);
    return 1;
}

// Does the class table at `classIndex` derive from (or equal) the one at `targetIndex`?
bool derives(lua_State* L, int classIndex, int targetIndex) {
    lua_pushvalue(L, classIndex);
    for (int depth = 0; depth < kMaxClassDepth && lua_istable(L, -1); ++depth) {
        if (lua_rawequal(L, -1, targetIndex)) {
            lua_pop(L, 1);
            return true;
        }
        lua_pushstring(L, "__parent");
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_pop(L, 1);
    return false;
}

// Is the class table at `classIndex` one of type `typeName` or derived from it?
bool classIsA(lua_State* L, int classIndex, const char* typeName) {
    classIndex = absIndex(L, classIndex);
    // pushClass leaves a value on the stack even when it fails, so both outcomes need a pop. An
    // unregistered type name counts as no match.
    if (!pushClass(L, typeName)) {
        lua_pop(L, 1);
        return false;
    }
    bool result = derives(L, classIndex, lua_gettop(L));
    lua_pop(L, 1);
    return result;
}

// Pushes the existing script object of `key`; false (nothing pushed) when there is none.
bool pushExisting(lua_State* L, const void* key) {
    pushRegistryTable(L, &g_objectsKey, "v");
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    // A missing entry reads as nil, which isBox refuses, so absent and collected objects take the
    // same way out.
    if (isBox(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// Makes the userdata with the class table `classIndex` as metatable and records it under `key`.
detail::ObjectBox* newBox(lua_State* L, int classIndex, const void* key) {
    classIndex = absIndex(L, classIndex);
    // The box is emptied before the metatable with its __gc is attached, so the finalizer can
    // never see uninitialised pointers. It stays on top of the stack, and the caller fills in ref
    // or raw.
    auto* box = static_cast<detail::ObjectBox*>(lua_newuserdata(L, sizeof(detail::ObjectBox)));
    *box = detail::ObjectBox{nullptr, nullptr, nullptr};
    lua_pushvalue(L, classIndex);
    lua_setmetatable(L, -2);
    pushRegistryTable(L, &g_objectsKey, "v");
    lua_pushlightuserdata(L, const_cast<void*>(key));
    // At this point the stack holds box, table, key, so -3 is the box.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return box;
}

// Pushes the class for an object of dynamic type `type`, else for `typeName`.
bool pushClassFor(lua_State* L, const std::type_info* type, const char* typeName) {
    // The dynamic type is tried first, so an object passed as its base class still gets the
    // methods of its own class. If that exact type was not registered, the class named by typeName
    // is used instead.
    if (type) {
        pushRegistryTable(L, &g_nativeTypesKey, nullptr);
        lua_pushlightuserdata(L, const_cast<std::type_info*>(type));
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_istable(L, -1)) return true;
        lua_pop(L, 1);
    }
    if (pushClass(L, typeName)) return true;
    lua_pop(L, 1);
    logFormat(LogLevel::Error, "lua", "script class '%s' is not registered", typeName);
    return false;
}

// Creates the class table for `typeName` and pushes it; false (nothing pushed) when the parent is
// missing.
// Classes are numbered as they are created (the counter lives in the registry, one per state).
int nextClassOrder(lua_State* L) {
    lua_pushlightuserdata(L, &g_classOrderKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // A missing counter reads as nil and converts to 0, so the first class gets number 1.
    int order = static_cast<int>(lua_tointeger(L, -1)) + 1;
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &g_classOrderKey);
    lua_pushinteger(L, order);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return order;
}

// On success just the new class table remains on the stack. It is not yet recorded or published;
// registerClass does both.
bool createClass(lua_State* L, const char* typeName, const char* parent) {
    if (parent && !pushClass(L, parent)) {
        lua_pop(L, 1);
        logFormat(LogLevel::Error, "lua", "script class '%s' needs its parent '%s' registered first", typeName,
                  parent);
        return false;
    }
    lua_newtable(L);   // [parent?] T
    // An absolute index, since the pushes below move the top. With a parent, the parent's table
    // sits at t - 1 until it is removed.
    int t = lua_gettop(L);
    lua_pushstring(L, typeName);
    lua_setfield(L, t, "__type");
    lua_pushvalue(L, t);
    lua_setfield(L, t, "__index");
    lua_pushcfunction(L, collectObject);
    lua_setfield(L, t, "__gc");
    lua_pushcfunction(L, objectToString);
    lua_setfield(L, t, "__tostring");
    lua_pushinteger(L, nextClassOrder(L));
    lua_setfield(L, t, "__order");   // registration order, for the API checks
    if (parent) {
        lua_pushvalue(L, t - 1);
        lua_setfield(L, t, "__parent");
        // The metatable is a separate table with __index alone. Were the parent itself the
        // metatable, the class table would also take on the parent's __tostring.
        lua_newtable(L);
        lua_pushvalue(L, t - 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, t);
        lua_remove(L, t - 1);   // the parent
    }
    return true;
}

// Stores the class table on top under the dotted path `name`, creating namespace tables.
bool publishClass(lua_State* L, const char* name) {
    // For "gx.ui.Button" the loop finds or makes gx, then ui inside it, and the last part, Button,
    // receives the class table. Raw reads and writes bypass any metamethods set on the global
    // table.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* part = name;
    for (const char* dot; (dot = std::strchr(part, '.')) != nullptr; part = dot + 1) {
        lua_pushlstring(L, part, static_cast<size_t>(dot - part));
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part, static_cast<size_t>(dot - part));
            lua_pushvalue(L, -2);
            // The stack holds container, new table, key, new table, so -4 is the container. One
            // copy of the new table is left to become the next container.
            lua_rawset(L, -4);
        } else if (!lua_istable(L, -1)) {
            // Drops the offending value and its container, which leaves the class table on top as
            // it was on entry.
            lua_pop(L, 2);
            logFormat(LogLevel::Error, "lua", "cannot publish script class '%s': a part of it is not a table", name);
            return false;
        }
        lua_remove(L, -2);
    }
    lua_pushstring(L, part);
    lua_pushvalue(L, -3);   // the class table
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return true;
}

// Pushes the class a hand-written addition goes into: a global class from the global table, a
// namespaced one from the class registry.
bool pushClassForAddition(lua_State* L, const char* typeName) {
    // Exactly one value is pushed whether this succeeds or not, which is why setMethods can pop
    // once in both cases.
    if (!std::strchr(typeName, '.')) {
        lua_getglobal(L, typeName);
        if (lua_istable(L, -1)) return true;
        lua_pop(L, 1);
        lua_pushnil(L);
        return false;
    }
    return pushClass(L, typeName);
}

// Converting an out-of-range double to int is undefined in C++, so the limits are tested first.
// Fractions are cut towards zero: 3e9 gives 2147483647 and -2.7 gives -2.
int clampToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int before the minus sign
    // is applied.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Clamps, then cuts the fraction: -5 gives 0, 254.9 gives 254 and 300 gives 255.
uint8_t toByte(double v) {
    if (!(v > 0)) return 0;   // also NaN
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v);
}

void setNumberField(lua_State* L, const char* name, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

// A table field read raw: no metamethod runs, so a conversion cannot raise. Missing reads as 0;
// anything else that is not a number fails.
bool numberField(lua_State* L, int table, const char* name, double& out) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
    bool ok = true;
    // Tests the exact type, so the string "5" is refused here although the plain number
    // conversions accept it.
    if (lua_type(L, -1) == LUA_TNUMBER) {
        out = lua_tonumber(L, -1);
    } else if (lua_isnil(L, -1)) {
        out = 0;
    } else {
        ok = false;
    }
    lua_pop(L, 1);
    return ok;
}

// N ties the name list to the output array at compile time. Missing fields read as 0, so {x=5}
// converts to the point (5, 0) and an empty table to (0, 0).
template <size_t N>
bool numberFields(lua_State* L, int index, const char* const (&names)[N], double (&out)[N]) {
    if (!lua_istable(L, index)) return false;
    // numberField pushes the field name before it reads the table, which would make a relative
    // index point elsewhere.
    index = absIndex(L, index);
    for (size_t i = 0; i < N; ++i) {
        if (!numberField(L, index, names[i], out[i])) return false;
    }
    return true;
}

}  // namespace

// ---- registration ----

bool pushClass(lua_State* L, const char* typeName) {
    // Pushes one value in either case: the class table with true, or what was found instead,
    // normally nil, with false. The caller has to pop it after a failure too.
    pushRegistryTable(L, &g_classesKey, nullptr);
    lua_getfield(L, -1, typeName);
    lua_remove(L, -2);
    return lua_istable(L, -1);
}

// May be called again for a type that exists: the table is reused, published under def.name, and
// given the listed methods in addition. The parent is consulted only when the table is first
// created.
bool registerClass(lua_State* L, const ClassDef& def) {
    const char* typeName = def.typeName ? def.typeName : def.name;
    int top = lua_gettop(L);
    if (!pushClass(L, typeName)) {
        lua_pop(L, 1);
        if (!createClass(L, typeName, def.parent)) return false;
        // Recorded under the type name before publication, because pushClass finds parents and
        // is-a targets through this registry table and not through the globals.
        pushRegistryTable(L, &g_classesKey, nullptr);
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, typeName);
        lua_pop(L, 1);
    }
    if (!publishClass(L, def.name)) {
        lua_settop(L, top);
        return false;
    }
    if (def.nativeType) {
        pushRegistryTable(L, &g_nativeTypesKey, nullptr);
        lua_pushlightuserdata(L, const_cast<std::type_info*>(def.nativeType));
        // The stack holds class, registry table, key, so -3 is the class.
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    setMethodsInto(L, lua_gettop(L), def.methods);
    lua_settop(L, top);
    return true;
}

bool setMethod(lua_State* L, const char* typeName, const char* method, lua_CFunction binding) {
    const luaL_Reg one[] = {{method, binding}, {nullptr, nullptr}};
    return setMethods(L, typeName, one);
}

bool setMethods(lua_State* L, const char* typeName, const luaL_Reg* methods) {
    bool found = pushClassForAddition(L, typeName);
    if (found) setMethodsInto(L, lua_gettop(L), methods);
    lua_pop(L, 1);
    return found;
}

void registerFunction(lua_State* L, const char* name, lua_CFunction binding) {
    pushBinding(L, binding);
    lua_setglobal(L, name);
}

// ---- objects ----

namespace detail {

ObjectBox* toBox(lua_State* L, int index, const char* typeName) {
    // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack
    // balanced. After detachObject the class still matches, so callers can get a box whose ref and
    // raw are both null and must check for that.
    if (!isBox(L, index) || !lua_getmetatable(L, index)) return nullptr;
    bool ok = classIsA(L, -1, typeName);
    lua_pop(L, 1);
    return ok ? static_cast<ObjectBox*>(lua_touserdata(L, index)) : nullptr;
}

// Wraps a pointer that has no reference count. A null destroy means that collecting the script
// object frees nothing.
void pushRawObject(lua_State* L, void* object, const char* typeName, void (*destroy)(void*)) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    if (pushExisting(L, object)) return;
    // A void* has no dynamic type to ask for, so the class comes from typeName alone.
    if (!pushClassFor(L, nullptr, typeName)) {
        if (destroy) destroy(object);   // the caller handed it over; nobody else would free it
        lua_pushnil(L);
        return;
    }
    ObjectBox* box = newBox(L, -1, object);
    box->raw = object;
    box->destroy = destroy;
    // Removes the class table from below the box, so that exactly one value is left.
    lua_remove(L, -2);
}

}  // namespace detail

void pushObject(lua_State* L, Ref* object, const char* typeName) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    if (pushExisting(L, object)) return;
    if (!pushClassFor(L, &typeid(*object), typeName)) {
        lua_pushnil(L);
        return;
    }
    // The reference is taken only after the box exists: if Lua raises an error while allocating,
    // no retain is left without an owner. collectObject or detachObject gives it back.
    detail::ObjectBox* box = newBox(L, -1, object);
    object->retain();
    box->ref = object;
    lua_remove(L, -2);
}

// Cuts the link between a native object and its script object, which lives on as an empty box. A
// raw object is let go without its destroy function being run.
void detachObject(lua_State* L, const void* object) {
    if (!object || !pushExisting(L, object)) return;
    auto* box = static_cast<detail::ObjectBox*>(lua_touserdata(L, -1));
    Ref* ref = box->ref;
    *box = detail::ObjectBox{nullptr, nullptr, nullptr};
    lua_pop(L, 1);
    // The entry has to go, or a later native object at the same address would be given this empty
    // box.
    pushRegistryTable(L, &g_objectsKey, "v");
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Released last: this may destroy the object, and its destructor then finds neither a filled
    // box nor a table entry.
    if (ref) ref->release();
}

bool isObject(lua_State* L, int index, const char* typeName) {
    return detail::toBox(L, index, typeName) != nullptr;
}

// Tests the class table itself, not an instance, as needed for the first argument of a static
// call.
bool isClass(lua_State* L, int index, const char* typeName) {
    return lua_istable(L, index) && classIsA(L, index, typeName);
}

// ---- values ----

void pushValue(lua_State* L, const Vec2& v) {
    lua_createtable(L, 0, 2);
    setNumberField(L, "x", v.x);
    setNumberField(L, "y", v.y);
}

void pushValue(lua_State* L, const Vec3& v) {
    lua_createtable(L, 0, 3);
    setNumberField(L, "x", v.x);
    setNumberField(L, "y", v.y);
    setNumberField(L, "z", v.z);
}

void pushValue(lua_State* L, const Size& v) {
    lua_createtable(L, 0, 2);
    setNumberField(L, "width", v.width);
    setNumberField(L, "height", v.height);
}

void pushValue(lua_State* L, const Rect& v) {
    lua_createtable(L, 0, 4);
    setNumberField(L, "x", v.origin.x);
    setNumberField(L, "y", v.origin.y);
    setNumberField(L, "width", v.size.width);
    setNumberField(L, "height", v.size.height);
}

void pushValue(lua_State* L, const Color3B& v) {
    lua_createtable(L, 0, 3);
    setNumberField(L, "r", v.r);
    setNumberField(L, "g", v.g);
    setNumberField(L, "b", v.b);
}

void pushValue(lua_State* L, const Color4B& v) {
    lua_createtable(L, 0, 4);
    setNumberField(L, "r", v.r);
    setNumberField(L, "g", v.g);
    setNumberField(L, "b", v.b);
    setNumberField(L, "a", v.a);
}

// Cell i goes to array index i + 1, in memory order; the reading conversion uses the same order,
// so a matrix survives the round trip.
void pushValue(lua_State* L, const Mat4& v) {
    lua_createtable(L, 16, 0);
    const float* m = &v[0][0];
    for (int i = 0; i < 16; ++i) {
        lua_pushnumber(L, m[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

bool toValue(lua_State* L, int index, Vec2& out) {
    static const char* const names[] = {"x", "y"};
    double f[2];
    if (!numberFields(L, index, names, f)) return false;
    out = Vec2(static_cast<float>(f[0]), static_cast<float>(f[1]));
    return true;
}

bool toValue(lua_State* L, int index, Vec3& out) {
    static const char* const names[] = {"x", "y", "z"};
    double f[3];
    if (!numberFields(L, index, names, f)) return false;
    out = Vec3(static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2]));
    return true;
}

bool toValue(lua_State* L, int index, Size& out) {
    static const char* const names[] = {"width", "height"};
    double f[2];
    if (!numberFields(L, index, names, f)) return false;
    out = Size(static_cast<float>(f[0]), static_cast<float>(f[1]));
    return true;
}

bool toValue(lua_State* L, int index, Rect& out) {
    static const char* const names[] = {"x", "y", "width", "height"};
    double f[4];
    if (!numberFields(L, index, names, f)) return false;
    out = Rect(static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2]),
               static_cast<float>(f[3]));
    return true;
}

bool toValue(lua_State* L, int index, Color3B& out) {
    static const char* const names[] = {"r", "g", "b"};
    double f[3];
    if (!numberFields(L, index, names, f)) return false;
    out = Color3B{toByte(f[0]), toByte(f[1]), toByte(f[2])};
    return true;
}

bool toValue(lua_State* L, int index, Color4B& out) {
    static const char* const names[] = {"r", "g", "b", "a"};
    double f[4];
    if (!numberFields(L, index, names, f)) return false;
    out = Color4B{toByte(f[0]), toByte(f[1]), toByte(f[2]), toByte(f[3])};
    return true;
}

bool toValue(lua_State* L, int index, Mat4& out) {
    if (!lua_istable(L, index)) return false;
    index = absIndex(L, index);
    // Filled as a local and copied at the end, so out is untouched on failure. Unlike the named
    // fields, a missing cell is an error: all 16 must be numbers.
    Mat4 m(1.f);
    float* cells = &m[0][0];
    for (int i = 0; i < 16; ++i) {
        lua_rawgeti(L, index, i + 1);
        bool isNumber = lua_type(L, -1) == LUA_TNUMBER;
        cells[i] = static_cast<float>(lua_tonumber(L, -1));
        // Popped before the type result is tested, so the failing return also leaves the stack
        // balanced.
        lua_pop(L, 1);
        if (!isNumber) return false;
    }
    out = m;
    return true;
}

bool toValue(lua_State* L, int index, int& out) {
    // lua_isnumber also accepts strings that read as numbers, so "12" converts to 12.
    if (!lua_isnumber(L, index)) return false;
    out = clampToInt(lua_tonumber(L, index));
    return true;
}

bool toValue(lua_State* L, int index, unsigned& out) {
    if (!lua_isnumber(L, index)) return false;
    // Goes through a 64-bit integer so that values wrap and are not clamped: -1 gives 4294967295
    // and 4294967296 gives 0, with a 32-bit unsigned. The bound lies just under 2^63, beyond which
    // the cast would be undefined; NaN and infinities give 0.
    double v = std::trunc(lua_tonumber(L, index));
    if (std::isnan(v) || std::fabs(v) >= 9.2e18) {
        out = 0;
    } else {
        out = static_cast<unsigned>(static_cast<uint64_t>(static_cast<int64_t>(v)));
    }
    return true;
}

bool toValue(lua_State* L, int index, float& out) {
    if (!lua_isnumber(L, index)) return false;
    out = static_cast<float>(lua_tonumber(L, index));
    return true;
}

bool toValue(lua_State* L, int index, double& out) {
    if (!lua_isnumber(L, index)) return false;
    out = lua_tonumber(L, index);
    return true;
}

bool toValue(lua_State* L, int index, bool& out) {
    // Strict, unlike Lua's own truth test: nil and numbers are refused, not read as false or true.
    if (!lua_isboolean(L, index)) return false;
    out = lua_toboolean(L, index) != 0;
    return true;
}

bool toValue(lua_State* L, int index, const char*& out) {
    if (!lua_isstring(L, index)) return false;
    // The pointer belongs to Lua and holds only while the string is still referenced, for example
    // by its stack slot. A number is accepted and turned into a string in that slot.
    out = lua_tostring(L, index);
    return true;
}

bool toValue(lua_State* L, int index, std::string& out) {
    if (!lua_isstring(L, index)) return false;
    size_t length = 0;
    // Uses the length from Lua, so zero bytes inside the string are kept.
    const char* text = lua_tolstring(L, index, &length);
    out.assign(text, length);
    return true;
}

// ---- the argument checks ----

namespace {
// The binding whose Call was made last on this thread: the one the trampoline just ran.
thread_local const char* t_lastBinding = nullptr;
}  // namespace

Call::Call(lua_State* L, const char* bindingName, unsigned flags)
    : L_(L), name_(bindingName), flags_(flags), argc_(lua_gettop(L) - 1) {
    t_lastBinding = bindingName;
}

bool Call::checkBalance(lua_State* L, int arguments, int results) {
    // With 3 arguments, 1 result and a final height of 5, one value was left behind. A negative
    // figure means the binding popped more than it pushed. On failure the message stays on top for
    // the trampoline to raise.
    const int left = lua_gettop(L) - results - arguments;
    if (left == 0) return true;
    const char* name = t_lastBinding ? t_lastBinding : "?";
    t_lastBinding = nullptr;
    lua_pushfstring(L, "unbalanced stack in function '%s': %d value(s) %s below its %d result(s)", name,
                    left < 0 ? -left : left, left < 0 ? "missing" : "left", results);
    return false;
}

bool Call::staticSelf(const char* typeName) {
    // The flag is set before the test, because logFailure reads it to choose between "class" and
    // "object".
    flags_ |= kStatic;
    return isClass(L_, 1, typeName) ? true : failWith(Failure::WrongSelf, 0, typeName);
}

bool Call::count(int min, int max) {
    if (argc_ >= min && argc_ <= max) return true;
    logFormat(LogLevel::Error, "lua", "%s has wrong number of arguments: %d, was expecting %d \n", methodName(),
              argc_, argc_ < min ? min : max);
    return failWith(Failure::WrongCount);
}

// Turns a Lua function into a handler id. Each id is also noted in handlers_, so that fail can
// remove it if a later check refuses the call; a full list is therefore a failure as well.
bool Call::getHandler(int i, int& handler) {
    LuaStack* stack = LuaStack::fromState(L_);
    if (!stack || handlerCount_ == kMaxHandlers || !lua_isfunction(L_, i + 1)) {
        return failWith(Failure::Conversion, i, "function");
    }
    handler = stack->refFunction(L_, i + 1);
    handlers_[handlerCount_++] = handler;
    return true;
}

const char* Call::methodName() const {
    // "lua_<module>_<Class>_<method>": the method is what follows the third underscore.
    const char* p = name_;
    // "lua_gx_Node_set_x" gives "set_x", as later underscores are left alone. A name with fewer
    // than three underscores is returned whole.
    for (int underscores = 0; underscores < 3; ++underscores) {
        const char* next = std::strchr(p, '_');
        if (!next) return name_;
        p = next + 1;
    }
    return p;
}

bool Call::failWith(Failure failure, int argument, const char* expected) {
    // The first failure is kept, since later ones may only follow from it. The false return lets a
    // check fail in a single statement.
    if (failure_ == Failure::None) {
        failure_ = failure;
        failedArgument_ = argument;
        expected_ = expected;
    }
    return false;
}

void Call::logFailure() const {
    switch (failure_) {
        case Failure::WrongSelf: {
            const bool isStatic = flags_ & kStatic;
            std::string given = describeValue(L_, 1);
            // Not an object at all: most often a '.' call where ':' was meant.
            bool dotCall = given.compare(0, 2, "a ") != 0 && given.compare(0, 4, "the ") != 0;
            logFormat(LogLevel::Error, "lua", "%s: the %s must be %s%s, got %s%s", name_, isStatic ? "class" : "object",
                      isStatic ? "the class table " : "a ", expected_ ? expected_ : "?", given.c_str(),
                      dotCall ? " (call it with ':')" : "");
            break;
        }
        case Failure::NoObject:
            logFormat(LogLevel::Error, "lua", "%s: the native object of this %s is gone (released, or never made)",
                      name_, expected_ ? expected_ : "object");
            break;
        case Failure::Conversion:
            if (failedArgument_ > 0 && expected_) {
                // The argument number does not count the object or class table, hence the + 1 to
                // reach its stack slot.
                logFormat(LogLevel::Error, "lua", "%s: argument %d must be %s, got %s", name_, failedArgument_,
                          expected_, describeValue(L_, failedArgument_ + 1).c_str());
            } else {
                logFormat(LogLevel::Error, "lua", "%s: an argument does not fit what the method takes", name_);
            }
            break;
        case Failure::None:
        case Failure::WrongCount:   // its own line names the counts
            break;
    }
}

// The pointer is not read; its type alone picks the overload, so a description needs no value of
// that type.
const char* valueKind(const int*) { return "integer"; }
const char* valueKind(const unsigned*) { return "integer"; }
const char* valueKind(const float*) { return "number"; }
const char* valueKind(const double*) { return "number"; }
const char* valueKind(const bool*) { return "boolean"; }
const char* valueKind(const char* const*) { return "string"; }
const char* valueKind(const std::string*) { return "string"; }
const char* valueKind(const Vec2*) { return "point {x=, y=}"; }
const char* valueKind(const Vec3*) { return "3-vector {x=, y=, z=}"; }
const char* valueKind(const Size*) { return "size {width=, height=}"; }
const char* valueKind(const Rect*) { return "rectangle {x=, y=, width=, height=}"; }
const char* valueKind(const Color3B*) { return "colour {r=, g=, b=}"; }
const char* valueKind(const Color4B*) { return "colour {r=, g=, b=, a=}"; }
const char* valueKind(const Mat4*) { return "matrix (16 numbers)"; }

// Gives "nothing" for an absent argument, "a X object" or "the class table X" when there is a
// __type, and otherwise the plain Lua type name. logFailure tests for the prefixes "a " and "the
// ", so the wording must change in both places.
std::string describeValue(lua_State* L, int index) {
    if (lua_isnone(L, index)) return "nothing";
    std::string kind = luaL_typename(L, index);
    if (lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
        lua_pushstring(L, "__type");
        lua_rawget(L, -2);
        if (const char* type = lua_tostring(L, -1)) kind = std::string("a ") + type + " object";
        lua_pop(L, 2);
    } else if (lua_type(L, index) == LUA_TTABLE) {
        lua_pushstring(L, "__type");
        // The pushed key moves a relative index down by one, so -1 has to become -2; an absolute
        // index stays.
        lua_rawget(L, index < 0 ? index - 1 : index);
        if (const char* type = lua_tostring(L, -1)) kind = std::string("the class table ") + type;
        lua_pop(L, 1);
    }
    return kind;
}

// Cleans up, logs the details and leaves a shorter message on the stack. It returns a code and
// does not raise, because lua_error may jump past the destructors of C++ objects still alive in
// the binding.
int Call::fail() {
    // A failed call must not keep the handler ids it made.
    if (LuaStack* stack = LuaStack::fromState(L_)) {
        for (int i = 0; i < handlerCount_; ++i) stack->removeScriptHandler(handlers_[i]);
    }
    // Reset so that a second call cannot remove the same handlers again.
    handlerCount_ = 0;
    logFailure();
    if (failure_ == Failure::NoObject) {
        lua_pushfstring(L_, "invalid '%s' in function '%s'", (flags_ & kSelfWording) ? "self" : "cobj", name_);
    } else {
        lua_pushfstring(L_, "%sferror in function '%s'.", (flags_ & kHandWritten) ? "#" : "", name_);
    }
    return kRaise;
}

}  // namespace lua
}  // namespace gx
