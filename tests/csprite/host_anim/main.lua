-- One sheet built by gamecore-tool and packed into game.data gives a walking character with
-- afterimages, a damage number in art-font digits rising over a nine-slice panel. Time is
-- counted from the frame the sheet has arrived, so the two screenshots are the same every run.
local director = gx.Director:getInstance()
local size = director:getWinSize()
local frame, readyFrame = 0, nil
local scene, panel, batch, damage, hero, walk, twin, copy
local ends = 0
local SHOTS = {[12] = "anim_host_a.png", [40] = "anim_host_b.png"}
local LAST = 46

local function fail(message)
    print("TEST FAILED: " .. message)
    host.exit(1)
end

function Start()
    scene = gx.Scene:create()
    panel = gx.Scale9SpriteUI:createWithResCSpriteLoader("game.csprite", "panel")
    panel:setContentSize(size.width * 0.8, size.height * 0.3)
    panel:setPosition(size.width / 2, size.height * 0.25)
    scene:addChild(panel)

    -- Added before the sheet has arrived: the label waits in the batch node and is shown then.
    batch = gx.ArtFontBatchNode:createWithSpriteFile("game.csprite")
    scene:addChild(batch)
    damage = gx.LabelArtFont:create()
    damage:addContent("num_", "1250")
    damage:setHorzSpace(1)
    damage:setAlignType(2)
    damage:setScale(4)
    damage:setPosition(size.width * 0.7, size.height * 0.5)
    batch:addChild(damage)

    hero = gx.Sprite:create()
    hero:setScale(5)
    hero:setPosition(size.width * 0.15, size.height * 0.62)
    scene:addChild(hero)
    director:runWithScene(scene)
end

