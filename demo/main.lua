-- The demo game's entry module. The engine calls Start once, Update every frame and Stop at the end.
local frames = 0
local lastFrame = 120

function Start()
    local director = gx.Director:getInstance()
    local size = director:getWinSize()
    print(string.format("demo: started, design size %dx%d", size.width, size.height))
    director:runWithScene(gx.Scene:create())
end

function Update(now, dt)
    frames = frames + 1
    if frames == lastFrame then
        print(string.format("demo: %d frames, engine time %.2f s", frames, now))
        host.exit(0)
    end
end

function Stop()
    print("demo: stopped")
end
