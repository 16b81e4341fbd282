-- The script surface of VersionManager and DownloadManager: registration and parents, the
-- argument order of LoadConfigPack, the job tables, wrong calls, and jobs whose subDir would
-- leave the download directory (they fail with event 1 and touch no file).
local t = require("update_test")
local vm = VersionManager:getInstance()

local function raises(expected, f, ...)
    local ok, message = pcall(f, ...)
    t.expect(not ok and message == expected, "expected the error '" .. expected .. "', got " .. tostring(message))
end

t.run {
    t.act(function()
        t.expect(VersionManager:getInstance() == vm, "getInstance answers the same object")
        t.expect(vm.getReferenceCount ~= nil, "VersionManager derives from gx.Ref")
        t.expect(DownloadManager.getInstance ~= nil and DownloadManager.LoadMapPack ~= nil, "DownloadManager")
        local other = VersionManager:new()
        t.expect(other ~= vm and other:LoadNextDiffPatch(1) == false, "new makes a manager of its own")
        t.equal(vm:isFullNewApk(), false, "isFullNewApk")
        local level, packs = vm:GetLevelDiffPack()
        t.expect(level == 0 and type(packs) == "table" and #packs == 0, "GetLevelDiffPack")
        t.equal(vm:GetLocalMaxCfgVersion(), 0, "GetLocalMaxCfgVersion")

        vm:SetUpdateCallBack(t.record)
        vm:setIsCallbackProgress(true)
        vm:setLevelPackSpeed(0)
        vm:InitDB()
        gx.ResService:getInstance():SetRemoteUrlPath(t.url)
        t.clearReports()
        -- The scripts pass URL, name, size, subDir, md5.
        t.expect(vm:LoadConfigPack("config/c.data", "main config", 77, "cfgdir", "ABCDEF"), "LoadConfigPack")
        local jobs = vm:getDiffArray()
        local job = jobs[#jobs]
        t.expect(job.type == 4 and job.url == "config/c.data" and job.name == "main config" and job.size == 77 and
                 job.subDir == "cfgdir" and job.md5 == "ABCDEF" and job.version == 0,
                 "LoadConfigPack's job: " .. string.format("%s %s %s %s %s", job.type, job.url, job.name, job.size,
                                                           job.subDir))
    end),
    -- The configuration pack does not exist on the server: its download fails.
    t.jobEnded,
    t.act(function()
        local failed = t.find({ event = 1, ok = false })
        t.expect(#failed == 1 and failed[1].type == 4, "the missing configuration pack fails:\n" .. t.describeReports())

        -- Job files stay in "patchs/": these fail at once and leave the victim alone.
        t.write(t.writable .. "victim.data", "a file that no job may delete")
        local unsafe = {
            function() return vm:LoadExtraPack(10, "../victim", "0123") end,
            function() return vm:LoadLevelPack(2, 10, "a/../../victim", "0123") end,
            function() return vm:LoadConfigPack("config/c.data", "x", 10, "..\\victim", "0123") end,
        }
        for i, start in ipairs(unsafe) do
            t.clearReports()
            t.expect(start(), "unsafe job " .. i .. " is taken")
            t.expect(#t.reports == 1 and t.reports[1].event == 1 and not t.reports[1].ok,
                     "unsafe job " .. i .. " fails with event 1:\n" .. t.describeReports())
        end
        t.expect(t.exists(t.writable .. "victim.data"), "the file outside patchs/ is untouched")
        t.expect(not vm:LoadNextDiffPatch(99), "LoadNextDiffPatch beyond the jobs")
        t.expect(not vm:LoadNextDiffPatch(0), "LoadNextDiffPatch(0)")

        raises("ferror in function 'lua_system_VersionManager_LoadNextDiffPatch'.", vm.LoadNextDiffPatch, vm)
        raises("ferror in function 'lua_system_VersionManager_LoadNextDiffPatch'.", vm.LoadNextDiffPatch, vm, "x")
        raises("#ferror in function 'lua_system_VersionManager_SetUpdateCallBack'.", vm.SetUpdateCallBack, vm, 5)
        raises("#ferror in function 'lua_system_VersionManager_GetVersionInfo'.", vm.GetVersionInfo, vm, t.record)
        raises("ferror in function 'lua_system_VersionManager_InitDB'.", vm.InitDB, DownloadManager:getInstance())
        raises("ferror in function 'lua_system_DownloadManager_LoadMapPack'.", DownloadManager:getInstance().LoadMapPack,
               DownloadManager:getInstance(), 1, 2, "x")
        -- CancelJob and ClearLocalVersionXml take any arguments.
        vm:CancelJob(1, 2, 3)
        t.write(t.writable .. "Version.xml", "<VersionFile/>")
        vm:ClearLocalVersionXml("ignored")
        t.expect(not t.exists(t.writable .. "Version.xml"), "ClearLocalVersionXml deletes Version.xml")

        vm:resetHandles()
        t.clearReports()
        vm:InitDB()
        t.equal(#t.reports, 0, "after resetHandles no report reaches the old handler")
        -- A log of up to 256 characters is not posted; a longer one is, with every field.
        vm:SubmitLog(t.url .. "log", { log = "short", user = "first" })
        vm:SubmitLog(t.url .. "log", { log = string.rep("x", 257), user = "second", level = 3 })
    end),
    function() return (t.read(t.posts) or ""):find("field user=second", 1, true) ~= nil end,
    t.act(function()
        local posts = t.read(t.posts)
        t.expect(posts:find("field level=3", 1, true) and posts:find("field log=" .. string.rep("x", 257), 1, true),
                 "the long log is posted with its fields:\n" .. posts)
        t.expect(not posts:find("first", 1, true), "the short log is not posted")
    end),
}
