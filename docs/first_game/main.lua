-- The "first game" of docs/first-game.md: a scene, a sprite, a label, actions, a timer and touch.
-- The game runs Start once, Update every frame and Stop when it ends.

local director, scene, hero, label, quests
local score = 0

-- A sprite in the middle of the screen that turns for ever.
local function makeHero(size)
    hero = gx.Sprite:create("hero.png")
    hero:setPosition({x = size.width / 2, y = size.height / 2})
    hero:runAction(gx.RepeatForever:create(gx.RotateBy:create(2, 360)))
    scene:addChild(hero)
end

-- A label in the top left corner.
local function makeLabel(size)
    label = gx.Label:createWithTTF("score 0", "", 24)
    label:setPosition({x = 100, y = size.height - 40})
    scene:addChild(label)
end

-- Every half second for ten seconds the score goes up.
local function startScoring()
    quests = TimerQuest:new()
    quests:AddPeriodQuest(function()
        score = score + 1
        label:setString("score " .. score)
        print("score", score)
    end, 0.5, 10)
end

-- A touch sends the hero to the touched point.
local function listenToTouches()
    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function(x, y, id)
        print("hero goes to", x, y)
        hero:runAction(gx.MoveTo:create(0.3, {x = x, y = y}))
        return true
    end, gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, hero)
end

function Start()
    director = gx.Director:getInstance()
    scene = gx.Scene:create()
    director:runWithScene(scene)
    local size = director:getWinSize()
    makeHero(size)
    makeLabel(size)
    startScoring()
    listenToTouches()
end

function Update(now, dt)
    quests:Update(now, dt)
end

function Stop()
    quests:Stop()
end

-- The phone sends the game to the background and brings it back.
function Deactive()
end

function BeforeActive()
end
