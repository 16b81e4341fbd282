-- A map built by gamecore-tool (20 x 20 slices of 64 pixels) loads through the script load
-- callback; the script then pans the camera across it, checks which slices are resident, and
-- takes a screenshot at two camera positions. Loads of a missing and of a corrupt map must report
-- failure and apply nothing, and the progress handlers are accepted but never called.
local director = gx.Director:getInstance()
local size = director:getWinSize()
local map = gx.TerrainMapReceiver:new()
local missing = gx.TerrainMapReceiver:new()
local corrupt = gx.TerrainMapReceiver:new()
local scene = nil
local terrain = nil
local loaded, missingResult, corruptResult, progressCalls = nil, nil, nil, 0
local frame = 0
local step = 1
local waitUntil = 0

-- Camera positions: shots at two of them, resident counts checked at each.
local path = {
    {x = 0, y = 0, shot = "map_host_origin.png"},
    {x = 200, y = 0},
    {x = 400, y = 300},
    {x = 700, y = 650, shot = "map_host_middle.png"},
    {x = 960, y = 1040},
}

local function fail(message)
    print("TEST FAILED: " .. message)
    host.exit(1)
end

local function look(x, y)
    map:SetCameraBox(x, y, x + size.width, y + size.height)
    terrain:setPosition(-x, -y)
end

-- The slices a camera at (x, y) keeps resident: the box grown by the load extent (256), a slice
-- touching at its edges counting in.
local function expectedCount(x, y)
    local function span(lo, hi)
        local first = math.max(0, math.ceil(lo / 64) - 1)
        local last = math.min(19, math.ceil(hi / 64) - 1)
        return last - first + 1
    end
    return span(x - 256, x + size.width + 256) * span(y - 256, y + size.height + 256)
end

function Start()
    scene = gx.Scene:create()
    director:runWithScene(scene)
    map:asyncLoadTerrainFile("maps/world.map", function(ok) loaded = ok end, function() progressCalls = progressCalls + 1 end)
    missing:asyncLoadTerrainFile("maps/missing.map", function(ok) missingResult = ok end, nil)
    corrupt:asyncLoadTerrainFile("maps/corrupt.map", function(ok) corruptResult = ok end,
                                 function() progressCalls = progressCalls + 1 end)
    -- A wrong call raises the binding's error.
    local ok, message = pcall(map.asyncLoadTerrainFile, map)
    assert(not ok and message:find("lua_system_TerrainMapReceiver_asyncLoadTerrainFile", 1, true), tostring(message))
end

function Update(now, dt)
    frame = frame + 1
    if frame > 2000 then return fail("the run took too long") end
    if loaded == nil or missingResult == nil or corruptResult == nil then return end
    if terrain == nil then
        if loaded ~= true then return fail("the map did not load") end
        if missingResult ~= false then return fail("a missing map was not reported") end
        if corruptResult ~= false or corrupt:GetSceneWidth() ~= 0 or corrupt:getNode() ~= nil then
            return fail("a corrupt map was not refused")
        end
        if map:GetSceneWidth() ~= 1280 or map:GetSceneHeight() ~= 1280 or map:GetTileSize() ~= 64 then
            return fail("wrong scene header")
        end
        if map:GetTileCount() ~= 2 or map:GetMiniMapRes() ~= "maps/world_mini.png" then return fail("wrong tiles") end
        -- Zone row 0 of the text grid starts "0125"; cell (x, y) is column x of row y.
        if map:GetZoneValue(0, 0) ~= 0 or map:GetZoneValue(2, 0) ~= 2 or map:GetZoneValue(3, 0) ~= 5 then
            return fail("wrong zone planes")
        end
        terrain = map:getNode()
        if terrain:getLoadExtent() ~= 256 then return fail("wrong load extent") end
        scene:addChild(terrain)
        look(path[1].x, path[1].y)
        waitUntil = frame + 2
        return
    end
    -- Each position is judged once its slices have all arrived, and a frame later.
    if terrain:getLoadingCount() > 0 then
        waitUntil = frame + 2
        return
    end
    if frame < waitUntil then return end
    local at = path[step]
    local names = terrain:getLoadedSliceNames()
    if #names ~= expectedCount(at.x, at.y) then
        return fail(string.format("%d slices resident at (%d, %d), expected %d", #names, at.x, at.y, expectedCount(at.x, at.y)))
    end
    if not at.taken then
        print(string.format("camera (%d, %d): %d slices resident, %d pooled, first %s", at.x, at.y, #names,
                            terrain:getPoolSize(), names[1]))
    end
    -- The screenshot is saved after this frame is drawn: the camera moves on only in the next one.
    if at.shot and not at.taken then
        host.screenshot(at.shot)
        at.taken = true
        return
    end
    step = step + 1
    if step > #path then
        if progressCalls ~= 0 then return fail("the progress handler was called") end
        host.exit(0)
        return
    end
    look(path[step].x, path[step].y)
    waitUntil = frame + 2
end

function Stop()
end
