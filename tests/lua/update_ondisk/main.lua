-- Download files already on disk (seeded by the fixture beside patches 1, 2 and an older 3):
-- patch 4 complete and right is merged without a download; patch 5 complete but wrong is
-- deleted and fetched again; patch 6 half there (its size is known) is fetched from the start;
-- an extra pack half there, started with an unknown size, resumes where the file ends. The last
-- two come from the slow server: their first progress report shows where the download began.
local t = require("update_test")
local vm = VersionManager:getInstance()
local result

local function firstProgress()
    local progress = t.find({ event = 1, ok = true, finished = false })
    return progress[1] and progress[1].fraction
end

t.run {
    t.act(function()
        vm:SetUpdateCallBack(t.record)
        vm:InitDB()
        gx.ResService:getInstance():SetRemoteUrlPath(t.url)
    end),
    t.actAndWait(function() vm:GetVersionInfo(function(...) result = { ... } end, t.url .. "remote.json") end,
                 function() return result ~= nil end),
    t.act(function() t.equal(result[2], 4, "jobs 3 to 6") end),
    t.runJob(vm, 1),
    t.act(function() t.expectCompleteJob("patch 3", 0) end),
    -- Patch 4: the file ready report comes before LoadNextDiffPatch returns.
    t.actAndWait(function()
        t.clearReports()
        t.expect(vm:LoadNextDiffPatch(2), "job 2 starts")
        t.expect(#t.reports == 1 and t.reports[1].event == 1 and t.reports[1].ok and t.reports[1].finished,
                 "patch 4 on disk is ready at once:\n" .. t.describeReports())
    end, t.jobEnded),
    t.act(function()
        t.equal(#t.find({ event = 3, ok = true, finished = true }), 1, "patch 4 merged")
        t.equal(#t.find({ event = 1, finished = false }), 0, "patch 4 was not downloaded")
        t.equal(t.gameFile("content/d.txt"), "d4\n", "d.txt from patch 4")
    end),
    t.runJob(vm, 3),
    t.act(function()
        t.expectCompleteJob("patch 5 (a wrong file on disk)", 0)
        t.equal(t.gameFile("content/b.txt"), "b5\n", "b.txt from patch 5")
    end),
    -- The slow server sends many progress reports, so the first one shows where the download began.
    t.act(function() gx.ResService:getInstance():SetRemoteUrlPath(t.slowUrl) end),
    t.runJob(vm, 4),
    t.act(function()
        t.expectCompleteJob("patch 6 (half on disk)", 0)
        t.expect(firstProgress() < 0.5, "patch 6 started from the beginning: first fraction " .. firstProgress())
        t.equal(t.gameFile("content/a.txt"), "a6\n", "a.txt from patch 6")
        t.equal(t.versionsOf(t.read(t.writable .. "Version.xml")), "1,2,3,4,5,6", "Version.xml")
    end),
    -- Size 0: the half file is kept and the rest is asked for.
    t.actAndWait(function()
        t.clearReports()
        t.expect(vm:LoadExtraPack(0, "ex1", t.fixture.md5.ex1), "LoadExtraPack")
    end, t.jobEnded),
    t.act(function()
        t.expectCompleteJob("extra pack (half on disk, size unknown)", 5)
        t.expect(firstProgress() >= 0.5, "the extra pack resumed: first fraction " .. tostring(firstProgress()))
        t.expect(gx.FileUtils:getInstance():isFileExist("content/extra.bin"), "the extra pack is merged")
        t.equal(t.versionsOf(t.read(t.writable .. "Version.xml")), "1,2,3,4,5,6", "an extra pack is not recorded")
    end),
}
