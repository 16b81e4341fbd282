-- Form posts from the scripts' side, against gamecore-server http on loopback: "postHttpTask" with
-- text fields and a file, "asyncHttpRequest" merging two tables, a post that cannot connect, and
-- calls that post nothing. The server's port comes from GAMECORE_HTTP_PORT; it answers every post
-- with a summary of what it received.
--
-- The steps run from Update itself, one after the other (the calls are made on the main state;
-- every answer arrives in a later frame).
local port = tonumber(os.getenv("GAMECORE_HTTP_PORT") or "0")
local base = "http://127.0.0.1:" .. port
local service = gx.ResService:getInstance()
local failed = false

local function check(got, want, what)
    if got ~= want then
        print("TEST FAILED: " .. what .. ": expected " .. tostring(want) .. ", got " .. tostring(got))
        failed = true
    end
end

local function basename(path) return path:match("([^/]+)$") end

local upload = os.tmpname()
local answers = {}
local function answerTo(name) return function(ok, body) answers[name] = {ok = ok, body = body} end end

-- Each step starts something, then waits until `name` has been answered and checks the answer.
local steps = {
    {name = "form",
     start = function()
         local file = assert(io.open(upload, "wb"))
         file:write("twelve bytes")
         file:close()
         service:postHttpTask(base .. "/form", {name = "hero", file_up = upload, myfile = "text"}, answerTo("form"))
     end,
     check = function(a)
         check(a.ok, true, "post ok")
         check(a.body, "post /form\nfield myfile=text\nfield name=hero\nfile file_up " .. basename(upload) .. " 12\n",
               "post answer")
     end},
    {name = "merged",
     start = function()
         service:asyncHttpRequest(base .. "/async", false, {a = "1", keep = "k"}, {a = "2", b = "3"},
                                  answerTo("merged"), 0, 5000)
     end,
     check = function(a)
         check(a.ok, true, "merged ok")
         check(a.body, "post /async\nfield a=2\nfield b=3\nfield keep=k\n", "merged answer")
     end},
    {name = "refused",
     start = function() service:postHttpTask("http://127.0.0.1:1/nothing", {k = "v"}, answerTo("refused"), 500, 1000) end,
     check = function(a) check(a.ok, false, "nothing listening") end},
    {name = "nothing",
     start = function()
         -- Too short a call logs and does nothing; an empty URL or no function does nothing either;
         -- a wrong count raises.
         service:postHttpTask(base .. "/ignored")
         service:asyncHttpRequest("", false, {}, {}, answerTo("empty url"), 0, 1000)
         service:asyncHttpRequest(base .. "/none", false, {k = "v"}, {}, nil, 0, 1000)
         local raised = not pcall(function() service:asyncHttpRequest(base .. "/x", false, {}, {}) end)
         check(raised, true, "asyncHttpRequest with 4 arguments raises")
         -- Answered last: by then the calls above would have been answered too.
         service:postHttpTask(base .. "/last", {k = "v"}, answerTo("nothing"))
     end,
     check = function(a)
         check(a.ok, true, "last post")
         check(answers["empty url"], nil, "a request with an empty URL")
     end},
}

local current, startedAt = 0, 0

function Start() print("http test: server port " .. port) end
function Stop() end

function Update(now, dt)
    local step = steps[current]
    if step and not answers[step.name] then
        if os.time() - startedAt > 15 then
            print("TEST FAILED: timed out waiting for " .. step.name)
            os.remove(upload)
            host.exit(1)
        end
        return
    end
    if step then step.check(answers[step.name]) end
    current = current + 1
    if not steps[current] then
        os.remove(upload)
        host.exit(failed and 1 or 0)
        return
    end
    startedAt = os.time()
    steps[current].start()
end
