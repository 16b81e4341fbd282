// gx.PolySpriteUI: a textured polygon cut out of a sheet's picture.
#include <string>
#include <vector>

#include "csprite/poly_sprite_ui.h"
#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "script/anim_classes.h"

namespace gx {
namespace {

// Gives scripts a polygon sprite, built either from four corner points or from a point list with
// triangle indices. The create wrapper picks the form by argument count, copies Lua tables into
// vectors and checks their sizes before the native factory sees raw pointers. Badly typed
// arguments end in a failed call, whereas a wrong number of indices is logged and answered with
// nil. The other wrappers check the receiver and arguments, then forward to the sprite.
constexpr const char* kPolySpriteUI = "gx.PolySpriteUI";
// Also bounds the index list, at 3 x 1024 = 3072 entries; a polygon of 1024 points needs 3 x 1022
// = 3066, so the largest one still fits.
constexpr int kMaxVertices = 1024;

// A sequence table of at most `limit` values (points or integers) at stack index `index`.
template <class T>
bool readList(lua_State* L, int index, std::vector<T>& out, int limit) {
    // The index must be absolute: lua_rawgeti pushes a value in the loop, which would shift what a
    // negative index refers to. On false, out may be partly filled and is not to be used; an empty
    // table succeeds with an empty list.
    if (!lua_istable(L, index)) return false;
    const int n = static_cast<int>(lua_objlen(L, index));
    if (n > limit) return false;
    out.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, index, i + 1);
        const bool ok = lua::toValue(L, -1, out[size_t(i)]);
        // Popped before the result is tested, so the stack is level on the failing path too.
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return true;
}

// create(file, p0, p1, p2, p3), create(file, {uv points}, {indices}) or create(file, {uv points},
// count, {indices}), the last using the first `count` points; nil when refused.
int w_PolySpriteUI_create(lua_State* L) {
    lua::Call call(L, "lua_engine_PolySpriteUI_create", lua::Call::kHandWritten);
    std::string file;
    if (!call.staticSelf(kPolySpriteUI) || !call.count(3, 5) || !call.get(1, file)) return call.fail();
    PolySpriteUI* sprite = nullptr;
    if (call.argc() == 5) {
        Vec2 p[4];
        for (int i = 0; i < 4; ++i) {
            if (!call.get(2 + i, p[i])) return call.fail();
        }
        sprite = PolySpriteUI::create(file.c_str(), p[0], p[1], p[2], p[3]);
    } else {
        std::vector<Vec2> uv;
        std::vector<int> indices;
        // readList takes stack positions, one higher than argument numbers because the class table
        // is at 1. The points are argument 2 at position 3; a count as argument 3 moves the
        // indices from position 4 to 5.
        const int indexArgument = call.argc() == 4 ? 5 : 4;
        if (!call.check(readList(L, 3, uv, kMaxVertices) && readList(L, indexArgument, indices, 3 * kMaxVertices))) {
            return call.fail();
        }
        int count = static_cast<int>(uv.size());
        if (call.argc() == 4 && (!call.get(3, count) || !call.check(count >= 0 && size_t(count) <= uv.size()))) {
            return call.fail();
        }
        // Trimming drops the points beyond count, after the check above has made sure that count
        // cannot enlarge the list.
        uv.resize(size_t(count));
        // A fan of triangles shows the rule: 4 points make 2 triangles and need 6 indices, 5
        // points need 9. The native call gets no index count, so a mismatch must be stopped here.
        const int n = count;
        // The index list must hold exactly the 3 x (n - 2) indices of the triangles.
        if (n >= 3 && indices.size() != size_t(3 * (n - 2))) {
            logFormat(LogLevel::Error, kDefaultLogTag, "PolySpriteUI: %d indices, %d vertices need %d",
                      static_cast<int>(indices.size()), n, 3 * (n - 2));
        } else {
            sprite = PolySpriteUI::create(file.c_str(), uv.data(), n, indices.data());
        }
    }
    if (sprite) {
        lua::pushObject(L, sprite, kPolySpriteUI);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int w_PolySpriteUI_getCenter(lua_State* L) {
    lua::Call call(L, "lua_engine_PolySpriteUI_getCenter");
    PolySpriteUI* self = nullptr;
    if (!call.self(kPolySpriteUI, self) || !call.count(0)) return call.fail();
    lua::pushValue(L, self->getCenter());
    return 1;
}

int w_PolySpriteUI_translate(lua_State* L) {
    lua::Call call(L, "lua_engine_PolySpriteUI_translate");
    PolySpriteUI* self = nullptr;
    Vec2 centre;
    if (!call.self(kPolySpriteUI, self) || !call.count(1) || !call.get(1, centre)) return call.fail();
    self->translate(centre);
    return 0;
}

int w_PolySpriteUI_getVertexCount(lua_State* L) {
    lua::Call call(L, "lua_engine_PolySpriteUI_getVertexCount");
    PolySpriteUI* self = nullptr;
    if (!call.self(kPolySpriteUI, self) || !call.count(0)) return call.fail();
    lua_pushinteger(L, self->getVertexCount());
    return 1;
}

// "new": a sprite without a polygon or picture; it draws nothing.
int w_PolySpriteUI_new(lua_State* L) {
    lua::Call call(L, "lua_engine_PolySpriteUI_new");
    if (!call.staticSelf(kPolySpriteUI) || !call.count(0)) return call.fail();
    lua::pushObject(L, PolySpriteUI::create(), kPolySpriteUI);
    return 1;
}

const luaL_Reg kPolySpriteUIMethods[] = {
    {"new", w_PolySpriteUI_new},
    {"create", w_PolySpriteUI_create},
    {"getCenter", w_PolySpriteUI_getCenter},
    {"translate", w_PolySpriteUI_translate},
    {"getVertexCount", w_PolySpriteUI_getVertexCount},
    {nullptr, nullptr},
};

}  // namespace

void registerPolySpriteUIClass(lua_State* L) {
    lua::registerClass(L, {kPolySpriteUI, "gx.Sprite", kPolySpriteUIMethods, &typeid(PolySpriteUI)});
}

}  // namespace gx
