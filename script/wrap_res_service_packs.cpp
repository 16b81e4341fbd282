// gx.ResService's hand-written pack addition: "readFromPatchWriteToDisk"(string name) -> boolean.
#include <string>

#include "engine/script/lua_binding.h"
#include "resource/res_service.h"
#include "script/resource_classes.h"

namespace gx {
namespace {


// Gives the script class one more method: the binding checks the receiver and the single string,
// runs the service call and returns its result as a boolean. registerResServicePackAdditions then
// attaches it with setMethod, under the name scripts call.
int w_ResService_readFromPatchWriteToDisk(lua_State* L) {
    lua::Call call(L, "lua_engine_ResService_readFromPatchWriteToDisk", lua::Call::kHandWritten);
    ResService* self = nullptr;
    std::string name;
    if (!call.self(kResServiceClass, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    lua_pushboolean(L, self->readFromPatchWriteToDisk(name.c_str()));
    return 1;
}

}  // namespace

void registerResServicePackAdditions(lua_State* L) {
    lua::setMethod(L, kResServiceClass, "readFromPatchWriteToDisk", w_ResService_readFromPatchWriteToDisk);
}

}  // namespace gx
