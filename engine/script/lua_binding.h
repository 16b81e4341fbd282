// Script classes: registration, object wrapping, value conversions and the argument checks that
// every binding uses. Everything here works on the lua_State it is given (any thread of a state
// made by LuaStack::create); per-state tables live in the Lua registry.
//
// ---- API ---------------------------------------------------------------------------------------
// Registering (at start-up, into one state):
//   bool registerClass(L, ClassDef{"gx.Node", "gx.Ref", kNodeMethods, &typeid(gx::Node)});
//   bool registerClass(L, ClassDef{"TimerQuest", nullptr, kTimerQuestMethods});
//       name     where the class table lives: a global ("TimerQuest") or a namespace path
//                ("gx.Node" is the table `gx.Node`). The type name is the name, unless
//                ClassDef::typeName gives another ("gx.ImagePicker" has type name "ImagePicker").
//       parent   the type name of a class registered before, or nullptr. A parent's methods are
//                found on the child, for objects and for static calls on the class table.
//       methods  a luaL_Reg list ending with {nullptr, nullptr}, or nullptr.
//       nativeType  optional: an object pushed through a base pointer whose dynamic type is this
//                one gets this class (a Scene pushed as "gx.Node" is a "gx.Scene").
//       Registering a type name again adds the methods to the existing class (same name: replaced).
//   bool setMethod(L, "gx.Director", "getEngTime", w_Director_getEngTime);   hand-written addition
//   bool setMethods(L, "gx.Director", kDirectorAdditions);
//       look the class up (the global table for a global class, the class registry for a
//       namespaced one) and set the method into it; false, and nothing set, when it is not there.
//   void registerFunction(L, "md5", w_md5);                                  a global function
//   bool pushClass(L, "gx.Node");        pushes the class table (nil and false when unknown)
//
// Bindings: int w_Class_method(lua_State* L), registered only through the functions above. They
// all run through one trampoline: a binding returns its result count, or `call.fail()` (a negative
// number) and the trampoline raises the script error after the binding has returned - so no C++
// object in a binding is ever skipped by a Lua error, and bindings may hold std::string freely.
//
//   int w_Node_setTag(lua_State* L) {
//       Call call(L, "lua_engine_Node_setTag");
//       Node* self = nullptr;
//       int tag = 0;
//       if (!call.self("gx.Node", self) || !call.count(1) || !call.get(1, tag)) return call.fail();
//       self->setTag(tag);
//       return 0;
//   }
//
//   Call(L, bindingName, flags)   bindingName is "lua_<module>_<Class>_<method>", module word
//                                 "system", "net" or "engine"; flags: Call::kHandWritten puts "#"
//                                 before "ferror", Call::kSelfWording writes "invalid 'self'".
//   self(typeName, T*&)           steps 1 and 2: argument 1 is an object of the class (or derived)
//                                 and its native object exists
//   staticSelf(typeName)          step 1 for static functions: argument 1 is the class table (or a
//                                 derived class table)
//   count(n) / count(min, max)    step 3: arguments after the object; a mismatch logs
//                                 "<method> has wrong number of arguments: %d, was expecting %d \n"
//   get(i, value)                 step 4: argument i (1 = the first after the object) converts to
//                                 int, unsigned, float, double, bool, const char*, std::string,
//                                 Vec2, Vec3, Size, Rect, Color3B, Color4B or Mat4
//   getHandler(i, int& handler)   a function becomes a handler id; ids made by a call that then
//                                 fails are released again
//   getObject(i, typeName, T*&, nilAllowed = false)   an object of the class (or derived)
//   argc(), has(i)                the count after the object; whether argument i is not nil
//   check(ok), alive(ok)          a binding's own checks: step-4 text, "invalid 'cobj'" text
//   fail()                        the error of the first failed check (step 1 text when none):
//                                   "[#]ferror in function '<name>'."
//                                   "invalid 'cobj' in function '<name>'" (or 'self')
//
// Objects (identity: one script object per native object while it lives, kept in a weak table):
//   pushObject(L, Ref* object, typeName)        retained by the script object, released by __gc
//   pushOwnedObject(L, T* object, typeName)     deleted by __gc (TimerQuest, UserMsgAdapter)
//   pushBorrowedObject(L, void* object, typeName)  neither: singletons that outlive the state
//   detachObject(L, object)                     the script object lets go (a retained one is
//                                               released, an owned one is not deleted); its
//                                               methods then fail with "invalid 'cobj'"
//   isObject(L, index, typeName), isClass(L, index, typeName), toObject<T>(L, index, typeName)
//
// Values: pushValue(L, v) and toValue(L, index, v) for Vec2 {x,y}, Vec3 {x,y,z}, Size
// {width,height}, Rect {x,y,width,height}, Color3B {r,g,b}, Color4B {r,g,b,a} (0-255) and Mat4
// (16 numbers, column after column). A table is required; a missing field reads as 0. Fields are
// read raw, so a conversion never runs script code.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

