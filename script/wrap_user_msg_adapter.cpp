// The script functions of the message codec (UserMsgAdapter, a global table): the format strings
// walked over the codec's fields (net/user_msg_adapter.h). They read their arguments from the
// stack themselves and accept both UserMsgAdapter.F(x) and UserMsgAdapter:F(x).
#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "net/user_msg_adapter.h"
#include "script/data_object.h"
#include "script/net_classes.h"

namespace gx {
namespace {

// A table is never a valid first argument, so one in front is the class itself.
int firstArgument(lua_State* L) { return lua_istable(L, 1) ? 2 : 1; }

// Returns the result count along with pushing, so that a binding can end with `return
// pushBoolean(L, ...)`.
int pushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

// Turns one decoded field into one Lua value. ReadFMT adds one to its result count for each call,
// so a new Type needs a case that pushes exactly one value; a Nil field pushes too, or the values
// after it would shift.
void pushField(lua_State* L, const UserMsgAdapter::Field& field) {
    using Type = UserMsgAdapter::Field::Type;
    switch (field.type) {
        case Type::Nil: lua_pushnil(L); break;
        case Type::Number: lua_pushnumber(L, field.number); break;
        // The explicit length means the text needs no terminator and may contain zero bytes. Lua
        // copies it, so the field can be reused at once.
        case Type::String: lua_pushlstring(L, field.data, field.length); break;
        case Type::Bytes:
            pushBytesObject(L, reinterpret_cast<const unsigned char*>(field.data), field.length);
            break;
    }
}

// format -> one value per letter processed
int w_UserMsgAdapter_ReadFMT(lua_State* L) {
    // The slot is 2 for UserMsgAdapter:ReadFMT("is") and 1 for UserMsgAdapter.ReadFMT("is"). The
    // compiled plans rely on the second form when they hand over the rest of a format.
    const int arg = firstArgument(L);
    // lua_isstring also accepts a number, which lua_tolstring below then converts in place.
    if (!lua_isstring(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[%d] msg_len[%d] msg_index[%d]",
               UserMsgAdapter::recvCmd(), UserMsgAdapter::recvLength(), UserMsgAdapter::recvIndex());
        return 0;
    }
    size_t count = 0;
    // The pointer stays valid while the string stays in its slot; the results are pushed above it.
    const char* format = lua_tolstring(L, arg, &count);
    int pushed = 0;
    // One value per letter: a very long format must not run past the script stack. Room for
    // the usual short format is made once; a long one is checked letter by letter.
    const bool roomForAll = count <= 64 && lua_checkstack(L, static_cast<int>(count));
    // One Field serves all letters, because pushField has handed its contents to Lua before the
    // next read overwrites them.
    UserMsgAdapter::Field field;
    // Both counters move only after a value has been pushed, so `pushed` never includes a letter
    // that failed.
    for (size_t k = 0; k < count; ++k, ++pushed) {
        if (!roomForAll && !lua_checkstack(L, 1)) {
            GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format too long:msg_type[%d] fields[%d]",
                   UserMsgAdapter::recvCmd(), pushed);
            // The values already read are still returned, as the count tells Lua how many of the
            // top slots are results.
            return pushed;
        }
        // If the third letter of "iis" cannot be read, the script receives the two integers and
        // nothing for the string.
        if (!UserMsgAdapter::readField(format[k], field)) {
            GXLOGE("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = %s", format);
            return pushed;
        }
        pushField(L, field);
    }
    return pushed;
}

// id -> true (false when not a number)
int w_UserMsgAdapter_WriteBegin(lua_State* L) {
    const int arg = firstArgument(L);
    // lua_isnumber also accepts text that converts to a number, such as "12", and lua_tonumber
    // converts it.
    if (!lua_isnumber(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number");
        return pushBoolean(L, false);
    }
    // The compiled WriteBegin stores the id by itself: 258 puts 1 in byte 2 and 2 in byte 3, and
    // the cursor goes to 4. A change to the message head therefore has to be made in the script
    // below as well.
    UserMsgAdapter::writeBegin(lua_tonumber(L, arg));
    return pushBoolean(L, true);
}

// Writes the value at one stack slot as the field its letter names and returns whether that
// worked. An unknown letter would fall into the number branch, so WriteFMT checks the letter
// first.
bool writeValue(lua_State* L, char letter, int index) {
    switch (letter) {
        // Just a pointer is passed, so the text ends at its first zero byte, which is also how the
        // compiled plan measures it with strlen. A number is converted to text; for nil, a table
        // or a boolean the pointer is null.
        case 's': return UserMsgAdapter::writeString(lua_tostring(L, index));
        case 'b': {
            static const unsigned char kNoBytes = 0;   // an empty container is still one
            const unsigned char* bytes = nullptr;
            uint32_t length = 0;
            // A value that is no byte container is reported with a null pointer, which keeps it
            // distinct from an empty container.
            if (!toBytesObject(L, index, &bytes, &length)) return UserMsgAdapter::writeBytes(nullptr, 0);
            // An empty container may have no buffer. It then borrows the address of kNoBytes, so
            // the codec sees a non-null pointer with length 0.
            return UserMsgAdapter::writeBytes(bytes ? bytes : &kNoBytes, length);
        }
        default: {
            const double value = lua_isnumber(L, index) ? lua_tonumber(L, index) : 0;
            // A null pointer says that there was no number, so a nil is not mistaken for a real 0:
            // the 0 above only fills the local variable.
            return UserMsgAdapter::writeNumber(letter, lua_isnumber(L, index) ? &value : nullptr);
        }
    }
}

// format, values -> true when every field was written
int w_UserMsgAdapter_WriteFMT(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isstring(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[%d] msg_index[%d]",
               UserMsgAdapter::sendCmd(), UserMsgAdapter::sendIndex());
        return pushBoolean(L, false);
    }
    size_t count = 0;
    const char* format = lua_tolstring(L, arg, &count);
    // The values lie between the format and the top. For WriteFMT("ih", 5, 6) arg is 1 and top is
    // 3, so slots 2 and 3 hold them.
    const int top = lua_gettop(L);
    bool ok = true;
    size_t k = 0;
    // Letters and values advance together until either runs out. Values beyond the last letter are
    // ignored; missing ones are caught after the loop.
    for (int value = arg + 1; k < count && value <= top; ++k, ++value) {
        if (!UserMsgAdapter::isFieldLetter(format[k])) {
            GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error:msg_type[%d] msg_index[%d]",
                   format, UserMsgAdapter::sendCmd(), UserMsgAdapter::sendIndex());
            return pushBoolean(L, false);
        }
        // writeValue stands on the left of && so that it runs even after an earlier field failed.
        // Results of true, false, true thus give false with all three fields attempted.
        ok = writeValue(L, format[k], value) && ok;
    }
    // Letters are left over: "iis" with two values stops at k = 2 while count is 3. The first two
    // fields have been passed to the codec by then.
    if (k < count) {
        GXLOGE("LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error, last string is not 0:msg_type[%d] msg_index[%d]",
               format, UserMsgAdapter::sendCmd(), UserMsgAdapter::sendIndex());
        return pushBoolean(L, false);
    }
    // An empty format writes nothing and counts as success, since ok starts out true.
    return pushBoolean(L, ok);
}

