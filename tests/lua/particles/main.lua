-- Particle effects from effect files, played the way a game does: a looping fire, a hit of
-- sparks with a shorter time out, and fireworks whose shells are emitted emitters; play-end
-- listeners, a restart, and the argument checks of the class.
local failed = false

local function check(ok, what)
    if not ok then
        print("TEST FAILED: " .. what)
        failed = true
    end
end

local function fails(pattern, f, ...)
    local ok, message = pcall(f, ...)
    check(not ok and tostring(message):find(pattern, 1, true) ~= nil,
          "expected an error naming " .. pattern .. ", got " .. tostring(message))
end

local PS = gx.MyParticleSystem
local frame = 0
local ended = { sparks = {}, fireworks = {}, fire = {} }
local fire, sparks, fireworks, missing

local function listen(system, name)
    system:SetPlayEndListener(function() table.insert(ended[name], frame) end)
end

function Start()
    local scene = gx.Scene:create()
    gx.Director:getInstance():runWithScene(scene)

    fire = PS:Create("fire")
    fire:setPosition(300, 100)
    fire:SetCycle(true)   -- instances are one-shot unless told to loop
    listen(fire, "fire")
    scene:addChild(fire)

    sparks = PS:Create("sparks")
    sparks:setPosition(500, 300)
    sparks:SetTimeOut(1.0)
    listen(sparks, "sparks")
    scene:addChild(sparks)

    fireworks = PS:Create("fireworks", nil, 0)
    fireworks:setPosition(700, 50)
    fireworks:SetZRotation(0.2)
    fireworks:SetParticleSystemScale(1.5, 1.5, 1)
    listen(fireworks, "fireworks")
    scene:addChild(fireworks)

    missing = PS:Create("no_such_effect")
    check(missing ~= nil, "a missing effect still gives a system")
    scene:addChild(missing)
    check(PS:new("blank") ~= nil, "new builds an empty system")

    fails("ferror in function 'lua_engine_MyParticleSystem_Create'", PS.Create, PS)
    fails("ferror in function 'lua_engine_MyParticleSystem_Create'", PS.Create, PS, "fire", 5)
    fails("ferror in function 'lua_engine_MyParticleSystem_SetCycle'", fire.SetCycle, fire, 1)
    fails("ferror in function 'lua_engine_MyParticleSystem_SetParticleSystemScale'", fire.SetParticleSystemScale, fire, 1)
    fails("#ferror in function 'lua_engine_MyParticleSystem_SetPlayEndListener'", fire.SetPlayEndListener, fire, 3)
    fails("ferror in function 'lua_engine_MyParticleSystem_ResetData'", PS.ResetData, gx.Node:create())
    fails("ferror in function 'lua_engine_MyParticleSystem_GetTotalActiveNum'", fire.GetTotalActiveNum, fire, 1)
    check(fire:GetTotalActiveNum() == 0, "nothing is alive before the first update")
end

function Update(now, dt)
    frame = frame + 1
    if frame == 120 then
        -- Restart the sparks after they ended: they play and end once more.
        sparks:ResetData()
        fireworks:SetStopEmitted(true)
    end
    if frame == 60 then
        check(fire:GetTotalActiveNum() > 0, "the fire has flames alive")
        check(missing:GetTotalActiveNum() == 0, "a missing effect has no particles")
    end
    if frame == 250 then
        check(#ended.fire == 0, "a looping effect never ends")
        check(#ended.sparks == 2, "sparks ended " .. #ended.sparks .. " times")
        check(ended.sparks[1] and math.abs(ended.sparks[1] - 50) <= 3, "sparks end after their 1 s time out: " .. tostring(ended.sparks[1]))
        check(ended.sparks[2] and math.abs(ended.sparks[2] - 170) <= 3, "restarted sparks end 1 s later: " .. tostring(ended.sparks[2]))
        check(#ended.fireworks == 1 and math.abs(ended.fireworks[1] - 100) <= 3,
              "fireworks end once after their 2 s cycle: " .. tostring(ended.fireworks[1]))
        host.exit(failed and 1 or 0)
    end
end

function Stop() end
