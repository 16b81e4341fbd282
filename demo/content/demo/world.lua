-- The world: the tool-built map streamed around the camera, the hero running along findWay paths
-- to clicked points (with afterimages while running), and monsters that show when they come into
-- the area of interest and hide when they leave it. Everything the scene needs is asked for
-- first; the scene's own clock starts once all of it has arrived, so that a run with a fixed
-- step shows the same frames every time.
local M = {}

local director = gx.Director:getInstance()
local TW, TH = 60, 30              -- the map's logic tile (zone cell) size
local WORLD_W, WORLD_H = 2560, 1024
local HERO_GROUP = 50              -- above the map's tiles (40), below the UI (100)
local FX_GROUP = 60
local UI_GROUP = 100               -- the scene's UI group: screen space
local RUN_SPEED = 9                -- pixels a frame

-- Monsters: where they stand (world pixels, y up), how far wolves pace, the box the area of
-- interest sees.
local MONSTERS = {
    { id = 1, kind = "wolf", x = 1120, y = 190, pace = 120 },
    { id = 2, kind = "wolf", x = 330, y = 640, pace = 80 },
    { id = 3, kind = "imp", x = 2230, y = 430 },
    { id = 4, kind = "wolf", x = 2010, y = 690, pace = 100 },
    { id = 5, kind = "wolf", x = 2440, y = 240, pace = 60 },
}

local scene, map, camera, size
local heroSprite, heroAnim
local hero = { x = 420, y = 250 }
local route, leg = nil, 1
local running = false
local loaded = nil
local preloads = {}
local monsters = {}
local resident = {}   -- slice names resident last frame
local onArrive = nil

M.counts = { slicesStreamed = 0, aoiEnter = 0, aoiLeave = 0, pathPoints = 0, walks = 0 }

local function cellOf(x, y) return math.floor(x / TW), math.floor(y / TH) end
local function cellCentre(cx, cy) return cx * TW + TW / 2, cy * TH + TH / 2 end
local function clamp(v, lo, hi) return math.max(lo, math.min(hi, v)) end

local function follow()
    local ex = clamp(math.floor(hero.x), size.width / 2, WORLD_W - size.width / 2)
    local ey = clamp(math.floor(hero.y), size.height / 2, WORLD_H - size.height / 2)
    camera:setEyeXY(ex, ey)
    map:SetMainRolePos(math.floor(hero.x), math.floor(hero.y))
    heroSprite:setPosition(math.floor(hero.x), math.floor(hero.y))
end

local function setRunning(on)
    if running == on then return end
    running = on
    heroAnim:changeAnimation(on and "run" or "idle")
    heroAnim:setGhostingEffect(on)
end

