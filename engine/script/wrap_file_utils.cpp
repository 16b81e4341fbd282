// gx.FileUtils: where the scripts' files are, and the file utility's hand-written additions
// (reading through the pack-aware reader, its MD5, and five settings kept for the scripts).
#include "engine/platform/file_utils.h"

#include <cstring>
#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_md5.h"

namespace gx {
namespace {

// Gives scripts access to the FileUtils singleton: paths, existence tests, file text and MD5
// digests. The methods come in two tables, a basic one that makes up the class and a second one
// that is added to it by a separate registration function. Text and digest both go through
// readText, so both see a file only up to its first zero byte. The five setters share setSetting,
// which stores the string in the process-wide g_settings.
constexpr const char* kFileUtils = "gx.FileUtils";
// Passed to the Call of each function in the second table; the basic methods use the default
// flags.
constexpr unsigned kAdditionFlags = lua::Call::kHandWritten | lua::Call::kSelfWording;

// What the scripts set with setMd5Path, setMd5Salt, setXorKey, setXorSign and setZipSign. Nothing
// in the engine reads them; they are kept because the scripts set them.
struct ScriptSettings {
    std::string md5Path, md5Salt, xorKey, xorSign, zipSign;
};
// One copy for the whole process, not one per Lua state, so the values outlast a state that is
// closed. Only setSetting writes to it.
ScriptSettings g_settings;

int w_FileUtils_getInstance(lua_State* L) {
    lua::Call call(L, "lua_engine_FileUtils_getInstance");
    if (!call.staticSelf(kFileUtils) || !call.count(0)) return call.fail();
    // The singleton is not owned by the script object, so it is pushed as borrowed.
    lua::pushBorrowedObject(L, FileUtils::getInstance(), kFileUtils);
    return 1;
}

int w_FileUtils_getWritablePath(lua_State* L) {
    lua::Call call(L, "lua_engine_FileUtils_getWritablePath");
    FileUtils* self = nullptr;
    if (!call.self(kFileUtils, self) || !call.count(0)) return call.fail();
    // The local string keeps the bytes alive until lua_pushlstring has made Lua's own copy. The
    // length is passed along, so nothing depends on a terminating zero.
    std::string path = self->getWritablePath();
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int w_FileUtils_isFileExist(lua_State* L) {
    lua::Call call(L, "lua_engine_FileUtils_isFileExist");
    FileUtils* self = nullptr;
    std::string name;
    if (!call.self(kFileUtils, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    lua_pushboolean(L, self->isFileExist(name));
    return 1;
}

int w_FileUtils_fullPathForFilename(lua_State* L) {
    lua::Call call(L, "lua_engine_FileUtils_fullPathForFilename");
    FileUtils* self = nullptr;
    std::string name;
    if (!call.self(kFileUtils, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    std::string path = self->fullPathForFilename(name);
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

const luaL_Reg kFileUtilsMethods[] = {
    {"getInstance", w_FileUtils_getInstance},
    {"getWritablePath", w_FileUtils_getWritablePath},
    {"isFileExist", w_FileUtils_isFileExist},
    {"fullPathForFilename", w_FileUtils_fullPathForFilename},
    {nullptr, nullptr},
};

// ---- hand-written additions ----

// The file's bytes up to the first zero byte; false when the file is missing.
bool readText(FileUtils* files, const std::string& name, std::string& text) {
    Data data;
    // A missing file is reported by the return value alone and text stays as it was. An empty file
    // is a success with empty text, so callers can tell the two apart.
    if (!files->getDataFromFile(name, data)) return false;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    // The data need not contain a zero byte, so the search is bounded by its size. The five bytes
    // a, b, 0, c, d give "ab"; five bytes without a zero are taken whole.
    text.assign(bytes, strnlen(bytes, data.size()));
    return true;
}

// getStringFromFileSystem(path) -> string, or nothing when the file is missing
int w_FileUtils_getStringFromFileSystem(lua_State* L) {
    lua::Call call(L, "lua_engine_FileUtils_getStringFromFileSystem", kAdditionFlags);
    FileUtils* self = nullptr;
    std::string name;
    std::string text;
    if (!call.self(kFileUtils, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    // A missing file is no argument error, so this does not go through call.fail(). Returning 0
    // means no results, and a script that assigns the call to a variable gets nil.
    if (!readText(self, name, text)) return 0;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// getMD5FromFileSystem(path) -> 32 upper-case hex characters, "" when the file is missing
int w_FileUtils_getMD5FromFileSystem(lua_State* L) {
    lua::Call call(L, "lua_engine_FileUtils_getMD5FromFileSystem", kAdditionFlags);
    FileUtils* self = nullptr;
    std::string name;
    std::string text;
    if (!call.self(kFileUtils, self) || !call.count(1) || !call.get(1, name)) return call.fail();
    // Room for 32 characters and the terminator. It starts empty and md5UpperHex empties it again
    // before hashing, so a missing file and a failed digest both push the empty string.
    char hex[33] = "";
    // The digest covers exactly the text getStringFromFileSystem would return for the same path,
    // not the bytes after a first zero.
    if (readText(self, name, text)) md5UpperHex(text.data(), text.size(), hex);
    lua_pushstring(L, hex);
    return 1;
}

// Shared body of the five setters. The member pointer picks the field to write, and the binding
// name is handed in so that the Call is opened under the name of the function the script called.
int setSetting(lua_State* L, const char* bindingName, std::string ScriptSettings::*field) {
    lua::Call call(L, bindingName, kAdditionFlags);
    FileUtils* self = nullptr;
    std::string value;
    if (!call.self(kFileUtils, self) || !call.count(1) || !call.get(1, value)) return call.fail();
    // Replaces the earlier value, and is reached only after the checks, so a refused call leaves
    // the setting alone.
    g_settings.*field = value;
    return 0;
}

int w_FileUtils_setMd5Path(lua_State* L) {
    return setSetting(L, "lua_engine_FileUtils_setMd5Path", &ScriptSettings::md5Path);
}
int w_FileUtils_setMd5Salt(lua_State* L) {
    return setSetting(L, "lua_engine_FileUtils_setMd5Salt", &ScriptSettings::md5Salt);
}
int w_FileUtils_setXorKey(lua_State* L) {
    return setSetting(L, "lua_engine_FileUtils_setXorKey", &ScriptSettings::xorKey);
}
int w_FileUtils_setXorSign(lua_State* L) {
    return setSetting(L, "lua_engine_FileUtils_setXorSign", &ScriptSettings::xorSign);
}
int w_FileUtils_setZipSign(lua_State* L) {
    return setSetting(L, "lua_engine_FileUtils_setZipSign", &ScriptSettings::zipSign);
}

const luaL_Reg kFileUtilsAdditions[] = {
    {"getStringFromFileSystem", w_FileUtils_getStringFromFileSystem},
    {"getMD5FromFileSystem", w_FileUtils_getMD5FromFileSystem},
    {"setMd5Path", w_FileUtils_setMd5Path},
    {"setMd5Salt", w_FileUtils_setMd5Salt},
    {"setXorKey", w_FileUtils_setXorKey},
    {"setXorSign", w_FileUtils_setXorSign},
    {"setZipSign", w_FileUtils_setZipSign},
    {nullptr, nullptr},
};

}  // namespace

// Creates the class with the basic methods only; the additions are not part of it until the next
// function has run.
void registerFileUtilsClass(lua_State* L) { lua::registerClass(L, {kFileUtils, nullptr, kFileUtilsMethods}); }

// Extends the class by name, so registerFileUtilsClass is meant to run first on the same state.
void registerFileUtilsAdditions(lua_State* L) { lua::setMethods(L, kFileUtils, kFileUtilsAdditions); }

}  // namespace gx