// number -> true when the network manager took it
int w_UserMsgAdapter_Send(lua_State* L) {
    const int arg = firstArgument(L);
    if (!lua_isnumber(L, arg)) {
        GXLOGE("LL_ERROR: UserMsgAdapter::Send error:param is not number");
        return pushBoolean(L, false);
    }
    // send() takes no argument: it works on the codec's shared send state, which WriteBegin starts
    // and WriteFMT fills, so the script has to call the three in that order.
    return pushBoolean(L, UserMsgAdapter::send());
}

// The native functions. The compiled script reads ReadFMT, WriteFMT and WriteBegin from the class
// under these names, keeps them for takeover and puts its own in their place; Send stays native.
const luaL_Reg kUserMsgAdapterMethods[] = {
    {"ReadFMT", w_UserMsgAdapter_ReadFMT},
    {"WriteBegin", w_UserMsgAdapter_WriteBegin},
    {"Send", w_UserMsgAdapter_Send},
    {"WriteFMT", w_UserMsgAdapter_WriteFMT},
    {nullptr, nullptr},
};

// The compiled form of ReadFMT, WriteFMT and WriteBegin. A C function cannot be compiled into
// a trace, so every call of the native form leaves the script's compiled loop. These run as FFI
// code over the codec's own buffers and cursors: each format string becomes a Lua function once
// (its plan, cached), which the JIT compiles with the caller. They do what the native form does
// where it is plain (numbers the field holds, fields that fit, strings); everything else (an
// error, a byte container, a format outside the table, values of other types) the native form
// takes over, from that field on, so its results and log lines stay the only ones.
// Arguments: the class table (holding the native form), the receive and send state, the send
// buffer's size. Returns false where it is not installed (no FFI or no JIT: the interpreter runs
// the native form faster).
const char kCompiledCodec[] = R"(
local class, recvAddress, sendAddress, sendSize = ...
local okFfi, ffi = pcall(require, 'ffi')
if not okFfi or not jit or not jit.status() then return false end
local bit = require('bit')
for _, decl in ipairs({'void* memchr(const void*, int, size_t);', 'size_t strlen(const char*);'}) do
    pcall(ffi.cdef, decl)   -- declared already by another script: the same libc functions
