// The global function `md5(text)`: the MD5 digest of the text up to its first zero byte, as 32
// upper-case hexadecimal characters; the empty string when the argument is not a string (a number
// is not taken as its text).
#include "engine/script/lua_md5.h"

#include <cstring>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"
#include "foundation/md5.h"

namespace gx {

bool md5UpperHex(const void* data, size_t size, char (&out)[33]) {
    unsigned char digest[kMD5DigestBytes];
    out[0] = '\0';
    if (!MD5_buffer(digest, data, size)) return false;
    MD52String(out, digest);
    out[32] = '\0';
    return true;
}

namespace {

int w_md5(lua_State* L) {
    char hex[33] = "";
    if (lua_type(L, 1) == LUA_TSTRING) {
        const char* text = lua_tostring(L, 1);
        md5UpperHex(text, std::strlen(text), hex);
    }
    lua_pushstring(L, hex);
    return 1;
}

}  // namespace

void registerMd5(lua_State* L) { lua::registerFunction(L, "md5", w_md5); }

}  // namespace gx
