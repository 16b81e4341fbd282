-- Wrong calls raise the exact texts; a missing module is logged and the run goes on.
local failed = false
local function expect(ok, what)
    if not ok then
        print("TEST FAILED: " .. what)
        failed = true
    end
end

local function errorOf(f, ...)
    local ok, message = pcall(f, ...)
    return not ok and message or nil
end

function Start()
    local director = gx.Director:getInstance()
    -- Wrong self: a plain table is no director.
    expect(errorOf(director.getTotalFrames, {}) == "ferror in function 'lua_engine_Director_getTotalFrames'.",
           "wrong self")
    -- One argument too many: logged count message, then the same error.
    expect(errorOf(director.getTotalFrames, director, 1) == "ferror in function 'lua_engine_Director_getTotalFrames'.",
           "argument count")
    -- An argument that does not convert.
    local node = gx.Node:create()
    expect(errorOf(node.setTag, node, {}) == "ferror in function 'lua_engine_Node_setTag'.", "conversion")
    -- md5 of non-strings and of a string with a zero byte.
    expect(md5(12) == "" and md5({}) == "", "md5 of a non-string")
    expect(md5("abc\0def") == md5("abc"), "md5 stops at a zero byte")
    expect(md5("abc") == "900150983CD24FB0D6963F7D28E17F72", "md5 digest")
    -- Raised uncaught: logged, the run goes on.
    require("no.such.module")
end

local frames = 0
function Update()
    frames = frames + 1
    if frames == 3 then host.exit(failed and 1 or 0) end
end

function Stop() end
