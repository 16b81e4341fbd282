-- Patch 7 of this description is not a pack (its MD5 is right, so it downloads and checks):
-- the merge fails, and the patch pack and "Version.xml" stay as they were.
local t = require("update_test")
local vm = VersionManager:getInstance()
local result, xmlBefore

t.run {
    t.act(function()
        vm:SetUpdateCallBack(t.record)
        vm:InitDB()
        gx.ResService:getInstance():SetRemoteUrlPath(t.url)
        xmlBefore = t.read(t.writable .. "Version.xml")
    end),
    t.actAndWait(function() vm:GetVersionInfo(function(...) result = { ... } end, t.url .. "remote_corrupt.json") end,
                 function() return result ~= nil end),
    t.act(function()
        t.equal(result[1], 1, "status")
        t.equal(result[2], 1, "one job")
        t.equal(vm:getDiffArray()[1].subDir, "c7", "the job is patch 7")
    end),
    t.runJob(vm, 1),
    t.act(function()
        t.equal(#t.find({ event = 1, ok = true, finished = true }), 1, "the file downloaded and its MD5 matched")
        local failed = t.find({ event = 3, ok = false })
        t.expect(#failed == 1 and not failed[1].finished and failed[1].type == 0,
                 "the merge fails with event 3:\n" .. t.describeReports())
        t.equal(#t.find({ event = 3, finished = true }), 0, "no merge succeeded")
        t.equal(t.read(t.writable .. "Version.xml"), xmlBefore, "Version.xml is unchanged")
        t.equal(t.gameFile("content/a.txt"), "a6\n", "the patch pack still serves patch 6's a.txt")
        t.expect(not t.exists(t.writable .. "patchs/c7.data"), "the useless file is deleted")
    end),
}
