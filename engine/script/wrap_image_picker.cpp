// gx.ImagePicker (type name "ImagePicker"): the photo service's script surface. The listener is
// called as listener(action, ok, text): action "openPhoto", "openCamera", "upload", "save" or
// "download"; text the file, or why it failed.
#include "engine/core/image_picker.h"

#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_classes.h"
#include "engine/script/lua_stack.h"

namespace gx {
namespace {

// Passes photo requests from scripts to the ImagePicker singleton and its results back to one
// script function. Requests go through request(), which checks the arguments and hands over an
// action with up to two strings. Results arrive in a lambda that looks up the current function in
// g_listener. That global is shared by setListener, removeListener and destoryInstance, which must
// release the old handler id before they drop or replace it.
constexpr const char* kImagePicker = "ImagePicker";

// The listener's handler id, released when it is replaced, removed or the picker goes.
struct ScriptListener {
    // Names the Lua stack by serial instead of by pointer, so a stack that has gone is simply not
    // found and no stale pointer is followed.
    uint32_t serial = 0;
    int handler = 0;
    // The id goes back only to a stack that is still live; otherwise it is just forgotten. Zero
    // means no handler, so a second release in a row does nothing.
    void release() {
        if (LuaStack* stack = LuaStack::findLive(serial); stack && handler) stack->removeScriptHandler(handler);
        handler = 0;
    }
};
ScriptListener g_listener;

int w_ImagePicker_getInstance(lua_State* L) {
    lua::Call call(L, "lua_engine_ImagePicker_getInstance");
    if (!call.staticSelf(kImagePicker) || !call.count(0)) return call.fail();
    lua::pushBorrowedObject(L, ImagePicker::getInstance(), kImagePicker);
    return 1;
}

int w_ImagePicker_destoryInstance(lua_State* L) {
    lua::Call call(L, "lua_engine_ImagePicker_destoryInstance");
    ImagePicker* self = nullptr;
    if (!call.self(kImagePicker, self) || !call.count(0)) return call.fail();
    // The handler goes first, so a result delivered from here on finds no handler and is dropped.
    // The script object is detached while the picker still exists, before its address becomes
    // invalid.
    g_listener.release();
    lua::detachObject(L, static_cast<const void*>(self));
    ImagePicker::destroyInstance();
    return 0;
}

int w_ImagePicker_setListener(lua_State* L) {
    lua::Call call(L, "lua_engine_ImagePicker_setListener");
    ImagePicker* self = nullptr;
    int handler = 0;
    if (!call.self(kImagePicker, self) || !call.count(1) || !call.getHandler(1, handler)) return call.fail();
    // Reached only when the new function has been accepted, so a bad call leaves the previous
    // listener working. The release must come before the assignment below, which overwrites the
    // old id.
    g_listener.release();
    LuaStack* stack = LuaStack::fromState(L);
    g_listener = {stack ? stack->getSerial() : 0u, handler};
    // Captures nothing and reads g_listener when a result arrives, so it follows whatever was
    // stored last and needs no update when the handler changes.
    self->setListener([](const ImagePicker::Result& result) {
        LuaStack* live = LuaStack::findLive(g_listener.serial);
        // The Lua stack may have closed, or the handler may have been released, between the
        // request and its result.
        if (!live || !g_listener.handler) return;
        live->pushString(ImagePicker::actionName(result.action));
        live->pushBoolean(result.ok);
        live->pushString(result.text.data(), result.text.size());
        // The 3 counts the pushes above: action name, success flag and text, in the order the
        // script function receives them.
        live->executeFunctionByHandler(g_listener.handler, 3);
    });
    return 0;
}

int w_ImagePicker_removeListener(lua_State* L) {
    lua::Call call(L, "lua_engine_ImagePicker_removeListener");
    ImagePicker* self = nullptr;
    if (!call.self(kImagePicker, self) || !call.count(0)) return call.fail();
    // The picker lets go of its callback before the handler id that the callback uses is released.
    self->removeListener();
    g_listener.release();
    return 0;
}

// The requests without arguments and those with two strings share their shape.
int request(lua_State* L, const char* binding, ImagePicker::Action action, int strings) {
    lua::Call call(L, binding);
    ImagePicker* self = nullptr;
    std::string first, second;
    if (!call.self(kImagePicker, self) || !call.count(strings)) return call.fail();
    // The strings are read only for the two-string actions. For openPhoto and openCamera both stay
    // empty and are passed on that way.
    if (strings == 2 && (!call.get(1, first) || !call.get(2, second))) return call.fail();
    self->request({action, first, second});
    return 0;
}

int w_ImagePicker_openPhoto(lua_State* L) {
    return request(L, "lua_engine_ImagePicker_openPhoto", ImagePicker::Action::OpenPhoto, 0);
}
int w_ImagePicker_openCamera(lua_State* L) {
    return request(L, "lua_engine_ImagePicker_openCamera", ImagePicker::Action::OpenCamera, 0);
}
int w_ImagePicker_upload(lua_State* L) {
    return request(L, "lua_engine_ImagePicker_upload", ImagePicker::Action::Upload, 2);
}
int w_ImagePicker_save(lua_State* L) {
    return request(L, "lua_engine_ImagePicker_save", ImagePicker::Action::Save, 2);
}
int w_ImagePicker_download(lua_State* L) {
    return request(L, "lua_engine_ImagePicker_download", ImagePicker::Action::Download, 2);
}

// The keys are the names scripts call, destoryInstance with its spelling included, so changing one
// breaks the scripts that use it.
const luaL_Reg kImagePickerMethods[] = {
    {"getInstance", w_ImagePicker_getInstance},
    {"destoryInstance", w_ImagePicker_destoryInstance},
    {"openPhoto", w_ImagePicker_openPhoto},
    {"openCamera", w_ImagePicker_openCamera},
    {"setListener", w_ImagePicker_setListener},
    {"removeListener", w_ImagePicker_removeListener},
    {"upload", w_ImagePicker_upload},
    {"save", w_ImagePicker_save},
    {"download", w_ImagePicker_download},
    {nullptr, nullptr},
};

}  // namespace

void registerImagePickerClass(lua_State* L) {
    // The two names differ: the first is the class name and the last the type name. The self and
    // staticSelf checks and the object push in this file use kImagePicker, so the last field must
    // stay the same constant.
    lua::registerClass(L, lua::ClassDef{"gx.ImagePicker", nullptr, kImagePickerMethods, nullptr, kImagePicker});
}

}  // namespace gx
