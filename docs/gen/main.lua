-- Writes docs/script-api.md from the running game's script classes: every registered class with
-- its parent and methods (the registry is the source of the names, so the page cannot miss one),
-- each method with the signature script_api_notes.lua gives. Run by the build (script_api_docs);
-- the output path comes from GAMECORE_DOCS_OUT.
local notes = require("script_api_notes")

local function collect()
    local classes = {}
    local function add(name, class)
        local methods = {}
        for key, value in pairs(class) do
            if type(value) == "function" and not key:find("^__") then methods[#methods + 1] = key end
        end
        table.sort(methods)
        local parent = rawget(class, "__parent")
        classes[#classes + 1] = {name = name, type = rawget(class, "__type"),
                                 parent = parent and rawget(parent, "__type"), methods = methods}
    end
    for key, value in pairs(_G) do
        if type(value) == "table" and rawget(value, "__type") then add(key, value) end
    end
    for key, value in pairs(gx) do
        if type(value) == "table" and rawget(value, "__type") then add("gx." .. key, value) end
    end
    table.sort(classes, function(a, b) return a.name < b.name end)
    return classes
end

local function check(classes)
    local known = {}
    for _, class in ipairs(classes) do
        known[class.name] = {}
        for _, method in ipairs(class.methods) do known[class.name][method] = true end
    end
    local problems = {}
    -- Every registered method has its signature, so the page is complete...
    for _, class in ipairs(classes) do
        for _, method in ipairs(class.methods) do
            if not (notes[class.name] and notes[class.name][method]) then
                problems[#problems + 1] = "no signature for " .. class.name .. ":" .. method
            end
        end
    end
    -- ...and every signature names a registered method, so it cannot go stale.
    for name, methods in pairs(notes) do
        if not known[name] then problems[#problems + 1] = "no class " .. name end
        for method in pairs(methods) do
            if known[name] and not known[name][method] then problems[#problems + 1] = "no method " .. name .. ":" .. method end
        end
    end
    table.sort(problems)
    return problems
end

local function page(classes)
    local out = {}
    local function line(text) out[#out + 1] = text or "" end
    line("# Script API reference")
    line()
    line("Generated from the classes the running game registers (`docs/gen`, build target `script_api_docs`);")
    line("do not edit by hand. How to write a game with it: [first game](first-game.md); updates, servers and")
    line("content: [game guide](game-guide.md).")
    line()
    line("## Values")
    line()
    line("| Kind | Lua value |")
    line("|---|---|")
    line("| integer | a number, truncated toward zero; where the method takes an unsigned value (most counts, ids and masks) a negative one wraps around (-1 is 4294967295) |")
    line("| number | a number |")
    line("| point | `{x = 10, y = 20}` |")
    line("| 3-vector | `{x = 0, y = 0, z = 10}` |")
    line("| size | `{width = 100, height = 50}` |")
    line("| rectangle | `{x = 0, y = 0, width = 16, height = 16}` |")
    line("| colour | `{r = 255, g = 128, b = 0}` (0-255) |")
    line("| colour with alpha | `{r = 255, g = 128, b = 0, a = 255}` |")
    line("| matrix | a table of 16 numbers, column after column |")
    line("| blend function | `{src = 1, dst = 771}` (GL blend factors); `gx.BlendFunc` holds the named ones |")
    line("| function | a Lua function; the signature in brackets is how it is called, `function(x, y, id) -> boolean` |")
    line("| a class name | an object of that class or of a class derived from it |")
    line()
    line("Methods are called with `:` (`node:setTag(3)`); **static** ones on the class (`gx.Director:getInstance()`).")
    line("`[argument]` is optional; a value table that lacks a field reads it as 0. A result marked \"or nil\"")
    line("(or \"or nothing\") says when there is none. A wrong call raises (some methods write `#ferror`)")
    line("`ferror in function 'lua_<module>_<Class>_<method>'.` and logs, just before, which argument was wrong,")
    line("what it must be and what was given; a call with a wrong argument count first logs")
    line("`<method> has wrong number of arguments: N, was expecting M`.")
    line()
    line("## Classes")
    line()
    for _, class in ipairs(classes) do
        line("- [" .. class.name .. "](#" .. class.name:lower():gsub("%.", "") .. ")")
    end
    line()
    for _, class in ipairs(classes) do
        line("### " .. class.name)
        line()
        local facts = {}
        if class.type ~= class.name then facts[#facts + 1] = "type name `" .. class.type .. "`" end
        facts[#facts + 1] = class.parent and ("derives from [" .. class.parent .. "](#" ..
                                              class.parent:lower():gsub("%.", "") .. ")") or "no parent class"
        line(table.concat(facts, "; ") .. ".")
        line()
        if #class.methods == 0 then
            line("No methods of its own.")
        else
            line("| Method | Arguments and result |")
            line("|---|---|")
            local described = notes[class.name] or {}
            for _, method in ipairs(class.methods) do
                line("| `" .. method .. "` | " .. (described[method] and ("`" .. described[method] .. "`") or "—") .. " |")
            end
        end
        line()
    end
    line("## Functions the game defines")
    line()
    line("The core calls these global functions of the scripts. Define each one the game can receive: a call to one")
    line("that is not defined is logged as `[LUA ERROR]` (and fails a `--strict` run of the host).")
    line()
    line("| Function | When it is called |")
    line("|---|---|")
    line("| `Start()` | once, after `main.lua` has run |")
    line("| `Update(now, dt)` | every frame: the engine time and the frame's delta, in seconds |")
    line("| `Stop()` | when the game ends |")
    line("| `Deactive()` | the app went to the background (the music is paused) |")
    line("| `BeforeActive()` | the app came back (the music goes on) |")
    line("| `OnNetworkChange(type)` | the phone's network changed; `type` as the Java shell reports it |")
    line("| `OnBatteryChange(level)` | the battery level changed |")
    line("| `OnNetAsyncConnected(ok, 1, 1)` | `NetManager:connect` has ended, from `NetManager:update` |")
    line("| `OnNetRecv(id, 1)` | a message arrived, from `NetManager:update`; read its body with `UserMsgAdapter.ReadFMT` during this call |")
    line("| `OnNetDisconnect(1)` | the connection to the game server was lost, from `NetManager:update` |")
    line("| `ShowError(where)` | a file could not be written (`where` names it) |")
    line("| `BtnTouchDown()` | a push button with its touch-down sound on was touched |")
    line("| `OnStylesLoaded()` | the UI style files have loaded (only when it is defined) |")
    line()
    line("## Global functions")
    line()
    line("| Function | Arguments and result |")
    line("|---|---|")
    line("| `md5` | `md5(string) -> string`: 32 upper-case hex digits of the text up to its first zero byte; \"\" for a non-string |")
    line("| `bit.band`, `bit.bor`, ... | the bit-operation library |")
    line()
    return table.concat(out, "\n")
end

function Start()
    local classes = collect()
    local problems = check(classes)
    for _, problem in ipairs(problems) do print("script_api_notes.lua: " .. problem) end
    local path = os.getenv("GAMECORE_DOCS_OUT")
    local file = path and io.open(path, "w")
    if #problems > 0 or not file then
        if not file then print("cannot write " .. tostring(path)) end
        host.exit(1)
        return
    end
    file:write(page(classes))
    file:close()
    print("wrote " .. path .. " (" .. #classes .. " classes)")
    host.exit(0)
end

function Update() end
function Stop() end