end
local C = ffi.C
local recv = ffi.cast(ffi.typeof('struct { const uint8_t* buffer; int32_t length; int32_t index; int16_t cmd; } *'),
                      recvAddress)
local send = ffi.cast(ffi.typeof('struct { uint8_t* buffer; int32_t index; int16_t cmd; bool begun; } *'),
                      sendAddress)
local f32 = ffi.new('union { int32_t i; float f; }')
local nativeRead, nativeWrite, nativeBegin = class.ReadFMT, class.WriteFMT, class.WriteBegin
local floor, ceil = math.floor, math.ceil
local function trunc(x) if x >= 0 then return floor(x) end return ceil(x) end

-- Compiled plans by format string. A format the plans do not cover maps to false; past
-- kMaxPlans distinct formats (a script building formats on the fly) new ones go native.
local kMaxPlans, kMaxLetters, planCount = 256, 32, 0
local readPlans, writePlans = {}, {}
-- A plan is Lua source compiled once; what it uses it receives as upvalues.
local planHeader = 'local recv, send, C, ffi, bit, f32, trunc, nativeRead, nativeWrite, type, tonumber, floor, bytes = ...\n'

-- Reading: each letter's bytes as a Lua expression at offset `at` of `p`.
local int32 = 'bit.bor(bit.lshift(p[%s], 24), bit.lshift(p[%s + 1], 16), bit.lshift(p[%s + 2], 8), p[%s + 3])'
local uint32 = '(((p[%s] * 256 + p[%s + 1]) * 256 + p[%s + 2]) * 256 + p[%s + 3])'
local function rep(pattern, at) return (pattern:gsub('%%s', at)) end
local readLetters = {
    C = {1, function(at) return rep('p[%s]', at) end},
    c = {1, function(at) return rep('bit.arshift(bit.lshift(p[%s], 24), 24)', at) end},
    H = {2, function(at) return rep('(p[%s] * 256 + p[%s + 1])', at) end},
    h = {2, function(at) return rep('bit.bor(bit.arshift(bit.lshift(p[%s], 24), 16), p[%s + 1])', at) end},
    i = {4, function(at) return rep(int32, at) end},
    I = {4, function(at) return rep(uint32, at) end},
    -- hi * 2^32 is exact, so the sum is rounded once, as the native conversion rounds
    l = {8, function(at) return rep(int32, at) .. ' * 4294967296 + ' .. rep(uint32, at .. ' + 4') end},
    L = {8, function(at) return rep(uint32, at) .. ' * 4294967296 + ' .. rep(uint32, at .. ' + 4') end},
}

