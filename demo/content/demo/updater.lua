-- Checks the content version against the update server, then downloads and merges every
-- missing patch in order, showing the progress.
local M = {}

local vm, config, summary, onDone, onProgress
local jobs, current = 0, 0
local checking = false

local function finish(ok)
    if not onDone then return end
    local done = onDone
    onDone = nil
    done(ok)
end

local function startJob(n)
    current = n
    if not vm:LoadNextDiffPatch(n) then
        print("demo: update job " .. n .. " did not start")
        finish(false)
    end
end

-- Every step of a job: event 1 is the download, event 3 the merge.
local function onReport(event, ok, finished, fraction, speed, jobType, cancelled)
    if current == 0 then return end   -- InitDB's report comes before any job
    if not ok then
        print(string.format("demo: update job %d failed (event %d)", current, event))
        finish(false)
        return
    end
    local stage = event == 1 and "downloading" or "merging"
    onProgress(string.format("%s patch %d of %d: %d%%", stage, current, jobs, math.floor(fraction * 100 + 0.5)))
    if event == 3 and finished then
        summary.version = vm:GetMaxPackVersion()
        if current < jobs then
            startJob(current + 1)
        else
            summary.updated = true
            print(string.format("demo: update applied, content version %d", summary.version))
            finish(true)
        end
    end
end

local function onVersion(status, jobCount, reached)
    checking = false
    if status == -2 then
        print("demo: the update was refused: its signature is missing or not ours")
        finish(false)
        return
    end
    if status < 0 then
        print("demo: the update server cannot be reached")
        finish(false)
        return
    end
    jobs = jobCount
    summary.version = reached
    if jobs == 0 then
        print(string.format("demo: content up to date at version %d", reached))
        finish(true)
        return
    end
    print(string.format("demo: %d patch(es) to apply after version %d", jobs, reached))
    startJob(1)
end

function M.start(cfg, sum, progress, done)
    config, summary, onProgress, onDone = cfg, sum, progress, done
    vm = VersionManager:getInstance()
    -- The public half of the key that signs our update descriptions (demo/publish.sh): anything
    -- the update server sends that this key did not sign is refused.
    local hasKey, key = pcall(require, "update_key")
    if not hasKey or not vm:SetUpdatePublicKey(key) then print("demo: no update key; updates are not checked") end
    vm:SetUpdateCallBack(onReport)
    vm:setIsCallbackProgress(true)
    vm:InitDB()   -- makes the download directory
    gx.ResService:getInstance():SetRemoteUrlPath(cfg.updateUrl)
    checking = true
    vm:GetVersionInfo(onVersion, cfg.updateUrl .. "remote.json")
end

return M
