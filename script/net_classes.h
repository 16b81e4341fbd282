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
void registerUserMsgAdapterClass(lua_State* L);
void registerBytesClass(lua_State* L);

}  // namespace gx
