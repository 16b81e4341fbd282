-- A map built by gamecore-tool (20 x 20 slices of 64 pixels, zone planes with a wall) loads into a
-- map instance of a game scene. The script first pans the world camera across it, checks which
-- slices are resident and takes a screenshot at two camera positions (terrain, a sprite-sheet
-- tile, an animated flag tile, the hero playing its walk from a tool-built sheet and a UI sprite
-- on top). The walk (and the flag) start again when a shot's position is ready and the shot is
-- taken a fixed number of frames later, so each shot catches the frame its play time decides
-- (--dt fixed), whatever the loading took. Then it walks the hero along a findWay path with the camera
-- following: every frame it works out on its own which objects, zones and tiles the camera area
-- and the hero reach, and checks that the map's events said exactly that, in the frame it moved;
-- a touch from the host then walks the hero to the touched cell the same way.
-- Loads of a missing and of a corrupt map must report failure and apply nothing, and the progress
-- handlers are accepted but never called.
local director = gx.Director:getInstance()
local size = director:getWinSize()
local scene = gx.GameScene:create()
local map = gx.MapInstance:create(scene)
local missing = gx.MapInstance:create(scene)
local corrupt = gx.MapInstance:create(scene)
local camera = scene:getCamera()
local terrain = nil
local loaded, missingResult, corruptResult, progressCalls = nil, nil, nil, 0
local frame = 0
local step = 1
local waitUntil = 0
local phase = "load"
local EXTENT = 256
local TW, TH = 60, 30   -- logic tile size

-- Camera positions (lower-left corner of the view): shots at two of them, each with the hero
-- standing at `hero` (world) and `play` frames into its walk of 100 ms frames (frame 0, frame 2);
-- with `flag` the animated tile (tile 1, three frames of 100 ms) starts again with it.
local path = {
    {x = 0, y = 0, shot = "map_host_origin.png", hero = {x = 100, y = 60}, play = 3},
    {x = 200, y = 0},
    {x = 400, y = 300},
    {x = 700, y = 650, shot = "map_host_middle.png", hero = {x = 930, y = 720}, play = 13, flag = true},
    {x = 960, y = 1040},
}
local heroSprite, walkAnim = nil, nil
local HERO_GROUP = 50   -- above the tiles (40), below the UI (100)

local function fail(message)
    print("TEST FAILED: " .. message)
    host.exit(1)
end

local function look(x, y)
    camera:setEyeXY(x + size.width / 2, y + size.height / 2)
end

-- The slices a camera at (x, y) keeps resident: the box grown by the load extent, a slice
-- touching at its edges counting in.
local function expectedCount(x, y)
    local function span(lo, hi)
        local first = math.max(0, math.ceil(lo / 64) - 1)
        local last = math.min(19, math.ceil(hi / 64) - 1)
        return last - first + 1
    end
    return span(x - EXTENT, x + size.width + EXTENT) * span(y - EXTENT, y + size.height + EXTENT)
end

local function overlaps(a, b)   -- inclusive, as the broadphase
    return a.x0 <= b.x1 and b.x0 <= a.x1 and a.y0 <= b.y1 and b.y0 <= a.y1
end

-- ---- the walk ----
local objects = {}   -- {a, b, box, handle, active (what the events said), kind}
local events = {}    -- "frame kind a,b"
local expectedEvents = {}
local hero = nil
local route = {}
local leg = 1
local SPEED = 6
local lastCam = nil
local clicked = nil

