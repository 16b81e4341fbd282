-- A device with every patch: the check finds nothing to do. Then the server is unreachable: the
-- handler is still called, with status -1 and the job list of the last check.
local t = require("update_test")
local vm = VersionManager:getInstance()
local results = {}

local function versionResult(...) results[#results + 1] = { ... } end

t.run {
    t.actAndWait(function() vm:GetVersionInfo(versionResult, t.url .. "remote.json") end,
                 function() return #results == 1 end),
    t.act(function()
        local r = results[1]
        t.equal(r[1], 0, "status")
        t.equal(r[2], 0, "job count")
        t.equal(r[3], 6, "reached version")
        t.equal(r[9], 0, "total size")
        t.equal(#vm:getDiffArray(), 0, "jobs")
        t.expect(not vm:LoadNextDiffPatch(1), "LoadNextDiffPatch(1) has nothing to start")
        t.equal(gx.UserDefault:getInstance():getIntegerForKey("config_save"), 6, "stored configuration version")
    end),
    -- A second check of the same description comes to the same result.
    t.actAndWait(function() vm:GetVersionInfo(versionResult, t.url .. "remote.json") end,
                 function() return #results == 2 end),
    t.act(function()
        t.equal(results[2][1], 0, "second check: status")
        t.equal(results[2][3], 6, "second check: reached version")
    end),
    -- Nothing listens on port 1.
    t.actAndWait(function() vm:GetVersionInfo(versionResult, "http://127.0.0.1:1/remote.json") end,
                 function() return #results == 3 end),
    t.act(function()
        t.equal(results[3][1], -1, "unreachable: status")
        t.equal(results[3][2], 0, "unreachable: job count of the last check")
        t.equal(results[3][4], 6, "unreachable: the last remote max version")
    end),
}
