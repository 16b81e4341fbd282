-- Plays an effect that uses every renderer kind, the way a game shows an effect whose models
-- and textures must arrive first: a hidden copy asks for everything, and once it is ready the
-- effect plays; after two seconds the script takes the screenshot and ends the run.
local PS = gx.MyParticleSystem
local frame = 0
local preload, effect, started

function Start()
    local scene = gx.Scene:create()
    gx.Director:getInstance():runWithScene(scene)
    preload = PS:Create("every_kind")
    preload:SetEnabled(false)   -- hidden: it only brings the textures, meshes and children in
    scene:addChild(preload)
    local ok, message = pcall(preload.IsReady, preload, 1)
    assert(not ok and message:find("lua_engine_MyParticleSystem_IsReady", 1, true), tostring(message))
end

function Update(now, dt)
    frame = frame + 1
    if not started then
        if preload:IsReady() then
            effect = PS:Create("every_kind")
            effect:SetCycle(true)
            effect:setPosition(568, 140)
            effect:SetParticleSystemScale(1.8, 1.8, 1)
            preload:getParent():addChild(effect)
            started = frame
        elseif frame > 1500 then
            print("TEST FAILED: the effect's models and textures never arrived")
            host.exit(1)
        end
        return
    end
    if frame == started + 100 then
        host.screenshot("every_kind.png")
    elseif frame == started + 102 then
        host.exit(0)
    end
end

function Stop() end
