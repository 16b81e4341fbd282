-- The screen the update and the login show on: a grass field and a panel with the greeting and
-- a status line.
local M = {}

local FONT = "fonts/DejaVuSans.ttf"
local scene, titleLabel, statusLabel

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
    local hero = gx.Sprite:create("art/hero.png")
    hero:setPosition({ x = size.width / 2, y = size.height / 2 - 60 })
    scene:addChild(hero, 2)
    return scene
end

function M.status(text)
    statusLabel:setString(text)
    print("demo: " .. text)
end

return M
