-- A 64x32 RGBA texture (8192 bytes) lives on the scene from frame 2 to frame 4.
local scene, target
local frames = 0

function Start()
    scene = gx.Scene:create()
    gx.Director:getInstance():runWithScene(scene)
end

function Update()
    frames = frames + 1
    if frames == 2 then
        target = gx.RenderTexture:create(64, 32)
        scene:addChild(target)
    elseif frames == 4 then
        target:removeFromParent()
        target = nil
        collectgarbage()   -- the script's reference goes with its userdata
    elseif frames == 6 then
        host.exit(0)
    end
end

function Stop() end