local function begin()
    walk = gx.ResSpriteAnimate:create("game.csprite", "walk")
    walk:setAnimEndFuncId(function() ends = ends + 1 end)
    walk:setGhostParam(0.08, 4, 180, 0)
    walk:setGhostingEffect(true)
    hero:runAction(walk)
    hero:runAction(gx.MoveBy:create(1.0, {x = size.width * 0.4, y = 0}))
    damage:runAction(gx.MoveBy:create(1.0, {x = 0, y = size.height * 0.25}))

    -- What a script gets wrong is refused, not drawn.
    assert(damage:getQuadCount() == 4, "quads " .. damage:getQuadCount())
    assert(damage:GetTop(31) == 31)
    assert(gx.PolySpriteUI:create("game.csprite", {{x = 0, y = 0}, {x = 1, y = 0}}, {0, 1, 2}) == nil)
    assert(gx.PolySpriteUI:create("game.csprite", {{x = 0, y = 0}, {x = 1, y = 0}, {x = 1, y = 1}}, {0, 1, 3}) == nil)
    -- The form with a count takes the first count coordinates; a count past the list is an error.
    local corners = {{x = 0, y = 0}, {x = 1, y = 0}, {x = 1, y = 1}, {x = 0, y = 1}}
    local triangle = gx.PolySpriteUI:create("game.csprite", corners, 3, {0, 1, 2})
    assert(triangle and triangle.translate, "a polygon from the first three corners")
    assert(gx.PolySpriteUI:create("game.csprite", corners, 4, {0, 1, 2}) == nil)   -- 4 corners need 6 indices
    local tooMany, why = pcall(gx.PolySpriteUI.create, gx.PolySpriteUI, "game.csprite", corners, 5, {0, 1, 2})
    assert(not tooMany and why:find("lua_engine_PolySpriteUI_create", 1, true), tostring(why))
    local function refused(binding, fn, ...)
        local ok, message = pcall(fn, ...)
        assert(not ok and message:find(binding, 1, true), tostring(message))
    end
    refused("lua_engine_ArtFontBatchNode_addChild", batch.addChild, batch, hero)
    refused("lua_engine_ResSpriteAnimate_create", gx.ResSpriteAnimate.create, gx.ResSpriteAnimate, "game.csprite")
    refused("lua_engine_ResSpriteAnimate_setGhostParam", walk.setGhostParam, walk, 0.1, 0, 100, 0)
    refused("lua_engine_LabelArtFont_addContent", damage.addContent, damage, "num_", "1", "2")
    -- The answer for a settled sheet comes in this frame's sheet update: until then a switch waits.
    assert(gx.ResSpriteAnimate:create("game.csprite", "walk"):changeAnimation("panel") == 2)
    walk:setTrigger(1, 2, 3, 4, 5)
    refused("lua_engine_LabelArtFont_setResource", damage.setResource, damage, hero)
    refused("lua_engine_SpriteUI_createWithResCSpriteLoaderNotify", gx.SpriteUI.createWithResCSpriteLoaderNotify,
            gx.SpriteUI, "game.csprite")
    refused("lua_engine_SpriteUI_createWithData", gx.SpriteUI.createWithData, gx.SpriteUI, "not bytes", "x")
    batch:sortAllChildren()
    assert(select("#", damage:getQuadPtr()) == 0)

    -- Settings read back; a copy takes them, not the end function, and plays on a hidden twin.
    walk:setCustomCycleTime(0.5)
    assert(walk:getCustomCycleTime() == 0.5 and walk:getSpeedUpRatio() == 1 and walk:getAnimEndFuncId() ~= 0)
    assert(walk:getAnimName() == "walk" and walk:reverse() == nil)
    copy = walk:clone()
    assert(copy:getAnimName() == "walk" and copy:getResName() == "game.csprite")
    assert(copy:getCustomCycleTime() == 0.5 and copy:getAnimEndFuncId() == 0 and copy:getCurrentAnimation() == nil)
    twin = gx.Sprite:create()
    twin:setVisible(false)
    scene:addChild(twin)
    twin:runAction(copy)

    -- "new" gives an object with nothing loaded; an action made so plays once init names a sheet.
    local blank = gx.ResSpriteAnimate:new()
    assert(blank:clone() == nil and blank:getAnimName() == "" and blank:getAnimEndFuncId() == 0)
    assert(blank:init("game.csprite", "") == false and blank:init("game.csprite", "panel") == true)
    assert(blank:getAnimName() == "panel" and blank:getResName() == "game.csprite")
    assert(blank:init("game.csprite", "walk") and blank:getAnimName() == "walk")   -- lets the first request go
    for _, class in ipairs({gx.SpriteUI, gx.Scale9SpriteUI, gx.PolySpriteUI, gx.LabelArtFont}) do
        assert(class:new() ~= nil)
    end
end

function Update(now, dt)
    frame = frame + 1
    if readyFrame == nil then
        if panel:IsResOk() and not batch:isLoading() then
            readyFrame = frame
            begin()
        elseif frame > 500 then
            fail("the sheet never arrived")
        end
        return
    end
    local t = frame - readyFrame
    if SHOTS[t] then host.screenshot(SHOTS[t]) end
    if t == LAST then
        -- 4 frames of 0.12 s: one end in 0.9 s of play, told once.
        if ends ~= 1 then return fail("the walk ended " .. ends .. " times") end
        if walk:getCurrentFrame() < 0 then return fail("the walk shows no frame") end
        if not walk:isHaveAnimation("num_7") or walk:isHaveAnimation("nobody") then return fail("animation names") end
        if walk:getResName() ~= "game.csprite" then return fail("sheet name " .. walk:getResName()) end
        local animation = walk:getCurrentAnimation()
        if not animation or animation:getFrameCount() ~= 4 then return fail("the walk's animation") end
        if copy:getCurrentFrame() < 0 or copy:getCurrentAnimation() ~= animation then
            return fail("the copied walk does not play")
        end
        -- A frame handed over directly is shown as an arrived sheet's would be.
        local shown = gx.SpriteUI:new()
        shown:OnTextureFinish(hero:getSpriteFrame())
        if shown:getContentSize().width <= 0 then return fail("OnTextureFinish showed nothing") end
        host.exit(0)
    end
end

function Stop()
end
