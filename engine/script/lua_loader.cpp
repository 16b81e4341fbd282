/*
 * Supplies what a new state gets on top of stock Lua: print into the engine log, a require that
 * reads modules through FileUtils, and a fallback error handler. For a module that is not
 * preloaded, require calls fileUtilsSearcher, which returns the compiled chunk or a not-found
 * text, or raises a compile error. Both install functions belong after luaL_openlibs, which would
 * otherwise put the stock print and loaders back.
 */
#include "engine/script/lua_loader.h"

#include <string>

#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace gx {
namespace {

int luaPrint(lua_State* L) {
    int count = lua_gettop(L);
    lua_getglobal(L, "tostring");
    // An absolute index, because the buffer may keep pieces of the line on the stack above it.
    const int tostringIndex = count + 1;
    luaL_Buffer line;
    luaL_buffinit(L, &line);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, tostringIndex);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        if (!text) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) luaL_addchar(&line, '\t');
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    logWrite(LogLevel::Info, "lua", lua_tostring(L, -1));
    return 0;
}

enum class LoadResult { Loaded, Missing, Broken };

// Reads and compiles the module; leaves the chunk or an error message on the stack. Kept apart
// from the searcher so that the bytes and the path are destroyed before any error is raised.
LoadResult loadModule(lua_State* L, const char* module) {
    std::string path(module);
    // Every dot is replaced, so names come without an extension: "ui.main" gives "ui/main.lua",
    // but "main.lua" would give "main/lua.lua".
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    path += ".lua";
    Data bytes;
    if (!FileUtils::getInstance()->getDataFromFile(path, bytes)) {
        lua_pushfstring(L, "\n\tno file '%s' through the file utility", path.c_str());
        return LoadResult::Missing;
    }
    size_t skip = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) skip = 3;   // UTF-8 mark
    // The leading '@' tells Lua that the name is a file, so messages and tracebacks show it as a
    // path.
    std::string chunkName = "@" + path;
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip,
                        chunkName.c_str()) != 0) {
        const char* reason = lua_tostring(L, -1);
        lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", module, path.c_str(),
                        reason ? reason : "?");
        lua_remove(L, -2);
        return LoadResult::Broken;
    }
    return LoadResult::Loaded;
}

int fileUtilsSearcher(lua_State* L) {
    const char* module = luaL_checkstring(L, 1);
    if (loadModule(L, module) == LoadResult::Broken) return lua_error(L);
    return 1;   // the chunk, or the "no file" text that require collects
}

}  // namespace

void installPrint(lua_State* L) {
    lua_pushcfunction(L, luaPrint);
    lua_setglobal(L, "print");
}

void installModuleLoader(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_rawgeti(L, -1, 1);   // package.preload's searcher
    lua_newtable(L);
    lua_insert(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, fileUtilsSearcher);
    lua_rawseti(L, -2, 2);
    // The stack holds package, the old loaders and the new table, so -3 is package; require reads
    // this field on each call.
    lua_setfield(L, -3, "loaders");
    lua_pop(L, 2);
}

int defaultTraceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) {
            message = lua_tostring(L, -1);
        } else {
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
    }
    // Level 1 leaves out this handler itself and starts at the function that called it.
    luaL_traceback(L, L, message, 1);
    return 1;
}

}  // namespace gx
