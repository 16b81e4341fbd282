-- The download manager: map pack 12 downloads to "map/12.data" in the writable directory and
-- merges; a map download that fails reports event 3 and then event 1; a level pack whose subDir
-- would leave the download directory fails the same way at once and touches nothing.
local t = require("update_test")
local dm = DownloadManager:getInstance()
local mapFileSeen = false

local function onReport(event, ok, finished, ...)
    t.record(event, ok, finished, ...)
    if event == 1 and ok and finished then mapFileSeen = t.exists(t.writable .. "map/12.data") end
end

t.run {
    t.act(function()
        dm:SetUpdateCallBack(onReport)
        gx.ResService:getInstance():SetRemoteUrlPath(t.url)
    end),
    t.actAndWait(function()
        t.expect(dm:LoadMapPack(12, t.fixture.size.m12, "m12.data", t.fixture.md5.m12), "LoadMapPack")
    end, t.jobEnded),
    t.act(function()
        t.expectCompleteJob("map pack 12", 6)
        t.expect(mapFileSeen, "the map pack was downloaded to map/12.data")
        t.expect(not t.exists(t.writable .. "map/12.data"), "the merged map pack is deleted")
        t.expect(gx.FileUtils:getInstance():isFileExist("map12/terrain.bin"), "the map pack's files are in the patch pack")
        t.clearReports()
    end),
    t.actAndWait(function() dm:LoadMapPack(13, 1000, "missing.data", "0123") end, t.jobEnded),
    t.act(function()
        -- Leaving out the progress of the server's 404 page.
        local failures = t.find({ ok = false })
        t.expect(#failures == 2 and failures[1].event == 3 and failures[2].event == 1 and failures[2].type == 6 and
                 #t.find({ event = 1, finished = true }) == 0,
                 "a failed map download reports event 3, then event 1:\n" .. t.describeReports())
        t.expect(not t.exists(t.writable .. "map/13.data"), "no file is left")
        t.clearReports()
        t.write(t.writable .. "victim.data", "a file that no download may delete")
        dm:LoadRoleLevelPack(3, 10, "../victim", "0123")
        t.expect(#t.reports == 2 and t.reports[1].event == 3 and not t.reports[1].ok and t.reports[2].event == 1 and
                 not t.reports[2].ok and t.reports[2].type == 7,
                 "an unsafe level pack fails at once:\n" .. t.describeReports())
        t.expect(t.exists(t.writable .. "victim.data"), "the file outside the download directory is untouched")
    end),
}
