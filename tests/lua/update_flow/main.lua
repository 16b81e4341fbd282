-- The whole update on a device that merged patches 1, 2 and an older patch 3: the check settles
-- at 2, the jobs are 3 to 6, each downloads and merges with every step reported, "Version.xml"
-- ends at 6 and the game reads the patched files from the patch pack.
local t = require("update_test")
local vm = VersionManager:getInstance()
local result

local function versionResult(...) result = { ... } end

t.run {
    t.act(function()
        -- The launch read the seeded Version.xml (patches 1, 2, 3).
        t.equal(t.gameFile("content/a.txt"), "a3 old\n", "patch pack before the update")
        vm:SetUpdateCallBack(t.record)
        vm:InitDB()
        t.expect(#t.reports == 1 and t.reports[1].event == -2 and t.reports[1].ok and t.reports[1].type == -1,
                 "InitDB sends event -2, ok:\n" .. t.describeReports())
        gx.ResService:getInstance():SetRemoteUrlPath(t.url)
    end),
    t.actAndWait(function() vm:GetVersionInfo(versionResult, t.url .. "remote.json") end,
                 function() return result ~= nil end),
    t.act(function()
        local expected = { 1, 4, 2, 6, 5, 7, 123456, "http://example.invalid/app.apk", nil, false, 6, 3 }
        local names = { "status", "job count", "reached version", "remote max", "local app code", "remote app code",
                        "app size", "app url", "total", "local flag", "remote cfg", "remote map" }
        for i = 1, 12 do
            if expected[i] ~= nil then t.equal(result[i], expected[i], names[i]) end
        end
        local jobs = vm:getDiffArray()
        local total = 0
        for i, job in ipairs(jobs) do
            t.equal(job.version, i + 2, "job " .. i .. " version")
            t.equal(job.type, 0, "job " .. i .. " type")
            t.equal(job.subDir, tostring(i + 2), "job " .. i .. " subDir")
            total = total + job.size
        end
        t.equal(result[9], total, "total size")
        t.equal(jobs[1].md5, t.fixture.md5.p3, "job 1 md5")
        -- Settled at 2: the map version is the local one, the configuration one below patch 3's.
        local settings = gx.UserDefault:getInstance()
        t.equal(settings:getIntegerForKey("mapVersion"), 1, "stored map version")
        t.equal(settings:getIntegerForKey("config_save"), 2, "stored configuration version")
        t.equal(vm:GetMaxPackVersion(), 6, "GetMaxPackVersion")
    end),
    t.runJob(vm, 1),
    t.act(function()
        t.expectCompleteJob("patch 3", 0)
        t.expect(not t.exists(t.writable .. "patchs/3.data"), "the merged download is deleted")
        local versions, max = t.versionsOf(t.read(t.writable .. "Version.xml"))
        t.equal(versions, "1,2,3", "Version.xml after patch 3")
        t.equal(max, 3, "Version.xml maxVersion after patch 3")
        t.equal(t.gameFile("content/a.txt"), "a3\n", "a.txt after patch 3")
    end),
    t.runJob(vm, 2),
    t.act(function() t.expectCompleteJob("patch 4", 0) end),
    t.runJob(vm, 3),
    t.act(function() t.expectCompleteJob("patch 5", 0) end),
    t.runJob(vm, 4),
    t.act(function()
        t.expectCompleteJob("patch 6", 0)
        local xml = t.read(t.writable .. "Version.xml")
        local versions, max = t.versionsOf(xml)
        t.equal(versions, "1,2,3,4,5,6", "Version.xml at the end")
        t.equal(max, 6, "Version.xml maxVersion at the end")
        t.expect(xml:find(t.fixture.md5.p6, 1, true) ~= nil, "Version.xml records patch 6's md5")
        t.expect(not vm:LoadNextDiffPatch(5), "there is no job 5")
        t.equal(t.gameFile("content/a.txt"), "a6\n", "a.txt")
        t.equal(t.gameFile("content/b.txt"), "b5\n", "b.txt")
        t.equal(t.gameFile("content/c.txt"), "c2\n", "c.txt")
        t.equal(t.gameFile("content/d.txt"), "d4\n", "d.txt")
        t.equal(require("patched"), "patched 6", "a script module from the patch pack")
    end),
}