#include <lua.hpp>

#include "engine/base/ref.h"
#include "engine/base/types.h"

namespace gx {
namespace lua {

struct ClassDef {
    const char* name;                           // "TimerQuest", "gx.Node"
    const char* parent;                         // parent's type name or nullptr
    const luaL_Reg* methods;                    // {nullptr, nullptr}-terminated, or nullptr
    const std::type_info* nativeType = nullptr;
    const char* typeName = nullptr;             // when it differs from `name`
};

bool registerClass(lua_State* L, const ClassDef& def);
bool setMethod(lua_State* L, const char* typeName, const char* method, lua_CFunction binding);
bool setMethods(lua_State* L, const char* typeName, const luaL_Reg* methods);
void registerFunction(lua_State* L, const char* name, lua_CFunction binding);
bool pushClass(lua_State* L, const char* typeName);

// ---- objects ----

namespace detail {
// The userdata of a script object. Exactly one of: `ref` (retained), `raw` with `destroy`
// (owned), `raw` alone (borrowed); all null once detached or collected.
struct ObjectBox {
    Ref* ref;
    void* raw;
    void (*destroy)(void*);
};
ObjectBox* toBox(lua_State* L, int index, const char* typeName);   // is-a checked, else nullptr
void pushRawObject(lua_State* L, void* object, const char* typeName, void (*destroy)(void*));

template <class T>
T* nativeCast(const ObjectBox& box) {
    if constexpr (std::is_polymorphic_v<T>) {
        if (box.ref) return dynamic_cast<T*>(box.ref);
    } else if (box.ref) {
        return nullptr;
    }
    return static_cast<T*>(box.raw);
}

template <class T>
void deleteObject(void* object) {
    delete static_cast<T*>(object);
}
}  // namespace detail

void pushObject(lua_State* L, Ref* object, const char* typeName);
template <class T>
void pushOwnedObject(lua_State* L, T* object, const char* typeName) {
    detail::pushRawObject(L, object, typeName, &detail::deleteObject<T>);
}
inline void pushBorrowedObject(lua_State* L, void* object, const char* typeName) {
    detail::pushRawObject(L, object, typeName, nullptr);
}
void detachObject(lua_State* L, const void* object);
inline void detachObject(lua_State* L, Ref* object) { detachObject(L, static_cast<const void*>(object)); }

bool isObject(lua_State* L, int index, const char* typeName);
bool isClass(lua_State* L, int index, const char* typeName);
template <class T>
T* toObject(lua_State* L, int index, const char* typeName) {
    detail::ObjectBox* box = detail::toBox(L, index, typeName);
    return box ? detail::nativeCast<T>(*box) : nullptr;
}

// ---- values ----

void pushValue(lua_State* L, const Vec2& value);
void pushValue(lua_State* L, const Vec3& value);
void pushValue(lua_State* L, const Size& value);
void pushValue(lua_State* L, const Rect& value);
void pushValue(lua_State* L, const Color3B& value);
void pushValue(lua_State* L, const Color4B& value);
void pushValue(lua_State* L, const Mat4& value);

bool toValue(lua_State* L, int index, Vec2& out);
bool toValue(lua_State* L, int index, Vec3& out);
bool toValue(lua_State* L, int index, Size& out);
bool toValue(lua_State* L, int index, Rect& out);
bool toValue(lua_State* L, int index, Color3B& out);
bool toValue(lua_State* L, int index, Color4B& out);
bool toValue(lua_State* L, int index, Mat4& out);
bool toValue(lua_State* L, int index, int& out);        // a number, truncated (clamped into range)
bool toValue(lua_State* L, int index, unsigned& out);   // a number, truncated, modulo 2^32
bool toValue(lua_State* L, int index, float& out);
bool toValue(lua_State* L, int index, double& out);
bool toValue(lua_State* L, int index, bool& out);       // a boolean only
bool toValue(lua_State* L, int index, const char*& out);   // a string (or a number, as text)
bool toValue(lua_State* L, int index, std::string& out);

// ---- the argument checks ----

class Call {
public:
    static constexpr int kRaise = -1;
    enum Flags : unsigned { kHandWritten = 1u, kSelfWording = 2u };

