// The network module of the script API: the global classes "NetManager" (derived from gx.Ref)
// and "UserMsgAdapter", plus the byte container objects the codec's 'b' fields use. The
// application shell calls this once the script engine has registered the engine's classes.
#pragma once

struct lua_State;

namespace gx {

void registerNetModule(lua_State* L);

}  // namespace gx
