-- A scene built by the scripts and drawn by the host: sprites from a PNG (plain, tinted, flipped,
-- additive), a nine-slice panel, a label, actions that have run a fixed time when the screenshot
-- is taken (--dt 0.02), and a touch listener that moves a marker to where the host touched.
local director = gx.Director:getInstance()
local size = director:getWinSize()

function Start()
    local scene = gx.Scene:create()

    local panel = gx.Scale9Sprite:create("panel.png", {x = 4, y = 4, width = 4, height = 4})
    panel:setPreferredSize({width = size.width - 80, height = size.height - 80})
    panel:setPosition(size.width / 2, size.height / 2)
    scene:addChild(panel)

    local plain = gx.Sprite:create("tiles.png")
    plain:setScale(4)
    plain:setPosition(200, 440)
    scene:addChild(plain)

    local spinning = gx.Sprite:create("tiles.png")
    spinning:setScale(4)
    spinning:setPosition(420, 440)
    spinning:runAction(gx.RotateBy:create(1, 90))   -- 25 frames of 0.02 s: a quarter turn
    scene:addChild(spinning)

    local fading = gx.Sprite:create("tiles.png")
    fading:setScale(4)
    fading:setPosition(640, 440)
    fading:runAction(gx.Sequence:create(gx.DelayTime:create(0.2), gx.FadeTo:create(0.2, 128)))
    scene:addChild(fading)

    local tinted = gx.Sprite:create("tiles.png")
    tinted:setScale(4)
    tinted:setPosition(860, 440)
    tinted:setFlippedX(true)
    tinted:runAction(gx.TintTo:create(0.2, 255, 128, 128))
    scene:addChild(tinted)

    local glow = gx.Sprite:create("tiles.png")
    glow:setScale(3)
    glow:setPosition(860, 400)
    glow:setBlendFunc(gx.BlendFunc.ADDITIVE)
    scene:addChild(glow)

    local growing = gx.Sprite:create("tiles.png")
    growing:setPosition(200, 200)
    growing:runAction(gx.Spawn:create(gx.ScaleTo:create(0.4, 5), gx.MoveBy:create(0.4, {x = 100, y = 0})))
    scene:addChild(growing)

    local label = gx.Label:createWithTTF("gamecore \xE2\x80\x94 frame test", "", 48)
    label:setColor({r = 20, g = 30, b = 60})
    label:setPosition(size.width / 2, 120)
    scene:addChild(label)

    local marker = gx.Sprite:create("tiles.png")
    marker:setPosition(-100, -100)
    scene:addChild(marker)
    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function(x, y)
        marker:setPosition(x, y)
        return true
    end, gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, marker)

    director:runWithScene(scene)
end

function Update() end

function Stop() end
