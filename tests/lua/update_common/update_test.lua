-- Shared by the update script tests (run by tests/update/run_update_script_test.sh): the servers'
-- URLs, expectations, a log of the seven-value reports, file helpers, and a runner that works
-- through a list of steps, one call per frame, on the main thread.
local M = {}

M.url = os.getenv("GAMECORE_UPDATE_URL")
M.dropUrl = os.getenv("GAMECORE_DROP_URL")
M.slowUrl = os.getenv("GAMECORE_SLOW_URL")
M.writable = os.getenv("GAMECORE_WRITABLE")
M.posts = os.getenv("GAMECORE_POSTS")
M.fixture = require("fixture")
M.failed = false

function M.expect(ok, what)
    if not ok then
        print("TEST FAILED: " .. what)
        M.failed = true
    end
    return ok
end

function M.equal(actual, expected, what)
    return M.expect(actual == expected, string.format("%s: %s, expected %s", what, tostring(actual), tostring(expected)))
end

-- ---- reports ----

M.reports = {}

-- The update handler: keeps every report in arrival order.
function M.record(event, ok, finished, fraction, speed, jobType, cancelled)
    M.reports[#M.reports + 1] = { event = event, ok = ok, finished = finished, fraction = fraction, speed = speed,
                                  type = jobType, cancelled = cancelled }
end

function M.clearReports() M.reports = {} end

-- The reports matching a filter table (every given field equal).
function M.find(filter)
    local found = {}
    for _, report in ipairs(M.reports) do
        local match = true
        for key, value in pairs(filter) do
            if report[key] ~= value then match = false end
        end
        if match then found[#found + 1] = report end
    end
    return found
end

-- A job has ended when event 3 came (merged or failed), or event 1 failed.
function M.jobEnded()
    return #M.find({ event = 3, finished = true }) + #M.find({ event = 3, ok = false }) +
           #M.find({ event = 1, ok = false }) > 0
end

function M.describeReports()
    local lines = {}
    for i, r in ipairs(M.reports) do
        lines[#lines + 1] = string.format("%d: event %d ok %s finished %s fraction %.3f type %d cancelled %s", i,
                                          r.event, tostring(r.ok), tostring(r.finished), r.fraction, r.type,
                                          tostring(r.cancelled))
    end
    return table.concat(lines, "\n")
end

-- The shape of one job that downloaded and merged: event 1 progress, event 1 finished, event 3
-- progress, event 3 succeeded, in that order, all of `jobType`, and nothing failed.
function M.expectCompleteJob(what, jobType)
    local stage, order = 0, true
    for _, r in ipairs(M.reports) do
        local at
        if r.event == 1 and r.ok and not r.finished then at = 1
        elseif r.event == 1 and r.ok and r.finished then at = 2
        elseif r.event == 3 and r.ok and not r.finished then at = 3
        elseif r.event == 3 and r.ok and r.finished then at = 4
        else order = false end
        if at then
            if at < stage or r.type ~= jobType then order = false end
            stage = math.max(stage, at)
        end
    end
    M.expect(order and stage == 4 and #M.find({ event = 1, finished = false }) > 0 and
             #M.find({ event = 3, finished = false }) > 0,
             what .. ": the reports are not progress, downloaded, merge progress, merged:\n" .. M.describeReports())
end

-- ---- files ----

function M.read(path)
    local file = io.open(path, "rb")
    if not file then return nil end
    local bytes = file:read("*a")
    file:close()
    return bytes
end

function M.exists(path) return M.read(path) ~= nil end

function M.write(path, bytes)
    local file = assert(io.open(path, "wb"))
    file:write(bytes)
    file:close()
end

-- A file as the game reads it: patch pack, then assets pack, then the file system.
function M.gameFile(name) return gx.FileUtils:getInstance():getStringFromFileSystem(name) end

-- The versions a Version.xml lists, in file order, and its maxVersion.
function M.versionsOf(xml)
    local versions = {}
    for v in string.gmatch(xml or "", "<info version=\"(%d+)\"") do versions[#versions + 1] = tonumber(v) end
    return table.concat(versions, ","), tonumber(string.match(xml or "", "maxVersion=\"(%-?%d+)\""))
end

-- ---- the runner ----

-- A step that runs `action` once.
function M.act(action)
    return function()
        action()
        return true
    end
end

-- A step that runs `action` once and then waits until `condition` holds (checked every frame,
-- the first time right after the action).
function M.actAndWait(action, condition)
    local acted = false
    return function()
        if not acted then
            acted = true
            action()
        end
        return condition()
    end
end

-- A step that runs job n of the version manager `vm` to its end (the reports start empty).
function M.runJob(vm, n)
    return M.actAndWait(function()
        M.clearReports()
        M.expect(vm:LoadNextDiffPatch(n), "LoadNextDiffPatch(" .. n .. ") starts a job")
    end, M.jobEnded)
end

-- Runs the steps in order, one call per frame; ends the run when they are done, after 120 s of
-- real time (a failure), or at the first script error.
function M.run(steps)
    local index, started = 1, os.time()
    local function finish(code)
        index = #steps + 1
        host.exit(code)
    end
    function Start() end
    function Stop() end
    function Update()
        if index > #steps then return end
        if os.time() - started > 120 then
            print("TEST FAILED: timed out in step " .. index .. "\n" .. M.describeReports())
            return finish(1)
        end
        local ok, done = pcall(steps[index])
        if not ok then
            print("TEST FAILED: step " .. index .. ": " .. tostring(done))
            return finish(1)
        end
        if done then
            index = index + 1
            if index > #steps then finish(M.failed and 1 or 0) end
        end
    end
end

return M