    Call(lua_State* L, const char* bindingName, unsigned flags = 0);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    lua_State* state() const { return L_; }
    int argc() const { return argc_; }
    bool has(int i) const { return i >= 1 && i <= argc_ && !lua_isnoneornil(L_, i + 1); }

    template <class T>
    bool self(const char* typeName, T*& out) {
        detail::ObjectBox* box = detail::toBox(L_, 1, typeName);
        if (!box) return failWith(Failure::WrongSelf);
        out = detail::nativeCast<T>(*box);
        return out ? true : failWith(Failure::NoObject);
    }
    bool staticSelf(const char* typeName);
    bool count(int expected) { return count(expected, expected); }
    bool count(int min, int max);

    template <class T>
    bool get(int i, T& out) {
        return toValue(L_, i + 1, out) ? true : failWith(Failure::Conversion);
    }
    bool getHandler(int i, int& handler);
    template <class T>
    bool getObject(int i, const char* typeName, T*& out, bool nilAllowed = false) {
        out = nullptr;
        if (nilAllowed && lua_isnoneornil(L_, i + 1)) return true;
        out = toObject<T>(L_, i + 1, typeName);
        return out ? true : failWith(Failure::Conversion);
    }

    // Checks of a binding's own: `check` fails with the step-1 text (an argument that does not
    // fit), `alive` with the "invalid 'cobj'" text (a native object that is gone).
    bool check(bool ok) { return ok ? true : failWith(Failure::Conversion); }
    bool alive(bool ok) { return ok ? true : failWith(Failure::NoObject); }

    int fail();   // pushes the error message and returns kRaise

    // The method's part of the binding name ("getWinSize" of "lua_engine_Director_getWinSize").
    const char* methodName() const;

    // Debug builds: after a binding returned `results` values, the stack must hold its
    // `arguments` untouched with the results above them. Otherwise this pushes the error
    // "unbalanced stack in function '<name>': ..." and returns false, and the call fails with it,
    // so a binding that leaks or eats stack slots shows in the first test that runs it.
    static bool checkBalance(lua_State* L, int arguments, int results);

private:
    enum class Failure { None, WrongSelf, NoObject, WrongCount, Conversion };
    bool failWith(Failure failure);

    static constexpr int kMaxHandlers = 8;
    lua_State* L_;
    const char* name_;
    unsigned flags_;
    int argc_;
    Failure failure_ = Failure::None;
    int handlers_[kMaxHandlers];
    int handlerCount_ = 0;
};

}  // namespace lua
}  // namespace gx