local function compileRead(fmt)
    if #fmt > kMaxLetters or fmt:find('[^cChHiIlLfsb]') then return false end
    local src, values = {'return function()\nlocal p, n, i = recv.buffer, recv.length, recv.index\n'}, {}
    -- Where a field does not fit (or is a byte container), the native reader takes over from
    -- that letter with the cursor there: it logs and delivers exactly what it always did.
    local function handOver(k)
        local rest = ('%q'):format(fmt:sub(k))
        local before = #values > 0 and table.concat(values, ', ') .. ', ' or ''
        return 'recv.index = i return ' .. before .. 'nativeRead(' .. rest .. ')\n'
    end
    for k = 1, #fmt do
        local letter, v = fmt:sub(k, k), 'v' .. k
        local number = readLetters[letter]
        if number then
            src[#src + 1] = ('if i + %d > n then %send\nlocal %s = %s\ni = i + %d\n'):format(
                number[1], handOver(k), v, number[2]('i'), number[1])
        elseif letter == 'f' then
            src[#src + 1] = ('if i + 4 > n then %send\nf32.i = %s\nlocal %s = tonumber(f32.f)\ni = i + 4\n'):format(
                handOver(k), rep(int32, 'i'), v)
        elseif letter == 's' then
            -- the scripts see a string up to its first zero byte
            src[#src + 1] = ('if i + 2 > n then %send\nlocal len = bit.bor(bit.lshift(p[i], 8), p[i + 1])\n' ..
                'if i + 2 + len > n then %send\nlocal q = p + i + 2\nlocal z = C.memchr(q, 0, len)\n' ..
                'local %s = ffi.string(q, z == nil and len or ffi.cast(bytes, z) - q)\ni = i + 2 + len\n'):format(
                handOver(k), handOver(k), v)
        else
            src[#src + 1] = handOver(k) .. 'end\n'
            return table.concat(src)
        end
        values[#values + 1] = v
    end
    src[#src + 1] = 'recv.index = i\nreturn ' .. table.concat(values, ', ') .. '\nend\n'
    return table.concat(src)
end

-- Writing: a number field's low 32 bits as `t` (or `hi` and `t` for 8 bytes), then its bytes.
-- Values the shortcut cannot convert exactly (not a number, beyond +-2^51, not finite, beyond
-- the float range) and fields that do not fit go to the native writer, field by field: it
-- logs and fails exactly as it always did.
local function storeBytes(widthBytes, var, from)
    local out = {}
    for b = 0, widthBytes - 1 do
        out[#out + 1] = ('p[i + %d] = bit.band(bit.rshift(%s, %d), 255)\n'):format(from + b, var, 8 * (widthBytes - 1 - b))
    end
    return table.concat(out)
end
local writeLetters = {
    c = 1, C = 1, h = 2, H = 2, i = 4, I = 4,
}

local function compileWrite(fmt)
    if #fmt > kMaxLetters or fmt:find('[^cChHiIlLfsb]') then return false end
    local params = {}
    for k = 1, #fmt do params[k] = 'v' .. k end
    local src = {'return function(' .. table.concat(params, ', ') .. ')\nlocal p, i, ok = send.buffer, send.index, true\n'}
    local size = tostring(sendSize)
    for k = 1, #fmt do
        local letter, v = fmt:sub(k, k), 'v' .. k
        local native = ('else send.index = i ok = nativeWrite(%q, %s) and ok i = send.index end\n'):format(letter, v)
        local width = writeLetters[letter]
        if width then
            src[#src + 1] = ('if type(%s) == "number" and %s > -2^51 and %s < 2^51 and i + %d <= %s then\n' ..
                'local t = bit.tobit(trunc(%s))\n%si = i + %d\n'):format(v, v, v, width, size, v,
                storeBytes(width, 't', 0), width) .. native
        elseif letter == 'l' or letter == 'L' then
            src[#src + 1] = ('if type(%s) == "number" and %s > -2^51 and %s < 2^51 and i + 8 <= %s then\n' ..
                'local x = trunc(%s)\nlocal hi = floor(x / 4294967296)\nlocal t = bit.tobit(x - hi * 4294967296)\n' ..
                'hi = bit.tobit(hi)\n%s%si = i + 8\n'):format(v, v, v, size, v,
                storeBytes(4, 'hi', 0), storeBytes(4, 't', 4)) .. native
        elseif letter == 'f' then
            src[#src + 1] = ('if type(%s) == "number" and %s <= 3.4028234663852886e38 and %s >= -3.4028234663852886e38 ' ..
                'and i + 4 <= %s then\nf32.f = %s\nlocal t = f32.i\n%si = i + 4\n'):format(v, v, v, size, v,
                storeBytes(4, 't', 0)) .. native
        elseif letter == 's' then
            src[#src + 1] = ('if type(%s) == "string" and i + 2 + #%s <= %s and #%s <= 65535 then\n' ..
                'local n = tonumber(C.strlen(%s))\np[i] = bit.rshift(n, 8) p[i + 1] = bit.band(n, 255)\n' ..
                'ffi.copy(p + i + 2, %s, n)\ni = i + 2 + n\n'):format(v, v, size, v, v, v) .. native
        else   -- 'b'
            src[#src + 1] = ('send.index = i ok = nativeWrite("b", %s) and ok i = send.index\n'):format(v)
        end
    end
    src[#src + 1] = 'send.index = i\nreturn ok\nend\n'
    return table.concat(src)
end

local function planFor(plans, compile, fmt)
    local plan = plans[fmt]
    if plan ~= nil or type(fmt) ~= 'string' or planCount >= kMaxPlans then return plan end
    local src = compile(fmt)
    if src then
        local chunk = assert(loadstring(planHeader .. src, '=UserMsgAdapter plan'))
        plan = chunk(recv, send, C, ffi, bit, f32, trunc, nativeRead, nativeWrite, type, tonumber, floor,
                      ffi.typeof('const uint8_t*'))
    else
        plan = false
    end
    plans[fmt] = plan
    planCount = planCount + 1
    return plan
end

-- A table in front is the class itself (a colon call); the native functions see the
-- original arguments whenever they take over.
local function ReadFMT(a, b)
    local fmt = a
    if type(a) == 'table' then fmt = b end
    local plan = readPlans[fmt]
    if plan == nil then plan = planFor(readPlans, compileRead, fmt) end
    if plan then return plan() end
    return nativeRead(a, b)
end

local function WriteFMT(a, ...)
    if type(a) == 'table' then
        local fmt = ...
        local plan = writePlans[fmt]
        if plan == nil then plan = planFor(writePlans, compileWrite, fmt) end
        if plan and select('#', ...) > #fmt then return plan(select(2, ...)) end
        return nativeWrite(a, ...)
    end
    local plan = writePlans[a]
    if plan == nil then plan = planFor(writePlans, compileWrite, a) end
    if plan and select('#', ...) >= #a then return plan(...) end
    return nativeWrite(a, ...)
end

local function WriteBegin(a, b)
    local id = a
    if type(a) == 'table' then id = b end
    if type(id) == 'number' and id > -2^51 and id < 2^51 then
        local t = bit.tobit(trunc(id))
        local p = send.buffer
        p[2] = bit.band(bit.rshift(t, 8), 255)
        p[3] = bit.band(t, 255)
        send.cmd = bit.arshift(bit.lshift(t, 16), 16)
        send.index = 4
        send.begun = true
        return true
    end
    return nativeBegin(a, b)
end

class.ReadFMT, class.WriteFMT, class.WriteBegin = ReadFMT, WriteFMT, WriteBegin
return true
)";

}  // namespace

// Runs the script above, which builds a Lua function for each format on first use. A read plan for
// "ib" decodes the integer from the buffer, stores the cursor and calls the native ReadFMT("b")
// for the rest, returning both values. Plans cover formats of up to 32 letters, and the read and
// write caches together hold at most 256 entries, rejected formats included; later formats go to
// the native functions. Returns whether the replacement took place.
bool compileUserMsgAdapter(lua_State* L) {
    // The height is remembered because the paths below leave different things on the stack: a
    // result, an error message from loading or one from running.
    const int top = lua_gettop(L);
    bool installed = false;
    // The - 1 drops the literal's closing zero byte, which is not part of the source. The "="
    // makes Lua show the chunk name as it stands in error messages.
    if (luaL_loadbuffer(L, kCompiledCodec, sizeof kCompiledCodec - 1, "=UserMsgAdapter") == 0) {
        // The chunk's first argument is the class table itself, taken from the global, so the
        // class must be registered before this runs.
        lua_getglobal(L, "UserMsgAdapter");
        // The script casts this address to a struct of buffer pointer, int32 length, int32 index
        // and int16 cmd. The C++ state must keep that layout, and must stay at this address for as
        // long as the installed functions can be called.
        lua_pushlightuserdata(L, UserMsgAdapter::recvState());
        // Here the script expects a buffer pointer, int32 index, int16 cmd and a bool, in that
        // order. Both forms share this cursor: a write plan stores it before a native call and
        // reads it back afterwards, so native and compiled fields can alternate within one
        // message.
        lua_pushlightuserdata(L, UserMsgAdapter::sendState());
        // The size is written into each write plan as a constant. With a size of 100, a 4-byte
        // field at index 96 still fits, while one at 97 goes to the native writer.
        lua_pushinteger(L, UserMsgAdapter::kSendBufferSize);
        if (lua_pcall(L, 4, 1, 0) == 0) {
            // False here is no error: without FFI or an active JIT the script returns early and
            // the native functions stay in place.
            installed = lua_toboolean(L, -1) != 0;
        } else {
            GXLOGE("UserMsgAdapter: the compiled codec did not install: %s", lua_tostring(L, -1));
        }
    }
    // Clears whatever was left, so the caller's stack is as it was on success and failure alike.
    lua_settop(L, top);
    return installed;
}

// Registration comes first, since the script looks the class up and takes its native functions
// from it. The result of the second step can be ignored: the script replaces the functions in its
// last assignment, so a failure before that leaves the native ones working.
void registerUserMsgAdapterClass(lua_State* L, bool compiled) {
    lua::registerClass(L, {"UserMsgAdapter", nullptr, kUserMsgAdapterMethods});
    if (compiled) compileUserMsgAdapter(L);
}

}  // namespace gx
