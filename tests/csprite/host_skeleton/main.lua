-- A 2D skeleton from game.data played by gx.SkeletonAnimation: "idle", then mixed into "walk".
-- The script hears the animation events, takes a screenshot of each, checks what it heard and
-- ends the run. Frames are fixed (--dt 0.02): the node advances 0.02 s every frame, after Update.
local director = gx.Director:getInstance()
local size = director:getWinSize()
local hero = nil
local heard = {}
local frame = 0
local restart = nil   -- the frame "idle" was started again from its beginning

local function fail(message)
    print("TEST FAILED: " .. message)
    host.exit(1)
end

local function heardLine(line)
    for _, each in ipairs(heard) do
        if each == line then return true end
    end
    return false
end

function Start()
    local scene = gx.Scene:create()
    hero = gx.SkeletonAnimation:createWithFile("role/hero.json", "idle", true)
    hero:setPosition(size.width / 2, 120)
    hero:setScale(9)
    assert(hero:setMix("idle", "walk", 0.4))
    hero:setAnimationListener(function(node, kind, track, animation, a, b, c, d)
        assert(node == hero and track == 0)
        local line = kind .. " " .. animation
        if kind == "event" then line = line .. " " .. a .. " " .. b .. " " .. d end
        heard[#heard + 1] = line
    end)
    scene:addChild(hero)
    director:runWithScene(scene)
    -- A wrong call raises the binding's error and changes nothing.
    local ok, message = pcall(hero.setMix, hero, "idle", "walk")
    assert(not ok and message:find("lua_engine_SkeletonAnimation_setMix", 1, true), tostring(message))
end

function Update(now, dt)
    frame = frame + 1
    if restart == nil then
        if hero:isDataReady() then
            restart = frame + 3   -- the page's texture comes at the next manager update
        elseif frame > 500 then
            fail("the skeleton never arrived")
        end
        return
    end
    local since = frame - restart
    if since == 0 then
        assert(hero:getCurrentAnimation(0) == "idle")
        hero:setAnimation(0, "idle", true)
        heard = {}
    elseif since == 14 then
        host.screenshot("skeleton_idle.png")        -- idle at 0.3 s
    elseif since == 15 then
        if not heardLine("event idle step 3 left") then fail("no event from idle") return end
        hero:setAnimation(0, "walk", true)
    elseif since == 24 then
        host.screenshot("skeleton_mix.png")         -- half way through the mix
    elseif since == 40 then
        for _, line in ipairs({"interrupt idle", "start walk", "event walk step 3 left", "end idle"}) do
            if not heardLine(line) then fail("did not hear '" .. line .. "'") return end
        end
        assert(hero:getCurrentAnimation(0) == "walk")
        host.exit(0)
    end
end

function Stop()
end