-- Walks the hero to world point (x, y) along a findWay path; false when there is no way.
function M.walkTo(x, y, arrived)
    local fromX, fromY = cellOf(hero.x, hero.y)
    local toX, toY = cellOf(x, y)
    local points = map:findWay({ x = fromX, y = fromY }, { x = toX, y = toY }, 0)
    if #points < 2 then
        print(string.format("demo: no way from cell (%d, %d) to (%d, %d)", fromX, fromY, toX, toY))
        return false
    end
    route, leg = {}, 1
    for i = 1, #points, 2 do
        local px, py = cellCentre(points[i], points[i + 1])
        route[#route + 1] = { x = px, y = py }
    end
    M.counts.pathPoints = M.counts.pathPoints + #route
    M.counts.walks = M.counts.walks + 1
    onArrive = arrived
    setRunning(true)
    return true
end

local function walkStep()
    if not route then return end
    local target = route[leg]
    local dx, dy = target.x - hero.x, target.y - hero.y
    local d = math.sqrt(dx * dx + dy * dy)
    if d <= RUN_SPEED then
        hero.x, hero.y = target.x, target.y
        leg = leg + 1
    else
        hero.x, hero.y = hero.x + dx / d * RUN_SPEED, hero.y + dy / d * RUN_SPEED
    end
    if leg > #route then
        route = nil
        setRunning(false)
        local done = onArrive
        onArrive = nil
        if done then done() end
    end
end

function M.heroPosition() return hero.x, hero.y end

-- ---- monsters ----

local function makeMonster(m)
    local node
    if m.kind == "imp" then
        node = gx.SkeletonAnimation:createWithFile("monsters/imp.json", "idle", true)
        node:setScale(3)
        node:setPosition(m.x, m.y)
        node:setAnimationListener(function(_, kind, _, _, event)
            if kind == "event" and m.onEvent then m.onEvent(event) end
        end)
    else
        node = gx.Sprite:create()
        node:setScale(3)
        node:setAnchorPoint({ x = 0.5, y = 0 })
        node:setPosition(m.x - m.pace / 2, m.y)   -- before the pacing starts from here
        node:runAction(gx.ResSpriteAnimate:create("chars/wolf.csprite", "run"))
        node:runAction(gx.RepeatForever:create(gx.Sequence:create({
            gx.MoveBy:create(1.2, { x = m.pace, y = 0 }), gx.MoveBy:create(1.2, { x = -m.pace, y = 0 }) })))
    end
    node:setVisible(false)   -- until the area of interest says it is in sight
    scene:addToRenderGroup(node, HERO_GROUP)
    return node
end

local function aoi(entering)
    return function(a)
        local m = monsters[a]
        if not m then return end
        m.inSight = entering
        m.node:setVisible(entering)
        if entering then
            M.counts.aoiEnter = M.counts.aoiEnter + 1
        else
            M.counts.aoiLeave = M.counts.aoiLeave + 1
        end
    end
end

function M.monster(id) return monsters[id] end

-- The monster in sight nearest to world point (x, y) within `reach` pixels, or nil.
function M.monsterAt(x, y, reach)
    local best, bestD = nil, reach
    for id, m in pairs(monsters) do
        if m.inSight then
            local p = m.node:getPosition()
            local d = math.sqrt((p.x - x) ^ 2 + (p.y + 40 - y) ^ 2)
            if d < bestD then best, bestD = id, d end
        end
    end
    return best
end

-- ---- setup ----

-- The scene with the map loading and the hero at `start` (world pixels; a spot on the road when nil).
function M.create(start)
    if start then hero.x, hero.y = start.x, start.y end
    size = director:getWinSize()
    scene = gx.GameScene:create()
    map = gx.MapInstance:create(scene)
    map:SetAlphaSpriteValue(1)   -- decorations fully opaque
    camera = scene:getCamera()
    map:asyncLoadTerrainFile("maps/world.map", function(ok) loaded = ok end, nil)
    heroSprite = gx.Sprite:create()
    heroSprite:setScale(3)
    heroSprite:setAnchorPoint({ x = 0.5, y = 0 })
    scene:addToRenderGroup(heroSprite, HERO_GROUP)
    heroAnim = gx.ResSpriteAnimate:create("chars/hero.csprite", "idle")
    heroAnim:setGhostParam(0.05, 5, 150, 0)
    heroSprite:runAction(heroAnim)
    -- Hidden copies bring every sheet and the skeleton in before the clock starts.
    local wolf = gx.Sprite:create()
    wolf:setVisible(false)
    wolf:runAction(gx.ResSpriteAnimate:create("chars/wolf.csprite", "run"))
    scene:addToRenderGroup(wolf, HERO_GROUP)
    local imp = gx.SkeletonAnimation:createWithFile("monsters/imp.json", "idle", true)
    imp:setVisible(false)
    scene:addToRenderGroup(imp, HERO_GROUP)
    preloads = { wolf = wolf, imp = imp }
    follow()
    return scene
end

-- Whether the map, its slices and tiles around the camera, and the characters are all in.
function M.isReady()
    if loaded == false then error("the world map did not load") end
    if not loaded then return false end
    local terrain = map:getNode()
    if not terrain or terrain:getLoadingCount() > 0 then return false end
    if not preloads.imp:isDataReady() then return false end
    return heroAnim:changeAnimation("idle") == 1
end

-- The clock starts: the monsters are made and the area of interest begins to report.
function M.start()
    heroAnim:changeAnimation("idle")
    for _, m in ipairs(MONSTERS) do
        monsters[m.id] = m
        m.node = makeMonster(m)
        local half = m.kind == "imp" and { x = 40, y = 60 } or { x = (m.pace or 0) / 2 + 40, y = 30 }
        m.handle = map:CreateObjectInfo(m.id, 0, { x = m.x, y = m.y + half.y }, half)
    end
    map:setObjectAOICallback(aoi(true), aoi(false), nil, nil)
    follow()
end

function M.addEffect(node, x, y)
    node:setPosition(x, y)
    scene:addToRenderGroup(node, FX_GROUP)
end
function M.addUI(node) scene:addToRenderGroup(node, UI_GROUP) end
function M.screenToWorld(x, y) return scene:screenToWorld(x, size.height - y) end

-- The particles alive in the map's effect tiles.
function M.tileParticles()
    local alive = 0
    for i = 0, map:GetTileCount() - 1 do
        local node = map:GetTileNode(i)
        if node and node.GetTotalActiveNum then alive = alive + node:GetTotalActiveNum() end
    end
    return alive
end

-- Slices that became resident since the last frame count as streamed.
local function countStreamed()
    local now = {}
    for _, name in ipairs(map:getNode():getLoadedSliceNames()) do
        now[name] = true
        if not resident[name] then M.counts.slicesStreamed = M.counts.slicesStreamed + 1 end
    end
    resident = now
end

function M.update()
    walkStep()
    follow()
    countStreamed()
end

return M