local function record(kind)
    return function(a, b)
        events[#events + 1] = string.format("%d %s %d,%d", frame, kind, a, b)
        for _, o in ipairs(objects) do
            if o.a == a and o.b == b then o.active = (kind == "enter" or kind == "zone_enter") end
        end
    end
end

local function addObject(kind, a, cx, cy, hw, hh)
    local o = {a = a, b = a * 10, kind = kind, box = {x0 = cx - hw, y0 = cy - hh, x1 = cx + hw, y1 = cy + hh}, active = false}
    if kind == "object" then
        o.handle = map:CreateObjectInfo(o.a, o.b, {x = cx, y = cy}, {x = hw, y = hh})
    else
        o.handle = map:CreateZoneInfo(o.a, o.b, {x = cx, y = cy}, {x = hw, y = hh})
    end
    objects[#objects + 1] = o
end

local function cellCentre(cx, cy) return cx * TW + TW / 2, cy * TH + TH / 2 end

-- The areas of this frame, worked out here: the camera's visible rectangle grown by the extent,
-- and the hero's box (logic tile wide, half a tile high, standing on its point).
local function areas()
    local eye = camera:getEye()
    local rect = scene:GetVisibleWorldRect()
    local x0, y0 = eye.x - rect.width / 2, eye.y - rect.height / 2
    local cam = {x0 = x0 - EXTENT, y0 = y0 - EXTENT, x1 = x0 + rect.width + EXTENT, y1 = y0 + rect.height + EXTENT}
    local hx, hy = math.floor(hero.x), math.floor(hero.y)
    local role = {x0 = hx - TW / 2, y0 = hy, x1 = hx + TW / 2, y1 = hy + TH / 2}
    return cam, role
end

-- What the events of the last frame must have said, from the areas set in that frame.
local function expectChanges(cam, role)
    for _, o in ipairs(objects) do
        local inside = overlaps(o.kind == "object" and cam or role, o.box)
        if inside ~= o.expected then
            local kind = o.kind == "object" and (inside and "enter" or "leave") or (inside and "zone_enter" or "zone_leave")
            expectedEvents[#expectedEvents + 1] = string.format("%d %s %d,%d", frame, kind, o.a, o.b)
            o.expected = inside
        end
    end
end

local function checkState(cam)
    for _, o in ipairs(objects) do
        if o.active ~= o.expected or map:IsObjectActive(o.handle) ~= o.expected then
            return string.format("%s %d: active %s, expected %s", o.kind, o.a, tostring(o.active), tostring(o.expected))
        end
    end
    -- Tiles: shown exactly while their box is within the camera area.
    for i = 0, map:GetTileCount() - 1 do
        local box = map:GetTileBox(i <= 1 and ("ter_sprite_" .. (i + 1)) or ("ter_partical_" .. (i - 1)))
        local want = overlaps(cam, {x0 = box.x, y0 = box.y, x1 = box.x + box.width, y1 = box.y + box.height})
        if map:IsTileRendered(i) ~= want then
            return string.format("tile %d rendered %s, expected %s", i, tostring(map:IsTileRendered(i)), tostring(want))
        end
        if i > 0 and (map:GetTileNode(i) ~= nil) ~= want then return string.format("tile %d node", i) end
    end
end

local function startWalk()
    map:setObjectAOICallback(record("enter"), record("leave"), record("zone_enter"), record("zone_leave"))
    -- Two objects along the way, one far off, and a zone around the wall's end.
    addObject("object", 1, 900, 300, 20, 20)
    addObject("object", 2, 1200, 900, 20, 20)
    addObject("object", 3, 100, 1200, 20, 20)
    addObject("zone", 4, 630, 960, 60, 60)
    -- Around the wall (column 10, rows 0-30): the path turns below its end.
    local points, jumps = map:findWay({x = 5, y = 10}, {x = 15, y = 10}, 0)
    if #points < 6 or points[1] ~= 5 or points[2] ~= 10 or points[#points - 1] ~= 15 or points[#points] ~= 10 then
        return fail("findWay gave " .. table.concat(points, ","))
    end
    if #jumps ~= #points / 2 then return fail("findWay jump flags") end
    for i = 1, #points, 2 do
        local x, y = cellCentre(points[i], points[i + 1])
        route[#route + 1] = {x = x, y = y}
    end
    hero = {x = route[1].x, y = route[1].y}
    for _, o in ipairs(objects) do o.expected = false end
    map:SetMainRolePos(math.floor(hero.x), math.floor(hero.y))
    camera:setEyeXY(math.floor(hero.x), math.floor(hero.y))
    local cam, role = areas()
    expectChanges(cam, role)
    lastCam = cam
    phase = "walk"
end

-- A touch (the host's, see the test) walks the hero to the touched cell along a findWay path,
-- with the same checks as the first walk.
local function walkTo(cellX, cellY)
    local fromX, fromY = math.floor(hero.x / TW), math.floor(hero.y / TH)
    local points = map:findWay({x = fromX, y = fromY}, {x = cellX, y = cellY}, 0)
    if #points < 4 then return fail(string.format("no way from (%d, %d) to (%d, %d)", fromX, fromY, cellX, cellY)) end
    route, leg = {}, 1
    for i = 1, #points, 2 do
        local x, y = cellCentre(points[i], points[i + 1])
        route[#route + 1] = {x = x, y = y}
    end
    clicked = {x = cellX, y = cellY}
    phase = "walk"
end

local function walkStep()
    local target = route[leg]
    local dx, dy = target.x - hero.x, target.y - hero.y
    local d = math.sqrt(dx * dx + dy * dy)
    if d <= SPEED then
        hero.x, hero.y = target.x, target.y
        leg = leg + 1
    else
        hero.x, hero.y = hero.x + dx / d * SPEED, hero.y + dy / d * SPEED
    end
    map:SetMainRolePos(math.floor(hero.x), math.floor(hero.y))
    camera:setEyeXY(math.floor(hero.x), math.floor(hero.y))
    heroSprite:setPosition(math.floor(hero.x), math.floor(hero.y))
end

function Start()
    director:runWithScene(scene)
    -- A UI sprite on top of the world.
    local badge = gx.Sprite:create("ui/badge.png")
    badge:setPosition(-size.width / 2 + 30, size.height / 2 - 20)
    scene:addToRenderGroup(badge, 100)
    -- The hero: a sprite playing the walk of its sheet, standing on its point.
    heroSprite = gx.Sprite:create()
    heroSprite:setScale(4)
    heroSprite:setAnchorPoint({x = 0.5, y = 0})
    heroSprite:setPosition(100, 60)
    scene:addToRenderGroup(heroSprite, HERO_GROUP)
    walkAnim = gx.ResSpriteAnimate:create("chars/hero.csprite", "walk")
    heroSprite:runAction(walkAnim)
    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function(x, y)
        if phase ~= "wait touch" then return true end
        local world = scene:screenToWorld(x, size.height - y)   -- design points, y up, to screen
        walkTo(math.floor(world.x / TW), math.floor(world.y / TH))
        return true
    end, gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, badge)
    map:asyncLoadTerrainFile("maps/world.map", function(ok) loaded = ok end, function() progressCalls = progressCalls + 1 end)
    missing:asyncLoadTerrainFile("maps/missing.map", function(ok) missingResult = ok end, nil)
    corrupt:asyncLoadTerrainFile("maps/corrupt.map", function(ok) corruptResult = ok end,
                                 function() progressCalls = progressCalls + 1 end)
    -- Wrong calls raise the binding's error.
    local ok, message = pcall(map.asyncLoadTerrainFile, map)
    assert(not ok and message:find("lua_engine_MapInstance_asyncLoadTerrainFile", 1, true), tostring(message))
    ok, message = pcall(missing.LoadTerrainData, missing, {slicesAcross = 0, slicesDown = 2, sliceSize = 64})
    assert(not ok and message:find("lua_engine_MapInstance_LoadTerrainData", 1, true), tostring(message))
    ok, message = pcall(map.IsBlock, map, "x", 1)
    assert(not ok and message:find("lua_engine_MapInstance_IsBlock", 1, true), tostring(message))
end

local function updateLoad()
    if loaded == nil or missingResult == nil or corruptResult == nil then return end
    if loaded ~= true then return fail("the map did not load") end
    if missingResult ~= false then return fail("a missing map was not reported") end
    if corruptResult ~= false or corrupt:GetSceneWidth() ~= 0 or corrupt:getNode() ~= nil then
        return fail("a corrupt map was not refused")
    end
    if map:GetSceneWidth() ~= 1280 or map:GetSceneHeight() ~= 1280 or map:GetTileSize() ~= 64 then
        return fail("wrong scene header")
    end
    if map:GetTileCount() ~= 5 or map:GetMiniMapRes() ~= "maps/world_mini.png" then return fail("wrong tiles") end
    -- Zone row 0 of the text grid starts "0125"; cell (x, y) is column x of row y.
    local w, h, cells = map:getZoneData()
    if w ~= 22 or h ~= 43 or #cells ~= w * h or cells[1] ~= 0 or cells[2 * h + 1] ~= 2 then
        return fail("wrong zone data")
    end
    if map:GetZoneInfo(0, 0) ~= 0 or map:GetZoneInfo(2, 0) ~= 2 or not map:IsSafeArea({x = 3, y = 0}) or
        not map:IsBlock(10, 5) or map:IsBlock(10, 35) then
        return fail("wrong zone planes")
    end
    terrain = map:getNode()
    if terrain:getLoadExtent() ~= EXTENT then return fail("wrong load extent") end
    look(path[1].x, path[1].y)
    waitUntil = frame + 2
    phase = "pan"
end

local function updatePan()
    -- Each position is judged once its slices and tile sheets have all arrived, and a frame later.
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
    if not at.printed then
        at.printed = true
        print(string.format("camera (%d, %d): %d slices resident, %d pooled, first %s", at.x, at.y, #names,
                            terrain:getPoolSize(), names[1]))
    end
    -- The screenshot is saved after this frame is drawn: the camera moves on only in the next one.
    if at.shot and not at.taken then
        if at.shot == "map_host_middle.png" and map:GetTileNode(0) == nil then return end   -- the tile's sheet
        if not at.shotFrame then
            -- The walk starts again now (1: switched; anything else: its sheet is not here yet).
            if walkAnim:changeAnimation("walk") ~= 1 then return end
            heroSprite:setPosition(at.hero.x, at.hero.y)
            if at.flag then
                -- A new node for the tile, its animation from the start (the sheet is here: it
                -- arrives in this frame's sheet update).
                if map:GetTileNode(1) == nil or not map:ClearRenderTile(1) or not map:RenderTile(1) then
                    return fail("the flag tile is not shown")
                end
            end
            at.shotFrame = frame + at.play
            return
        end
        if frame < at.shotFrame then return end
        host.screenshot(at.shot)
        at.taken = true
        return
    end
    step = step + 1
    if step > #path then return startWalk() end
    look(path[step].x, path[step].y)
    waitUntil = frame + 2
end

local function updateWalk()
    -- What the areas set last frame made the map report in that frame.
    local problem = checkState(lastCam)
    if problem then return fail(string.format("frame %d: %s", frame, problem)) end
    if leg > #route then
        local got, want = table.concat(events, "\n"), table.concat(expectedEvents, "\n")
        if got ~= want then return fail("events:\n" .. got .. "\nexpected:\n" .. want) end
        if #events < 4 then return fail("the walk produced too few events:\n" .. got) end
        if clicked then
            -- The walk a touch asked for ends on the touched cell.
            local cx, cy = math.floor(hero.x / TW), math.floor(hero.y / TH)
            if cx ~= clicked.x or cy ~= clicked.y then
                return fail(string.format("the hero stopped in cell (%d, %d), not (%d, %d)", cx, cy, clicked.x, clicked.y))
            end
            print(string.format("walked to the touched cell (%d, %d)", cx, cy))
            if progressCalls ~= 0 then return fail("the progress handler was called") end
            host.exit(0)
            return
        end
        print("walk events:\n" .. got)
        phase = "wait touch"
        return
    end
    walkStep()
    local cam, role = areas()
    -- The map reports during this frame, after this call: events carry this frame's number.
    expectChanges(cam, role)
    lastCam = cam
end

function Update(now, dt)
    frame = frame + 1
    if frame > 4000 then return fail("the run took too long") end
    if phase == "wait touch" and frame > 3000 then return fail("no touch came") end
    if phase == "load" then return updateLoad() end
    if phase == "pan" then return updatePan() end
    if phase == "walk" then return updateWalk() end
end

function Stop()
end
