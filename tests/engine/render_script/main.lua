-- The rendering layer's script classes on the null view: creating nodes, their argument checks,
-- actions stepped by the frame loop (--dt 0.02), animations, and touches through the director.
local director = gx.Director:getInstance()
local failed = false

local function check(ok, what)
    if not ok then
        print("TEST FAILED: " .. what)
        failed = true
    end
end

local function near(a, b, what) check(math.abs(a - b) < 0.01, what .. ": " .. tostring(a) .. " vs " .. tostring(b)) end

local function fails(pattern, f, ...)
    local ok, message = pcall(f, ...)
    check(not ok and tostring(message):find(pattern, 1, true) ~= nil, "expected an error naming " .. pattern ..
          ", got " .. tostring(message))
end

local scene, mover, fader, animated, frames, touched
local frame = 0

function Start()
    scene = gx.Scene:create()
    director:runWithScene(scene)

    check(gx.Sprite:create("missing.png") == nil, "a missing image gives nil")
    local texture = gx.Texture2D:create("tiles.png")
    check(texture ~= nil and texture:getPixelsWide() == 32 and texture:getPixelsHigh() == 32, "texture size")
    check(texture:getStringForFormat() == "RGBA8888", "texture format")
    check(gx.Texture2D:getUsedTextureMemory() >= 32 * 32 * 4, "texture memory is counted")

    mover = gx.Sprite:createWithTexture(texture, {x = 0, y = 0, width = 16, height = 16})
    check(mover:getContentSize().width == 16, "sprite size from its rectangle")
    mover:setPosition(0, 0)
    scene:addChild(mover)
    mover:runAction(gx.Spawn:create(gx.MoveBy:create(0.2, {x = 100, y = 0}), gx.ScaleTo:create(0.2, 2)))

    fader = gx.Sprite:create("tiles.png")
    scene:addChild(fader)
    fader:runAction(gx.Sequence:create(gx.FadeOut:create(0.1), gx.TintTo:create(0.1, 10, 20, 30)))
    fader:setBlendFunc(gx.BlendFunc.ADDITIVE)
    check(fader:getBlendFunc().dst == gx.BlendFunc.ADDITIVE.dst, "blend function round trip")

    frames = {}
    for i = 0, 1 do
        frames[i + 1] = gx.SpriteFrame:createWithTexture(texture, {x = i * 16, y = 0, width = 16, height = 16})
    end
    frames[2]:setMirrored(true)
    frames[2]:setCentre(true)
    frames[2]:addInnerRect({x = 4, y = 4, width = 8, height = 8})
    check(frames[2]:isMirrored() and #frames[2]:getInnerRects() == 1, "frame extensions")
    local animation = gx.Animation:createWithSpriteFrames(frames, 0.1, 1)
    animation:setLoopType(1)
    animation:setCustomTime(true)
    check(animation:getLoopType() == 1 and animation:isCustomTime(), "animation extensions")
    near(animation:getDuration(), 0.2, "animation duration")
    animated = gx.Sprite:createWithSpriteFrame(frames[1])
    scene:addChild(animated)
    animated:runAction(gx.Repeat:create(gx.Animate:create(animation), 2))

    local label = gx.Label:createWithTTF("script label", "", 20)
    check(label ~= nil and label:getStringNumLines() == 1, "label")
    scene:addChild(label)
    local panel = gx.Scale9Sprite:create("tiles.png", {x = 8, y = 8, width = 16, height = 16})
    panel:setPreferredSize({width = 200, height = 100})
    check(panel:getCapInsets().width == 16, "nine-slice insets")
    scene:addChild(panel)
    local target = gx.RenderTexture:create(64, 64)
    target:beginWithClear(1, 0, 0, 1)
    mover:visit()
    target:endToLua()
    scene:addChild(target)

    fails("lua_engine_Label_createWithTTF", gx.Label.createWithTTF, gx.Label, "x", "", -3)
    fails("lua_engine_RenderTexture_create", gx.RenderTexture.create, gx.RenderTexture, 0, 10)
    fails("lua_engine_FadeTo_create", gx.FadeTo.create, gx.FadeTo, 1, 300)
    fails("lua_engine_Sprite_setSpriteFrame", mover.setSpriteFrame, mover, texture)
    fails("lua_engine_Sprite_setFlippedX", mover.setFlippedX)   -- no argument

    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function(x, y, id)
        touched = {x = x, y = y}
        return true
    end, gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, mover)
    fails("lua_engine_EventDispatcher_addEventListenerWithSceneGraphPriority",
          director:getEventDispatcher().addEventListenerWithSceneGraphPriority, director:getEventDispatcher(),
          listener, mover)
end

function Update()
    frame = frame + 1
    if frame == 3 then director:handleTouch(100, 50) end
    if frame == 15 then
        near(mover:getPosition().x, 100, "moved")
        near(mover:getScaleX(), 2, "scaled")
        check(fader:getOpacity() == 0, "faded out")
        check(fader:getColor().g == 20, "tinted")
        check(touched ~= nil, "the touch reached the listener")
        if touched then near(touched.y, director:getWinSize().height - 50, "touch in design points") end
        host.exit(failed and 1 or 0)
    end
end

function Stop() end
