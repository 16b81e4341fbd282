-- A server that drops the connection part-way fails the job with its report; the job started
-- again from a good server completes. A job cancelled during its download reports event 1 with
-- ok false and cancelled true, and its partial file is gone.
local t = require("update_test")
local vm = VersionManager:getInstance()
local service = gx.ResService:getInstance()
local result

t.run {
    t.act(function()
        vm:SetUpdateCallBack(t.record)
        vm:InitDB()
    end),
    t.actAndWait(function() vm:GetVersionInfo(function(...) result = { ... } end, t.url .. "remote.json") end,
                 function() return result ~= nil end),
    t.act(function() service:SetRemoteUrlPath(t.dropUrl) end),
    t.runJob(vm, 1),
    t.act(function()
        local failed = t.find({ event = 1, ok = false })
        t.expect(#failed == 1 and not failed[1].finished and failed[1].cancelled == false and failed[1].type == 0,
                 "a dropped download fails with event 1:\n" .. t.describeReports())
        t.equal(#t.find({ event = 3 }), 0, "nothing was merged")
        t.expect(not t.exists(t.writable .. "patchs/3.data"), "the partial download is deleted")
        t.equal(t.versionsOf(t.read(t.writable .. "Version.xml")), "1,2,3", "Version.xml is untouched")
        service:SetRemoteUrlPath(t.url)
    end),
    t.runJob(vm, 1),
    t.act(function()
        t.expectCompleteJob("patch 3, started again", 0)
        t.equal(t.gameFile("content/a.txt"), "a3\n", "a.txt from patch 3")
        service:SetRemoteUrlPath(t.slowUrl)
        t.clearReports()
        t.expect(vm:LoadNextDiffPatch(2), "job 2 starts")
    end),
    -- Cancel at the first progress report of the slow download.
    function() return #t.find({ event = 1, finished = false, ok = true }) > 0 end,
    t.actAndWait(function() vm:CancelJob() end, t.jobEnded),
    t.act(function()
        local failed = t.find({ event = 1, ok = false })
        t.expect(#failed == 1 and failed[1].cancelled == true and failed[1].fraction == 0,
                 "a cancelled download reports cancelled:\n" .. t.describeReports())
        t.equal(#t.find({ event = 3 }), 0, "a cancelled job is not merged")
        t.expect(not t.exists(t.writable .. "patchs/4.data"), "the partial download is deleted")
        service:SetRemoteUrlPath(t.url)
    end),
    t.runJob(vm, 2),
    t.act(function()
        t.expectCompleteJob("patch 4 after the cancel", 0)
        t.equal(t.versionsOf(t.read(t.writable .. "Version.xml")), "1,2,3,4", "Version.xml")
    end),
}
