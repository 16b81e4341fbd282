-- The demo's scene: a grass field, a status panel with labels, a hero that walks a loop (or to
-- where the mouse clicks) and coins that a timer drops in.
local M = {}

local FONT = "fonts/DejaVuSans.ttf"
local scene, hero, titleLabel, statusLabel, coinsLabel
local coins = 0
local playFrames = 0

local function label(text, size, x, y)
    local l = gx.Label:createWithTTF(text, FONT, size)
    l:setPosition({ x = x, y = y })
    scene:addChild(l, 10)
    return l
end

function M.createScene()
    scene = gx.Scene:create()
    local size = gx.Director:getInstance():getWinSize()
    for x = 0, size.width, 64 do
        for y = 0, size.height, 64 do
            local tile = gx.Sprite:create("art/grass.png")
            tile:setAnchorPoint({ x = 0, y = 0 })
            tile:setPosition({ x = x, y = y })
            scene:addChild(tile, -10)
        end
    end
    local panel = gx.Scale9Sprite:create("art/panel.png", { x = 12, y = 12, width = 24, height = 24 })
    panel:setPreferredSize({ width = size.width - 80, height = 150 })
    panel:setPosition({ x = size.width / 2, y = size.height - 100 })
    scene:addChild(panel, 5)
    titleLabel = label("gamecore demo", 36, size.width / 2, size.height - 60)
    statusLabel = label("", 22, size.width / 2, size.height - 110)
    coinsLabel = label("", 22, size.width / 2, size.height - 145)
    return scene
end

function M.status(text)
    statusLabel:setString(text)
    print("demo: " .. text)
end

local function dropCoin()
    local size = gx.Director:getInstance():getWinSize()
    coins = coins + 1
    local coin = gx.Sprite:create("art/coin.png")
    coin:setPosition({ x = 120 + (coins * 137) % (size.width - 240), y = 80 + (coins * 71) % 300 })
    coin:setOpacity(0)
    coin:runAction(gx.FadeIn:create(0.3))
    coin:runAction(gx.RepeatForever:create(gx.RotateBy:create(1.0, 360)))
    scene:addChild(coin, 1)
    coinsLabel:setString(string.format("coins dropped: %d", coins))
    return coins >= 12   -- true ends the quest
end

function M.play(timers)
    local greeting = require("demo.greeting")
    titleLabel:setString(greeting.text)
    titleLabel:setColor(greeting.color)
    hero = gx.Sprite:create("art/hero.png")
    hero:setPosition({ x = 200, y = 200 })
    scene:addChild(hero, 2)
    local loop = gx.Sequence:create({
        gx.MoveBy:create(1.0, { x = 600, y = 0 }),
        gx.MoveBy:create(0.6, { x = 0, y = 150 }),
        gx.MoveBy:create(1.0, { x = -600, y = 0 }),
        gx.MoveBy:create(0.6, { x = 0, y = -150 }),
    })
    hero:runAction(gx.RepeatForever:create(loop))
    hero:runAction(gx.RepeatForever:create(gx.Sequence:create({
        gx.ScaleTo:create(0.4, 1.2), gx.ScaleTo:create(0.4, 1.0) })))
    timers:AddPeriodQuest(dropCoin, 0.25, -1)

    -- A click walks the hero to that place.
    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function(x, y)
        hero:stopAllActions()
        hero:runAction(gx.MoveTo:create(0.5, { x = x, y = y }))
        return true
    end, gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    gx.Director:getInstance():getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
end

function M.update()
    playFrames = playFrames + 1
end

function M.frames()
    return playFrames
end

return M
