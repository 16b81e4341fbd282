// The network module of the script API: the global classes "NetManager" (derived from gx.Ref)
// and "UserMsgAdapter", plus the byte container objects the codec's 'b' fields use. The
// application shell calls registerNetModule once the script engine has registered the engine's
// classes.
#pragma once

struct lua_State;

namespace gx {

void registerNetModule(lua_State* L);

// Its parts (wrap_net_manager.cpp, wrap_user_msg_adapter.cpp, wrap_data.cpp).
void registerNetManagerClass(lua_State* L);
// `compiled`: ReadFMT, WriteFMT and WriteBegin in their compiled form (compileUserMsgAdapter)
// where the state has FFI and a JIT; false keeps the native form alone.
void registerUserMsgAdapterClass(lua_State* L, bool compiled = true);
// Replaces the class's ReadFMT, WriteFMT and WriteBegin with their compiled form, which falls
// back on the native functions it finds there; false when the state cannot run it.
bool compileUserMsgAdapter(lua_State* L);
void registerBytesClass(lua_State* L);

}  // namespace gx
