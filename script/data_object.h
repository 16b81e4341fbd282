// The byte-buffer objects that 'b' fields of the message codec read into and write from: the
// engine's byte container (gx::Data) as a script object of type "gx.Data", owned by the
// script's garbage collector.
#pragma once

#include <cstdint>

struct lua_State;

namespace gx {

constexpr const char* kDataTypeName = "gx.Data";

// Pushes a new object holding a copy of the bytes (nil when the class is not registered).
void pushBytesObject(lua_State* L, const unsigned char* bytes, uint32_t length);
// The bytes of the object at `index`; false when it is not one.
bool toBytesObject(lua_State* L, int index, const unsigned char** bytes, uint32_t* length);
// Registers the "gx.Data" class ("create"(string) static, "getSize", "getBytes") unless the
// engine's script API already has it.
void registerBytesClass(lua_State* L);

}  // namespace gx
