function Start() end
local frames = 0
function Update()
    frames = frames + 1
    if frames == 3 then host.exit(0) end
end

function Stop() end
